/*
 * Turns a chosen menu action back into the integer id the core gave it. QMenuStruct records ids
 * with their actions; when the embedded QMenu emits triggered, QActionMenu looks the action up
 * through its owner and sends onCommand(id, -1) to the target.
 */
#include "gui/menus.h"

#include "gui/text.h"

QActionMenu::QActionMenu(QMenuStruct* owner) : QMenu(nullptr), owner(owner) {
  connect(this, &QMenu::triggered, this, &QActionMenu::onTriggered);
}

void QActionMenu::onTriggered(QAction* action) {
  if (!owner || !owner->target) return;
  const int id = owner->identifierOf(action);
  if (id >= 0) owner->target->onCommand(id, -1);
}

QMenuStruct::QMenuStruct(ZK_GUI::GenWnd* target) : target(target), menu(this) {}

void QMenuStruct::addItem(int id, const char* text, int kind, int) {
  QAction* action = menu.addAction(toQString(text));
  action->setCheckable(kind == 1);
  action->setEnabled(true);
  // A repeated id is rebound to the newest action; the older one stays visible but is no longer
  // found.
  itemActions[id] = action;
}

void QMenuStruct::addSeparator() { menu.addSeparator(); }

void QMenuStruct::setItemEnabled(int id, int enabled) {
  const auto it = itemActions.find(id);
  if (it != itemActions.end()) it->second->setEnabled(enabled != 0);
}

void QMenuStruct::setItemChecked(int id, int checked) {
  const auto it = itemActions.find(id);
  if (it != itemActions.end()) it->second->setChecked(checked != 0);
}

int QMenuStruct::identifierOf(const QAction* action) const {
  for (const auto& [id, a] : itemActions) {
    if (a == action) return id;
  }
  return -1;
}
