#include "slider_moves.h"

#include <QAbstractSlider>

#include <memory>
#include <optional>

namespace tonquill {

void OnUserMove(QAbstractSlider* slider, std::function<void()> apply)
{
    auto pending = std::make_shared<std::optional<int>>();
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                     [slider, pending](int) { *pending = slider->sliderPosition(); });
    QObject::connect(slider, &QAbstractSlider::valueChanged, slider, [pending, apply = std::move(apply)](int value) {
        // An action that could not move the slider leaves
        // no value change; forget it at the next change.
        const bool user = *pending == value;
        pending->reset();
        if (user)
            apply();
    });
}

} // namespace tonquill
