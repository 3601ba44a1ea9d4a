// The equalizer curve: bass and treble shelves, their transitions towards
// unity, and ten triangular bands, mirrored about bin 2048.
#include "block_processor.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tonquill {

namespace {

// The transform bin of a frequency, rounded half to even.
std::int16_t Bin(double hz, double binWidthHz)
{
    return static_cast<std::int16_t>(std::nearbyint(hz / binWidthHz));
}

} // namespace

void ProcessingState::BuildEqCurve()
{
    // The treble gain is 0 only until the treble control is first applied;
    // the first complete curve is built then.
    if (TrebleGain == 0.0)
        return;
    if (!(BinWidthHz > 0.0))
        throw std::logic_error("BuildEqCurve before the bin width is set");

    // Every change to bin k is made to bin 4096 - k as well, so the curve
    // belongs to a real filter and keeps the two channels apart.
    auto set = [this](std::int32_t k, double value) {
        if (k < 1 || k >= TransformPoints)
            return;
        EqCurve[k] = value;
        EqCurve[TransformPoints - k] = value;
    };
    auto bin = [this](double hz) { return Bin(hz, BinWidthHz); };

    nspdbSet(1.0, EqCurve.data(), TransformPoints);

    if (BassGain != 1.0)
        for (std::int32_t k = bin(25); k <= bin(200); ++k)
            set(k, BassGain);

    if (TrebleGain != 1.0)
        for (std::int32_t k = bin(2000); k <= bin(7500); ++k)
            set(k, TrebleGain);

    // Bass transition: one step from unity at the 800 Hz bin up to the full
    // bass gain next to the shelf.
    {
        const std::int32_t lo = bin(200);
        const std::int32_t hi = bin(800);
        const double step = (BassGain - 1.0) / (hi - lo);
        double run = step;
        for (std::int32_t k = hi; k >= lo + 1; --k) {
            if (BassGain > 1.0)
                set(k, EqCurve[k] + run);
            else if (BassGain < 1.0)
                set(k, EqCurve[k] * (1.0 - std::fabs(run)));
            run += step;
        }
    }

    // Treble transition: one step from unity at the 800 Hz bin up to the full
    // treble gain below the 2000 Hz bin.
    {
        const std::int32_t lo = bin(800);
        const std::int32_t hi = bin(2000);
        const double step = (TrebleGain - 1.0) / (hi - lo);
        double run = step;
        for (std::int32_t k = lo; k <= hi - 1; ++k) {
            if (TrebleGain > 1.0)
                set(k, EqCurve[k] + run);
            else if (TrebleGain < 1.0)
                set(k, EqCurve[k] * (1.0 - std::fabs(run)));
            run += step;
        }
    }

    // Bands: a triangle that rises from the lower edge to G + up at the
    // centre and falls back towards unity at the upper edge. A deep, narrow
    // cut can drive run below 0; its magnitude is used.
    for (std::int32_t i = 0; i < EqBandCount; ++i) {
        const double gain = EqBandGain[i];
        if (gain == 1.0)
            continue;
        const std::int32_t lo = bin(EqBands[i][1]);
        const std::int32_t hi = bin(EqBands[i][2]);
        const std::int32_t c = bin(EqBands[i][0]);
        const double up = (gain - 1.0) / (c - lo);
        const double down = (gain - 1.0) / (hi - c);
        double run = 1.0 + up;
        for (std::int32_t k = lo; k <= hi; ++k) {
            if (run > 1.0)
                set(k, EqCurve[k] * run);
            else if (run < 1.0)
                set(k, EqCurve[k] * std::fabs(run));
            if (k < c)
                run += up;
            else
                run -= down;
        }
    }
}

} // namespace tonquill
