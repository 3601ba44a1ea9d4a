// Mixer devices on a private sound server: the server's sinks and sources as
// mixer devices, and ALSA's "pulse" control device read through the ALSA
// element reader.
#include "alsa_mixer.h"
#include "alsa_mixer_map.h"
#include "pulse_mixer.h"
#include "sound_controls_setup.h"

#include "mixer_test_support.h"
#include "private_pulse_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tonquill {
namespace {

using test::PrivatePulseServer;
using test::SelectDevice;

// Each test gets its own private server, started in SetUp, and a PulseMixerBackend bound to that
// server's address. The server is declared first, so the backend is destroyed before it.
class PulseMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed start ends SetUp with the server's error, so no backend is built and the test
        // body does not run.
        ASSERT_TRUE(server.Start()) << server.Error();
        server.ExportEnvironment();
        backend = std::make_unique<PulseMixerBackend>(server.ServerAddress());
    }

    // Runs pactl against the private server and returns what it printed. A failed run is a
    // non-fatal failure tagged with the subcommand, and the output, possibly empty, is still
    // returned so the caller's own check fails as well.
    std::string Pactl(std::vector<std::string> arguments)
    {
        std::string out;
        EXPECT_TRUE(server.Pactl(arguments, &out)) << arguments[0];
        return out;
    }
    // Substring test used on pactl's text output.
    bool Has(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

    PrivatePulseServer server;
    std::unique_ptr<PulseMixerBackend> backend;
};

TEST_F(PulseMixerTest, EachSinkAndSourceIsAMixerDeviceNamedByItsDescription)
{
    MixerControl mixer(*backend);
    std::vector<std::string> names;
    for (int16_t i = 0; i < mixer.MixerDeviceCount(); ++i) {
        mixer.SetMixerDeviceIndex(i);
        names.push_back(mixer.MixerDeviceName());
        // Device names are capped at 31 bytes, so the monitor source's longer description shows up
        // cut to 31 characters in the list checked below.
        EXPECT_LE(names.back().size(), 31u);
        ASSERT_EQ(mixer.Layout().destinations.size(), 1u);
        // A key starting with "sink:" must carry the playback destination code 1024. Every other
        // device, a source, must carry the recording code 1025.
        const bool sink = mixer.Layout().key.rfind("sink:", 0) == 0;
        EXPECT_EQ(mixer.Layout().destinations[0].code, sink ? 1024 : 1025) << names.back();
        // Each device has one line, with control 0 named Volume and control 1 named Mute.
        ASSERT_EQ(mixer.LineCount(), 1);
        mixer.SetControlIndex(1);
        EXPECT_EQ(mixer.SelectionName(), "Mute");
        mixer.SetControlIndex(0);
        EXPECT_EQ(mixer.SelectionName(), "Volume");
    }
    for (const char* expected : {PrivatePulseServer::NullSinkADescription, PrivatePulseServer::NullSinkBDescription,
                                 PrivatePulseServer::FeedSourceDescription, PrivatePulseServer::CollectSinkDescription,
                                 "Monitor of Tonquill Null Output"}) // 33 characters cut to 31
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

TEST_F(PulseMixerTest, VolumeAndMuteMoveThatDeviceAndNoOther)
{
    MixerControl mixer(*backend);
    // Sink B starts at full, which reads as the fader's top, 65535.
    SelectDevice(mixer, PrivatePulseServer::NullSinkBDescription);
    mixer.SetControlIndex(0);
    EXPECT_EQ(mixer.GetControlValue(0), 65535);
    // Channel values pass straight onto the server's scale: 32768 on the left gives 50% and 16384
    // on the right gives 25%. Nothing reaches the server before ApplyControlValue.
    mixer.SetControlValue(0, 32768);
    mixer.SetControlValue(1, 16384);
    mixer.ApplyControlValue();
    const std::string b = Pactl({"get-sink-volume", PrivatePulseServer::NullSinkB});
    EXPECT_TRUE(Has(b, "front-left: 32768 /  50%") && Has(b, "front-right: 16384 /  25%")) << b;
    // Sink A still reads 100%, so the write went to sink B only.
    EXPECT_TRUE(Has(Pactl({"get-sink-volume", PrivatePulseServer::NullSinkA}), "100%"));

    mixer.SetControlIndex(1);
    // Value 1 on the Mute control mutes sink B, and sink A stays unmuted.
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    EXPECT_TRUE(Has(Pactl({"get-sink-mute", PrivatePulseServer::NullSinkB}), "yes"));
    EXPECT_TRUE(Has(Pactl({"get-sink-mute", PrivatePulseServer::NullSinkA}), "no"));

    // A change made on the server is read back.
    Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "25%"});
    Pactl({"set-sink-mute", PrivatePulseServer::NullSinkB, "0"});
    // With Mute still selected, the read asks the server again and sees the unmute as 0. The
    // volume's channel 1 then reads the server's 25% as 16384.
    EXPECT_EQ(mixer.GetControlValue(0), 0);
    mixer.SetControlIndex(0);
    EXPECT_EQ(mixer.GetControlValue(1), 16384);

    // A source works the same way.
    SelectDevice(mixer, PrivatePulseServer::FeedSourceDescription);
    EXPECT_EQ(mixer.DestinationIndex(), 0);
    // 6554 out of 65536 is 10%, and the source's volume reads 10% after the apply.
    mixer.SetControlValue(0, 6554);
    mixer.ApplyControlValue();
    EXPECT_TRUE(Has(Pactl({"get-source-volume", PrivatePulseServer::FeedSource}), "10%"));
}

