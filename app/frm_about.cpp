/*
 * Builds a fixed-size modal About dialog and connects its buttons and home-page label to actions.
 * The constructor creates the widgets and grid, then calls Form_Load, which applies the form font,
 * fills in the texts and places the window once its size is final. Closing by any route passes
 * through done, which saves the window placement. The System Info button starts a viewer, found
 * either through the shell or, below OS major version 6, through registry values first. When no
 * viewer can be started, a message box says so.
 */
#include "frm_about.h"

#include "app_services.h"
#include "app_title.h"
#include "desktop_tools.h"
#include "version_info.h"
#include "web_pages.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonquill {

namespace {

// Root key used by both registry lookups in StartSysInfo.
const QString LocalMachine = QStringLiteral("HKEY_LOCAL_MACHINE");

// The window's picture: a sound wave over a rounded tile.
QPixmap IconPixmap()
{
    // Drawn at 48 by 48 pixels on a transparent fill, so the corners outside the 8-pixel rounded
    // tile stay see-through.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 160));
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), 8, 8);
    QPainterPath wave;
    wave.moveTo(8, 24);
    // Two cubic segments meet on the centre line y=24: the first bulges up toward y=4 and the
    // second down toward y=44. Together they make one full wave from x=8 to x=40.
    wave.cubicTo(14, 4, 18, 4, 24, 24);
    wave.cubicTo(30, 44, 34, 44, 40, 24);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    return pixmap;
}

} // namespace

QString AboutVersionLine()
{
    const ProgramVersion version = ThisProgramVersion();
    // Four spaces separate the version number from the version's comments text.
    return QStringLiteral("Version ") + VersionNumberText(version) + QStringLiteral("    ") + version.comments;
}

FrmAbout::FrmAbout(AppServices& services, QWidget* parent) : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(IconPixmap());
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));

    Label1 = new QLabel(HomePage(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QPalette linkColours = Label1->palette();
    linkColours.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(linkColours);
    Label1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so clicks reach Label1_Click through eventFilter.
    Label1->installEventFilter(this);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addWidget(lblDescription);
    texts->addStretch();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 14);
    grid->setHorizontalSpacing(16);
    grid->addWidget(picIcon, 0, 0, Qt::AlignTop);
    // The icon sits in row 0, column 0, with the texts spanning columns 1 and 2. The rule runs
    // across row 1, the link spans rows 2 and 3, and OK and System Info are stacked in column 2.
    grid->addLayout(texts, 0, 1, 1, 2);
    grid->addWidget(line, 1, 0, 1, 3);
    grid->addWidget(Label1, 2, 0, 2, 2, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(cmdOK, 2, 2);
    grid->addWidget(cmdSysInfo, 3, 2);
    grid->setColumnStretch(1, 1);
    // SetFixedSize makes the dialog take its layout's size hint and prevents the user from
    // resizing it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    Form_Load();
}

void FrmAbout::Form_Load()
{
    services_.windows.SetFormFont(this);
    QFont big = lblTitle->font();
    // pointSizeF is -1 for a font sized in pixels; such a font keeps its size and is only made
    // bold.
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblTitle->setFont(big);

    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(AppTitle));
    lblVersion->setText(AboutVersionLine());
    lblTitle->setText(QString::fromLatin1(AppTitle));
    lblDescription->setText(QStringLiteral("Amateur Radio Equalizer"));

    // Placed at its final size: the texts and the font decide it.
    ensurePolished();
    // The layout is activated before adjustSize so the size reflects the new texts and font, and
    // PlaceWindow receives the final size.
    layout()->activate();
    adjustSize();
    services_.windows.PlaceWindow(this);
}

void FrmAbout::Form_QueryUnload()
{
    services_.windows.SaveWindowPlacement(this);
}

void FrmAbout::done(int result)
{
    Form_QueryUnload();
    // The placement is saved before the base class ends the dialog.
    QDialog::done(result);
}

void FrmAbout::cmdOk_Click()
{
    close();
}

void FrmAbout::cmdSysInfo_Click()
{
    // Major version 6 and above go straight to the shell's viewer; older systems try the registry
    // first.
    if (services_.state.OsMajorVersion >= 6)
        StartSystemInformation(FindSystemInformationProgram(services_.shell));
    else
        StartSysInfo();
}

void FrmAbout::Label1_Click()
{
    ShellOpen(services_.shell, services_.boxes, HomePage());
}

void FrmAbout::StartSysInfo()
{
    QString path;
    // The first value holds the program's full path, which is used as it is.
    if (GetKeyValue(LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"), QStringLiteral("PATH"),
                    path)) {
        StartSystemInformation(path);
        return;
    }
    if (GetKeyValue(LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                    QStringLiteral("MSINFO"), path)) {
        // The second value gives only a folder. If the program file is missing there, an empty
        // path makes StartSystemInformation show the unavailable message.
        const QString program = QDir(path).filePath(QStringLiteral("MSINFO32.EXE"));
        StartSystemInformation(QFileInfo::exists(program) ? program : QString());
        return;
    }
    // No registry entry: the desktop's own viewer.
    StartSystemInformation(FindSystemInformationProgram(services_.shell));
}

bool FrmAbout::GetKeyValue(const QString& KeyRoot, const QString& KeyName, const QString& SubKeyRef, QString& KeyVal)
{
    return services_.shell.ReadRegistryValue(KeyRoot, KeyName, SubKeyRef, KeyVal);
}

void FrmAbout::StartSystemInformation(const QString& program)
{
    // An empty name is never passed to StartProgram; both an empty name and a failed start show
    // the same box.
    if (program.isEmpty() || !services_.shell.StartProgram({program}, WindowStyle::NormalFocus))
        services_.boxes.MsgBox(QString::fromLatin1(SysInfoUnavailableMessage), MsgStyle::OkOnly,
                               QString::fromLatin1(AppTitle));
}

bool FrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label1_Click();
        // Returning true consumes the left-button release; other buttons and events go on to the
        // base filter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tonquill
