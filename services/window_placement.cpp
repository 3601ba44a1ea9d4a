#include "window_placement.h"

#include "settings_store.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLayout>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tonquill {

namespace {

const QString WindowsSection = QStringLiteral("Windows");
const QString LeftSuffix = QStringLiteral(" Left");
const QString TopSuffix = QStringLiteral(" Top");

constexpr int MeasuredPoints = 8;
constexpr int WidestMenuFontTwips = 675;
constexpr double BottomAllowanceTwips = 50;

// Rounds half to even (the default rounding mode of the floating point unit).
double RoundEven(double value)
{
    return std::nearbyint(value);
}

double LogicalDpiX()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->logicalDotsPerInchX() > 0 ? screen->logicalDotsPerInchX() : 96.0;
}

// Brings the layouts of widget and of all its controls up to date, innermost
// first, so that a hidden window has the size it will be shown at: a font or
// a text changed while it is hidden would otherwise be laid out only when it
// shows, and the window would grow after it was placed.
void UpdateLayouts(QWidget* widget)
{
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control != nullptr && !control->isWindow())
            UpdateLayouts(control);
    }
    if (QLayout* layout = widget->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

// Where a window with a frame of the given size (pixels) opens: its position
// in twips and its frame's corner in pixels.
struct FramePlacement {
    WindowPosition position;
    QPoint corner;
};

FramePlacement PlaceFrame(const QString& storedLeft, const QString& storedTop, QSize frame, const ScreenTwips& twips,
                          const std::vector<QRect>& screens)
{
    FramePlacement placement;
    placement.position = ComputeWindowPosition(storedLeft, storedTop, frame.width() * twips.twipsPerPixelX,
                                               frame.height() * twips.twipsPerPixelY, twips);
    const QPoint wanted(static_cast<int>(RoundEven(placement.position.Left / twips.twipsPerPixelX)),
                        static_cast<int>(RoundEven(placement.position.Top / twips.twipsPerPixelY)));
    // A window wholly off every screen could not be reached without a window
    // manager: it comes onto the nearest screen.
    placement.corner = OntoNearestScreen(QRect(wanted, frame), screens);
    if (placement.corner != wanted) {
        placement.position.Left = static_cast<std::int32_t>(RoundEven(placement.corner.x() * twips.twipsPerPixelX));
        placement.position.Top = static_cast<std::int32_t>(RoundEven(placement.corner.y() * twips.twipsPerPixelY));
    }
    return placement;
}

// Places a hidden window's frame again once the window manager has framed it.
// Until then the frame's size is unknown (the window was placed by its client
// area's size), and window managers differ in what they make of a position
// asked for before the frame existed: some put the client's corner there,
// some move the window back there when a request made before the frame
// arrives late, some apply it after a move made since. So once the frame
// exists and the window manager has let the window rest for a moment, the
// position is computed again from the same stored values with the frame's
// real size and the frame moved there if it is elsewhere, a few times at
// most, until it rests where it belongs; then the placer is done.
class FramePlacer : public QObject {
public:
    using Place = std::function<QPoint(QSize)>;

    static FramePlacer* Of(const QWidget* window)
    {
        for (QObject* child : window->children()) {
            if (auto* placer = dynamic_cast<FramePlacer*>(child))
                return placer;
        }
        return nullptr;
    }

    // One placer a window: a later placement replaces the earlier one.
    static void Attach(QWidget* window, Place place)
    {
        FramePlacer* placer = Of(window);
        if (placer == nullptr) {
            placer = new FramePlacer(window);
            window->installEventFilter(placer);
        }
        placer->place_ = std::move(place);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Hide) {
            Done();
            return false;
        }
        if ((type != QEvent::Move && type != QEvent::Resize && type != QEvent::Paint) || !window_->isVisible())
            return false;
        if (window_->frameGeometry() == window_->geometry())
            return false; // not framed yet (without a window manager, never)
        // Moves and resizes restart the wait; paints (which go on while the
        // window shows changing levels) only start it.
        if (type != QEvent::Paint || !rest_.isActive())
            rest_.start();
        return false;
    }

private:
    static constexpr int RestMs = 200;
    static constexpr int MostMoves = 3;

    explicit FramePlacer(QWidget* window) : QObject(window), window_(window)
    {
        rest_.setSingleShot(true);
        rest_.setInterval(RestMs);
        connect(&rest_, &QTimer::timeout, this, &FramePlacer::Rested);
    }

    void Rested()
    {
        const QRect frame = window_->frameGeometry();
        const QPoint corner = place_(frame.size());
        if (frame.topLeft() == corner || moves_ == MostMoves) {
            Done();
            return;
        }
        ++moves_;
        window_->move(corner);
        rest_.start(); // checked again even if the move brings no event
    }

    void Done()
    {
        rest_.stop();
        window_->removeEventFilter(this);
        setParent(nullptr);
        deleteLater();
    }

    QWidget* window_;
    Place place_;
    QTimer rest_;
    int moves_ = 0;
};

} // namespace

