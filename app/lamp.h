// A lamp: a small box whose background colour shows a state.
#ifndef TONQUILL_APP_LAMP_H
#define TONQUILL_APP_LAMP_H

#include <QColor>
#include <QFrame>

namespace tonquill {

// The colours of the 16-colour text-mode palette that the lamps use.
namespace LampPalette {
inline const QColor Green{0, 255, 0};    // palette colour 10
inline const QColor Red{255, 0, 0};      // palette colour 12
inline const QColor Yellow{255, 255, 0}; // palette colour 14
} // namespace LampPalette

class Lamp : public QFrame {
public:
    explicit Lamp(QWidget* parent = nullptr);

    void SetColour(const QColor& colour);
    QColor Colour() const { return colour_; }

private:
    QColor colour_;
};

} // namespace tonquill

#endif
