// A slider's value handling runs on the user's moves only: a value the
// program sets runs none of it.
#ifndef TONQUILL_SERVICES_SLIDER_MOVES_H
#define TONQUILL_SERVICES_SLIDER_MOVES_H

#include <functional>

class QAbstractSlider;

namespace tonquill {

// Runs apply after each move of the slider by the user (key, wheel, click on
// the groove, drag), once the slider holds the new value.
void OnUserMove(QAbstractSlider* slider, std::function<void()> apply);

} // namespace tonquill

#endif
