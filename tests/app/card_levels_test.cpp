// The main window's start and close with the real libcardctl.so (bound late,
// over the virtual desktop card of hda_card.cards): the card's level string
// taken and applied at start, stored and put back at the close, a stored
// string that does not read, and the endpoint path's sound controls window
// open at the close.
#include "cardctl_calls.h"
#include "fixture_cards.h"
#include "frm_main.h"
#include "frm_sound_vista.h"
#include "frm_splash.h"
#include "main_menu.h"
#include "test_app_services.h"
#include "test_sound_platform.h"
#include "vista_levels.h"

#include <QFile>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tonquill::test {
namespace {

// The sound devices are two of the desktop card's endpoints, so the ids
// that device creation hands to cardctl find them.
constexpr char PlaybackId[] = "{0.0.0.00000000}.{AAAA-1111}";
constexpr char CaptureId[] = "{0.0.1.00000000}.{dddd-4444}";
constexpr char Speakers[] = "Speakers (HD Audio)";
constexpr char LineIn[] = "Line In (HD Audio)";

constexpr char Mixers[] = "device Speakers (HD Audio)\n"
                          "destination 1024 Playback\n"
                          "line 32 Master\n"
                          "control 133 Volume = 40000 40000\n"
                          "control 453 Mute = 0\n"
                          "device Line In (HD Audio)\n"
                          "destination 1025 Recording\n"
                          "line 32 Master\n"
                          "control 133 Volume = 30000 30000\n"
                          "control 453 Mute = 0\n";
constexpr char EarlierRunState[] = "tonquill-mixer-1 1024.0.0.133=20000,20000 1024.0.0.453=0";

const QString InvalidLevelsMessage =
    QStringLiteral("Invalid Registry Entry for Sound Device Levels.\rPlease check level settings");

// The card's levels, read as the program reads them, from the card it has
// open (the library holds one card for the whole process).
QString OpenCardLevels()
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    return GetVistaLevels(card);
}

// The card's levels while no program has it open: opened with the roles the
// program takes for a line input, read, closed again.
QString CardLevels()
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    card.OpenSoundCard(PlaybackId, "", CaptureId);
    const QString levels = GetVistaLevels(card);
    card.CloseSoundCard();
    return levels;
}

// levels with its first field (the master volume) replaced.
QString WithMaster(const QString& levels, int percent)
{
    return QString::number(percent) + levels.mid(levels.indexOf(','));
}

// One program run over the desktop card's endpoints.
struct CardRun {
    explicit CardRun(int os = 6)
    {
        t.osMajorVersion = os;
        ProvideBufMath(t.dir.path());
        t.settings.WriteSetting("Soundcard", "OutputMixer", EarlierRunState);
        card->AddCaptureDevice({CaptureId, LineIn, "hda.module"});
        card->AddPlaybackDevice({PlaybackId, Speakers, "hda.module"});
    }
    ~CardRun() { SetBusyPointer(false); }

    SoundPlatform Platform()
    {
        SoundPlatform platform;
        platform.soundDriver = [this](int) { return std::static_pointer_cast<SoundDriver>(card); };
        platform.mixerBackend = [this](int) -> std::unique_ptr<MixerBackend> {
            auto backend = std::make_unique<VirtualMixerBackend>();
            backend->AddDescription(Mixers);
            mixers = backend.get();
            return backend;
        };
        platform.libraryFolder = CARDCTL_FIXTURE_LIBRARY_FOLDER; // the tests' libcardctl.so
        platform.desktopFolder = desktop.path();
        return platform;
    }
    void Start() { splash.Form_Load(); }
    QString Stored(const char* name) const { return t.settings.ReadSetting("Soundcard", name, "<none>"); }

    TestAppServices t;
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    std::shared_ptr<VirtualSoundCard> card = std::make_shared<VirtualSoundCard>(poster);
    VirtualMixerBackend* mixers = nullptr;
    QTemporaryDir desktop;
    FrmMain main{t.services, Platform()};
    FrmSplash splash{t.services, main};
};

TEST(CardLevelsTest, LevelsOfTheRunAreStoredAndTheCardIsPutBack)
{
    const QString found = CardLevels();
    ASSERT_EQ(found.count(','), 13);
    const QString stored = WithMaster(found, 10);
    ASSERT_NE(stored, found);
    QString duringRun;
    {
        CardRun run;
        run.t.settings.WriteSetting("SoundCard", "Vista", stored);
        run.Start();
        ASSERT_TRUE(run.main.isVisible());
        EXPECT_EQ(run.t.boxes.Count(), 0);
        EXPECT_EQ(run.main.StartupVistaLevels, found);
        EXPECT_EQ(OpenCardLevels(), stored);

        // Levels changed during the run, as the sound controls window does.
        std::int32_t status = 0;
        run.main.CardCtl().SetMasterVolume(100, &status);
        run.main.CardCtl().SetMasterMute(1, &status);
        run.main.CardCtl().SetBass(-3.0, &status);
        duringRun = OpenCardLevels();
        ASSERT_NE(duringRun, stored);

        run.main.close();
        EXPECT_EQ(run.Stored("Vista"), duringRun);
        EXPECT_EQ(CardLevels(), found);
        EXPECT_EQ(run.t.boxes.Count(), 0);

        // The next start applies the stored levels again.
        CardRun next;
        QFile::remove(next.t.settingsPath);
        ASSERT_TRUE(QFile::copy(run.t.settingsPath, next.t.settingsPath));
        next.Start();
        ASSERT_TRUE(next.main.isVisible());
        EXPECT_EQ(next.main.StartupVistaLevels, found);
        EXPECT_EQ(OpenCardLevels(), duringRun);
        next.main.close();
    }
    EXPECT_EQ(CardLevels(), found);
}

