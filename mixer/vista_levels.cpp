/*
 * Converts between the card's 13 endpoint settings and their comma-ended text form. The constexpr
 * Fields table gives each position in the text a form (percent, switch or dB) and member pointers
 * to the matching CardCtlCalls getter and setter. Reading walks the table, calling each getter and
 * formatting its value. Writing parses each field and calls its setter. The parsers use
 * std::from_chars, so the text does not depend on the locale. The status kept for each field lets
 * FoundVistaLevels and VistaLevelsToStore tell a control the card lacks (status 1) from other
 * failures.
 */
#include "vista_levels.h"

#include "cardctl_calls.h"
#include "msgbox.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace tonquill {

namespace {

// Shown by SetVistaLevels at the first field that is missing or unreadable.
const char* const InvalidLevelsMessage = "Invalid Registry Entry for Sound Device Levels.\rPlease check level settings";

std::string Trimmed(const std::string& text)
{
    // Only spaces and tabs are trimmed; an all-blank field becomes empty, and every reader then
    // refuses it.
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
    // The character filter refuses words such as "inf" or "nan" before from_chars sees them; text
    // like "1-2" passes the filter but is refused below because from_chars stops at the '-'.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Partial parses are refused, and so are values beyond double's range such as "1e999", which
    // from_chars reports as an error.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int32_t> ReadPercentField(const std::string& field)
{
    const auto value = ReadDbField(field);
    if (!value)
        return std::nullopt;
    // For example, "50.5" gives 50, "51.5" gives 52 and "-0.4" gives 0.
    const double whole = std::nearbyint(*value); // the default rounding: halves to even
    // The range check comes before the cast, so "3e9" is refused rather than wrapped.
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
    // Any other word, such as "yes", is refused; numbers pass through ReadDbField, which does its
    // own trimming.
    const auto value = ReadDbField(field);
    if (!value)
        return std::nullopt;
    // -0.0 compares equal to 0.0, so "-0" reads as off; "2" or "-0.5" read as on.
    return *value != 0.0 ? 1 : 0;
}

QString DbText(double db)
{
    // The comparison is also true for -0.0, so a negative zero is written as "0".
    if (db == 0.0)
        return QStringLiteral("0"); // no "-0"
    char buffer[64];
    // General format with 15 significant digits gives -6 as "-6" and 1.5 as "1.5"; to_chars
    // ignores the locale, so the decimal point is always '.'.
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

// A field: its form and the library's getter and setter for it, the whole
// number pair for a percent or a switch, the dB pair for a tone control.
struct FieldCalls {
    using GetWhole = LateFunction<int32_t(int32_t*)> CardCtlCalls::*;
    using SetWhole = LateFunction<int32_t(int32_t, int32_t*)> CardCtlCalls::*;
    using GetDb = LateFunction<int32_t(double*, int32_t*)> CardCtlCalls::*;
    using SetDb = LateFunction<int32_t(double, int32_t*)> CardCtlCalls::*;

    // The form decides which pair of member pointers is set; the other pair is null, and ReadField
    // and ApplyField never call it.
    Form form;
    GetWhole getWhole;
    SetWhole setWhole;
    GetDb getDb;
    SetDb setDb;
};

constexpr FieldCalls Percent(FieldCalls::GetWhole get, FieldCalls::SetWhole set)
{
    return {Form::Percent, get, set, nullptr, nullptr};
}

constexpr FieldCalls Switch(FieldCalls::GetWhole get, FieldCalls::SetWhole set)
{
    return {Form::Switch, get, set, nullptr, nullptr};
}

constexpr FieldCalls Db(FieldCalls::GetDb get, FieldCalls::SetDb set)
{
    return {Form::Db, nullptr, nullptr, get, set};
}

// The fields in the order the level string holds them.
constexpr FieldCalls Fields[] = {
    Percent(&CardCtlCalls::GetMasterVolume, &CardCtlCalls::SetMasterVolume),
    Switch(&CardCtlCalls::GetMasterMute, &CardCtlCalls::SetMasterMute),
    Percent(&CardCtlCalls::GetLinePlayBack, &CardCtlCalls::SetLinePlayBack),
    Switch(&CardCtlCalls::GetLinePlayBackMute, &CardCtlCalls::SetLinePlayBackMute),
    Percent(&CardCtlCalls::GetMicPlayBack, &CardCtlCalls::SetMicPlayBack),
    Switch(&CardCtlCalls::GetMicPlayBackMute, &CardCtlCalls::SetMicPlayBackMute),
    Switch(&CardCtlCalls::GetMicBoost, &CardCtlCalls::SetMicBoost),
    Switch(&CardCtlCalls::GetNoMonitor, &CardCtlCalls::SetNoMonitor),
    Db(&CardCtlCalls::GetBass, &CardCtlCalls::SetBass),
    Db(&CardCtlCalls::GetMidRange, &CardCtlCalls::SetMidRange),
    Db(&CardCtlCalls::GetTreble, &CardCtlCalls::SetTreble),
    Percent(&CardCtlCalls::GetMicRecordVolume, &CardCtlCalls::SetMicRecordVolume),
    Percent(&CardCtlCalls::GetLineRecordVolume, &CardCtlCalls::SetLineRecordVolume),
};
// ReadVistaFields and VistaLevelsToStore index Fields by position in VistaFields, so the table and
// the count must agree.
static_assert(std::size(Fields) == VistaFieldCount);

// Reads the field through its getter, in its text form.
QString ReadField(CardCtlCalls& card, const FieldCalls& field, int32_t* status)
{
    switch (field.form) {
    case Form::Percent: return QString::number((card.*field.getWhole)(status));
    case Form::Switch: return SwitchText((card.*field.getWhole)(status));
    case Form::Db: {
        // db starts at 0.0, which is written as "0" if the getter leaves it unchanged.
        double db = 0.0;
        (card.*field.getDb)(&db, status);
        return DbText(db);
    }
    }
    // Reached only for a Form value outside the three cases.
    return {};
}

// Sets the field from its text through its setter; false, setting nothing,
// when the text does not read as a field of its form.
bool ApplyField(CardCtlCalls& card, const FieldCalls& field, const std::string& text, int32_t* status)
{
    if (field.form == Form::Db) {
        const auto db = ReadDbField(text);
        if (db)
            (card.*field.setDb)(*db, status);
        return db.has_value();
    }
    // Percent and switch fields share the whole-number setter; a switch passes 0 or 1.
    const auto value = field.form == Form::Percent ? ReadPercentField(text) : ReadSwitchField(text);
    if (value)
        (card.*field.setWhole)(*value, status);
    return value.has_value();
}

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
        // A field ends at its comma. Text after the last comma is ignored, and a missing comma
        // ends the scan with the remaining fields empty: "80,False" gives only field 0, because
        // "False" has no comma after it.
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            break;
        const std::string field = text.substr(start, comma - start);
        // An unreadable field stays empty, but the scan goes on to the next one, unlike
        // SetVistaLevels, which stops there.
        if (ReadsAs(Fields[n].form, field))
            fields[static_cast<size_t>(n)] = QString::fromStdString(field);
        start = comma + 1;
    }
    return fields;
}

QString Joined(const VistaFields& fields)
{
    QString text;
    // Every field, the last one included, is followed by a comma, which gives the trailing comma
    // of the stored form.
    for (const VistaField& field : fields)
        text += field.text + ',';
    return text;
}

} // namespace

