// The mixer control's ALSA backend on real ALSA calls: a test card mixer of
// a private ALSA configuration, driven through ALSA's simple mixer layer.
#include "alsa_mixer_map.h"
#include "mixer_control.h"
#include "private_alsa_config.h"

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

using namespace mixer_code;

// The card key that the private configuration registers and the backend opens; CardName is the
// name the mixer list shows for it.
constexpr const char* Card = "tq_card";
constexpr const char* CardName = "Tonquill Test Card";

class AlsaCardMixerTest : public ::testing::Test {
protected:
    // Each test starts from a freshly started private configuration holding one card with the
    // typical element set. If the start fails, the test aborts with the configuration's error
    // text.
    void SetUp() override
    {
        alsa.AddCard(Card, CardName, TypicalCardElements());
        ASSERT_TRUE(alsa.Start()) << alsa.Error();
    }

    // Reads an element's current raw values straight from the test card, without going through the
    // mixer. An unknown element yields an empty vector, so comparisons fail rather than crash.
    std::vector<long> Values(const std::string& element) const
    {
        auto e = alsa.CardElement(Card, element);
        return e ? e->values : std::vector<long>{};
    }

    // Declared before backend, so it is constructed first and destroyed last, and it outlives the
    // backend that opens its card.
    PrivateAlsaConfig alsa;
    // The card list is fixed to the one test card, and OpenAlsaElementStore opens it through real
    // ALSA calls.
    AlsaMixerBackend backend{[] { return std::vector<AlsaMixerCard>{{CardName, Card}}; }, OpenAlsaElementStore};
};

