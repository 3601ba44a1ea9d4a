/*
 * Checks window placement and interface fonts. ComputeWindowPosition turns the stored Left and Top
 * texts, the window size and the screen, all in twips, into a position; InterfaceWindows wraps it,
 * reading the Windows section of a SettingsStore in PlaceWindow, moving the widget, keeping the
 * result in FormPosition and writing it back in SaveWindowPlacement. ChooseInterfaceFont measures
 * the menu font through a FontSystem and sets InterfaceFontName and InterfaceFontSize, which
 * SetFormFont then gives to the controls. FakeFonts and a fixed screen make the results exact.
 */
#include "settings_store.h"
#include "window_placement.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace tonquill {
namespace {

// A screen 12000 x 9000 twips (800 x 600 pixels at 15 twips a pixel).
const ScreenTwips Screen{12000, 9000, 15, 15};

// Inputs come as Left then Top, but results list Top first. Centring gives Top (9000-3000)/2 =
// 3000 and Left (12000-4000)/2 = 4000; Top may reach 9000-3000 = 6000 and Left 12000-4000 = 8000.
// For width 4001 the centre 3999.5 rounds to 4000. A window larger than the screen shows the
// limits applied after centring: Left -500 is past 12000-13000 = -1000 and becomes -1000, Top -250
// becomes 9000-9500 = -500.
TEST(ComputeWindowPosition, PlacementTable)
{
    struct Case {
        const char* what;
        QString left, top;
        double width, height;
        std::int32_t wantTop, wantLeft;
    };
    const Case cases[] = {
        {"nothing stored: centred", "-1", "-1", 4000, 3000, 3000, 4000},
        {"only Left stored: centred, both replaced", "500", "-1", 4000, 3000, 3000, 4000},
        {"only Top stored: centred", "-1", "700", 4000, 3000, 3000, 4000},
        {"stored position used", "500", "700", 4000, 3000, 700, 500},
        {"Top 10000 clamped to the bottom", "100", "10000", 4000, 3000, 6000, 100},
        {"Top 5990 moves down to 6000", "100", "5990", 4000, 3000, 6000, 100},
        {"Top 5950 stays: the 50-twip allowance", "100", "5950", 4000, 3000, 5950, 100},
        {"Left past the right edge", "8001", "100", 4000, 3000, 100, 8000},
        {"Left at the right edge stays", "8000", "100", 4000, 3000, 100, 8000},
        {"negative Left kept", "-300", "100", 4000, 3000, 100, -300},
        {"negative Top kept", "10", "-20", 4000, 3000, -20, 10},
        {"not a number: centred", "abc", "100", 4000, 3000, 3000, 4000},
        {"empty text: centred", "", "100", 4000, 3000, 3000, 4000},
        {"too big for 32 bits: centred", "99999999999", "100", 4000, 3000, 3000, 4000},
        {"fractions half to even", "12.5", "13.5", 4000, 3000, 14, 12},
        {"blanks around a number", " 300 ", "200", 4000, 3000, 200, 300},
        {"centre rounded half to even", "-1", "-1", 4001, 3001, 3000, 4000},
        {"window larger than the screen", "-1", "-1", 13000, 9500, -500, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowPosition p = ComputeWindowPosition(c.left, c.top, c.width, c.height, Screen);
        EXPECT_EQ(p.Top, c.wantTop);
        EXPECT_EQ(p.Left, c.wantLeft);
    }
}

// Gives the shortest decimal that reads back as the same float, so 0.1f prints as 0.1 and whole
// values carry no point.
TEST(SingleText, ShortestDecimalOfASingle)
{
    EXPECT_EQ(SingleText(6000.0f), QStringLiteral("6000"));
    EXPECT_EQ(SingleText(-300.0f), QStringLiteral("-300"));
    EXPECT_EQ(SingleText(0.0f), QStringLiteral("0"));
    EXPECT_EQ(SingleText(12.5f), QStringLiteral("12.5"));
    EXPECT_EQ(SingleText(1234567.0f), QStringLiteral("1234567"));
    EXPECT_EQ(SingleText(0.1f), QStringLiteral("0.1"));
}

// MenuFontFamily reports menuFont and hasMenuFont, TextWidthTwips records what it was asked and
// returns width, and ResolvedFamily gives other names in upper case and Fallback Sans for those in
// missing, so a match against it must ignore letter case.
class FakeFonts : public FontSystem {
public:
    bool MenuFontFamily(QString& family) override
    {
        family = menuFont;
        return hasMenuFont;
    }
    int TextWidthTwips(const QString& family, int points, const QString& text) override
    {
        measured = family;
        measuredPoints = points;
        measuredText = text;
        return width;
    }
    QString ResolvedFamily(const QString& family) override
    {
        return missing.contains(family) ? QStringLiteral("Fallback Sans") : family.toUpper();
    }

    bool hasMenuFont = true;
    QString menuFont = QStringLiteral("Noto Sans");
    int width = 600;
    QStringList missing;
    QString measured, measuredText;
    int measuredPoints = 0;
};

// The screen callback gives the fixed 800 x 600 pixel screen; windows is declared after settings
// and fonts, which it is built on.
class PlacementTest : public ::testing::Test {
protected:
    PlacementTest()
    {
        windows.screen = [] { return Screen; };
    }

    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("t.ini"))};
    FakeFonts fonts;
    InterfaceWindows windows{settings, fonts};
};

