#include "vista_levels.h"

#include "cardctl_calls.h"
#include "msgbox.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace tonquill {

namespace {

const char* const InvalidLevelsMessage = "Invalid Registry Entry for Sound Device Levels.\rPlease check level settings";

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<double> ReadDbField(const std::string& field)
{
    std::string text = Trimmed(field);
    // One sign at most: a "+" is dropped, and what follows must not be signed again.
    if (!text.empty() && text[0] == '+') {
        text.erase(0, 1);
        if (!text.empty() && (text[0] == '-' || text[0] == '+'))
            return std::nullopt;
    }
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int32_t> ReadPercentField(const std::string& field)
{
    const auto value = ReadDbField(field);
    if (!value)
        return std::nullopt;
    const double whole = std::nearbyint(*value); // the default rounding: halves to even
    if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(whole);
}

std::optional<int32_t> ReadSwitchField(const std::string& field)
{
    const QString word = QString::fromStdString(Trimmed(field));
    if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return 1;
    if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return 0;
    const auto value = ReadDbField(field);
    if (!value)
        return std::nullopt;
    return *value != 0.0 ? 1 : 0;
}

QString DbText(double db)
{
    if (db == 0.0)
        return QStringLiteral("0"); // no "-0"
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, db, std::chars_format::general, 15);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

QString SwitchText(int32_t flag)
{
    return flag != 0 ? QStringLiteral("True") : QStringLiteral("False");
}

QString GetVistaLevels(CardCtlCalls& card)
{
    int32_t status = 0;
    double db = 0.0;
    QString text;
    auto percent = [&text](int32_t value) { text += QString::number(value) + ','; };
    auto flag = [&text](int32_t value) { text += SwitchText(value) + ','; };
    auto tone = [&text, &db]() { text += DbText(db) + ','; };

    percent(card.GetMasterVolume(&status));
    flag(card.GetMasterMute(&status));
    percent(card.GetLinePlayBack(&status));
    flag(card.GetLinePlayBackMute(&status));
    percent(card.GetMicPlayBack(&status));
    flag(card.GetMicPlayBackMute(&status));
    flag(card.GetMicBoost(&status));
    flag(card.GetNoMonitor(&status));
    card.GetBass(&db, &status);
    tone();
    card.GetMidRange(&db, &status);
    tone();
    card.GetTreble(&db, &status);
    tone();
    percent(card.GetMicRecordVolume(&status));
    percent(card.GetLineRecordVolume(&status));
    return text;
}

void SetVistaLevels(CardCtlCalls& card, MessageBoxes& boxes, const QString& levels)
{
    const std::string text = levels.toStdString();
    int32_t status = 0;

    // A field: its reader, and the setter its value goes to.
    using Apply = std::function<bool(const std::string&)>;
    auto field = [&card, &status](auto read, auto setter) -> Apply {
        return [&card, &status, read, setter](const std::string& text) {
            const auto value = read(text);
            if (value)
                (card.*setter)(*value, &status);
            return value.has_value();
        };
    };
    const auto percent = ReadPercentField;
    const auto flag = ReadSwitchField;
    const auto db = ReadDbField;
    const Apply fields[] = {
        field(percent, &CardCtlCalls::SetMasterVolume),
        field(flag, &CardCtlCalls::SetMasterMute),
        field(percent, &CardCtlCalls::SetLinePlayBack),
        field(flag, &CardCtlCalls::SetLinePlayBackMute),
        field(percent, &CardCtlCalls::SetMicPlayBack),
        field(flag, &CardCtlCalls::SetMicPlayBackMute),
        field(flag, &CardCtlCalls::SetMicBoost),
        field(flag, &CardCtlCalls::SetNoMonitor),
        field(db, &CardCtlCalls::SetBass),
        field(db, &CardCtlCalls::SetMidRange),
        field(db, &CardCtlCalls::SetTreble),
        field(percent, &CardCtlCalls::SetMicRecordVolume),
        field(percent, &CardCtlCalls::SetLineRecordVolume),
    };

    size_t start = 0;
    for (const Apply& apply : fields) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos || !apply(text.substr(start, comma - start))) {
            boxes.MsgBox(QString::fromLatin1(InvalidLevelsMessage), MsgStyle::Information | MsgStyle::OkOnly);
            return;
        }
        start = comma + 1;
    }
}

} // namespace tonquill
