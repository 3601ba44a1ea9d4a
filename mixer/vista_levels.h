// The saved level string: the card's endpoint levels, mutes, switches and
// tone as one line of 13 comma-ended fields, read and applied through
// libcardctl.so.
//
//   80,False,50,True,0,True,False,True,0,-6,1.5,50,50,
//
// Fields: master volume, master mute, line playback level and mute,
// microphone playback level and mute, microphone boost, no-monitor switch,
// bass, mid range, treble (dB), microphone and line record levels. Numbers
// use "." as the decimal point whatever the user's locale.
#ifndef TONQUILL_MIXER_VISTA_LEVELS_H
#define TONQUILL_MIXER_VISTA_LEVELS_H

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tonquill {

class CardCtlCalls;
class MessageBoxes;

// Reads every field through the library's getters; a getter that fails
// gives its failure value (0, False or 0 dB).
QString GetVistaLevels(CardCtlCalls& card);

// Applies the fields from the left, each through its setter, ignoring the
// setters' outcomes. At the first field that is missing or cannot be read the
// rest is skipped and a message box says the stored levels are invalid.
void SetVistaLevels(CardCtlCalls& card, MessageBoxes& boxes, const QString& levels);

// The text forms of the fields, written.
QString DbText(double db);
QString SwitchText(int32_t flag);

// The text forms of the fields, read (blanks around a field allowed):
// a percent is a decimal number rounded to a whole one (halves to even) that
// fits 32 bits; a switch is True or False in any letter case, or a number
// (0 off, anything else on); a dB value is a finite decimal number.
std::optional<int32_t> ReadPercentField(const std::string& field);
std::optional<int32_t> ReadSwitchField(const std::string& field);
std::optional<double> ReadDbField(const std::string& field);

} // namespace tonquill

#endif
