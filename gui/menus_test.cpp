/*
 * Tests the menus at two levels: QMenuStruct driven directly through trigger(), and a whole popup
 * run through the handler with key presses. A RecordingWnd stands as the target, and the strings
 * it collects show which commands arrived and when.
 */
#include <QAction>
#include <QMenu>
#include <QTest>

#include <algorithm>

#include "gui/gui_test_support.h"
#include "gui/menus.h"

namespace {

using MenusTest = GuiTest;

TEST(MenuStructTest, ItemsMapIdentifiersToTheirLatestAction) {
  RecordingWnd target("Pane");
  QMenuStruct menu(&target);
  menu.addItem(5, "First", 0, 0);
  menu.addSeparator();
  menu.addItem(5, "Second", 1, 0);
  menu.addItem(-2, "Negative", 0, 0);
  menu.addItem(9, "Plain", 0, 0);
  const QList<QAction*> actions = menu.menu.actions();
  // Four items and a separator: the second addItem(5) added an action and did not replace the
  // first.
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[0]->text(), "First");
  EXPECT_FALSE(actions[0]->isCheckable());
  EXPECT_TRUE(actions[2]->isCheckable());

  actions[2]->trigger();
  actions[0]->trigger();
  actions[3]->trigger();
  actions[1]->trigger();
  // One of four triggers arrives: action 0 lost id 5 to action 2, action 3 has the negative id -2,
  // and the separator has no id.
  EXPECT_EQ(target.events(), std::vector<std::string>{"command 5 -1"});

  menu.setItemEnabled(5, 0);
  EXPECT_FALSE(actions[2]->isEnabled());
  EXPECT_TRUE(actions[0]->isEnabled());
  menu.setItemChecked(5, 1);
  EXPECT_TRUE(actions[2]->isChecked());
  menu.setItemChecked(9, 1);  // not checkable
  EXPECT_FALSE(actions[4]->isChecked());
  menu.setItemEnabled(77, 0);  // no such item
  menu.setItemChecked(77, 1);
}

TEST(MenuStructTest, MenuWithoutTargetSendsNothing) {
  QMenuStruct menu(nullptr);
  menu.addItem(1, "Item", 0, 0);
  menu.menu.actions()[0]->trigger();
  SUCCEED();
}

TEST_F(MenusTest, PopupSendsTheChosenItemBeforeReturningIt) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 10, 10, 200, 100);
  handler.showWindow(&wnd);
  ZK_GUI::Menu* menu = handler.createMenu(&wnd);
  menu->addItem(11, "Zoom in", 0, 0);
  menu->addItem(12, "Zoom out", 0, 0);
  auto* qmenu = &dynamic_cast<QMenuStruct*>(menu)->menu;
  QPoint shownAt;
  std::vector<std::string> seenWhileOpen;
  // popupMenu blocks until the menu closes, so the key press has to be arranged before the call.
  whenModalAppears([&](QWidget* popup) {
    shownAt = popup->pos();
    qmenu->setActiveAction(qmenu->actions()[1]);
    QTest::keyClick(popup, Qt::Key_Return);
    seenWhileOpen = wnd.events();
  });
  wnd.clear();
  QAction* chosen = handler.popupMenu(&wnd, menu, 5, 6);
  EXPECT_EQ(chosen, qmenu->actions()[1]);
  EXPECT_EQ(wnd.count("command 12 -1"), 1);
  // The copy was taken before popupMenu returned, which proves the command is sent first.
  EXPECT_EQ(std::count(seenWhileOpen.begin(), seenWhileOpen.end(), "command 12 -1"), 1);
  EXPECT_EQ(shownAt, wnd.widget->mapToGlobal(QPoint(5, 6)));

  whenModalAppears([&](QWidget* popup) { QTest::keyClick(popup, Qt::Key_Escape); });
  EXPECT_EQ(handler.popupMenu(&wnd, menu, 5, 6), nullptr);
  handler.destroyMenu(&wnd, menu);
  // Destroying a null menu is allowed, as delete ignores null.
  handler.destroyMenu(&wnd, nullptr);
  handler.destroyWindow(&wnd);
  flushDeletes();
}

}  // namespace
