// The tone controls window with real widget events, over the virtual cards
// (through libcardctl.so).
#include "frm_vista_tone.h"
#include "sound_vista_rig.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <vector>

namespace tonquill {
namespace {

// Drives the tone controls window through real mouse and key events, over virtual cards whose
// bass, mid-range and treble ranges and levels differ for each playback device. Show opens the
// card first and only then builds and shows the window, because the window reads the ranges and
// levels when it loads and writes back the whole dB it displays. Levels reads all three back from
// the card, so the tests can compare what the card holds with what the sliders show. The fixture
// owns the window, so the window outlives the references held in the test bodies.
class FrmVistaToneTest : public ::testing::Test {
protected:
    FrmVistaTone& Show(const char* playback)
    {
        rig.OpenCard(playback, "", "");
        tone = std::make_unique<FrmVistaTone>(rig.t.services, card);
        tone->Show(false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tone.get()));
        return *tone;
    }
    double Level(LateFunction<int32_t(double*, int32_t*)>& getter)
    {
        // Starts from values the getter must overwrite, so a read that changes nothing shows up as
        // -99 dB or as a failed status.
        double db = -99;
        int32_t status = -1;
        getter(&db, &status);
        EXPECT_EQ(status, 0);
        return db;
    }
    // Bass, mid range and treble as the card holds them now.
    std::vector<double> Levels() { return {Level(card.GetBass), Level(card.GetMidRange), Level(card.GetTreble)}; }

