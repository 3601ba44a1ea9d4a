// The level bar, the output lamps, the input lamp and the device label.
#include "controls_rig.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QObject>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <map>

namespace tonquill::test {
namespace {

// A snapshot of channel 0's bar value and lamps together with the output (DAC) lamp.
struct MeterState {
    int bar;
    QColor dac, overload, caution;
};

// Short names for the palette colours the tables below are written in.
const QColor G = LampPalette::Green, R = LampPalette::Red, Y = LampPalette::Yellow;

class LevelMeterTest : public ControlsTest {
protected:
    MeterState State() const
    {
        return {controls->ProgreesLevel[0]->value(), controls->DACOverLoad->Colour(), controls->OverLoad[0]->Colour(),
                controls->Caution[0]->Colour()};
    }
    void ExpectState(const MeterState& want, const std::string& what) const
    {
        const MeterState got = State();
        EXPECT_EQ(got.bar, want.bar) << what;
        EXPECT_EQ(got.dac, want.dac) << what;
        EXPECT_EQ(got.overload, want.overload) << what;
        EXPECT_EQ(got.caution, want.caution) << what;
    }
};

TEST_F(LevelMeterTest, AllLampsGreenAndBarEmptyWhenTheWindowOpens)
{
    ExpectState({0, G, G, G}, "fresh");
    EXPECT_EQ(controls->ADCOverload->Colour(), G);
    // The bar's range tops out at 32000, the cap every loud row below shows.
    EXPECT_EQ(controls->ProgreesLevel[0]->maximum(), 32000);
}

TEST_F(LevelMeterTest, EachLevelFromAQuietStartGivesItsRowOfTheTable)
{
    struct Case {
        double level;
        MeterState after;
    };
    // Read off the rows: the bar caps at 32000; caution is yellow by 29000 but green at 28000;
    // overload turns red above 31000 (31000 green, 31000.5 red); the DAC lamp is red by 32500 but
    // green at 32000.4; infinity and 1e300 act as full overload.
    const Case cases[] = {
        {32500, {32000, R, R, Y}},
        {40000, {32000, R, R, Y}},
        {32000.4, {32000, G, R, Y}},
        {31000, {32000, G, G, Y}},
        {31000.5, {32000, G, R, Y}},
        {30999, {32000, G, G, Y}},
        {29000, {32000, G, G, Y}},
        {28000, {28000, G, G, G}},
        {1234.5, {1234, G, G, G}},
        {0, {0, G, G, G}},
        {std::numeric_limits<double>::infinity(), {32000, R, R, Y}},
        {1e300, {32000, R, R, Y}},
    };
    for (const Case& c : cases) {
        // A quiet 10000 block first puts every lamp back to green, so each row shows only what its
        // own level sets.
        controls->SetProgress(10000, 0); // a quiet block first: all green
        controls->SetProgress(c.level, 0);
        ExpectState(c.after, std::to_string(c.level));
    }
}

TEST_F(LevelMeterTest, LevelBelowZeroOnlyTurnsTheOutputLampGreen)
{
    controls->SetProgress(32500, 0);
    // A negative level leaves the bar and the red and yellow lamps from 32500 and only turns the
    // DAC lamp green; -inf and NaN do the same.
    controls->SetProgress(-3, 0);
    ExpectState({32000, G, R, Y}, "after -3");

    controls->SetProgress(29000, 0);
    controls->SetProgress(-std::numeric_limits<double>::infinity(), 0);
    ExpectState({32000, G, G, Y}, "after -inf");
    controls->SetProgress(std::nan(""), 0);
    ExpectState({32000, G, G, Y}, "after nan");
}

TEST_F(LevelMeterTest, AGatedBlockEmptiesTheBarAndLeavesTheLamps)
{
    controls->SetProgress(40000, 0);
    // With the gate closed the bar drops to 0 while the lamps keep what the 40000 block set.
    program.GateClosed = true;
    controls->SetProgress(100, 0);
    ExpectState({0, R, R, Y}, "gated");
}

// The meter on a clock of the test's own.
class MeterRestTest : public LevelMeterTest {
protected:
    void SetUp() override
    {
        LevelMeterTest::SetUp();
        // The meter reads time from now, so the tests move the clock by hand instead of waiting.
        controls->meterClock = [this] { return now; };
    }
    // A block with a loud, overloading input: every lamp lit.
    void LoudBlock()
    {
        controls->SetInputLamp(LampColour::LightRed);
        controls->SetProgress(40000, 0);
    }
    bool AtRest() const
    {
        const MeterState s = State();
        return s.bar == 0 && s.dac == G && s.overload == G && s.caution == G && controls->ADCOverload->Colour() == G;
    }
    // The rest timer is found by its object name, meterRest.
    QTimer* Timer() const { return controls->findChild<QTimer*>(QStringLiteral("meterRest")); }

    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
};

TEST_F(MeterRestTest, ASecondWithoutBlocksPutsMeterAndLampsAtRest)
{
    ASSERT_NE(Timer(), nullptr);
    EXPECT_FALSE(Timer()->isActive()); // no block yet: nothing to watch
    LoudBlock();
    EXPECT_TRUE(Timer()->isActive());
    // At 999 ms nothing changes; one more millisecond, a full second since the last block, rests
    // everything and stops the timer.
    now += std::chrono::milliseconds(999);
    controls->RestMeterWhenIdle();
    ExpectState({32000, R, R, Y}, "just under a second");
    EXPECT_EQ(controls->ADCOverload->Colour(), R);

    now += std::chrono::milliseconds(1);
    controls->RestMeterWhenIdle();
    EXPECT_TRUE(AtRest());
    EXPECT_FALSE(Timer()->isActive());

    // The next block brings the meter back and starts the watch again.
    LoudBlock();
    ExpectState({32000, R, R, Y}, "a block after the rest");
    EXPECT_TRUE(Timer()->isActive());
}

TEST_F(MeterRestTest, BlocksFlowingKeepMeterAndLampsLive)
{
    LoudBlock();
    // A block every 100 ms, every tenth one gated, means no second ever passes without a block, so
    // the lamps lit by the first loud block stay lit throughout.
    for (int i = 0; i < 50; ++i) { // five seconds of blocks, gated ones among them
        now += std::chrono::milliseconds(100);
        program.GateClosed = i % 10 == 9;
        controls->SetProgress(29000, 0);
        controls->RestMeterWhenIdle();
        ASSERT_EQ(controls->Caution[0]->Colour(), Y) << i;
        ASSERT_EQ(controls->ADCOverload->Colour(), R) << i;
    }
    EXPECT_TRUE(Timer()->isActive());
}

TEST_F(MeterRestTest, TheWindowsTimerRestsTheMeter)
{
    LoudBlock();
    // The clock is moved past MeterRestAfter without calling RestMeterWhenIdle, so only the
    // window's own timer can bring the meter to rest within the 5 s deadline.
    now += MainControls::MeterRestAfter;
    QDeadlineTimer deadline(5000);
    while (!AtRest() && !deadline.hasExpired())
        QTest::qWait(10);
    EXPECT_TRUE(AtRest());
}

// Counts the paint events of every widget of a window.
class PaintCounter : public QObject {
public:
    // Only widgets that already exist get the filter; children created later are not counted.
    explicit PaintCounter(QWidget& window)
    {
        window.installEventFilter(this);
        for (QWidget* child : window.findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    std::map<QString, int> counts; // by object name

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Paints are counted under the object name, or the class name when a widget has none;
        // returning false lets every paint go through.
        if (event->type() == QEvent::Paint)
            ++counts[watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                     : watched->objectName()];
        return false;
    }
};

TEST_F(LevelMeterTest, MeterAndLampsRepaintOnlyThemselvesAndOnlyOnAChange)
{
    controls->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controls.get()));
    // One block is drawn and its events processed before counting starts, so the first paint of
    // that state is not counted.
    controls->SetProgress(1000, 0);
    QCoreApplication::processEvents();
    PaintCounter painted(*controls);

