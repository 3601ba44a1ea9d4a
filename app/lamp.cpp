/*
 * An 18 by 18 sunken box filled with its palette's window colour. SetColour touches the palette
 * only when the colour differs, and the constructor starts it green.
 */
#include "lamp.h"

#include <QPalette>

namespace tonquill {

Lamp::Lamp(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setFixedSize(18, 18);
    setAutoFillBackground(true);
    SetColour(LampPalette::Green);
}

void Lamp::SetColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

} // namespace tonquill
