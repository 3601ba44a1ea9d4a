// Ending the program at once: no window's closing handling runs and nothing
// is saved or put back. The application owns an ImmediateProgramEnd; tests
// use a RecordedProgramEnd, which returns, so every caller returns right
// after calling EndProgram.
#ifndef TONQUILL_SERVICES_PROGRAM_END_H
#define TONQUILL_SERVICES_PROGRAM_END_H

namespace tonquill {

class ProgramEnd {
public:
    virtual ~ProgramEnd() = default;
    virtual void EndProgram() = 0;
};

class ImmediateProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void EndProgram() override;
};

class RecordedProgramEnd : public ProgramEnd {
public:
    void EndProgram() override { ++calls_; }
    bool Ended() const { return calls_ > 0; }
    int Calls() const { return calls_; }

private:
    int calls_ = 0;
};

} // namespace tonquill

#endif
