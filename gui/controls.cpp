/*
 * Builds the dialog controls, each a Qt widget combined with ControlState, and turns user actions
 * into onCommand calls on the parent core window. The button, combo box and edit box connect a Qt
 * signal to a slot that calls notify; the other controls connect nothing.
 */
#include "gui/controls.h"

#include <QHeaderView>

#include "gui/text.h"
#include "gui/windows.h"

// Runs before the Qt base is destroyed, as ControlState is the later base. The comparison spares a
// core window that already has a new widget. genWnd must still be alive here, or null.
ControlState::~ControlState() {
  if (genWnd && genWnd->widget == self_) genWnd->widget = nullptr;
}

void ControlState::notify(int code) const {
  if (genWnd && genWnd->parentWnd) genWnd->parentWnd->onCommand(code, controlId);
}

QButtonWnd::QButtonWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QString& text, const QPoint& pos,
                       const QSize& size)
    : QPushButton(text, parent), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
  connect(this, &QPushButton::pressed, this, &QButtonWnd::onButtonClicked);
}

void QButtonWnd::onButtonClicked() { notify(ZK_GUI::kButtonPressed); }

QStaticWnd::QStaticWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QString& text, const QPoint& pos,
                       const QSize& size)
    : QLabel(text, parent, Qt::WindowFlags()), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
}

QListViewWnd::QListViewWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size)
    : QTableWidget(parent), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  verticalHeader()->hide();
}

// The empty body swallows double clicks, so the table's own handling of them does not run.
void QListViewWnd::mouseDoubleClickEvent(QMouseEvent*) {}

QGridViewWnd::QGridViewWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size)
    : QTableWidget(parent), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
}

QComboBoxWnd::QComboBoxWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size)
    : QComboBox(parent), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
  // The signal is qualified because this class has a slot of the same name.
  connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &QComboBoxWnd::currentIndexChanged);
}

void QComboBoxWnd::currentIndexChanged(int) { notify(ZK_GUI::kComboSelectionChanged); }

QEditBoxWnd::QEditBoxWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size)
    : QLineEdit(parent), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
  // textChanged also fires for changes made by the program, not just for typing.
  connect(this, &QLineEdit::textChanged, this, &QEditBoxWnd::onTextChanged);
}

void QEditBoxWnd::onTextChanged(const QString&) { notify(ZK_GUI::kEditTextChanged); }

QCheckBoxWnd::QCheckBoxWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size,
                           const char* text)
    : QCheckBox(toQString(text), parent), ControlState(this, wnd, id) {
  applyPlacement(this, pos, size);
}
