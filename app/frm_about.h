// The About window: the program's title, version and build comment, a line
// of description, the maker's home page as a link, and a button that starts
// a system-information viewer.
#ifndef TONQUILL_APP_FRM_ABOUT_H
#define TONQUILL_APP_FRM_ABOUT_H

#include <QDialog>

class QLabel;
class QPushButton;

namespace tonquill {

struct AppServices;

class FrmAbout : public QDialog {
    Q_OBJECT
public:
    // Builds and loads the window; exec() shows it modal.
    FrmAbout(AppServices& services, QWidget* parent = nullptr);

    void cmdOk_Click();
    void cmdSysInfo_Click();
    void Label1_Click();

    // Starts the system-information program named by the registry, else the
    // desktop's own viewer; tells the user when there is none.
    void StartSysInfo();
    // One registry value; false (value empty) when it cannot be read.
    bool GetKeyValue(const QString& KeyRoot, const QString& KeyName, const QString& SubKeyRef, QString& KeyVal);

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* Label1 = nullptr; // the home page link
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    // Every way the window closes (OK, the close box, Escape) ends here.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_QueryUnload();
    // Starts program (empty: none found), or says it is unavailable.
    void StartSystemInformation(const QString& program);

    AppServices& services_;
};

// "Version 1.0.0    Build Date : Dec 16 2026".
QString AboutVersionLine();

inline constexpr char SysInfoUnavailableMessage[] = "System Information Is Unavailable At This Time";

} // namespace tonquill

#endif
