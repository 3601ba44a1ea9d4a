// One run of a program's main window under a real display: placed from the
// store as frmMain is (at its start and again at the end of its load), shown
// until the window manager has framed it, then closed, which stores its
// position. Prints the frame's and the client's corners in pixels.
//
//   placement_cycle <settings file>
#include "settings_store.h"
#include "window_placement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace tonquill;
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    SettingsStore settings(QString::fromLocal8Bit(argv[1]));
    QtFontSystem fonts;
    InterfaceWindows windows(settings, fonts);

    QMainWindow window;
    window.setObjectName(QStringLiteral("frmMain"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    for (int i = 0; i < 6; ++i)
        layout->addWidget(new QLabel(QStringLiteral("A control that makes the window a little wider %1").arg(i)));
    window.setCentralWidget(central);
    window.resize(200, 100); // smaller than its controls need: it grows while it loads

    windows.PlaceWindow(&window);
    window.ensurePolished();
    window.layout()->activate();
    window.resize(window.size().expandedTo(window.minimumSize()));
    windows.PlaceWindow(&window);
    window.show();

    // Until the window manager has put its frame around the window.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 && window.frameGeometry() == window.geometry())
        application.processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 10; ++i)
        application.processEvents(QEventLoop::AllEvents, 20);

    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    std::printf("frame %d %d %d %d client %d %d\n", frame.x(), frame.y(), frame.width(), frame.height(), client.x(),
                client.y());
    windows.SaveWindowPlacement(&window); // the first step of the main window's close
    window.close();
    return frame == client ? 3 : 0; // 3: never framed
}
