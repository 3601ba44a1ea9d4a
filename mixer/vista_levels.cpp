#include "vista_levels.h"

#include "cardctl_calls.h"
#include "msgbox.h"

#include <array>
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

namespace {

// The getters' status for a control the card was found without.
constexpr int32_t NoControl = 1;

enum class Form { Percent, Switch, Db };
constexpr std::array<Form, VistaFieldCount> Forms = {
    Form::Percent, Form::Switch, Form::Percent, Form::Switch, Form::Percent, Form::Switch, Form::Switch,
    Form::Switch,  Form::Db,     Form::Db,      Form::Db,     Form::Percent, Form::Percent};

bool ReadsAs(Form form, const std::string& field)
{
    switch (form) {
    case Form::Percent: return ReadPercentField(field).has_value();
    case Form::Switch: return ReadSwitchField(field).has_value();
    case Form::Db: return ReadDbField(field).has_value();
    }
    return false;
}

// The stored text's fields that read as fields of their kind, each on its
// own; the others (and those the text does not reach) are empty.
std::array<std::optional<QString>, VistaFieldCount> StoredFields(const QString& stored)
{
    std::array<std::optional<QString>, VistaFieldCount> fields;
    const std::string text = stored.toStdString();
    size_t start = 0;
    for (int n = 0; n < VistaFieldCount; ++n) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            break;
        const std::string field = text.substr(start, comma - start);
        if (ReadsAs(Forms[static_cast<size_t>(n)], field))
            fields[static_cast<size_t>(n)] = QString::fromStdString(field);
        start = comma + 1;
    }
    return fields;
}

QString Joined(const VistaFields& fields)
{
    QString text;
    for (const VistaField& field : fields)
        text += field.text + ',';
    return text;
}

} // namespace

VistaFields ReadVistaFields(CardCtlCalls& card)
{
    VistaFields fields;
    size_t n = 0;
    auto percent = [&](auto getter) {
        VistaField& f = fields[n++];
        f.text = QString::number((card.*getter)(&f.status));
    };
    auto flag = [&](auto getter) {
        VistaField& f = fields[n++];
        f.text = SwitchText((card.*getter)(&f.status));
    };
    auto tone = [&](auto getter) {
        VistaField& f = fields[n++];
        double db = 0.0;
        (card.*getter)(&db, &f.status);
        f.text = DbText(db);
    };

    percent(&CardCtlCalls::GetMasterVolume);
    flag(&CardCtlCalls::GetMasterMute);
    percent(&CardCtlCalls::GetLinePlayBack);
    flag(&CardCtlCalls::GetLinePlayBackMute);
    percent(&CardCtlCalls::GetMicPlayBack);
    flag(&CardCtlCalls::GetMicPlayBackMute);
    flag(&CardCtlCalls::GetMicBoost);
    flag(&CardCtlCalls::GetNoMonitor);
    tone(&CardCtlCalls::GetBass);
    tone(&CardCtlCalls::GetMidRange);
    tone(&CardCtlCalls::GetTreble);
    percent(&CardCtlCalls::GetMicRecordVolume);
    percent(&CardCtlCalls::GetLineRecordVolume);
    return fields;
}

QString GetVistaLevels(CardCtlCalls& card)
{
    return Joined(ReadVistaFields(card));
}

QString FoundVistaLevels(CardCtlCalls& card)
{
    const VistaFields fields = ReadVistaFields(card);
    for (const VistaField& field : fields)
        if (field.status != 0 && field.status != NoControl)
            return {};
    return Joined(fields);
}

std::optional<QString> VistaLevelsToStore(CardCtlCalls& card, const QString& stored)
{
    VistaFields fields = ReadVistaFields(card);
    const auto kept = StoredFields(stored);
    for (size_t n = 0; n < fields.size(); ++n) {
        VistaField& field = fields[n];
        if (field.status == 0)
            continue;
        if (kept[n])
            field.text = *kept[n];
        else if (field.status != NoControl)
            return std::nullopt;
    }
    return Joined(fields);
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
