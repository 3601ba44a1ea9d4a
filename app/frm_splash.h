// The start-up window: shown first, it reads the system version, picks the
// interface font, shows the version line and then loads the main window.
#ifndef TONQUILL_APP_FRM_SPLASH_H
#define TONQUILL_APP_FRM_SPLASH_H

#include <QWidget>

class QFrame;
class QLabel;

namespace tonquill {

struct AppServices;
class FrmMain;

class FrmSplash : public QWidget {
    Q_OBJECT
public:
    FrmSplash(AppServices& services, FrmMain& mainWindow);

    // The program's start: ends with the main window loaded and shown
    // (unless the main window's load ended the program).
    void Form_Load();

    QFrame* Frame1;
    QLabel* imgLogo;
    QLabel* lblProductName;
    QLabel* lblCompanyProduct;
    QLabel* Label1;
    QLabel* lblVersion;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Unload();
    void Frame1_Click();

    AppServices& services_;
    FrmMain& mainWindow_;
};

// "Version 1.0.0  <build comment>".
QString SplashVersionLine();

} // namespace tonquill

#endif
