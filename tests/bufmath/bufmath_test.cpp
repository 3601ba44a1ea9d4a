// The sample array library, called the way the program calls it: loaded from
// the program's folder and bound by name.
#include "bufmath_calls.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tonquill {
namespace {

// Runs the sample array library through the fixture's BufMathCalls and checks exact results for
// known inputs. A block is 4096 int16 samples in interleaved pairs, 2048 frames: the split sends
// odd-indexed samples to the first double array and even-indexed ones to the second, and the join
// reverses it. The zero fills and CopyIntegerArray take their count as the last index, inclusive,
// while the averages and peak take it as a number of elements. Guard elements past each range show
// what a call must leave alone.
constexpr int kBlockSamples = 4096;

class BufMathTest : public ::testing::Test {
protected:
    BufMathCalls bm;
};

TEST(BufMathExports, ExportListKeepsOrdinalOrder)
{
    // The list file must hold one name per line in exactly this order; if the file cannot be
    // opened the list is empty and the comparison fails.
    const std::vector<std::string> ordinals = {"CopyInBufferToRealImag",
                                               "CopyRealImagToOutBuffer",
                                               "SetDblArrayZero",
                                               "SetIntegerArrayZero",
                                               "FindAverage",
                                               "CopyIntegerArray",
                                               "FindIntegerAverage",
                                               "FindIntegerPeak",
                                               "CheckIntegerArrayOverload"};
    std::ifstream list(BUFMATH_EXPORT_LIST);
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        names.push_back(line);
    EXPECT_EQ(names, ordinals);
}

TEST_F(BufMathTest, ZeroFillsTouchLastIndexInclusive)
{
    // Index 4097 is a guard one past the last index that a count of 4096 reaches.
    std::vector<double> work(4098, 5.0);
    int32_t n = 4096;
    EXPECT_EQ(bm.SetDblArrayZero(work.data(), &n), 0);
    EXPECT_EQ(work[0], 0.0);
    EXPECT_EQ(work[4096], 0.0);
    EXPECT_EQ(work[4097], 5.0);

    // A count of 0 still clears element 0, because the count is a last index and not a length.
    n = 0;
    std::array<double, 2> one{7.0, 7.0};
    bm.SetDblArrayZero(one.data(), &n);
    EXPECT_EQ(one[0], 0.0);
    EXPECT_EQ(one[1], 7.0);

    std::vector<int16_t> block(4098, 9);
    n = 4096;
    EXPECT_EQ(bm.SetIntegerArrayZero(block.data(), &n), 0);
    EXPECT_EQ(block[4096], 0);
    EXPECT_EQ(block[4097], 9);
}

TEST_F(BufMathTest, BlockSplitsAndJoinsChannelsBitExactly)
{
    // With pairs of (-3, 7), the first array receives 7 and the second -3; element 4096 (1234)
    // must not be read into either.
    std::vector<int16_t> block(kBlockSamples + 1);
    for (int k = 0; k < 2048; ++k) {
        block[2 * k] = -3;
        block[2 * k + 1] = 7;
    }
    block[kBlockSamples] = 1234;
    std::vector<double> a(4097, 0.0), b(4097, 0.0);
    EXPECT_EQ(bm.CopyInBufferToRealImag(a.data(), b.data(), block.data()), 0);
    for (int k = 0; k < 2048; ++k) {
        ASSERT_EQ(a[k], 7.0);
        ASSERT_EQ(b[k], -3.0);
    }

    // A full-range ramp survives the round trip; element 4096 is left alone.
    for (int i = 0; i < kBlockSamples; ++i)
        block[i] = static_cast<int16_t>(i * 16 - 32768);
    const std::vector<int16_t> original = block;
    bm.CopyInBufferToRealImag(a.data(), b.data(), block.data());
    // Filled with 555 so the check below shows that the join writes only 4096 samples.
    std::vector<int16_t> out(kBlockSamples + 1, 555);
    bm.CopyRealImagToOutBuffer(out.data(), a.data(), b.data());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + kBlockSamples, out.begin()));
    EXPECT_EQ(out[kBlockSamples], 555);
}

TEST_F(BufMathTest, JoinTruncatesTowardZeroWithoutSaturation)
{
    struct Case {
        double in;
        int16_t out;
    };
    // Values are truncated toward zero (-2.5 gives -2), and out-of-range values wrap instead of
    // clamping: 40000 - 65536 gives -25536.
    const Case cases[] = {
        {32760.9, 32760}, {-32760.9, -32760}, {32767.9, 32767}, {-2.5, -2}, {40000.0, -25536}, {0.99, 0},
    };
    for (const Case& c : cases) {
        // The second array holds the negated input, so even-indexed outputs must be the negated
        // expected value, checked at out[0].
        std::vector<double> a(2048, c.in), b(2048, -c.in);
        std::vector<int16_t> out(kBlockSamples);
        bm.CopyRealImagToOutBuffer(out.data(), a.data(), b.data());
        EXPECT_EQ(out[1], c.out) << c.in;
        EXPECT_EQ(out[4095], c.out) << c.in;
        EXPECT_EQ(out[0], static_cast<int16_t>(-c.out)) << -c.in;
    }
}