// A measured width of 600 twips keeps the menu font and sets no size; the text Dwn Exp is measured
// at 8 points and the splash window gets that font.
TEST_F(PlacementTest, NarrowMenuFontIsKeptWithEachControlsOwnSize)
{
    QWidget splash;
    windows.ChooseInterfaceFont(&splash, 6);
    EXPECT_EQ(windows.InterfaceFontName, QStringLiteral("Noto Sans")); // case-blind check passed
    EXPECT_FALSE(windows.InterfaceFontSize.has_value());
    EXPECT_EQ(fonts.measuredText, QStringLiteral("Dwn Exp"));
    EXPECT_EQ(fonts.measuredPoints, 8);
    // The start-up window keeps the font it was measured with.
    EXPECT_EQ(splash.font().family(), QStringLiteral("Noto Sans"));
    EXPECT_EQ(splash.font().pointSize(), 8);
}

// 675 twips is the widest that keeps the menu font; at 676 it gives way to Segoe UI for an os of 6
// or 7 and Tahoma for 5, at 8 points. The trace value is width*10+os, for example 6766.
TEST_F(PlacementTest, WideMenuFontIsReplacedBySystemFace)
{
    struct Case {
        int width, os;
        QString name;
        std::optional<int> size;
    };
    const Case cases[] = {
        {675, 6, QStringLiteral("Noto Sans"), std::nullopt},
        {676, 6, QStringLiteral("Segoe UI"), 8},
        {676, 7, QStringLiteral("Segoe UI"), 8},
        {676, 5, QStringLiteral("Tahoma"), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 10 + c.os);
        fonts.width = c.width;
        windows.ChooseInterfaceFont(nullptr, c.os);
        EXPECT_EQ(windows.InterfaceFontName, c.name);
        EXPECT_EQ(windows.InterfaceFontSize, c.size);
    }
}

// A chosen face that resolves to another family becomes Arial, while the size choice stays: none
// at width 600, 8 points at 700, where Segoe UI is missing as well.
TEST_F(PlacementTest, FontNotInstalledBecomesArialAtTheChosenSize)
{
    fonts.missing = {QStringLiteral("Noto Sans"), QStringLiteral("Segoe UI")};
    windows.ChooseInterfaceFont(nullptr, 6);
    EXPECT_EQ(windows.InterfaceFontName, QStringLiteral("Arial"));
    EXPECT_FALSE(windows.InterfaceFontSize.has_value());

    fonts.width = 700;
    windows.ChooseInterfaceFont(nullptr, 6);
    EXPECT_EQ(windows.InterfaceFontName, QStringLiteral("Arial"));
    EXPECT_EQ(windows.InterfaceFontSize, 8);
}

