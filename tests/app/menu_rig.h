// The main window with its menu bar over the test services, shown, and
// helpers that choose menu items with the mouse as a user does.
#ifndef TONQUILL_TESTS_APP_MENU_RIG_H
#define TONQUILL_TESTS_APP_MENU_RIG_H

#include "frm_main.h"
#include "main_menu.h"
#include "test_app_services.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace tonquill::test {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Opens a menu of the menu bar (or a submenu, through its parent menu)
    // with the mouse, then clicks item.
    void Choose(QMenu* menu, QAction* item)
    {
        OpenMenu(menu);
        ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    void OpenMenu(QMenu* menu)
    {
        if (auto* parent = qobject_cast<QMenu*>(menu->parentWidget())) {
            // A submenu: open its parent, then the submenu's item.
            OpenMenu(parent);
            QTest::mouseClick(parent, Qt::LeftButton, {}, parent->actionGeometry(menu->menuAction()).center());
        } else {
            QMenuBar* bar = window.menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        }
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    }

    // Runs check on the modal window that the next action opens, from inside
    // its event loop; check must close it.
    static void WhenModalOpens(std::function<void(QWidget*)> check)
    {
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, check] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll->stop();
                poll->deleteLater();
                check(modal);
            }
        });
        poll->start();
    }

    TestAppServices t;
    FrmMain window{t.services};
    MainMenu& menu = window.Menu();
};

} // namespace tonquill::test

#endif
