/*
 * Holds the helpers the preset code leans on: the built-in band table, the mapping between preset
 * indexes and section names, and lenient readers for hand-editable stored text. LeadingNumber
 * pulls a number from any text, RoundedWithin brings it into a control's range, and TenthsText
 * formats a tenths value for display. Each returns a value for any input.
 */
#include "presets.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tonquill {

const EqBandTable& DefaultEqBandTable()
{
    // Built once on the first call and shared by every caller; in row 4, for example, the centre
    // is 800 Hz between 400 and 1200.
    static const EqBandTable table = {{
        {50, 25, 100},
        {100, 50, 200},
        {200, 100, 400},
        {400, 200, 800},
        {800, 400, 1200},
        {1200, 800, 1600},
        {1600, 1200, 2000},
        {2000, 1600, 2400},
        {2400, 2000, 3200},
        {3200, 2400, 6000},
    }};
    return table;
}

QString PresetSectionName(int index)
{
    return QStringLiteral("Preset") + QString::number(index);
}

std::optional<int> PresetIndexOfSection(const QString& section)
{
    if (section.isEmpty())
        return std::nullopt;
    // Only the final character counts: "Preset3" gives 3, "Junk2" gives 2, and "Preset7" gives
    // nothing.
    const QChar last = section.back();
    if (last < QLatin1Char('0') || last > QLatin1Char('5'))
        return std::nullopt;
    return last.unicode() - u'0';
}

double LeadingNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t')
        ++p;
    // Collect sign, digits, one point and an exponent by hand: strtod would
    // also take "inf", "nan" and hexadecimal forms.
    QByteArray number;
    if (*p == '+' || *p == '-')
        number += *p++;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
        number += *p++;
        digits = true;
    }
    if (*p == '.') {
        number += *p++;
        while (*p >= '0' && *p <= '9') {
            number += *p++;
            digits = true;
        }
    }
    // A lone sign or point, as in "-" or ".", has no digits and gives 0.
    if (!digits)
        return 0.0;
    // The exponent is taken only when digits follow it, so "12e" reads as 12 and "1e3" as 1000.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (*q >= '0' && *q <= '9') {
            number.append(p, static_cast<int>(q - p));
            p = q;
            while (*p >= '0' && *p <= '9')
                number += *p++;
        }
    }
    // Locale-free: the program runs under the user's locale.
    return QLocale::c().toDouble(QString::fromLatin1(number));
}

int RoundedWithin(double value, int lo, int hi)
{
    if (std::isnan(value))
        return lo;
    // Under the default rounding mode, halves go to even: 2.5 gives 2 and 3.5 gives 4. Infinities
    // fall to the matching limit below.
    const double rounded = std::nearbyint(value);
    if (rounded <= lo)
        return lo;
    if (rounded >= hi)
        return hi;
    return static_cast<int>(rounded);
}

QString TenthsText(int tenths)
{
    // Working on the magnitude in long long keeps INT_MIN from overflowing, and the sign is added
    // separately, so -5 gives "-0.5" and -25 gives "-2.5".
    const long long magnitude = std::llabs(static_cast<long long>(tenths));
    QString text = tenths < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 10) + QLatin1Char('.') + QString::number(magnitude % 10);
    return text;
}

} // namespace tonquill
