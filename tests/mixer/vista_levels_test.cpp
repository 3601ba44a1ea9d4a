// The saved level string over libcardctl.so (bound late, over the virtual
// desktop card) with scripted message boxes.
#include "vista_levels.h"

#include "cardctl_calls.h"
#include "fixture_cards.h"
#include "msgbox.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>

namespace tonquill {
namespace {

const char* const AllFailed = "0,False,0,False,0,False,False,False,0,0,0,0,0,";
const char* const Message = "Invalid Registry Entry for Sound Device Levels.\rPlease check level settings";

// Values that read back as written on the desktop card.
const char* const Stable = "100,True,10,False,0,True,False,True,1.20000004768372,-6,1.5,10,100,";
const char* const Other = "10,False,100,True,100,False,True,False,-3,2,-1,100,10,";

class VistaLevelsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(card_.OpenSoundCard("aaaa-1111", "cccc", "dddd"), 0); }
    void TearDown() override { card_.CloseSoundCard(); }

    CardCtlCalls card_{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    ScriptedMessageBoxes boxes_;
};

TEST(VistaLevelFields, PercentFieldsRoundHalvesToEven)
{
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"50.5", 50},
                 {"51.5", 52},
                 {" 75", 75},
                 {"75 ", 75},
                 {"-0.5", 0},
                 {"-3", -3},
                 {"+4", 4},
                 {"1e2", 100},
                 {".5", 0},
                 {"2147483647", 2147483647},
                 {"2147483648", std::nullopt},
                 {"-2147483648.4", -2147483647 - 1},
                 {"", std::nullopt},
                 {" ", std::nullopt},
                 {"abc", std::nullopt},
                 {"5,0", std::nullopt},
                 {"5-3", std::nullopt},
                 {"inf", std::nullopt},
                 {"nan", std::nullopt},
                 {"+-4", std::nullopt},
                 {"-+4", std::nullopt},
                 {"++4", std::nullopt},
                 {"--4", std::nullopt},
                 {"+ 4", std::nullopt},
                 {"+", std::nullopt},
                 {"-", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadPercentField(c.text), c.value) << '"' << c.text << '"';
}

TEST(VistaLevelFields, SwitchFieldsTakeWordsOrNumbers)
{
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"True", 1}, {"true", 1}, {"FALSE", 0},  {"False", 0},          {"0", 0},           {"1", 1},
        {"-1", 1},   {"256", 1},  {" True ", 1}, {"yes", std::nullopt}, {"", std::nullopt}, {"Truth", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadSwitchField(c.text), c.value) << '"' << c.text << '"';
}

TEST(VistaLevelFields, DbFieldsAreFiniteDecimals)
{
    EXPECT_EQ(ReadDbField("1.5"), 1.5);
    EXPECT_EQ(ReadDbField("-6"), -6.0);
    EXPECT_EQ(ReadDbField(".5"), 0.5);
    EXPECT_EQ(ReadDbField("1.20000004768372"), 1.20000004768372);
    EXPECT_EQ(ReadDbField("1e400"), std::nullopt);
    EXPECT_EQ(ReadDbField("1,5"), std::nullopt);
    EXPECT_EQ(ReadDbField("infinity"), std::nullopt);

    EXPECT_EQ(DbText(static_cast<double>(1.2f)), "1.20000004768372");
    EXPECT_EQ(DbText(-6.0), "-6");
    EXPECT_EQ(DbText(1.5), "1.5");
    EXPECT_EQ(DbText(-0.0), "0");
    EXPECT_EQ(DbText(0.5), "0.5");
}

TEST(VistaLevelsNoCard, EveryGetterFailsToItsZeroForm)
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    card.CloseSoundCard();
    EXPECT_EQ(GetVistaLevels(card), AllFailed);
}

// With no card open every getter fails: nothing read may replace a stored
// text, and no reading counts as the levels found.
TEST(VistaLevelsNoCard, NothingReadKeepsTheStoredTextOrGivesNone)
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    card.CloseSoundCard();
    EXPECT_EQ(FoundVistaLevels(card), QString());
    const struct {
        const char* stored;
        std::optional<QString> toStore;
    } cases[] = {
        {Stable, QString(Stable)},
        {" 10 ,0,100,TRUE,100,false,1,0,-3,2,-1,100,10,", QString(" 10 ,0,100,TRUE,100,false,1,0,-3,2,-1,100,10,")},
        {"", std::nullopt},
        {AllFailed, QString(AllFailed)},
        // A field that does not read cannot stand in for one not read.
        {"100,True,abc,False,0,True,False,True,1.2,-6,1.5,10,100,", std::nullopt},
        {"100,True,10,False,0,True,False,True,1.2,-6,1.5,10,100", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VistaLevelsToStore(card, c.stored), c.toStore) << '"' << c.stored << '"';
}

// Each field is read in its own form, both when a stored text stands in for
// fields not read and when it is applied: "True" reads only as a switch, a
// number past 32 bits as a switch or a dB value but not as a percent.
TEST(VistaLevelsNoCard, EachFieldReadsInItsOwnForm)
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    card.CloseSoundCard();
    // Percent, Switch or Db, field by field.
    const std::string forms = "PSPSPSSSDDDPP";
    const struct {
        const char* text;
        const char* readsAs;
    } probes[] = {{"True", "S"}, {"2147483648", "SD"}, {"1e400", ""}};
    for (size_t field = 0; field < forms.size(); ++field) {
        for (const auto& probe : probes) {
            QStringList fields = QString(Stable).split(',');
            fields[static_cast<qsizetype>(field)] = probe.text;
            const QString stored = fields.join(',');
            const bool reads = std::string(probe.readsAs).find(forms[field]) != std::string::npos;
            EXPECT_EQ(VistaLevelsToStore(card, stored), reads ? std::optional<QString>(stored) : std::nullopt)
                << stored.toStdString();
            ScriptedMessageBoxes boxes;
            SetVistaLevels(card, boxes, stored);
            EXPECT_EQ(boxes.Count(), reads ? 0 : 1) << stored.toStdString();
        }
    }
}