VistaFields ReadVistaFields(CardCtlCalls& card)
{
    VistaFields fields;
    for (size_t n = 0; n < fields.size(); ++n)
        fields[n].text = ReadField(card, Fields[n], &fields[n].status);
    return fields;
}

QString GetVistaLevels(CardCtlCalls& card)
{
    return Joined(ReadVistaFields(card));
}

QString FoundVistaLevels(CardCtlCalls& card)
{
    const VistaFields fields = ReadVistaFields(card);
    // A single status other than 0 or NoControl throws away the whole reading.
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
        // A field that was read takes the card's value even where the stored text differs.
        if (field.status == 0)
            continue;
        // Example: the master volume getter fails with status 5 while the stored text holds "80"
        // there, so "80" is kept; with nothing readable stored there, the whole result is nullopt.
        // A NoControl field with nothing stored keeps its formatted failure value.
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
    // One status variable receives every setter's status, and it is not read afterwards.
    int32_t status = 0;

    size_t start = 0;
    for (const FieldCalls& field : Fields) {
        const size_t comma = text.find(',', start);
        // Example: with "80,False,50" the third field has no comma, so fields 0 and 1 are set and
        // then the message appears; setters that already ran are not undone.
        if (comma == std::string::npos || !ApplyField(card, field, text.substr(start, comma - start), &status)) {
            boxes.MsgBox(QString::fromLatin1(InvalidLevelsMessage), MsgStyle::Information | MsgStyle::OkOnly);
            return;
        }
        start = comma + 1;
    }
}

} // namespace tonquill
