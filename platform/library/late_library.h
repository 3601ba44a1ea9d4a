// Late binding of the program's own shared libraries.
//
// A library is looked up in the program's folder and loaded at the first call
// of one of its functions; each function is bound by name at its own first
// call. A missing file and a missing name are two distinct errors, raised at
// that call and never at program start, so the caller decides how to report
// them. Nothing is linked at build time.
#ifndef TONQUILL_PLATFORM_LATE_LIBRARY_H
#define TONQUILL_PLATFORM_LATE_LIBRARY_H

#include <stdexcept>
#include <string>
#include <utility>

namespace tonquill {

class LibraryError : public std::runtime_error {
public:
    // The runtime's error numbers for the two ways a late call can fail.
    static constexpr int FileNotFound = 53;
    static constexpr int EntryPointNotFound = 453;

    LibraryError(int number, const std::string& description) : std::runtime_error(description), number_(number) {}

    int Number() const { return number_; }

private:
    int number_;
};

// The folder that holds the running executable, with no trailing slash.
std::string ProgramFolder();

class LateLibrary {
public:
    // fileName is looked up in folder (the program's folder by default).
    explicit LateLibrary(std::string fileName, std::string folder = ProgramFolder());
    ~LateLibrary();
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // Loads the library when it is not loaded yet and returns the address of
    // name. Throws LibraryError (FileNotFound or EntryPointNotFound).
    void* Bind(const char* name);

    const std::string& FileName() const { return fileName_; }
    std::string Path() const;

private:
    void Load();

    std::string fileName_;
    std::string folder_;
    void* handle_ = nullptr;
};

// One function of a LateLibrary, bound by name at its first call.
template <typename Signature>
class LateFunction;

template <typename Result, typename... Args>
class LateFunction<Result(Args...)> {
public:
    LateFunction(LateLibrary& library, const char* name) : library_(library), name_(name) {}

    Result operator()(Args... args)
    {
        if (function_ == nullptr)
            function_ = reinterpret_cast<Result (*)(Args...)>(library_.Bind(name_));
        return function_(std::forward<Args>(args)...);
    }

    const char* Name() const { return name_; }

private:
    LateLibrary& library_;
    const char* name_;
    Result (*function_)(Args...) = nullptr;
};

} // namespace tonquill

#endif
