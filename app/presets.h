// The six presets: the default band table, the names of the preset
// sections, and how a stored preset value becomes a control value.
//
// Every preset value is text in the settings store and may have been edited
// by hand; the readers here turn any text into a number without failing.
#ifndef TONQUILL_APP_PRESETS_H
#define TONQUILL_APP_PRESETS_H

#include "settings_store.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tonquill {

inline constexpr int PresetCount = 6;
inline constexpr int EqBandTotal = 10;

// Per band: centre (column 0), lower edge (1), upper edge (2) in Hz.
using EqBandTable = std::array<std::array<std::int16_t, 3>, EqBandTotal>;

// The band table the program starts with.
const EqBandTable& DefaultEqBandTable();

// "Preset0" to "Preset5".
QString PresetSectionName(int index);

// The preset index named by the last character of a section name, when it
// is a digit 0 to 5; nothing otherwise (also for an empty name).
std::optional<int> PresetIndexOfSection(const QString& section);

// The leading decimal number of a text ("-37abc" gives -37, "12.5" 12.5,
// "x" 0); blanks before it are skipped. Never fails.
double LeadingNumber(const QString& text);

// Rounds to the nearest whole number, halves to even, and limits the result
// to lo..hi (a value outside, or not a number, gives the nearer limit or lo).
int RoundedWithin(double value, int lo, int hi);

// A value in tenths as the pattern "0.0": "2.5", "-20.0", "0.0".
QString TenthsText(int tenths);

} // namespace tonquill

#endif