// A channel turned up past full reads as the fader's top; its state written
// back keeps the boost, while the top written onto a channel below full
// makes it full.
TEST_F(PulseMixerTest, StateReadAndWrittenBackKeepsAVolumeAboveFull)
{
    MixerControl mixer(*backend);
    SelectDevice(mixer, PrivatePulseServer::NullSinkBDescription);
    // The left channel at 130% is above full. The right channel at 40% is 26214, since 0.4 × 65536
    // = 26214.4.
    Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "130%", "40%"});
    int16_t flags = 0;
    const MixerStateText found = mixer.SaveMixerState(flags);
    // The saved text holds the boosted left channel capped at the fader's top, 65535, and the
    // right channel at its raw 26214.
    EXPECT_NE(found.find("1024.0.0.133=65535,26214"), std::string::npos) << found;

    Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "150%", "90%"});
    // Restoring onto a left channel at 150%: the saved top 65535 leaves that boost in place (98304
    // = 1.5 × 65536), while the right channel goes back to 40%.
    mixer.RestoreMixerState(found);
    const std::string b = Pactl({"get-sink-volume", PrivatePulseServer::NullSinkB});
    EXPECT_TRUE(Has(b, "front-left: 98304 / 150%") && Has(b, "front-right: 26214 /  40%")) << b;

    Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "80%", "40%"});
    // With the left channel now below full, the same saved top sets it to exactly full, 65536.
    mixer.RestoreMixerState(found);
    EXPECT_TRUE(Has(Pactl({"get-sink-volume", PrivatePulseServer::NullSinkB}), "front-left: 65536 / 100%"));
}

TEST_F(PulseMixerTest, EndpointSetUpFindsTheChosenDevicesVolumeAndMute)
{
    // Both MixerControls share one backend but keep separate selections. Only the output one is
    // moved, to sink B.
    MixerControl OutputMixer(*backend), LineInMixer(*backend);
    SelectDevice(OutputMixer, PrivatePulseServer::NullSinkBDescription);
    Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "50%"});
    Pactl({"set-sink-mute", PrivatePulseServer::NullSinkB, "1"});
    ProgramState state;
    // Major version 6 sends the set-up down its speaker path, which fills the level and mute
    // slots.
    state.OsMajorVersion = 6;
    SetUpSoundControls(state, OutputMixer, LineInMixer);
    // The level slot holds the raw fader value, 32768 for 50%, not a percentage. The mute slot
    // reads 1 after set-sink-mute 1.
    EXPECT_EQ(state.MixerSlots[slot::SpeakerLevel], (MixerSlot{0, 0, 0, 32768.0f, 0, 0, 0}));
    EXPECT_EQ(state.MixerSlots[slot::SpeakerMute], (MixerSlot{0, 0, 1, 1.0f, 0, 0, 0}));

    // The state text of a sink does not touch a source.
    int16_t flags = 0;
    const MixerStateText text = OutputMixer.SaveMixerState(flags);
    SelectDevice(LineInMixer, PrivatePulseServer::FeedSourceDescription);
    LineInMixer.RestoreMixerState(text);
    EXPECT_TRUE(Has(Pactl({"get-source-mute", PrivatePulseServer::FeedSource}), "no"));
}