TEST(CardLevelsTest, LegacyPathNeitherReadsNorStoresTheLevelString)
{
    const QString found = CardLevels();
    const QString stored = WithMaster(found, 10);
    CardRun run(5);
    run.t.settings.WriteSetting("SoundCard", "Vista", stored);
    run.Start();
    ASSERT_TRUE(run.main.isVisible());
    EXPECT_TRUE(run.main.StartupVistaLevels.isEmpty());
    EXPECT_EQ(CardLevels(), found);

    run.main.close();
    EXPECT_EQ(run.Stored("Vista"), stored);
    EXPECT_EQ(CardLevels(), found);
    EXPECT_EQ(run.t.boxes.Count(), 0);
}

TEST(CardLevelsTest, StoredLevelsThatDoNotReadAreToldAndTheStartGoesOn)
{
    const QString found = CardLevels();
    const struct {
        const char* name;
        QString stored;
        QString masterAfterStart; // the first field once started
        // The microphone record level at the close: a line input has none,
        // so a stored one that reads is kept.
        QString micRecordAfterClose;
    } cases[] = {
        {"third field not a number", QStringLiteral("10,True,abc,False,0,True,False,True,0,0,0,10,100,"),
         QStringLiteral("10"), QStringLiteral("10")},
        {"no comma at all", QStringLiteral("garbage"), found.section(',', 0, 0), QStringLiteral("0")},
        {"empty", QString(), found.section(',', 0, 0), QStringLiteral("0")},
        {"thirteenth field unended", WithMaster(found, 10).chopped(1), QStringLiteral("10"), QStringLiteral("0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardRun run;
        run.t.settings.WriteSetting("SoundCard", "Vista", c.stored);
        run.t.boxes.Answer(MsgResult::Ok);
        run.Start();

        ASSERT_TRUE(run.main.isVisible());
        EXPECT_FALSE(run.t.end.Ended());
        ASSERT_EQ(run.t.boxes.Count(), 1);
        EXPECT_EQ(run.t.boxes.Last().prompt, InvalidLevelsMessage);
        EXPECT_EQ(run.t.boxes.Last().style, 64);
        EXPECT_EQ(run.t.boxes.Last().title, QStringLiteral("Tonquill"));
        // The fields before the bad one were applied.
        EXPECT_EQ(OpenCardLevels().section(',', 0, 0), c.masterAfterStart);
        EXPECT_EQ(run.Stored("Vista"), c.stored); // left as it is until the close
        EXPECT_TRUE(run.t.state.DevicesReady);

        // The close stores the card's levels of its moment in its place.
        QStringList moment = OpenCardLevels().split(',');
        ASSERT_EQ(moment[11], QStringLiteral("0"));
        moment[11] = c.micRecordAfterClose;
        run.main.close();
        EXPECT_EQ(run.t.boxes.Count(), 1);
        EXPECT_EQ(run.Stored("Vista"), moment.join(',')) << moment.join(',').toStdString();
        EXPECT_EQ(CardLevels(), found);
    }
}

TEST(CardLevelsTest, ClosingWithTheSoundControlsOpenClosesThemFirstAndStoresThatMoment)
{
    const QString found = CardLevels();
    CardRun run;
    run.Start();
    ASSERT_TRUE(run.main.isVisible());
    run.main.ShowSoundDialog(false);
    auto* dialog = qobject_cast<FrmSoundVista*>(run.main.Menu().SoundDialog());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(run.t.state.SoundDialogOpen);

    // The user moves the master and the speaker sliders.
    QTest::keyClick(dialog->sldMaster, Qt::Key_Home);
    QTest::keyClick(dialog->sldMaster, Qt::Key_PageUp);
    QTest::keyClick(dialog->sldSpeakers, Qt::Key_Home);
    const QString moment = OpenCardLevels();
    ASSERT_NE(moment, found);
    ASSERT_EQ(run.mixers->Values(Speakers, "Volume"), (std::vector<int32_t>{0, 0}));

    run.main.close();
    EXPECT_FALSE(run.t.state.SoundDialogOpen);
    EXPECT_EQ(run.main.Menu().SoundDialog(), nullptr);
    EXPECT_EQ(run.Stored("Vista"), moment);
    EXPECT_TRUE(run.Stored("OutputMixer").contains("1024.0.0.133=0,0")) << run.Stored("OutputMixer").toStdString();
    // Then the card and the mixers were put back as found.
    EXPECT_EQ(CardLevels(), found);
    EXPECT_EQ(run.mixers->Values(Speakers, "Volume"), (std::vector<int32_t>{40000, 40000}));
    EXPECT_EQ(run.t.boxes.Count(), 0);
}

} // namespace
} // namespace tonquill::test