// A 40-character face name is cut to its first 32 characters.
TEST_F(PlacementTest, LongFaceNamesAreCutTo32Characters)
{
    fonts.menuFont = QString(40, QLatin1Char('F'));
    windows.ChooseInterfaceFont(nullptr, 6);
    EXPECT_EQ(windows.InterfaceFontName, QString(32, QLatin1Char('F')));
}

// Without a chosen name SetFormFont changes nothing; a name alone changes only the family; a size
// as well gives every control that size, replacing the label's 14.
TEST_F(PlacementTest, SetFormFontReachesEveryControl)
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("l"), &window);
    auto* button = new QPushButton(QStringLiteral("b"), &window);
    QFont big = label->font();
    big.setPointSize(14);
    label->setFont(big);

    // No font chosen: everything stays as designed.
    fonts.hasMenuFont = false;
    windows.ChooseInterfaceFont(nullptr, 6);
    EXPECT_TRUE(windows.InterfaceFontName.isEmpty());
    const QString designed = button->font().family();
    windows.SetFormFont(&window);
    EXPECT_EQ(button->font().family(), designed);
    EXPECT_EQ(label->font().pointSize(), 14);

    // A name only: each control keeps its size.
    windows.InterfaceFontName = QStringLiteral("Tahoma");
    windows.SetFormFont(&window);
    EXPECT_EQ(label->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(button->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(label->font().pointSize(), 14);

    // With a size, every control takes it.
    windows.InterfaceFontSize = 8;
    windows.SetFormFont(&window);
    EXPECT_EQ(label->font().pointSize(), 8);
    EXPECT_EQ(button->font().pointSize(), 8);
}

// 400 x 300 pixels is 6000 x 4500 twips at 15 a pixel, so the centre is Top (9000-4500)/2 = 2250
// and Left (12000-6000)/2 = 3000, that is pixels (200, 150). Moving to (30, 45) saves 450 and 675
// twips, which the next PlaceWindow restores.
TEST_F(PlacementTest, WindowOpensWhereItWasClosed)
{
    QWidget window;
    window.setObjectName(QStringLiteral("frmAbout"));
    window.resize(400, 300); // 6000 x 4500 twips

    // First run: centred.
    windows.PlaceWindow(&window);
    EXPECT_EQ(windows.FormPosition.Top, 2250);
    EXPECT_EQ(windows.FormPosition.Left, 3000);
    EXPECT_EQ(window.pos(), QPoint(200, 150));

    // Only Left stored: centred again, and both values are replaced on close.
    settings.WriteSetting("Windows", "frmAbout Left", "1500");
    windows.PlaceWindow(&window);
    EXPECT_EQ(window.pos(), QPoint(200, 150));

    window.move(30, 45);
    windows.SaveWindowPlacement(&window);
    EXPECT_EQ(settings.ReadSetting("Windows", "frmAbout Left", -1), QStringLiteral("450"));
    EXPECT_EQ(settings.ReadSetting("Windows", "frmAbout Top", -1), QStringLiteral("675"));

    window.move(0, 0);
    windows.PlaceWindow(&window);
    EXPECT_EQ(window.pos(), QPoint(30, 45));
}

// Left -300 twips opens at -20 pixels, but SaveWindowPlacement stores it as 0. SaveWindowPosition
// takes Top before Left: -0.0 is written as 0 and 12.5 keeps its fraction.
TEST_F(PlacementTest, NegativePositionsAreSavedAsZero)
{
    settings.WriteSetting("Windows", "frmDevices Left", "-300");
    settings.WriteSetting("Windows", "frmDevices Top", "150");
    QWidget window;
    window.setObjectName(QStringLiteral("frmDevices"));
    window.resize(100, 100);
    windows.PlaceWindow(&window);
    EXPECT_EQ(windows.FormPosition.Left, -300); // used unchanged on opening
    EXPECT_EQ(window.pos(), QPoint(-20, 10));

    windows.SaveWindowPlacement(&window);
    EXPECT_EQ(settings.ReadSetting("Windows", "frmDevices Left", -1), QStringLiteral("0"));
    EXPECT_EQ(settings.ReadSetting("Windows", "frmDevices Top", -1), QStringLiteral("150"));

    windows.SaveWindowPosition(QStringLiteral("frmSound"), -0.0f, 12.5f);
    EXPECT_EQ(settings.ReadSetting("Windows", "frmSound Top", -1), QStringLiteral("0"));
    EXPECT_EQ(settings.ReadSetting("Windows", "frmSound Left", -1), QStringLiteral("12.5"));
}

// Two 800 x 600 screens side by side, the left one from -800 to 0. A window off every screen is
// moved onto the nearest, and FormPosition holds the moved position, pixels times 15. In the last
// case the placement rules limit Left to 12000-1500 = 10500 twips and Top to 9000-1500 = 7500,
// that is (700, 500).
TEST_F(PlacementTest, WindowOffEveryScreenComesOntoTheNearest)
{
    windows.screenAreas = [] { return std::vector<QRect>{QRect(-800, 0, 800, 600), QRect(0, 0, 800, 600)}; };
    QWidget window;
    window.setObjectName(QStringLiteral("frmMain"));
    window.resize(100, 100);
    struct Case {
        const char* left;
        const char* top;
        QPoint at;
    };
    const Case cases[] = {
        {"-2147483648", "150", QPoint(-800, 10)}, // far to the left of the left screen
        {"-9000", "1500", QPoint(-600, 100)},     // on the left screen: as it is
        {"-1515", "150", QPoint(-101, 10)},       // one pixel still on the left screen
        {"-1530", "-3000", QPoint(-102, 0)},      // above it, overlapping nothing
        {"150", "-2147483648", QPoint(10, 0)},
        {"2147483647", "2147483647", QPoint(700, 500)}, // kept below the bottom by the placement rules
    };
    for (const Case& c : cases) {
        settings.WriteSetting("Windows", "frmMain Left", c.left);
        settings.WriteSetting("Windows", "frmMain Top", c.top);
        windows.PlaceWindow(&window);
        const QPoint expected = c.at;
        EXPECT_EQ(window.pos(), expected) << c.left << " " << c.top;
        EXPECT_EQ(windows.FormPosition.Left, expected.x() * 15) << c.left;
        EXPECT_EQ(windows.FormPosition.Top, expected.y() * 15) << c.top;
    }
}

} // namespace
} // namespace tonquill