// Opened for a line input, the card has no microphone record level and no
// boost: those two fields keep what was stored, every other one is read.
TEST(VistaLevelsLineInput, FieldsTheCardLacksKeepTheStoredOnes)
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    ASSERT_EQ(card.OpenSoundCard("aaaa-1111", "", "dddd"), 0);
    ScriptedMessageBoxes boxes;
    SetVistaLevels(card, boxes, Stable);
    const QString read = GetVistaLevels(card);
    QStringList lacking = read.split(',');
    ASSERT_EQ(lacking[6], QStringLiteral("False"));
    ASSERT_EQ(lacking[11], QStringLiteral("0"));

    // Found: the missing controls' failure values set nothing when applied.
    EXPECT_EQ(FoundVistaLevels(card), read);
    EXPECT_EQ(VistaLevelsToStore(card, ""), read);
    lacking[6] = QStringLiteral("True");
    lacking[11] = QStringLiteral("100");
    EXPECT_EQ(VistaLevelsToStore(card, Other), lacking.join(','));
    // A stored text whose other fields do not read lends the two it has.
    EXPECT_EQ(VistaLevelsToStore(card, "x,x,x,x,x,x,True,x,x,x,x,100,x,"), lacking.join(','));
    card.CloseSoundCard();
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(VistaLevelsTest, AppliedFieldsReadBackInTheirForms)
{
    SetVistaLevels(card_, boxes_, Stable);
    EXPECT_EQ(boxes_.Count(), 0);
    EXPECT_EQ(GetVistaLevels(card_), Stable);
    SetVistaLevels(card_, boxes_, Other);
    EXPECT_EQ(GetVistaLevels(card_), Other);
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(VistaLevelsTest, RoundTripIgnoresTheUsersNumberFormat)
{
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    SetVistaLevels(card_, boxes_, Stable);
    const QString text = GetVistaLevels(card_);
    SetVistaLevels(card_, boxes_, Other);
    SetVistaLevels(card_, boxes_, text);
    const QString again = GetVistaLevels(card_);

    std::locale::global(before);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(text, Stable);
    EXPECT_EQ(again, Stable);
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(VistaLevelsTest, MissingThirteenthCommaAppliesTwelveFieldsThenTellsTheUser)
{
    SetVistaLevels(card_, boxes_, Other);
    QString cut = Stable;
    cut.chop(1);
    SetVistaLevels(card_, boxes_, cut);
    // Fields 1 to 12 as in Stable, field 13 still as in Other.
    EXPECT_EQ(GetVistaLevels(card_), "100,True,10,False,0,True,False,True,1.20000004768372,-6,1.5,10,10,");
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().prompt, Message);
    EXPECT_EQ(boxes_.Last().style, 64);
    EXPECT_FALSE(boxes_.Last().title.isEmpty());
}

TEST_F(VistaLevelsTest, FirstBadFieldStopsEverythingAfterIt)
{
    const struct {
        const char* text;
        int applied;
    } cases[] = {
        {"", 0},
        {"100 True 10", 0},
        {",True,10,False,0,True,False,True,1.2,-6,1.5,10,100,", 0},
        {"100,yes,10,False,0,True,False,True,1.2,-6,1.5,10,100,", 1},
        {"100,True,10,False,0,True,False,True,1e400,-6,1.5,10,100,", 8},
        {"100,True,10,False,0,True,False,True,1.2,-6,1.5,9999999999,100,", 11},
        {"100,True,+-4,False,0,True,False,True,1.2,-6,1.5,10,100,", 2},
        {"100,True,10,False,0,True,False,True,1.2,+-6,1.5,10,100,", 9},
    };
    const QStringList stable = QString(Stable).split(',');
    for (const auto& c : cases) {
        SetVistaLevels(card_, boxes_, Other);
        boxes_.Clear();
        SetVistaLevels(card_, boxes_, c.text);
        EXPECT_EQ(boxes_.Count(), 1) << c.text;
        const QStringList now = GetVistaLevels(card_).split(',');
        const QStringList other = QString(Other).split(',');
        for (int field = 0; field < 13; ++field)
            EXPECT_EQ(now[field], field < c.applied ? stable[field] : other[field]) << c.text << " field " << field + 1;
    }
}

TEST_F(VistaLevelsTest, TextAfterTheThirteenthCommaIsIgnored)
{
    SetVistaLevels(card_, boxes_, QString(Stable) + "garbage,more");
    EXPECT_EQ(boxes_.Count(), 0);
    EXPECT_EQ(GetVistaLevels(card_), Stable);
    // Blanks around a field, words in any case, numbers as switches.
    SetVistaLevels(card_, boxes_, " 10 ,0,100,TRUE,100,false,1,0,-3,2,-1,100,10,");
    EXPECT_EQ(GetVistaLevels(card_), Other);
    EXPECT_EQ(boxes_.Count(), 0);
}

} // namespace
} // namespace tonquill
