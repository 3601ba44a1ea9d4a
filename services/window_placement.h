// The interface font every window shares, and where each window opens.
//
// Positions are kept in twips (1440 to the inch, through the screen's
// logical resolution) in the "Windows" section of the settings store, one
// "<window name> Left" and "<window name> Top" pair per window; -1 (or no
// value) means "centre on the screen". A window's name is its objectName().
#ifndef TONQUILL_SERVICES_WINDOW_PLACEMENT_H
#define TONQUILL_SERVICES_WINDOW_PLACEMENT_H

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tonquill {

class SettingsStore;

inline constexpr int TwipsPerInch = 1440;

struct WindowPosition {
    std::int32_t Top = 0;
    std::int32_t Left = 0;
};

// The screen in twips, and the size of one pixel in twips.
struct ScreenTwips {
    double width = 0;
    double height = 0;
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
};

// The primary screen (its whole area) at its logical resolution.
ScreenTwips PrimaryScreenTwips();
// The areas of all screens, in pixels.
std::vector<QRect> AllScreenAreas();
// Where a window with the frame `window` goes: where it is when it overlaps
// a screen, else just inside the nearest screen.
QPoint OntoNearestScreen(const QRect& window, const std::vector<QRect>& screens);

// The font facilities that choosing the interface font relies on.
class FontSystem {
public:
    virtual ~FontSystem() = default;
    // The desktop's menu font family; false when the desktop names none.
    virtual bool MenuFontFamily(QString& family) = 0;
    // The width of text in family at points size, in twips, rounded.
    virtual int TextWidthTwips(const QString& family, int points, const QString& text) = 0;
    // The family a font asked for as family actually gets.
    virtual QString ResolvedFamily(const QString& family) = 0;
};

class QtFontSystem : public FontSystem {
public:
    bool MenuFontFamily(QString& family) override;
    int TextWidthTwips(const QString& family, int points, const QString& text) override;
    QString ResolvedFamily(const QString& family) override;
};

// A stored position text as a whole number of twips: rounded half to even;
// a text that is not a number (or does not fit 32 bits) counts as -1.
std::int32_t StoredTwips(const QString& text);

// Where a window of the given size opens, from its stored Left and Top.
WindowPosition ComputeWindowPosition(const QString& storedLeft, const QString& storedTop, double windowWidth,
                                     double windowHeight, const ScreenTwips& screen);

// The shortest decimal text of a single-precision value ("6000", "-12.5").
QString SingleText(float value);

class InterfaceWindows {
public:
    InterfaceWindows(SettingsStore& settings, FontSystem& fonts);

    // Picks the interface font once, measuring with the start-up window
    // (which keeps the menu font at 8 points).
    void ChooseInterfaceFont(QWidget* startupWindow, int osMajorVersion);
    // Gives every control of window the interface font; never fails.
    void SetFormFont(QWidget* window);
    // Where window opens: its stored position (or the centre), kept on screen.
    WindowPosition GetWindowPosition(QWidget* window);
    // Stores a window's position; negative values are stored as 0.
    void SaveWindowPosition(const QString& name, float top, float left);

    // FormPosition = GetWindowPosition(window), then the window moved there.
    // The window's layouts are brought up to date first, so that it is placed
    // at its final size; a hidden window is placed again by its frame's real
    // size once the window manager has framed it.
    void PlaceWindow(QWidget* window);
    // SaveWindowPosition with the window's name, Top and Left.
    void SaveWindowPlacement(QWidget* window);
    // A window's Top and Left (its frame's top-left corner) in twips.
    float TopTwips(const QWidget* window) const;
    float LeftTwips(const QWidget* window) const;

    QString InterfaceFontName;
    std::optional<int> InterfaceFontSize;
    WindowPosition FormPosition;

    // The screen that windows are placed on (tests give their own).
    std::function<ScreenTwips()> screen = PrimaryScreenTwips;
    // Every screen's area in pixels: a window that would lie wholly outside
    // all of them is brought onto the nearest one.
    std::function<std::vector<QRect>()> screenAreas = AllScreenAreas;

private:
    struct StoredPosition {
        QString left, top;
    };
    StoredPosition ReadStoredPosition(const QWidget* window) const;

    SettingsStore& settings_;
    FontSystem& fonts_;
};

// True while a window placed before it was shown still waits for the window
// manager's frame to be placed by it.
bool FramePlacementPending(const QWidget* window);

// The mouse pointer of the whole program: busy (hourglass) or default.
void SetBusyPointer(bool busy);

} // namespace tonquill

#endif
