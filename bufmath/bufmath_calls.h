// The program's late-bound calls into libbufmath.so.
//
// Each member is bound by name at its first call, which also loads the
// library from the program's folder; a missing file or name raises
// tonquill::LibraryError at that call.
#ifndef TONQUILL_BUFMATH_CALLS_H
#define TONQUILL_BUFMATH_CALLS_H

#include "bufmath.h"
#include "late_library.h"

#include <string>

namespace tonquill {

class BufMathCalls {
public:
    static constexpr const char* LibraryFileName = "libbufmath.so";

    explicit BufMathCalls(std::string folder = ProgramFolder()) : library_(LibraryFileName, std::move(folder)) {}

    LateLibrary& Library() { return library_; }

private:
    LateLibrary library_;

public:
    LateFunction<decltype(::CopyInBufferToRealImag)> CopyInBufferToRealImag{library_, "CopyInBufferToRealImag"};
    LateFunction<decltype(::CopyRealImagToOutBuffer)> CopyRealImagToOutBuffer{library_, "CopyRealImagToOutBuffer"};
    LateFunction<decltype(::SetDblArrayZero)> SetDblArrayZero{library_, "SetDblArrayZero"};
    LateFunction<decltype(::SetIntegerArrayZero)> SetIntegerArrayZero{library_, "SetIntegerArrayZero"};
    LateFunction<decltype(::FindAverage)> FindAverage{library_, "FindAverage"};
    LateFunction<decltype(::CopyIntegerArray)> CopyIntegerArray{library_, "CopyIntegerArray"};
    LateFunction<decltype(::FindIntegerAverage)> FindIntegerAverage{library_, "FindIntegerAverage"};
    LateFunction<decltype(::FindIntegerPeak)> FindIntegerPeak{library_, "FindIntegerPeak"};
    LateFunction<decltype(::CheckIntegerArrayOverload)> CheckIntegerArrayOverload{library_,
                                                                                  "CheckIntegerArrayOverload"};
};

} // namespace tonquill

#endif
