/*
 * Turns a numeric style into the buttons, icon and default button of a box, and maps the button
 * that closed it back to a result code. MessageBoxes::MsgBox is the single way in: once StopAsking
 * was called it answers NoAnswer, otherwise it fills in the title and counts the box as shown
 * while the derived class's Show runs. QtMessageBoxes shows a modal QMessageBox;
 * ScriptedMessageBoxes answers from a queue. Both take their buttons and default from
 * MsgBoxButtons and MsgBoxDefaultResult, so a scripted answer is checked against the same buttons
 * a real box shows.
 */
#include "msgbox.h"

#include "app_title.h"
#include "shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace tonquill {

namespace {

// Each mask picks one field out of a style: the button set, the icon and the default button.
// HelpButton lies outside all three and is tested on its own.
constexpr int ButtonSetMask = 0x7;
constexpr int IconMask = 0x70;
constexpr int DefaultButtonMask = 0x300;

// Used only in script problem messages; a code with no name shows as its number.
QString ResultName(int result)
{
    switch (result) {
    case MsgResult::Ok: return QStringLiteral("OK");
    case MsgResult::Cancel: return QStringLiteral("Cancel");
    case MsgResult::Abort: return QStringLiteral("Abort");
    case MsgResult::Retry: return QStringLiteral("Retry");
    case MsgResult::Ignore: return QStringLiteral("Ignore");
    case MsgResult::Yes: return QStringLiteral("Yes");
    case MsgResult::No: return QStringLiteral("No");
    default: return QString::number(result);
    }
}

QMessageBox::StandardButton StandardButtonOf(int result)
{
    switch (result) {
    case MsgResult::Ok: return QMessageBox::Ok;
    case MsgResult::Cancel: return QMessageBox::Cancel;
    case MsgResult::Abort: return QMessageBox::Abort;
    case MsgResult::Retry: return QMessageBox::Retry;
    case MsgResult::Ignore: return QMessageBox::Ignore;
    case MsgResult::Yes: return QMessageBox::Yes;
    case MsgResult::No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// Icon field values that match none of the four icons give a box without an icon.
QMessageBox::Icon IconOf(int style)
{
    switch (style & IconMask) {
    case MsgStyle::Critical: return QMessageBox::Critical;
    case MsgStyle::Question: return QMessageBox::Question;
    case MsgStyle::Exclamation: return QMessageBox::Warning;
    case MsgStyle::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The answer of a box closed without a button: Cancel where there is one,
// else the only button, else the last (No of Yes/No).
int ClosedResult(const std::vector<int>& buttons)
{
    // The list is never empty, because MsgBoxButtons always returns at least one button, so back()
    // is defined; Abort/Retry/Ignore closed without a button answers Ignore.
    if (std::find(buttons.begin(), buttons.end(), MsgResult::Cancel) != buttons.end())
        return MsgResult::Cancel;
    return buttons.back();
}

} // namespace

QString MsgBoxText(const QString& prompt)
{
    QString text = prompt;
    // CR LF is replaced before the lone CR so that it gives one line break: "a\r\nb" becomes
    // "a\nb", not "a\n\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::vector<int> MsgBoxButtons(int style)
{
    using namespace MsgResult;
    // Button set values with no case here, such as 6 or 7, fall back to a single Ok.
    switch (style & ButtonSetMask) {
    case MsgStyle::OkCancel: return {Ok, Cancel};
    case MsgStyle::AbortRetryIgnore: return {Abort, Retry, Ignore};
    case MsgStyle::YesNoCancel: return {Yes, No, Cancel};
    case MsgStyle::YesNo: return {Yes, No};
    case MsgStyle::RetryCancel: return {Retry, Cancel};
    default: return {Ok};
    }
}

int MsgBoxDefaultResult(int style)
{
    const std::vector<int> buttons = MsgBoxButtons(style);
    size_t index = 0;
    // A default beyond the set falls back to its last button: YesNo with DefaultButton3 gives
    // index 2, clamped to 1, so No. Both default bits set (768) matches neither case and keeps the
    // first button.
    if ((style & DefaultButtonMask) == MsgStyle::DefaultButton2)
        index = 1;
    else if ((style & DefaultButtonMask) == MsgStyle::DefaultButton3)
        index = 2;
    return buttons[std::min(index, buttons.size() - 1)];
}

int MessageBoxes::MsgBox(const QString& prompt, int style, const QString& title, const QString& helpFile, int topic)
{
    // Returns before the scope below is entered, so Waiting() stays false for a request that is
    // never shown.
    if (stopped_)
        return MsgResult::NoAnswer;
    MsgBoxRequest request{prompt, style, title.isEmpty() ? QString::fromLatin1(AppTitle) : title, helpFile, topic};
    // The destructor takes the count back down even when Show throws; a box opened from inside
    // another (for instance from onShow) raises the count to 2.
    struct ShownScope {
        int& shown;
        explicit ShownScope(int& s) : shown(s) { ++shown; }
        ~ShownScope() { --shown; }
    } scope(shown_);
    return Show(request);
}

int QtMessageBoxes::Show(const MsgBoxRequest& request)
{
    QMessageBox box(IconOf(request.style), request.title, MsgBoxText(request.prompt), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // buttons[i] is kept paired with results[i]; that pairing is how the clicked button is turned
    // back into a result code.
    const std::vector<int> results = MsgBoxButtons(request.style);
    std::vector<QPushButton*> buttons;
    for (int result : results)
        buttons.push_back(box.addButton(StandardButtonOf(result)));
    const int defaultResult = MsgBoxDefaultResult(request.style);
    // The default result always comes from the same MsgBoxButtons list, so find never runs past
    // the end.
    box.setDefaultButton(
        buttons[static_cast<size_t>(std::find(results.begin(), results.end(), defaultResult) - results.begin())]);
    // A single-button box closes as that button on Escape; otherwise Cancel is used where there is
    // one, and YesNo and AbortRetryIgnore get no escape button.
    if (results.size() == 1)
        box.setEscapeButton(buttons.front());
    else if (auto cancel = std::find(results.begin(), results.end(), MsgResult::Cancel); cancel != results.end())
        box.setEscapeButton(buttons[static_cast<size_t>(cancel - results.begin())]);

    if (request.style & MsgStyle::HelpButton) {
        // Help opens the help page and leaves the box open: the button is
        // cut off from the box's own closing handling.
        QPushButton* help = box.addButton(QMessageBox::Help);
        QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
        // The request is captured by value. Without a help file Help does nothing; a failed open
        // is reported over this box, which stays open.
        QObject::connect(help, &QAbstractButton::clicked, &box, [this, &box, request] {
            if (request.helpFile.isEmpty())
                return;
            const ShellResult opened = shell_.ShowHelp(request.helpFile, request.topic);
            if (!opened)
                QMessageBox::warning(&box, request.title, opened.error);
        });
    }

    box.exec();
    // This is null when the box closed without a button; Help never closes it, so such a close
    // ends in ClosedResult.
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (clicked == buttons[i])
            return results[i];
    return ClosedResult(results);
}

void ScriptedMessageBoxes::Answer(std::initializer_list<int> results)
{
    // Answers are appended to any already queued, so several Answer calls build one script in
    // order.
    answers_.insert(answers_.end(), results.begin(), results.end());
}

int ScriptedMessageBoxes::Show(const MsgBoxRequest& request)
{
    // The request is recorded and onShow runs before any answer is taken, so both happen even when
    // the script has run out.
    shown_.push_back(request);
    if (onShow)
        onShow(request);
    if (answers_.empty()) {
        problems_.push_back(QStringLiteral("no answer scripted for \"%1\"").arg(request.prompt));
        // An unscripted box answers with its default button, so the code under test goes on and
        // the fault is noted.
        return MsgBoxDefaultResult(request.style);
    }
    const int answer = answers_.front();
    answers_.pop_front();
    const std::vector<int> buttons = MsgBoxButtons(request.style);
    // An answer that the box has no button for is still returned, so tests can drive outcomes a
    // real box cannot give; it is only recorded as a problem.
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
        problems_.push_back(
            QStringLiteral("answer %1 has no button in \"%2\"").arg(ResultName(answer), request.prompt));
    return answer;
}

} // namespace tonquill
