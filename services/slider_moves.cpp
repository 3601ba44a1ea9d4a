#include "slider_moves.h"

#include <QAbstractSlider>

#include <memory>
#include <optional>

namespace tonquill {

// Every user move goes through the slider's action, which is reported before
// the new position becomes the value; a value set by the program comes with
// no action and is ignored.
void OnUserMove(QAbstractSlider* slider, std::function<void()> apply)
{
    auto pending = std::make_shared<std::optional<int>>();
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                     [slider, pending](int) { *pending = slider->sliderPosition(); });
    QObject::connect(slider, &QAbstractSlider::valueChanged, slider,
                     [pending, apply = std::move(apply)](int value) {
                         // An action that could not move the slider leaves
                         // no value change; forget it at the next change.
                         const bool user = *pending == value;
                         pending->reset();
                         if (user)
                             apply();
                     });
}

} // namespace tonquill