    // Twenty repeats of the same level and lamp colour must paint nothing at all.
    for (int i = 0; i < 20; ++i) {
        controls->SetProgress(1000, 0);
        controls->SetInputLamp(LampColour::LightGreen);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(painted.counts.empty()) << "an unchanged level repainted " << painted.counts.size() << " widgets";

    // From 1000, going to 29000 changes only the bar and the caution lamp; going to 40000 also
    // changes the DAC and overload lamps; each changed widget paints exactly once.
    const std::map<QString, int> once = {{QStringLiteral("ProgreesLevel0"), 1}, {QStringLiteral("Caution0"), 1}};
    const std::map<QString, int> overload = {{QStringLiteral("ProgreesLevel0"), 1},
                                             {QStringLiteral("DACOverLoad"), 1},
                                             {QStringLiteral("OverLoad0"), 1},
                                             {QStringLiteral("Caution0"), 1}};
    struct Step {
        double level;
        const std::map<QString, int>* want;
    };
    // Each call ends in one new state: each widget that changed paints once.
    for (const Step& step : {Step{29000, &once}, Step{40000, &overload}}) {
        // Each step starts again from the quiet 1000 state, so only its own changes are counted.
        controls->SetProgress(1000, 0);
        QCoreApplication::processEvents();
        painted.counts.clear();
        controls->SetProgress(step.level, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(painted.counts, *step.want) << step.level;
    }
}

TEST_F(LevelMeterTest, InputLampTakesTheProcessorsColour)
{
    controls->SetInputLamp(LampColour::LightRed);
    // The input lamp takes the processor's colour as exact RGB values: pure red, yellow and green.
    EXPECT_EQ(controls->ADCOverload->Colour(), QColor(255, 0, 0));
    controls->SetInputLamp(LampColour::LightYellow);
    EXPECT_EQ(controls->ADCOverload->Colour(), QColor(255, 255, 0));
    controls->SetInputLamp(LampColour::LightGreen);
    EXPECT_EQ(controls->ADCOverload->Colour(), QColor(0, 255, 0));
}

TEST_F(LevelMeterTest, DeviceLabelCutsLongNames)
{
    program.OutputDeviceName = QString(60, QLatin1Char('o'));
    program.InputDeviceName = QString(45, QLatin1Char('i'));
    program.OsMajorVersion = 6;
    program.Win2KInput = QStringLiteral("(LineIn)");
    controls->SetSoundCardLabel();
    // Names of 60 and 45 characters are cut to 50 and 40 on the label.
    EXPECT_EQ(controls->lblSoundCard->text(), QStringLiteral("Output is ") + QString(50, QLatin1Char('o')) +
                                                  QStringLiteral("   /   Input is ") + QString(40, QLatin1Char('i')));

    // On version 5 Win2KInput is added after the input name with a space; on version 6 it is left
    // out.
    program.OsMajorVersion = 5;
    program.OutputDeviceName = QStringLiteral("Speakers");
    program.InputDeviceName = QStringLiteral("Line");
    controls->SetSoundCardLabel();
    EXPECT_EQ(controls->lblSoundCard->text(), QStringLiteral("Output is Speakers   /   Input is Line (LineIn)"));

    program.Win2KInput.clear();
    program.OutputDeviceName.clear();
    program.InputDeviceName.clear();
    controls->SetSoundCardLabel();
    // Empty names and no Win2KInput still keep the fixed texts and separators.
    EXPECT_EQ(controls->lblSoundCard->text(), QStringLiteral("Output is    /   Input is  "));
}

} // namespace
} // namespace tonquill::test
