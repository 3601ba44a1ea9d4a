// The signal routines: transform pair and convention, polar form, clipping,
// vector arithmetic and the band-pass design.
#include "signal_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace tonquill {
namespace {

constexpr int Order = 12;
constexpr int N = 4096;

// Split arrays with a guard element after the n used ones.
struct Split {
    DspArray re{N}, im{N};
};

TEST(ComplexFft, ForwardThenInverseReturnsTheInputAndLeavesItUntouched)
{
    ComplexFftPlans plans(Order);
    Split in, spectrum, back;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    for (int i = 0; i < N; ++i) {
        in.re[i] = sample(random);
        in.im[i] = sample(random);
    }
    const std::vector<double> re(in.re.begin(), in.re.end()), im(in.im.begin(), in.im.end());

    plans.ComplexFft(in.re.data(), in.im.data(), spectrum.re.data(), spectrum.im.data(), Order, FftForward);
    EXPECT_TRUE(std::equal(re.begin(), re.end(), in.re.begin()));
    EXPECT_TRUE(std::equal(im.begin(), im.end(), in.im.begin()));

    const std::vector<double> sre(spectrum.re.begin(), spectrum.re.end());
    const std::vector<double> sim(spectrum.im.begin(), spectrum.im.end());
    plans.ComplexFft(spectrum.re.data(), spectrum.im.data(), back.re.data(), back.im.data(), Order, FftInverse);
    EXPECT_TRUE(std::equal(sre.begin(), sre.end(), spectrum.re.begin()));
    EXPECT_TRUE(std::equal(sim.begin(), sim.end(), spectrum.im.begin()));

    for (int i = 0; i < N; ++i) {
        ASSERT_NEAR(back.re[i], re[i], 1e-8) << i;
        ASSERT_NEAR(back.im[i], im[i], 1e-8) << i;
    }
    EXPECT_EQ(back.re[N], 0.0) << "element 4096 is not touched";
}

TEST(ComplexFft, ImpulseGivesAFlatRealSpectrum)
{
    ComplexFftPlans plans(Order);
    Split in, out;
    in.re[0] = 1.0;
    plans.ComplexFft(in.re.data(), in.im.data(), out.re.data(), out.im.data(), Order, FftForward);
    for (int k = 0; k < N; ++k) {
        ASSERT_DOUBLE_EQ(out.re[k], 1.0) << k;
        ASSERT_DOUBLE_EQ(out.im[k], 0.0) << k;
    }
}

// X[k] = sum x[m] e^(-2 pi i k m / N) unscaled; the inverse carries 1/N.
TEST(ComplexFft, SignAndScaleConventions)
{
    ComplexFftPlans plans(Order);
    Split in, out, back;
    const int bin = 3;
    for (int m = 0; m < N; ++m) {
        const std::complex<double> x = std::polar(1.0, 2.0 * std::numbers::pi * bin * m / N);
        in.re[m] = x.real();
        in.im[m] = x.imag();
    }
    plans.ComplexFft(in.re.data(), in.im.data(), out.re.data(), out.im.data(), Order, FftForward);
    for (int k = 0; k < N; ++k) {
        ASSERT_NEAR(out.re[k], k == bin ? N : 0.0, 1e-8) << k;
        ASSERT_NEAR(out.im[k], 0.0, 1e-8) << k;
    }

    Split unit;
    unit.re[bin] = 1.0;
    plans.ComplexFft(unit.re.data(), unit.im.data(), back.re.data(), back.im.data(), Order, FftInverse);
    for (int m = 0; m < N; ++m) {
        ASSERT_NEAR(back.re[m], in.re[m] / N, 1e-12) << m;
        ASSERT_NEAR(back.im[m], in.im[m] / N, 1e-12) << m;
    }
}

TEST(ComplexFft, ArraysWithOtherAlignmentGiveTheSameTransform)
{
    ComplexFftPlans plans(Order);
    Split in, aligned;
    std::vector<double> storage(4 * (N + 1) + 1);
    double* re = storage.data() + 1; // one double off the plan's alignment
    double* im = re + (N + 1);
    double* outRe = im + (N + 1);
    double* outIm = outRe + (N + 1);
    for (int i = 0; i < N; ++i) {
        in.re[i] = re[i] = std::sin(0.01 * i);
        in.im[i] = im[i] = std::cos(0.003 * i);
    }
    plans.ComplexFft(in.re.data(), in.im.data(), aligned.re.data(), aligned.im.data(), Order, FftForward);
    plans.ComplexFft(re, im, outRe, outIm, Order, FftForward);
    for (int k = 0; k < N; ++k) {
        ASSERT_NEAR(outRe[k], aligned.re[k], 1e-9) << k;
        ASSERT_NEAR(outIm[k], aligned.im[k], 1e-9) << k;
    }
}

TEST(ComplexFft, AnOrderOtherThanThePlannedOneLeavesTheOutputAlone)
{
    ComplexFftPlans plans(Order);
    Split in, out;
    in.re[0] = 1.0;
    out.re[5] = 3.0;
    for (const int order : {0, 11, 13}) {
        plans.ComplexFft(in.re.data(), in.im.data(), out.re.data(), out.im.data(), order, FftForward);
        for (int k = 0; k <= N; ++k) {
            ASSERT_EQ(out.re[k], k == 5 ? 3.0 : 0.0) << "order " << order << ", element " << k;
            ASSERT_EQ(out.im[k], 0.0) << "order " << order << ", element " << k;
        }
    }
}

TEST(PolarForm, ConversionsAreEachOthersInverse)
{
    struct Case {
        double re, im, magnitude, phase;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {0.0, 1.0, 1.0, pi / 2},  {1.0, 0.0, 1.0, 0.0},   {-1.0, 0.0, 1.0, pi},
        {0.0, -2.0, 2.0, -pi / 2}, {3.0, 4.0, 5.0, std::atan2(4.0, 3.0)}, {0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        double magnitude = -1.0, phase = -9.0, re = 9.0, im = 9.0;
        CartToPolar(&c.re, &c.im, &magnitude, &phase, 1);
        EXPECT_DOUBLE_EQ(magnitude, c.magnitude) << c.re << "," << c.im;
        EXPECT_NEAR(phase, c.phase, 1e-15) << c.re << "," << c.im;
        PolarToCart(&magnitude, &phase, &re, &im, 1);
        EXPECT_NEAR(re, c.re, 1e-15);
        EXPECT_NEAR(im, c.im, 1e-15);
    }
}

TEST(PolarForm, AddingPhasesAndMultiplyingMagnitudesMultipliesComplexValues)
{
    const double are = 3.0, aim = -2.0, bre = -0.5, bim = 1.5;
    const std::complex<double> a(are, aim), b(bre, bim);
    double am, ap, bm, bp, re, im;
    CartToPolar(&are, &aim, &am, &ap, 1);
    CartToPolar(&bre, &bim, &bm, &bp, 1);
    MultiplyVector(&bm, &am, 1);
    AddVector(&bp, &ap, 1);
    PolarToCart(&am, &ap, &re, &im, 1);
    EXPECT_NEAR(re, (a * b).real(), 1e-12);
    EXPECT_NEAR(im, (a * b).imag(), 1e-12);
}

TEST(ClipVector, RelationOneLimitsFromAboveAndZeroFromBelow)
{
    std::vector<double> v = {40000.0, -40000.0, 32760.0, -32760.0, 0.0, 32761.0};
    ClipVector(v.data(), 6, 32760.0, ClipAbove);
    EXPECT_EQ(v, (std::vector<double>{32760.0, -40000.0, 32760.0, -32760.0, 0.0, 32760.0}));
    ClipVector(v.data(), 6, -32760.0, ClipBelow);
    EXPECT_EQ(v, (std::vector<double>{32760.0, -32760.0, 32760.0, -32760.0, 0.0, 32760.0}));
}

TEST(VectorRoutines, TouchExactlyNElements)
{
    std::vector<double> a = {1, 2, 3, 99}, b = {10, 20, 30, 99};
    AddVectors(a.data(), b.data(), a.data(), 3); // in place on a
    EXPECT_EQ(a, (std::vector<double>{11, 22, 33, 99}));
    AddVector(b.data(), a.data(), 3);
    EXPECT_EQ(a, (std::vector<double>{21, 42, 63, 99}));
    ScaleVector(2.0, a.data(), 3);
    EXPECT_EQ(a, (std::vector<double>{42, 84, 126, 99}));
    MultiplyVector(b.data(), a.data(), 2);
    EXPECT_EQ(a, (std::vector<double>{420, 1680, 126, 99}));
    nspdbSet(-1.0, a.data(), 2);
    EXPECT_EQ(a, (std::vector<double>{-1, -1, 126, 99}));
    nspdbCopy(b.data() + 1, a.data(), 2);
    EXPECT_EQ(a, (std::vector<double>{20, 30, 126, 99}));
}

TEST(VectorRoutines, MaxAndMinCompareSignedValues)
{
    const std::vector<double> negative = {-7.0, -3.0, -12.0, 100.0};
    EXPECT_EQ(VectorMax(negative.data(), 3), -3.0);
    EXPECT_EQ(VectorMin(negative.data(), 3), -12.0);
    EXPECT_EQ(VectorMax(negative.data(), 4), 100.0);
}

// The 4096-point response of a 2048-tap design at bin k.
std::complex<double> Response(const std::vector<double>& taps, int k)
{
    std::complex<double> sum = 0.0;
    for (std::size_t m = 0; m < taps.size(); ++m)
        sum += taps[m] * std::polar(1.0, -2.0 * std::numbers::pi * k * static_cast<double>(m) / N);
    return sum;
}

TEST(DesignBandpass, RealLinearPhaseUnitGainBandPass)
{
    const double rate = 22050.0;
    std::vector<double> taps(2048);
    DesignBandpass(50.0 / rate, 10725.0 / rate, taps.data(), 2048, WindowHamming, 1);

    for (int m = 0; m < 1024; ++m)
        ASSERT_DOUBLE_EQ(taps[m], taps[2047 - m]) << "symmetric taps give a linear phase";

    EXPECT_NEAR(std::abs(Response(taps, 186)), 1.0, 0.002) << "1000 Hz, in the pass band";
    EXPECT_NEAR(std::abs(Response(taps, 1000)), 1.0, 0.002) << "5383 Hz, in the pass band";
    EXPECT_LT(std::abs(Response(taps, 2)), 0.01) << "11 Hz, at least 40 dB down";
    EXPECT_LT(std::abs(Response(taps, 2048)), 0.01) << "11025 Hz, above the upper edge";
}

} // namespace
} // namespace tonquill
