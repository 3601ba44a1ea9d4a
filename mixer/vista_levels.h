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

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tonquill {

class CardCtlCalls;
class MessageBoxes;

// One field as read: its text form and the getter's status (0 when read).
struct VistaField {
    QString text;
    int32_t status = 0;
};
inline constexpr int VistaFieldCount = 13;
using VistaFields = std::array<VistaField, VistaFieldCount>;

// Reads every field through the library's getters, in field order.
VistaFields ReadVistaFields(CardCtlCalls& card);

// Reads every field; a getter that fails gives its failure value (0, False
// or 0 dB).
QString GetVistaLevels(CardCtlCalls& card);

// The card's levels as found, to be put back later. Empty when a getter
// failed for another reason than a control the card lacks: the failure
// values of such a reading are no levels of the card.
QString FoundVistaLevels(CardCtlCalls& card);

// The text to store in place of `stored`: every field as read, except that
// a field that could not be read keeps the stored one where that reads as a
// field of its kind. A field the card lacks and nothing stored holds gives
// its failure value (it sets nothing); a field that failed otherwise with
// nothing stored gives no text at all, and the stored text stays as it is.
std::optional<QString> VistaLevelsToStore(CardCtlCalls& card, const QString& stored);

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
