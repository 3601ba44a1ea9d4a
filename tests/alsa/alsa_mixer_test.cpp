// The ALSA element reader against control devices that exist without a
// sound card. The "pulse" device is tested where a private server runs.
#include "alsa_mixer.h"

#include <gtest/gtest.h>

namespace tonquill {
namespace {

TEST(AlsaMixerTest, UnknownDeviceRaisesACatchableError)
{
    for (const char* device : {"hw:97", "no_such_device_name", ""}) {
        SCOPED_TRACE(device);
        try {
            AlsaMixer mixer(device);
            FAIL() << "opened " << device;
        } catch (const AlsaError& e) {
            EXPECT_LT(e.Code(), 0);
            EXPECT_NE(std::string(e.what()).find(device), std::string::npos);
        }
    }
}

TEST(AlsaMixerTest, CardDeviceNamesTheCardByIndex)
{
    EXPECT_EQ(AlsaCardDevice(0), "hw:0");
    EXPECT_EQ(AlsaCardDevice(12), "hw:12");
}

TEST(AlsaMixerTest, CardListHasDistinctIndexesInOrder)
{
    const auto cards = ListAlsaCards();
    for (size_t i = 1; i < cards.size(); ++i)
        EXPECT_LT(cards[i - 1].index, cards[i].index);
    for (const auto& card : cards)
        EXPECT_GE(card.index, 0);
}

} // namespace
} // namespace tonquill