namespace tonquill {
namespace {

// Uses the platform's fonts: Dwn Exp at 16 points must measure over one and a half times its
// 8-point width, an unknown face must resolve to another family, and any chosen face other than
// Arial must resolve to itself, letter case aside.
TEST(QtFontSystem, MeasuresAndResolvesRealFonts)
{
    QtFontSystem fonts;
    QString menu;
    ASSERT_TRUE(fonts.MenuFontFamily(menu));
    EXPECT_FALSE(menu.isEmpty());
    const int small = fonts.TextWidthTwips(menu, 8, QStringLiteral("Dwn Exp"));
    const int large = fonts.TextWidthTwips(menu, 16, QStringLiteral("Dwn Exp"));
    EXPECT_GT(small, 0);
    EXPECT_GT(large, small * 3 / 2);
    EXPECT_NE(fonts.ResolvedFamily(QStringLiteral("Tonquill No Such Face")), QStringLiteral("Tonquill No Such Face"));

    // With the real fonts the chosen face is always one the system has (or
    // Arial, which font substitution serves).
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("t.ini")));
    InterfaceWindows windows(settings, fonts);
    windows.ChooseInterfaceFont(nullptr, 6);
    EXPECT_FALSE(windows.InterfaceFontName.isEmpty());
    if (windows.InterfaceFontName != QStringLiteral("Arial")) {
        EXPECT_EQ(fonts.ResolvedFamily(windows.InterfaceFontName).toLower(), windows.InterfaceFontName.toLower());
    }
}

} // namespace
} // namespace tonquill