TEST_F(PulseMixerTest, DeviceThatDisappearsRaises)
{
    // pactl load-module prints the new module's index followed by a newline. The text before that
    // newline is later passed to unload-module.
    const std::string module = Pactl(
        {"load-module", "module-null-sink", "sink_name=tq_temporary", "sink_properties=device.description=Temporary"});
    MixerControl mixer(*backend);
    SelectDevice(mixer, "Temporary");
    EXPECT_EQ(mixer.GetControlValue(0), 65535);
    Pactl({"unload-module", module.substr(0, module.find('\n'))});
    // Once the sink is gone, a read raises MixerError, and so does applying a pending write. The
    // slot set-up over the same mixer must still return without throwing.
    EXPECT_THROW(mixer.GetControlValue(0), MixerError);
    mixer.SetControlValue(0, 5);
    EXPECT_THROW(mixer.ApplyControlValue(), MixerError);
    ProgramState state;
    state.OsMajorVersion = 6;
    EXPECT_NO_THROW(SetUpSoundControls(state, mixer, mixer));
}

// A server that restarts on the same address (after a crash or an update):
// the next calls reach the new server through a fresh connection.
TEST_F(PulseMixerTest, RestartedServerIsReachedAgain)
{
    MixerControl mixer(*backend);
    const int16_t devices = mixer.MixerDeviceCount();
    SelectDevice(mixer, PrivatePulseServer::NullSinkBDescription);
    mixer.SetControlIndex(0);
    mixer.SetControlValue(0, 16384);
    mixer.ApplyControlValue();
    // The restarted server listens on the same address, and the same backend object is used
    // afterwards.
    ASSERT_TRUE(server.Restart()) << server.Error();

    // The new server's own level, then a change that reaches it.
    EXPECT_EQ(mixer.GetControlValue(0), 65535);
    mixer.SetControlValue(0, 32768);
    mixer.SetControlValue(1, 32768);
    mixer.ApplyControlValue();
    EXPECT_TRUE(Has(Pactl({"get-sink-volume", PrivatePulseServer::NullSinkB}), "50%"));
    MixerControl listed(*backend);
    // A MixerControl built after the restart lists as many devices as before it.
    EXPECT_EQ(listed.MixerDeviceCount(), devices);
}

TEST(PulseMixerNoServer, ConnectingToNoServerRaises)
{
    // The constructor connects, so a socket path that does not exist fails during construction.
    EXPECT_THROW(PulseMixerBackend("unix:/nonexistent/tonquill/native"), MixerError);
}

// A server that takes the connection and never answers must not hang the
// caller: the backend gives up after its time limit.
TEST(PulseMixerNoServer, ServerThatNeverAnswersRaisesInTime)
{
    // mkdtemp replaces the XXXXXX in place, giving a fresh folder to hold the socket.
    char folder[] = "/tmp/tonquill-silent-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/native";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The value-initialised address and the size − 1 bound keep sun_path NUL-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // With a backlog open, the backend's connect succeeds although nothing ever accepts or
    // replies. Only the 300 ms limit ends the wait.
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_THROW(PulseMixerBackend("unix:" + path, std::chrono::milliseconds(300)), MixerError);
    close(listener);
    unlink(path.c_str());
    rmdir(folder);
}

