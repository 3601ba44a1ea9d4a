// Turning stored preset texts into control values, and the label pattern.
#include "presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonquill {
namespace {

// Only whole decimal text is read. Spaces around the number, a sign and an exponent are allowed,
// and halves round to even. Anything else returns the given default.
TEST(PresetValues, WholeNumberTakesPlainDecimalTextAndRoundsHalvesToEven)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"88", 88},   {" 44 ", 44}, {"-25", -25}, {"+7", 7},    {"12.5", 12},
        {"13.5", 14}, {"-2.5", -2}, {"1e2", 100}, {"0", 0},     {"", -1},
        {"abc", -1},  {"5x", -1},   {"x5", -1},   {"inf", -1},  {"nan", -1},
        {"0x10", -1}, {"1,5", -1},  {"1e10", -1}, {"-3e9", -1}, {"2147483647", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WholeNumberOrDefault(QString::fromLatin1(c.text), -1), c.expected) << c.text;
}

// Only the longest number at the start of the text is read, and text with no leading number gives
// 0.
TEST(PresetValues, LeadingNumberReadsTheNumberAtTheStartOfAnyText)
{
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"12.5", 12.5}, {"-37abc", -37.0}, {"abc", 0.0}, {"", 0.0},       {"  8", 8.0},
        {"-", 0.0},     {".5", 0.5},       {"3.", 3.0},  {"2e2x", 200.0}, {"2ex", 2.0},
        {"inf", 0.0},   {"0x1F", 0.0},     {"+4", 4.0},  {"--4", 0.0},    {"1.2.3", 1.2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Rounding halves to even, then bounding: infinities go to the nearer bound and NaN to the lower
// one.
TEST(PresetValues, RoundedWithinKeepsEveryValueInTheSliderRange)
{
    EXPECT_EQ(RoundedWithin(12.5, -200, 200), 12);
    EXPECT_EQ(RoundedWithin(-12.5, -200, 200), -12);
    EXPECT_EQ(RoundedWithin(11.5, -200, 200), 12);
    EXPECT_EQ(RoundedWithin(200.4, -200, 200), 200);
    EXPECT_EQ(RoundedWithin(1e300, -200, 200), 200);
    EXPECT_EQ(RoundedWithin(-std::numeric_limits<double>::infinity(), -200, 200), -200);
    EXPECT_EQ(RoundedWithin(std::nan(""), -200, 200), -200);
}

// The value is shown divided by ten with one decimal, and zero never shows a minus sign.
TEST(PresetValues, TenthsTextHasOneDigitAfterThePointAndNoNegativeZero)
{
    EXPECT_EQ(TenthsText(25), QStringLiteral("2.5"));
    EXPECT_EQ(TenthsText(-200), QStringLiteral("-20.0"));
    EXPECT_EQ(TenthsText(0), QStringLiteral("0.0"));
    EXPECT_EQ(TenthsText(-1), QStringLiteral("-0.1"));
    EXPECT_EQ(TenthsText(160), QStringLiteral("16.0"));
}

TEST(PresetValues, SectionNamesAndTheirIndex)
{
    EXPECT_EQ(PresetSectionName(0), QStringLiteral("Preset0"));
    EXPECT_EQ(PresetSectionName(5), QStringLiteral("Preset5"));
    EXPECT_EQ(PresetIndexOfSection(QStringLiteral("Preset3")), 3);
    EXPECT_EQ(PresetIndexOfSection(QStringLiteral("Preset0")), 0);
    // A section number past the buttons, or a name with no number or a non-digit, gives no index.
    EXPECT_EQ(PresetIndexOfSection(QStringLiteral("Preset9")), std::nullopt);
    EXPECT_EQ(PresetIndexOfSection(QStringLiteral("Preset")), std::nullopt);
    EXPECT_EQ(PresetIndexOfSection(QStringLiteral("PresetX")), std::nullopt);
    EXPECT_EQ(PresetIndexOfSection(QString()), std::nullopt);
}

// In each band row, entry 0 is the centre, entry 1 the lower edge and entry 2 the upper edge.
TEST(PresetValues, DefaultBandTableHasLowerEdgeBelowCentreBelowUpperEdge)
{
    const EqBandTable& table = DefaultEqBandTable();
    EXPECT_EQ(table[0][0], 50);
    EXPECT_EQ(table[9][2], 6000);
    for (const auto& band : table) {
        EXPECT_LT(band[1], band[0]);
        EXPECT_LT(band[0], band[2]);
    }
}

} // namespace
} // namespace tonquill