TEST_F(AlsaCardMixerTest, FadersMapTheRawRangeOntoTheControlRange)
{
    MixerControl mixer(backend);
    ASSERT_EQ(mixer.MixerDeviceCount(), 1);
    EXPECT_EQ(mixer.MixerDeviceName(), CardName);

    // Master: raw 0..87, 60 at the start.
    float left = 0, right = 0;
    ASSERT_EQ(mixer.SelectVolumeControl(DestinationPlayback, LineMaster, left, right), 0);
    EXPECT_EQ(mixer.GetControlValue(0), 45197); // round(60 * 65535 / 87)
    // Each row sets both channels to value, then checks the raw value written and the value read
    // back, both rounded to the nearest step. For example, 32768 * 87 / 65535 ≈ 43.5006 gives raw
    // 44, which reads back as round(44 * 65535 / 87) = 33144. 754 gives raw 1, which reads back as
    // 753, and 376 (≈ 0.499 raw) gives 0.
    const struct {
        int32_t value;
        long raw;
        int32_t readBack;
    } rows[] = {{0, 0, 0}, {65535, 87, 65535}, {32768, 44, 33144}, {754, 1, 753}, {376, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        mixer.SetControlValue(0, row.value);
        mixer.SetControlValue(1, row.value);
        // The per-channel values reach the card only when ApplyControlValue runs.
        mixer.ApplyControlValue();
        EXPECT_EQ(Values("Master Playback Volume"), std::vector<long>({row.raw, row.raw}));
        EXPECT_EQ(mixer.GetControlValue(0), row.readBack);
        EXPECT_EQ(mixer.GetControlValue(1), row.readBack);
    }

    // Channels apart.
    mixer.SetControlValue(0, 65535);
    // Left and right are written separately: 65535 gives the top raw value 87, and 0 gives 0.
    mixer.SetControlValue(1, 0);
    mixer.ApplyControlValue();
    EXPECT_EQ(Values("Master Playback Volume"), std::vector<long>({87, 0}));
}

TEST_F(AlsaCardMixerTest, MuteIsTheInvertedSwitchAndBoostGoesToItsEnds)
{
    MixerControl mixer(backend);
    int16_t state = -1;
    ASSERT_EQ(mixer.SelectSwitchControl(DestinationPlayback, LineMaster, state), 0);
    EXPECT_EQ(state, 0); // switch on: not muted
    // Writing 1 (muted) turns the ALSA switch off on both channels, and reading then gives 1.
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    EXPECT_EQ(Values("Master Playback Switch"), std::vector<long>({0, 0}));
    EXPECT_EQ(mixer.GetControlValue(0), 1);

    // The microphone's playback switch starts off: muted.
    ASSERT_EQ(mixer.SelectSwitchControl(DestinationPlayback, LineMicrophone, state), 0);
    EXPECT_EQ(state, 1);

    // "Mic Boost": 0..3 steps, on means its top step. ALSA offers a volume
    // named without a direction on both sides; it counts as recording.
    ASSERT_EQ(mixer.SelectControlByType(KindRecording, FamilyRecording, LineMicrophone, 0, ControlOtherSwitch), 0);
    EXPECT_EQ(mixer.SelectionName(), "Mic Boost");
    // At its bottom step the boost reads as off. Writing 1 puts both channels at the top step 3,
    // and writing 0 puts them back at 0.
    EXPECT_EQ(mixer.GetControlValue(0), 0);
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    EXPECT_EQ(Values("Mic Boost Volume"), std::vector<long>({3, 3}));
    EXPECT_EQ(mixer.GetControlValue(0), 1);
    mixer.SetControlValue(0, 0);
    mixer.ApplyControlValue();
    EXPECT_EQ(Values("Mic Boost Volume"), std::vector<long>({0, 0}));
}

TEST_F(AlsaCardMixerTest, RecordSourcePicksTheInputSourceItem)
{
    MixerControl mixer(backend);
    // The enumerated Input Source holds a single item index, 1 at the start.
    EXPECT_EQ(Values("Input Source"), std::vector<long>({1})); // Line
    // Choosing the microphone as the record source moves the item to 0.
    mixer.SetRecordSource(DestinationRecording, LineMicrophone, 1);
    EXPECT_EQ(Values("Input Source"), std::vector<long>({0}));
    int16_t state = -1;
    // A line's record select follows the enum: line in reads 0 while the item is 0. After line in
    // is chosen, it reads 1 and the microphone reads 0.
    ASSERT_EQ(mixer.SelectSwitchControl(DestinationRecording, LineLineIn, state), 0);
    EXPECT_EQ(state, 0);
    mixer.SetRecordSource(DestinationRecording, LineLineIn, 1);
    EXPECT_EQ(Values("Input Source"), std::vector<long>({1}));
    ASSERT_EQ(mixer.SelectSwitchControl(DestinationRecording, LineMicrophone, state), 0);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(mixer.SelectSwitchControl(DestinationRecording, LineLineIn, state), 0);
    EXPECT_EQ(state, 1);
}

TEST_F(AlsaCardMixerTest, SavedStatePutsEveryElementBack)
{
    // A snapshot of every element's values before anything changes. The state text is saved from
    // this untouched card.
    const auto before = alsa.CardElements(Card);
    MixerControl mixer(backend);
    int16_t flags = 0;
    const MixerStateText saved = mixer.SaveMixerState(flags);
    ASSERT_FALSE(saved.empty());

    // Change every kind of control.
    float left = 0, right = 0;
    int16_t state = 0;
    mixer.SelectVolumeControl(DestinationPlayback, LineWave, left, right);
    mixer.SetControlValue(0, 1000);
    mixer.SetControlValue(1, 64000);
    mixer.ApplyControlValue();
    mixer.SelectSwitchControl(DestinationPlayback, LineLineIn, state);
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    mixer.SelectControlByType(KindRecording, FamilyRecording, LineMicrophone, 0, ControlOtherSwitch);
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    mixer.SetRecordSource(DestinationRecording, LineMicrophone, 1);
    // Lists the elements whose values differ from the snapshot, comparing position by position
    // over the shorter of the two lists, so names come in the card's element order.
    auto changed = [&](const std::vector<AlsaTestElement>& now) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < before.size() && i < now.size(); ++i)
            if (now[i].values != before[i].values)
                names.push_back(now[i].name);
        return names;
    };
    // Exactly the four touched elements differ: one volume, one switch, the boost and the input
    // item.
    EXPECT_EQ(changed(alsa.CardElements(Card)), std::vector<std::string>({"PCM Playback Volume", "Line Playback Switch",
                                                                          "Mic Boost Volume", "Input Source"}));

    // A fresh look at the card, as at the next start.
    MixerControl again(backend);
    // A new MixerControl restores the saved text, and afterwards no element differs from the
    // snapshot.
    again.RestoreMixerState(saved);
    EXPECT_EQ(changed(alsa.CardElements(Card)), std::vector<std::string>{});
}

TEST_F(AlsaCardMixerTest, RefusedValuesAndAVanishedCardRaise)
{
    // Only PCM Playback Volume is marked as refusing; every other element keeps its normal
    // behaviour.
    auto elements = TypicalCardElements();
    for (auto& e : elements)
        e.refuse = e.name == "PCM Playback Volume";
    alsa.SetCardElements(Card, elements);
    MixerControl mixer(backend);
    float left = 0, right = 0;
    ASSERT_EQ(mixer.SelectVolumeControl(DestinationPlayback, LineWave, left, right), 0);
    mixer.SetControlValue(0, 0);
    // The refused write raises MixerError, and the element keeps its raw 200 on both channels.
    EXPECT_THROW(mixer.ApplyControlValue(), MixerError);
    EXPECT_EQ(Values("PCM Playback Volume"), std::vector<long>({200, 200}));

    // With the card marked gone, both reading a value and reselecting device 0 raise MixerError.
    alsa.SetCardGone(Card, true);
    EXPECT_THROW(mixer.GetControlValue(0), MixerError);
    EXPECT_THROW(mixer.SetMixerDeviceIndex(0), MixerError);
}

} // namespace
} // namespace tonquill::test
