// Pop-up menus of the core.
#pragma once

#include <QMenu>

#include <map>

#include "core/gui/zk_gui.h"

class QMenuStruct;

class QActionMenu : public QMenu {
  Q_OBJECT
public:
  explicit QActionMenu(QMenuStruct* owner);

private slots:
  void onTriggered(QAction* action);

private:
  QMenuStruct* owner;
};

class QMenuStruct : public ZK_GUI::Menu {
public:
  explicit QMenuStruct(ZK_GUI::GenWnd* target);
  ~QMenuStruct() override = default;

  void addItem(int id, const char* text, int kind, int reserved) override;
  void addSeparator() override;
  void setItemEnabled(int id, int enabled) override;
  void setItemChecked(int id, int checked) override;

  // The identifier of an action (lowest identifier first), -1 when it is none of the items.
  int identifierOf(const QAction* action) const;

  ZK_GUI::GenWnd* target;  // receives the chosen items; may be null
  QActionMenu menu;
  std::map<int, QAction*> itemActions;  // actions belong to menu
};