TEST_F(BufMathTest, JoinGivesValuesWithoutLowBitsADefinedSample)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int16_t out;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, 32760},
        {-inf, -32760},
        {1e300, 32760},
        {-1e300, -32760},
        {9223372036854775808.0, 32760},   // 2^63: just beyond the range
        {-9223372036854777856.0, -32760}, // the next double below -2^63
        {-9223372036854775808.0, 0},      // -2^63 itself still has low bits: 0
        {9223372036854774784.0, -1024},   // the largest double below 2^63
    };
    for (const Case& c : cases) {
        // The second array holds 1.0, so out[0] must stay 1 whatever the odd value in the first
        // array produces.
        std::vector<double> a(2048, c.in), b(2048, 1.0);
        std::vector<int16_t> out(kBlockSamples, 99);
        bm.CopyRealImagToOutBuffer(out.data(), a.data(), b.data());
        EXPECT_EQ(out[1], c.out) << c.in;
        EXPECT_EQ(out[0], 1) << c.in;
    }
}

TEST_F(BufMathTest, FindAverageTakesTheLargerMean)
{
    int32_t n = 2048;
    double result = -1.0;
    // An array of 1.0 and an array of -3.0 give 3.0 in either argument order.
    std::vector<double> a(2048, 1.0), b(2048, -3.0);
    bm.FindAverage(a.data(), b.data(), &result, &n);
    EXPECT_DOUBLE_EQ(result, 3.0);
    bm.FindAverage(b.data(), a.data(), &result, &n);
    EXPECT_DOUBLE_EQ(result, 3.0);

    std::vector<double> zeros(2048, 0.0);
    bm.FindAverage(zeros.data(), zeros.data(), &result, &n);
    EXPECT_EQ(result, 0.0);
}

TEST_F(BufMathTest, IntegerAverageAndPeak)
{
    const int16_t values[] = {-5, 4, 0};
    // Here n counts elements: (5 + 4 + 0) / 3 gives an average of 3, and the peak only counts
    // positive samples, so it is 4, not 5.
    int32_t n = 3, average = -1, peak = -1;
    bm.FindIntegerAverage(values, &average, &peak, &n);
    EXPECT_EQ(average, 3);
    EXPECT_EQ(peak, 4);

    const int16_t negative[] = {-5, -1, -32768};
    bm.FindIntegerPeak(negative, &peak, &n);
    // With no positive sample the peak is 0; a count of 0 also resets it to 0.
    EXPECT_EQ(peak, 0);
    n = 0;
    peak = 99;
    bm.FindIntegerPeak(values, &peak, &n);
    EXPECT_EQ(peak, 0);
}

TEST_F(BufMathTest, AveragesOfNothingAreSilence)
{
    const int16_t values[] = {100, 200};
    const double doubles[] = {100.0, 200.0};
    // Zero and negative counts both return 0 and give zero results instead of dividing by the
    // count.
    for (int32_t n : {0, -1}) {
        int32_t average = -1, peak = -1;
        EXPECT_EQ(bm.FindIntegerAverage(values, &average, &peak, &n), 0);
        EXPECT_EQ(average, 0);
        EXPECT_EQ(peak, 0);
        double result = -1.0;
        EXPECT_EQ(bm.FindAverage(doubles, doubles, &result, &n), 0);
        EXPECT_EQ(result, 0.0) << n;
    }
}

TEST_F(BufMathTest, IntegerAverageOfLongArraysDoesNotOverflow)
{
    struct Case {
        int32_t count;
        int16_t value;
        int32_t average;
    };
    // The sum for 65537 samples of -32768 reaches 2,147,516,416, past the int32 maximum, yet the
    // average must still come out as 32768.
    const Case cases[] = {
        {65537, 32767, 32767},
        {65537, -32768, 32768},
        {200000, -32768, 32768},
        {1 << 20, 32767, 32767},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> data(static_cast<size_t>(c.count), c.value);
        int32_t n = c.count, average = -1, peak = -1;
        bm.FindIntegerAverage(data.data(), &average, &peak, &n);
        EXPECT_EQ(average, c.average) << c.count << " x " << c.value;
        EXPECT_EQ(peak, c.value > 0 ? c.value : 0);
    }
}

TEST_F(BufMathTest, CopyIntegerArrayIsOverlapSafe)
{
    std::vector<int16_t> data = {1, 2, 3, 4, 5, 6};
    int32_t n = 3; // elements 0..3
    // Copying elements 0..3 to 2..5 must read them before they are overwritten: 1,2,3,4 lands
    // intact, giving 1,2,1,2,3,4.
    bm.CopyIntegerArray(data.data() + 2, data.data(), &n);
    EXPECT_EQ(data, (std::vector<int16_t>{1, 2, 1, 2, 3, 4}));
    bm.CopyIntegerArray(data.data(), data.data() + 2, &n);
    EXPECT_EQ(data, (std::vector<int16_t>{1, 2, 3, 4, 3, 4}));
}

TEST_F(BufMathTest, OverloadLimitsOnlyThePositiveSide)
{
    std::vector<int16_t> data = {10000, 20000, -10000, -20000, 7};
    int32_t n = 4; // the fifth element is outside the count
    int16_t gain = 2;
    // With gain 2, 20000 becomes 40000 and clamps to 32767, while -20000 becomes -40000 and wraps
    // to 25536 (-40000 + 65536).
    bm.CheckIntegerArrayOverload(data.data(), &n, &gain);
    EXPECT_EQ(data, (std::vector<int16_t>{20000, 32767, -20000, 25536, 7}));
}

} // namespace
} // namespace tonquill