    test::SoundVistaRig rig;
    CardCtlCalls& card = rig.card;
    std::unique_ptr<FrmVistaTone> tone;
};

TEST_F(FrmVistaToneTest, OpensOverTheCardsRangeInWholeDbAndWritesThemBack)
{
    FrmVistaTone& w = Show("desk-out");
    EXPECT_EQ(w.windowTitle(), "Tone Controls");
    for (QSlider* s : {w.sldBass, w.sldMid, w.sldTreble}) {
        EXPECT_EQ(s->minimum(), -12); // -12.5 and 12.5, halves to even
        EXPECT_EQ(s->maximum(), 12);
        EXPECT_TRUE(s->isEnabled());
    }
    // 1.5 dB shows as 2, 2.5 dB as 2; each is written back as shown.
    EXPECT_EQ(w.sldBass->value(), 2);
    EXPECT_EQ(w.sldMid->value(), 2);
    EXPECT_EQ(w.sldTreble->value(), -6);
    EXPECT_EQ(w.lblBassValue->text(), "2 dB");
    EXPECT_EQ(w.lblMidValue->text(), "2 dB");
    EXPECT_EQ(w.lblTrebleValue->text(), "-6 dB");
    EXPECT_EQ(Levels(), (std::vector<double>{2, 2, -6}));
}

TEST_F(FrmVistaToneTest, UserMovesGoToTheCardAtOnce)
{
    FrmVistaTone& w = Show("desk-out");
    QTest::keyClick(w.sldTreble, Qt::Key_PageUp);
    // PageUp moves treble by one dB, from -6 to -5, and the card holds the new level at once.
    EXPECT_EQ(w.lblTrebleValue->text(), "-5 dB");
    EXPECT_EQ(Level(card.GetTreble), -5.0);
    QTest::keyClick(w.sldBass, Qt::Key_End);
    EXPECT_EQ(w.lblBassValue->text(), "12 dB");
    EXPECT_EQ(Level(card.GetBass), 12.0);
}

TEST_F(FrmVistaToneTest, TrebleOnlyCardDisablesTheOtherRowsAtZero)
{
    // treble-out supports only treble, with the range -10 to 10 and the level 3. Bass and
    // mid-range sit at 0 and are disabled.
    FrmVistaTone& w = Show("treble-out");
    for (QWidget* c :
         {static_cast<QWidget*>(w.sldBass), static_cast<QWidget*>(w.lblBass), static_cast<QWidget*>(w.lblBassValue),
          static_cast<QWidget*>(w.sldMid), static_cast<QWidget*>(w.lblMid), static_cast<QWidget*>(w.lblMidValue)})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_EQ(w.sldBass->value(), 0);
    EXPECT_EQ(w.sldMid->value(), 0);
    EXPECT_EQ(w.lblBassValue->text(), "0 dB");
    EXPECT_TRUE(w.sldTreble->isEnabled());
    EXPECT_EQ(w.sldTreble->minimum(), -10);
    EXPECT_EQ(w.sldTreble->maximum(), 10);
    EXPECT_EQ(w.sldTreble->value(), 3);
    EXPECT_EQ(Level(card.GetTreble), 3.0);
}

TEST_F(FrmVistaToneTest, FlatWritesZeroToBassMidRangeAndTrebleInThatOrder)
{
    FrmVistaTone& w = Show("desk-out");
    // What the card holds when the mid-range and treble sliders move to 0,
    // that is just before their handlers write.
    std::vector<std::vector<double>> seen;
    for (QSlider* s : {w.sldMid, w.sldTreble})
        QObject::connect(s, &QSlider::valueChanged, [this, &seen] { seen.push_back(Levels()); });
    QTest::mouseClick(w.cmdFlat, Qt::LeftButton);

    ASSERT_EQ(seen.size(), 2u);
    // seen[0] has bass already at 0 while mid still holds 2, so bass was written first. seen[1]
    // has mid at 0 while treble still holds -6.
    EXPECT_EQ(seen[0], (std::vector<double>{0, 2, -6}));
    EXPECT_EQ(seen[1], (std::vector<double>{0, 0, -6}));
    EXPECT_EQ(Levels(), (std::vector<double>{0, 0, 0}));
    for (QLabel* l : {w.lblBassValue, w.lblMidValue, w.lblTrebleValue})
        EXPECT_EQ(l->text(), "0 dB");
}

TEST_F(FrmVistaToneTest, FlatOnARangeWithoutZeroWritesItsNearestLevel)
{
    // lifted-out's bass range starts at 2, so Flat's nearest level to 0 is 2.
    FrmVistaTone& w = Show("lifted-out");
    EXPECT_EQ(w.sldBass->minimum(), 2);
    EXPECT_EQ(w.sldBass->maximum(), 10); // 10.5, halves to even
    QTest::mouseClick(w.cmdFlat, Qt::LeftButton);
    EXPECT_EQ(Level(card.GetBass), 2.0);
    EXPECT_EQ(Level(card.GetTreble), 2.0);
    EXPECT_EQ(w.lblBassValue->text(), "2 dB");
    EXPECT_FALSE(w.sldMid->isEnabled()); // the card has no mid-range control
}

TEST_F(FrmVistaToneTest, LevelOutsideTheRangeIsHeldToIt)
{
    FrmVistaTone& w = Show("hot-out");
    // hot-out holds a bass level above its range. The slider holds it at the maximum of 6, and
    // that value is written back to the card.
    EXPECT_EQ(w.sldBass->value(), 6);
    EXPECT_EQ(Level(card.GetBass), 6.0);
}

TEST_F(FrmVistaToneTest, NoCardOpenLeavesEveryRowDisabled)
{
    // The card is closed before the window is built, so every range read fails while the window
    // loads.
    card.CloseSoundCard();
    tone = std::make_unique<FrmVistaTone>(rig.t.services, card);
    tone->Show(false);
    for (QSlider* s : {tone->sldBass, tone->sldMid, tone->sldTreble}) {
        EXPECT_FALSE(s->isEnabled());
        EXPECT_EQ(s->value(), 0);
    }
    QTest::mouseClick(tone->cmdFlat, Qt::LeftButton); // no crash, nothing to write to
}

TEST_F(FrmVistaToneTest, ClosingStoresOnlyTheWindowPosition)
{
    FrmVistaTone& w = Show("desk-out");
    // Moves the window to a distinct spot, so a matching position on reopening proves the position
    // was restored.
    w.move(120, 90);
    QTest::mouseClick(w.cmdClose, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Loaded());
    EXPECT_NE(rig.t.settings.ReadSetting("Windows", "frmVistaTone Left", "none"), "none");
    // No Vista entry is written: the tone window stores only its position.
    EXPECT_EQ(rig.t.settings.ReadSetting("Soundcard", "Vista", "none"), "none");

    // The next open comes back where it was.
    FrmVistaTone again(rig.t.services, card);
    again.Show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.frameGeometry().topLeft(), w.frameGeometry().topLeft());
}

} // namespace
} // namespace tonquill