ScreenTwips PrimaryScreenTwips()
{
    ScreenTwips twips;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return twips;
    twips.twipsPerPixelX = TwipsPerInch / screen->logicalDotsPerInchX();
    twips.twipsPerPixelY = TwipsPerInch / screen->logicalDotsPerInchY();
    twips.width = screen->geometry().width() * twips.twipsPerPixelX;
    twips.height = screen->geometry().height() * twips.twipsPerPixelY;
    return twips;
}

std::vector<QRect> AllScreenAreas()
{
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->geometry());
    return areas;
}

QPoint OntoNearestScreen(const QRect& window, const std::vector<QRect>& screens)
{
    // 64 bits: a stored position may lie near the ends of the 32-bit range.
    const std::int64_t left = window.x(), top = window.y();
    const std::int64_t right = left + window.width(), bottom = top + window.height();
    const QRect* nearest = nullptr;
    double nearestDistance = 0;
    for (const QRect& s : screens) {
        const std::int64_t sRight = std::int64_t{s.x()} + s.width(), sBottom = std::int64_t{s.y()} + s.height();
        const std::int64_t dx = std::max<std::int64_t>({0, s.x() - right, left - sRight});
        const std::int64_t dy = std::max<std::int64_t>({0, s.y() - bottom, top - sBottom});
        if (dx == 0 && dy == 0 && right > s.x() && left < sRight && bottom > s.y() && top < sBottom)
            return window.topLeft(); // on a screen: where it is, negative or not
        const double distance = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &s;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr)
        return window.topLeft();
    auto inside = [](std::int64_t at, std::int64_t size, int start, int length) {
        return static_cast<int>(
            std::clamp<std::int64_t>(at, start, std::max<std::int64_t>(start, std::int64_t{start} + length - size)));
    };
    return QPoint(inside(left, window.width(), nearest->x(), nearest->width()),
                  inside(top, window.height(), nearest->y(), nearest->height()));
}

bool QtFontSystem::MenuFontFamily(QString& family)
{
    family = QApplication::font("QMenu").family();
    return !family.isEmpty();
}

int QtFontSystem::TextWidthTwips(const QString& family, int points, const QString& text)
{
    QFont font(family);
    font.setPointSize(points);
    const double pixels = QFontMetricsF(font).horizontalAdvance(text);
    return static_cast<int>(RoundEven(pixels * TwipsPerInch / LogicalDpiX()));
}

QString QtFontSystem::ResolvedFamily(const QString& family)
{
    return QFontInfo(QFont(family)).family();
}

std::int32_t StoredTwips(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return -1;
    const double rounded = RoundEven(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(rounded);
}

WindowPosition ComputeWindowPosition(const QString& storedLeft, const QString& storedTop, double windowWidth,
                                     double windowHeight, const ScreenTwips& screen)
{
    WindowPosition position{StoredTwips(storedTop), StoredTwips(storedLeft)};
    if (position.Top == -1 || position.Left == -1) {
        position.Top = static_cast<std::int32_t>(RoundEven(screen.height / 2 - windowHeight / 2));
        position.Left = static_cast<std::int32_t>(RoundEven(screen.width / 2 - windowWidth / 2));
    }
    if (screen.height - (windowHeight + BottomAllowanceTwips) < position.Top)
        position.Top = static_cast<std::int32_t>(RoundEven(screen.height - windowHeight));
    if (screen.width - windowWidth < position.Left)
        position.Left = static_cast<std::int32_t>(RoundEven(screen.width - windowWidth));
    return position;
}

QString SingleText(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text));
}