TEST(FirstCharactersTest, CutsWholeCharacters)
{
    // FirstCharacters counts UTF-8 characters, not bytes. A limit of 2 on the 5-byte "été" keeps é
    // (2 bytes) and t, 3 bytes in all. Text shorter than the limit comes back whole.
    EXPECT_EQ(FirstCharacters("abc", 31), "abc");
    EXPECT_EQ(FirstCharacters("abcdef", 3), "abc");
    EXPECT_EQ(FirstCharacters("\xc3\xa9t\xc3\xa9", 2), "\xc3\xa9t"); // "été"
    EXPECT_EQ(FirstCharacters("", 3), "");
}

// ALSA's "pulse" control device: the default sink as "Master", the default
// source as "Capture".
TEST_F(PulseMixerTest, AlsaPulseControlDeviceReadsAndWritesTheDefaults)
{
    AlsaMixer alsa("pulse");
    bool master = false, capture = false;
    // Master must have playback volume and switch over two channels and start at its maximum,
    // matching sink A at full. Capture needs volume and switch.
    for (const auto& e : alsa.Elements()) {
        if (e.name == "Master") {
            master = e.playback.hasVolume && e.playback.hasSwitch && e.playback.channels.size() == 2;
            EXPECT_EQ(e.playback.channels[0].volume, e.playback.volumeMax);
        }
        if (e.name == "Capture")
            capture = e.capture.hasVolume && e.capture.hasSwitch;
    }
    EXPECT_TRUE(master && capture);

    // Setting channel 1 of Master's playback volume to 0 reaches sink A's front-right. Turning off
    // the Capture switch with channel −1 shows as mute "yes" on the feed source.
    alsa.SetVolume("Master", 0, AlsaSide::Playback, 1, 0);
    EXPECT_TRUE(Has(Pactl({"get-sink-volume", PrivatePulseServer::NullSinkA}), "front-right: 0 /   0%"));
    alsa.SetSwitch("Capture", 0, AlsaSide::Capture, -1, false);
    EXPECT_TRUE(Has(Pactl({"get-source-mute", PrivatePulseServer::FeedSource}), "yes"));
    // Each call raises AlsaError: Master has no capture side, no element is named "Nothing", and
    // channel 7 is beyond Master's two channels.
    EXPECT_THROW(alsa.SetVolume("Master", 0, AlsaSide::Capture, -1, 0), AlsaError);
    EXPECT_THROW(alsa.SetSwitch("Nothing", 0, AlsaSide::Playback, -1, true), AlsaError);
    EXPECT_THROW(alsa.SetVolume("Master", 0, AlsaSide::Playback, 7, 0), AlsaError);

    // The same device as a legacy-path mixer device.
    AlsaMixerBackend backend([] { return std::vector<AlsaMixerCard>{{"PulseAudio", "pulse"}}; }, OpenAlsaElementStore);
    MixerControl mixer(backend);
    float left = 0, right = 0;
    // SelectVolumeControl returns 0 on finding line code 32 on playback destination 1024. Its
    // channel 1 reads 0 because of the ALSA write above.
    ASSERT_EQ(mixer.SelectVolumeControl(1024, 32, left, right), 0);
    EXPECT_EQ(mixer.GetControlValue(1), 0);
    mixer.SetControlValue(1, 32768);
    mixer.ApplyControlValue();
    // 32768 written through the legacy path lands as 50% on sink A's front-right.
    EXPECT_TRUE(Has(Pactl({"get-sink-volume", PrivatePulseServer::NullSinkA}), "front-right: 32768 /  50%"));
    // Destination 1 is Recording with a single line. Its control 1, Capture Mute, reads 1 because
    // the Capture switch was turned off above.
    mixer.SetDestinationIndex(1);
    EXPECT_EQ(mixer.SelectionName(), "Recording");
    EXPECT_EQ(mixer.LineCount(), 1);
    mixer.SetLineIndex(0);
    mixer.SetControlIndex(1);
    EXPECT_EQ(mixer.SelectionName(), "Capture Mute");
    EXPECT_EQ(mixer.GetControlValue(0), 1);
}

} // namespace
} // namespace tonquill
