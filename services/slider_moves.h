// A slider's value handling that runs on the user's moves only.
//
// Every user move (key, wheel, click on the groove, drag) goes through the
// slider's action, which is reported before the new position becomes the
// value; a value set by the program comes with no action and runs nothing.
// Where the program wants its own value applied, it calls the handling
// itself.
#ifndef TONQUILL_SERVICES_SLIDER_MOVES_H
#define TONQUILL_SERVICES_SLIDER_MOVES_H

#include <functional>

class QAbstractSlider;

namespace tonquill {

// Runs apply after each change of slider's value that a user move made.
void OnUserMove(QAbstractSlider* slider, std::function<void()> apply);

} // namespace tonquill

#endif