InterfaceWindows::InterfaceWindows(SettingsStore& settings, FontSystem& fonts) : settings_(settings), fonts_(fonts) {}

void InterfaceWindows::ChooseInterfaceFont(QWidget* startupWindow, int osMajorVersion)
{
    QString family;
    if (!fonts_.MenuFontFamily(family))
        return;
    InterfaceFontName = family.left(32);

    if (startupWindow != nullptr) {
        QFont measured(InterfaceFontName);
        measured.setPointSize(MeasuredPoints);
        startupWindow->setFont(measured);
    }
    if (fonts_.TextWidthTwips(InterfaceFontName, MeasuredPoints, QStringLiteral("Dwn Exp")) > WidestMenuFontTwips) {
        InterfaceFontName = osMajorVersion >= 6 ? QStringLiteral("Segoe UI") : QStringLiteral("Tahoma");
        InterfaceFontSize = MeasuredPoints;
    } else {
        InterfaceFontSize.reset();
    }

    if (fonts_.ResolvedFamily(InterfaceFontName).compare(InterfaceFontName, Qt::CaseInsensitive) != 0)
        InterfaceFontName = QStringLiteral("Arial");
}

void InterfaceWindows::SetFormFont(QWidget* window)
{
    if (window == nullptr || InterfaceFontName.isEmpty())
        return; // no font chosen: every control keeps its own
    for (QWidget* control : window->findChildren<QWidget*>()) {
        QFont font = control->font();
        font.setFamilies({InterfaceFontName});
        if (InterfaceFontSize.has_value() && *InterfaceFontSize != 0)
            font.setPointSize(*InterfaceFontSize);
        control->setFont(font);
    }
}

WindowPosition InterfaceWindows::GetWindowPosition(QWidget* window)
{
    const StoredPosition stored = ReadStoredPosition(window);
    const ScreenTwips twips = screen();
    const QRect frame = window->frameGeometry();
    return ComputeWindowPosition(stored.left, stored.top, frame.width() * twips.twipsPerPixelX,
                                 frame.height() * twips.twipsPerPixelY, twips);
}

InterfaceWindows::StoredPosition InterfaceWindows::ReadStoredPosition(const QWidget* window) const
{
    const QString name = window->objectName();
    return {settings_.ReadSetting(WindowsSection, name + LeftSuffix, -1),
            settings_.ReadSetting(WindowsSection, name + TopSuffix, -1)};
}

void InterfaceWindows::SaveWindowPosition(const QString& name, float top, float left)
{
    if (left < 0 || std::signbit(left))
        left = 0;
    if (top < 0 || std::signbit(top))
        top = 0;
    settings_.WriteSetting(WindowsSection, name + LeftSuffix, SingleText(left));
    settings_.WriteSetting(WindowsSection, name + TopSuffix, SingleText(top));
}

void InterfaceWindows::PlaceWindow(QWidget* window)
{
    UpdateLayouts(window);
    const StoredPosition stored = ReadStoredPosition(window);
    const FramePlacement placement =
        PlaceFrame(stored.left, stored.top, window->frameGeometry().size(), screen(), screenAreas());
    FormPosition = placement.position;
    window->move(placement.corner);
    if (!window->isVisible()) {
        FramePlacer::Attach(window, [stored, screen = screen, screenAreas = screenAreas](QSize frame) {
            return PlaceFrame(stored.left, stored.top, frame, screen(), screenAreas()).corner;
        });
    }
}

void InterfaceWindows::SaveWindowPlacement(QWidget* window)
{
    SaveWindowPosition(window->objectName(), TopTwips(window), LeftTwips(window));
}

float InterfaceWindows::TopTwips(const QWidget* window) const
{
    return static_cast<float>(window->frameGeometry().top() * screen().twipsPerPixelY);
}

float InterfaceWindows::LeftTwips(const QWidget* window) const
{
    return static_cast<float>(window->frameGeometry().left() * screen().twipsPerPixelX);
}

bool FramePlacementPending(const QWidget* window)
{
    return FramePlacer::Of(window) != nullptr;
}

void SetBusyPointer(bool busy)
{
    if (busy) {
        if (QApplication::overrideCursor() == nullptr)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
}

} // namespace tonquill
