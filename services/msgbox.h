// Message boxes with the classic numeric styles and result codes.
//
// Every message goes through MessageBoxes::MsgBox. The application owns a
// QtMessageBoxes (real boxes over QMessageBox); tests hand the same code a
// ScriptedMessageBoxes, which answers from a script and records what was
// asked, so every sequence with questions runs headless.
#ifndef TONQUILL_SERVICES_MSGBOX_H
#define TONQUILL_SERVICES_MSGBOX_H

#include <QString>

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tonquill {

class Shell;

// Style numbers: one button set + one icon + one default button + Help.
namespace MsgStyle {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
inline constexpr int DefaultButton1 = 0;
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;
inline constexpr int HelpButton = 16384;
} // namespace MsgStyle

// Result codes: the button that closed the box.
namespace MsgResult {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
// No box was shown (the program stopped asking).
inline constexpr int NoAnswer = 0;
} // namespace MsgResult

struct MsgBoxRequest {
    QString prompt; // as passed, carriage returns included
    int style = 0;
    QString title;    // as shown: the application title when none was passed
    QString helpFile; // empty: the Help button opens nothing
    int topic = 0;
};

// The text a box shows: each carriage return (or CR LF) becomes a line break.
QString MsgBoxText(const QString& prompt);

// The result codes of the buttons a style shows, in order.
std::vector<int> MsgBoxButtons(int style);

// The result code of the style's default button (the one Enter presses).
int MsgBoxDefaultResult(int style);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Shows prompt and returns the result code of the button pressed. An
    // empty title means the application title. With MsgStyle::HelpButton
    // and a help file, Help opens helpFile at topic and the box stays open.
    int MsgBox(const QString& prompt, int style = MsgStyle::OkOnly, const QString& title = {},
               const QString& helpFile = {}, int topic = 0);

    // For a close that nobody is there to answer (a termination signal, the
    // end of the session): from now on no box is shown and MsgBox returns
    // NoAnswer at once, which matches no button, so no answer's action runs.
    void StopAsking() { stopped_ = true; }
    bool Asking() const { return !stopped_; }
    // True while a box is shown and waits for its answer.
    bool Waiting() const { return shown_ > 0; }

protected:
    virtual int Show(const MsgBoxRequest& request) = 0;

private:
    bool stopped_ = false;
    int shown_ = 0;
};

// Real, modal boxes.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(Shell& shell) : shell_(shell) {}

protected:
    int Show(const MsgBoxRequest& request) override;

private:
    Shell& shell_;
};

// Boxes answered from a script, for tests.
class ScriptedMessageBoxes : public MessageBoxes {
public:
    // Queues answers (result codes) for the next boxes, in order.
    void Answer(std::initializer_list<int> results);
    void Answer(int result) { Answer({result}); }

    // Every box shown so far, in order.
    const std::vector<MsgBoxRequest>& Shown() const { return shown_; }
    const MsgBoxRequest& Last() const { return shown_.back(); }
    int Count() const { return static_cast<int>(shown_.size()); }
    void Clear() { shown_.clear(); }

    // Script faults: a box shown with no answer left (answered with its
    // default button), or an answer that the box has no button for.
    const std::vector<QString>& Problems() const { return problems_; }

    // Answers still queued after the code under test is done.
    int Unused() const { return static_cast<int>(answers_.size()); }

    // Runs while a box is "open", before it is answered.
    std::function<void(const MsgBoxRequest&)> onShow;

protected:
    int Show(const MsgBoxRequest& request) override;

private:
    std::deque<int> answers_;
    std::vector<MsgBoxRequest> shown_;
    std::vector<QString> problems_;
};

} // namespace tonquill

#endif
