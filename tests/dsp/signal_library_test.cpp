// The signal routines: transform pair and convention, polar form, clipping,
// vector arithmetic and the band-pass design.
#include "signal_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace tonquill {
namespace {

// 2^12 = 4096 = N.
constexpr int Order = 12;
constexpr int N = 4096;

// Split input and output arrays, each with a guard element after the n used
// ones, and the transform planned on them. Planning may write into the
// arrays, so they are filled afterwards.
struct Transform {
    // These are declared before `plans`, so they are constructed first and their data pointers
    // exist when the plans are made.
    DspArray inRe{N}, inIm{N}, outRe{N}, outIm{N};
    // The final true also plans the inverse; a plan made with false refuses FftInverse, as tested
    // below.
    ComplexFftPlans plans{Order, inRe.data(), inIm.data(), outRe.data(), outIm.data(), true};

    Transform()
    {
        for (DspArray* a : {&inRe, &inIm, &outRe, &outIm})
            std::fill(a->begin(), a->end(), 0.0);
    }
    // The call passes the same arrays the plans were made on, which ComplexFft requires.
    void Run(std::int32_t flags)
    {
        plans.ComplexFft(inRe.data(), inIm.data(), outRe.data(), outIm.data(), Order, flags);
    }
};

// Random input across the 16-bit range goes forward and back: each run must leave its input arrays
// unchanged, and the round trip must return the input within 1e-8, so the inverse applies the 1/N.
TEST(ComplexFft, ForwardThenInverseReturnsTheInputAndLeavesItUntouched)
{
    Transform t;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    for (int i = 0; i < N; ++i) {
        t.inRe[i] = sample(random);
        t.inIm[i] = sample(random);
    }
    const std::vector<double> re(t.inRe.begin(), t.inRe.end()), im(t.inIm.begin(), t.inIm.end());

    t.Run(FftForward);
    EXPECT_TRUE(std::equal(re.begin(), re.end(), t.inRe.begin()));
    EXPECT_TRUE(std::equal(im.begin(), im.end(), t.inIm.begin()));

    // The copies include the element past N, whose value is checked at the end.
    std::copy(t.outRe.begin(), t.outRe.end(), t.inRe.begin());
    std::copy(t.outIm.begin(), t.outIm.end(), t.inIm.begin());
    const std::vector<double> sre(t.inRe.begin(), t.inRe.end()), sim(t.inIm.begin(), t.inIm.end());
    t.Run(FftInverse);
    EXPECT_TRUE(std::equal(sre.begin(), sre.end(), t.inRe.begin()));
    EXPECT_TRUE(std::equal(sim.begin(), sim.end(), t.inIm.begin()));

    for (int i = 0; i < N; ++i) {
        ASSERT_NEAR(t.outRe[i], re[i], 1e-8) << i;
        ASSERT_NEAR(t.outIm[i], im[i], 1e-8) << i;
    }
    EXPECT_EQ(t.outRe[N], sre[N]) << "element 4096 is not touched";
}

// A unit impulse at sample 0 gives 1 in every bin with no imaginary part.
TEST(ComplexFft, ImpulseGivesAFlatRealSpectrum)
{
    Transform t;
    t.inRe[0] = 1.0;
    t.Run(FftForward);
    for (int k = 0; k < N; ++k) {
        ASSERT_DOUBLE_EQ(t.outRe[k], 1.0) << k;
        ASSERT_DOUBLE_EQ(t.outIm[k], 0.0) << k;
    }
}

// X[k] = sum x[m] e^(-2 pi i k m / N) unscaled; the inverse carries 1/N.
TEST(ComplexFft, SignAndScaleConventions)
{
    // e^(+2 pi i 3m/N) transforms to N at bin 3 and 0 elsewhere, fixing the negative exponent and
    // the unscaled forward; the inverse of a lone 1 at bin 3 is that signal over N.
    Transform t;
    const int bin = 3;
    std::vector<std::complex<double>> x(N);
    for (int m = 0; m < N; ++m) {
        x[m] = std::polar(1.0, 2.0 * std::numbers::pi * bin * m / N);
        t.inRe[m] = x[m].real();
        t.inIm[m] = x[m].imag();
    }
    t.Run(FftForward);
    for (int k = 0; k < N; ++k) {
        ASSERT_NEAR(t.outRe[k], k == bin ? N : 0.0, 1e-8) << k;
        ASSERT_NEAR(t.outIm[k], 0.0, 1e-8) << k;
    }

    std::fill(t.inRe.begin(), t.inRe.end(), 0.0);
    std::fill(t.inIm.begin(), t.inIm.end(), 0.0);
    t.inRe[bin] = 1.0;
    t.Run(FftInverse);
    for (int m = 0; m < N; ++m) {
        ASSERT_NEAR(t.outRe[m], x[m].real() / N, 1e-12) << m;
        ASSERT_NEAR(t.outIm[m], x[m].imag() / N, 1e-12) << m;
    }
}

// Arrays off FFTW's alignment, at unequal distances, with real and imaginary
// parts in either order: planned on them, the transform is the same.
TEST(ComplexFft, PlansMadeOnAnyArraysGiveTheSameTransform)
{
    Transform aligned;
    // The extra room lets outIm start one double in, followed by re, outRe and im at gaps of N+1,
    // N+3 and N+2.
    std::vector<double> storage(4 * (N + 3) + 1);
    double* outIm = storage.data() + 1; // one double off the usual alignment
    double* re = outIm + (N + 1);
    double* outRe = re + (N + 3);
    double* im = outRe + (N + 2);
    ComplexFftPlans plans(Order, re, im, outRe, outIm, true);
    for (int i = 0; i < N; ++i) {
        aligned.inRe[i] = re[i] = std::sin(0.01 * i);
        aligned.inIm[i] = im[i] = std::cos(0.003 * i);
    }
    // Both directions must match the aligned transform within 1e-9.
    for (const std::int32_t flags : {FftForward, FftInverse}) {
        aligned.Run(flags);
        plans.ComplexFft(re, im, outRe, outIm, Order, flags);
        for (int k = 0; k < N; ++k) {
            ASSERT_NEAR(outRe[k], aligned.outRe[k], 1e-9) << k;
            ASSERT_NEAR(outIm[k], aligned.outIm[k], 1e-9) << k;
        }
    }
}

// Another array, or re and im swapped, makes the call throw logic_error before any output is
// written: outRe keeps its 3 at element 5 and its 0 at element 0, where the impulse would put 1.
TEST(ComplexFft, RefusesArraysAndDirectionsItWasNotPlannedFor)
{
    Transform t;
    DspArray other{N};
    t.inRe[0] = 1.0;
    t.outRe[5] = 3.0;
    EXPECT_THROW(t.plans.ComplexFft(other.data(), t.inIm.data(), t.outRe.data(), t.outIm.data(), Order, FftForward),
                 std::logic_error);
    EXPECT_THROW(t.plans.ComplexFft(t.inIm.data(), t.inRe.data(), t.outIm.data(), t.outRe.data(), Order, FftForward),
                 std::logic_error)
        << "real and imaginary parts swapped";
    EXPECT_EQ(t.outRe[5], 3.0);
    EXPECT_EQ(t.outRe[0], 0.0);

    DspArray re{N}, im{N}, outRe{N}, outIm{N};
    // With false, only the forward direction is planned.
    ComplexFftPlans forwardOnly(Order, re.data(), im.data(), outRe.data(), outIm.data(), false);
    EXPECT_THROW(forwardOnly.ComplexFft(re.data(), im.data(), outRe.data(), outIm.data(), Order, FftInverse),
                 std::logic_error);
}

// Orders 0, 11 and 13 do not throw; the call returns with every output element, element 4096
// included, as it was.
TEST(ComplexFft, AnOrderOtherThanThePlannedOneLeavesTheOutputAlone)
{
    Transform t;
    t.inRe[0] = 1.0;
    t.outRe[5] = 3.0;
    for (const int order : {0, 11, 13}) {
        t.plans.ComplexFft(t.inRe.data(), t.inIm.data(), t.outRe.data(), t.outIm.data(), order, FftForward);
        for (int k = 0; k <= N; ++k) {
            ASSERT_EQ(t.outRe[k], k == 5 ? 3.0 : 0.0) << "order " << order << ", element " << k;
            ASSERT_EQ(t.outIm[k], 0.0) << "order " << order << ", element " << k;
        }
    }
}

// Phases follow atan2: -1 gives pi, -2i gives -pi/2, and the origin gives magnitude 0 and phase 0.
TEST(PolarForm, ConversionsAreEachOthersInverse)
{
    struct Case {
        double re, im, magnitude, phase;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {0.0, 1.0, 1.0, pi / 2},
        {1.0, 0.0, 1.0, 0.0},
        {-1.0, 0.0, 1.0, pi},
        {0.0, -2.0, 2.0, -pi / 2},
        {3.0, 4.0, 5.0, std::atan2(4.0, 3.0)},
        {0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // The outputs start at values no case produces, so each check sees a written result.
        double magnitude = -1.0, phase = -9.0, re = 9.0, im = 9.0;
        CartToPolar(&c.re, &c.im, &magnitude, &phase, 1);
        EXPECT_DOUBLE_EQ(magnitude, c.magnitude) << c.re << "," << c.im;
        EXPECT_NEAR(phase, c.phase, 1e-15) << c.re << "," << c.im;
        PolarToCart(&magnitude, &phase, &re, &im, 1);
        EXPECT_NEAR(re, c.re, 1e-15);
        EXPECT_NEAR(im, c.im, 1e-15);
    }
}

// Multiplying magnitudes and adding phases must equal the complex product; MultiplyVector and
// AddVector write into their second argument.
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

// ClipAbove with 32760 lowers only what exceeds it, ClipBelow with -32760 raises only what lies
// under it, and values at the limit stay.
TEST(ClipVector, RelationOneLimitsFromAboveAndZeroFromBelow)
{
    std::vector<double> v = {40000.0, -40000.0, 32760.0, -32760.0, 0.0, 32761.0};
    ClipVector(v.data(), 6, 32760.0, ClipAbove);
    EXPECT_EQ(v, (std::vector<double>{32760.0, -40000.0, 32760.0, -32760.0, 0.0, 32760.0}));
    ClipVector(v.data(), 6, -32760.0, ClipBelow);
    EXPECT_EQ(v, (std::vector<double>{32760.0, -32760.0, 32760.0, -32760.0, 0.0, 32760.0}));
}

// Each routine writes n elements of its last array argument and leaves the fourth element, 99,
// alone; the first call uses a as both input and output.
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

// -3 is the maximum, not -12, so values are compared with their sign; the 100 counts only when n
// is 4.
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

// Symmetric taps give a linear phase; bins 186 and 1000 (about 1001 and 5383 Hz) must pass within
// 0.2%, while bin 2 (about 10.8 Hz) and bin 2048 (11025 Hz) must stay below 0.01.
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
