/*
 * Shows a fixed-size, frameless start-up window with a drawn logo, name labels and a version line,
 * and runs the program's loading from it. Form_Load centres and shows the window, stores the
 * system's major version in the shared state and sets the interface font. It then turns on the
 * busy pointer and lets the window paint before calling the main window's Form_Load, and shows the
 * main window only if that returns true. The main window gets a callback that closes this window;
 * closing it, or releasing a mouse button over the frame, runs Form_Unload, which turns the busy
 * pointer off.
 */
#include "frm_splash.h"

#include "app_services.h"
#include "app_title.h"
#include "frm_main.h"
#include "version_info.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tonquill {

namespace {

// The product logo: ten equalizer bars over a baseline.
QPixmap LogoPixmap()
{
    // Bar i sits at x = 6 + 11i, 8 pixels wide, and rises from y = 80 by heights[i]. The tenth bar
    // spans x 105 to 113, inside the 120-pixel width, and the baseline is drawn at y 82.
    QPixmap pixmap(120, 90);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int heights[] = {30, 46, 62, 54, 70, 58, 44, 52, 36, 24};
    for (int i = 0; i < 10; ++i) {
        const QColor colour = QColor::fromHsv(200 - i * 14, 170, 220);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(6 + i * 11, 80 - heights[i], 8, heights[i]), 2, 2);
    }
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    painter.drawLine(2, 82, 118, 82);
    return pixmap;
}

} // namespace

QString SplashVersionLine()
{
    const ProgramVersion version = ThisProgramVersion();
    return QStringLiteral("Version ") + VersionNumberText(version) + QStringLiteral("  ") + version.comments;
}

FrmSplash::FrmSplash(AppServices& services, FrmMain& mainWindow)
    // A plain window without a title: the start-up shows its questions and
    // dialogs while this window is up, and they must not end up below it.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), services_(services), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("frmSplash"));
    // The window is a local object in main, so a close only hides it and must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->installEventFilter(this);

    imgLogo = new QLabel(Frame1);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(LogoPixmap());
    lblProductName = new QLabel(QString::fromLatin1(AppTitle), Frame1);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    lblCompanyProduct = new QLabel(QStringLiteral("Kelvo Software"), Frame1);
    lblCompanyProduct->setObjectName(QStringLiteral("lblCompanyProduct"));
    Label1 = new QLabel(QStringLiteral("Loading and Initializing Devices"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    lblVersion = new QLabel(Frame1);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignRight);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblCompanyProduct);
    texts->addWidget(lblProductName);
    texts->addStretch();
    texts->addWidget(Label1);
    texts->addWidget(lblVersion);
    auto* inside = new QHBoxLayout(Frame1);
    inside->setContentsMargins(18, 18, 18, 12);
    inside->setSpacing(20);
    inside->addWidget(imgLogo, 0, Qt::AlignTop);
    inside->addLayout(texts, 1);
    auto* outside = new QVBoxLayout(this);
    outside->setContentsMargins(6, 6, 6, 6);
    outside->addWidget(Frame1);
    setFixedSize(460, 200);

    // The main window decides when the start-up window goes; that close runs closeEvent and so
    // Form_Unload.
    mainWindow_.unloadStartupWindow = [this] { close(); };
}

void FrmSplash::Form_Load()
{
    // With no primary screen the window keeps its default position. On a 1920 by 1080 screen the
    // centre is (959, 539) and rect()'s centre is (229, 99), so the window moves to (730, 440).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    services_.state.OsMajorVersion = services_.queryOsMajorVersion();
    services_.windows.ChooseInterfaceFont(this, services_.state.OsMajorVersion);
    services_.windows.SetFormFont(this);

    // The product name stands out; the font keeps the interface family.
    QFont big = lblProductName->font();
    big.setPointSize(22);
    big.setBold(true);
    lblProductName->setFont(big);

    SetBusyPointer(true);
    lblVersion->setText(SplashVersionLine());
    // Form_Load runs before the event loop starts, so without this the window and its version line
    // would not paint before the main window's load.
    QApplication::processEvents();

    // A false result leaves the main window hidden.
    if (mainWindow_.Form_Load())
        mainWindow_.show();
}

void FrmSplash::Form_Unload()
{
    SetBusyPointer(false);
}

void FrmSplash::Frame1_Click()
{
    close();
}

void FrmSplash::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

bool FrmSplash::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Frame1 && event->type() == QEvent::MouseButtonRelease) {
        Frame1_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tonquill
