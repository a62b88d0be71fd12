/*
 * Forwards Qt events to the core's window object. One template, instantiated over QWidget, QFrame
 * and QDialog, does the forwarding; the concrete classes add placement, titles and, where needed,
 * real slots. An event enters through event() or a specific handler, is reduced to plain numbers
 * and flags, and ends in a GenWnd callback. The position and modifiers of the last mouse move are
 * kept between events, since enter and leave report them. The link to the core window may be null,
 * and then nothing is forwarded.
 */
#include "gui/windows.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QWheelEvent>

#include "gui/paint_struct.h"
#include "gui/text.h"

// A size is applied even without a position, at the widget's current place: (-1, 5) with 100 x 50
// only resizes. A position without a full size, such as (10, 20) with 0 x 50, only moves. With
// neither, the widget keeps its geometry.
void applyPlacement(QWidget* widget, const QPoint& pos, const QSize& size) {
  const bool hasPos = pos.x() != -1 && pos.y() != -1;
  const bool hasSize = size.width() > 0 && size.height() > 0;
  if (hasSize) {
    const QPoint at = hasPos ? pos : widget->pos();
    widget->setGeometry(at.x(), at.y(), size.width(), size.height());
    widget->updateGeometry();
    widget->update();
  } else if (hasPos) {
    widget->move(pos);
  }
}

namespace {

// Maps one Qt key to two core codes; the second applies when Qt marks the event with
// KeypadModifier. Rows with the same code twice make no such distinction.
struct KeyEntry {
  int qtKey;
  int code;
  int keypadCode;
};

constexpr KeyEntry kKeys[] = {
    {Qt::Key_Escape, ZK_GUI::kKeyEscape, ZK_GUI::kKeyEscape},
    {Qt::Key_Tab, ZK_GUI::kKeyTab, ZK_GUI::kKeyTab},
    {Qt::Key_Backspace, ZK_GUI::kKeyBackspace, ZK_GUI::kKeyBackspace},
    {Qt::Key_Return, ZK_GUI::kKeyReturn, ZK_GUI::kKeyReturn},
    {Qt::Key_Delete, ZK_GUI::kKeyDelete, ZK_GUI::kKeyDelete},
    {Qt::Key_Home, ZK_GUI::kKeyHome, ZK_GUI::kKeypadHome},
    {Qt::Key_End, ZK_GUI::kKeyEnd, ZK_GUI::kKeypadEnd},
    {Qt::Key_Left, ZK_GUI::kKeyLeft, ZK_GUI::kKeypadLeft},
    {Qt::Key_Up, ZK_GUI::kKeyUp, ZK_GUI::kKeypadUp},
    {Qt::Key_Right, ZK_GUI::kKeyRight, ZK_GUI::kKeypadRight},
    {Qt::Key_Down, ZK_GUI::kKeyDown, ZK_GUI::kKeypadDown},
    {Qt::Key_PageUp, ZK_GUI::kKeyPageUp, ZK_GUI::kKeypadPageUp},
    {Qt::Key_PageDown, ZK_GUI::kKeyPageDown, ZK_GUI::kKeypadPageDown},
    {Qt::Key_Shift, ZK_GUI::kKeyShift, ZK_GUI::kKeyShift},
    {Qt::Key_Control, ZK_GUI::kKeyControl, ZK_GUI::kKeyControl},
    {Qt::Key_Alt, ZK_GUI::kKeyAlt, ZK_GUI::kKeyAlt},
    {Qt::Key_Space, ZK_GUI::kKeySpace, ZK_GUI::kKeySpace},
    {Qt::Key_Plus, ZK_GUI::kKeyPlus, ZK_GUI::kKeypadPlus},
    {Qt::Key_Minus, ZK_GUI::kKeyMinus, ZK_GUI::kKeypadMinus},
    {Qt::Key_multiply, ZK_GUI::kKeyMultiply, ZK_GUI::kKeypadMultiply},
    {Qt::Key_division, ZK_GUI::kKeyDivide, ZK_GUI::kKeypadDivide},
};

bool ctrlOf(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ControlModifier); }
bool shiftOf(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ShiftModifier); }

}  // namespace

// Leaves *code untouched when the key is not in the table, so callers must test the result first.
// Only the keypad modifier matters: Escape with Control still gives the plain Escape code.
bool translateKey(int qtKey, int* code, Qt::KeyboardModifiers modifiers) {
  for (const KeyEntry& k : kKeys) {
    if (k.qtKey == qtKey) {
      *code = modifiers.testFlag(Qt::KeypadModifier) ? k.keypadCode : k.code;
      return true;
    }
  }
  return false;
}

template <class T>
QEventWrapperWindow<T>::QEventWrapperWindow(QWidget* parent, Qt::WindowFlags flags, ZK_GUI::GenWnd* wnd)
    : T(parent, flags) {
  genWnd = wnd;
  // Without tracking, Qt delivers moves only while a button is held, and the core would miss plain
  // hovering.
  this->setMouseTracking(true);
}

template <class T>
QEventWrapperWindow<T>::~QEventWrapperWindow() {
  // A window deleted with its Qt parent leaves no dangling widget in a core window that is still alive.
  if (genWnd && genWnd->widget == this) genWnd->widget = nullptr;
}

// Bars are optional and are laid out in the window's own coordinates. The horizontal bar gives up
// the corner only while the vertical one is visible: at 240 x 120 with thickness 16 it is 224
// wide, or 240 when the vertical bar is hidden.
template <class T>
void QEventWrapperWindow<T>::layoutScrollBars() {
  int t = 0;
  if (genWnd && genWnd->handler) {
    t = genWnd->handler->getScreenMetrics(genWnd, 4);
  } else {
    // Without a core window or handler, the thickness comes from the widget's Qt style.
    t = this->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  }
  const QRect g = this->geometry();
  if (vScrollBar) {
    vScrollBar->setGeometry(g.width() - t, 0, t, g.height());
    vScrollBar->update();
  }
  if (hScrollBar) {
    const int r = (vScrollBar && vScrollBar->isVisible()) ? t : 0;
    hScrollBar->setGeometry(0, g.height() - t, g.width() - r, t);
    hScrollBar->update();
  }
}

template <class T>
void QEventWrapperWindow<T>::onHorzScrollbarValueChanged(int value) {
  // The first argument tells the bars apart: 1 is horizontal, 0 is vertical.
  if (genWnd) genWnd->onScroll(1, value);
}

template <class T>
void QEventWrapperWindow<T>::onVertScrollbarValueChanged(int value) {
  if (genWnd) genWnd->onScroll(0, value);
}

// Cases that break tell the core first and then let Qt do its normal work. Resize and Close return
// early, so the base class does not see them.
template <class T>
bool QEventWrapperWindow<T>::event(QEvent* event) {
  if (!genWnd) return T::event(event);
  switch (event->type()) {
    case QEvent::FocusOut:
      genWnd->onKillFocus();
      break;
    case QEvent::Resize: {
      const QSize s = static_cast<QResizeEvent*>(event)->size();
      genWnd->onSize(s.width(), s.height());
      // Runs after onSize, so the bars are placed with whatever visibility the core left them in.
      layoutScrollBars();
      event->accept();
      return true;
    }
    case QEvent::Create:
      genWnd->onCreate();
      break;
    case QEvent::Destroy:
      genWnd->onDestroy();
      break;
    case QEvent::Show:
      genWnd->onShow();
      break;
    case QEvent::Hide:
      genWnd->onHide();
      break;
    case QEvent::Close:
      genWnd->onClose();
      // A close event starts out accepted, so returning here without ignoring it still lets Qt
      // close the window.
      return true;
    case QEvent::WindowActivate:
      genWnd->onActivate(1);
      break;
    case QEvent::WindowDeactivate:
      genWnd->onActivate(0);
      break;
    default:
      break;
  }
  return T::event(event);
}

// The base handler is not called, because it would ignore the event and Qt would then offer it to
// the parent widget. Buttons other than these three are swallowed without a report.
template <class T>
void QEventWrapperWindow<T>::mousePressEvent(QMouseEvent* event) {
  if (!genWnd) return;
  const QPoint p = event->position().toPoint();
  const bool c = ctrlOf(event->modifiers()), s = shiftOf(event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: genWnd->onLButtonDown(p.x(), p.y(), c, s); break;
    case Qt::MiddleButton: genWnd->onMButtonDown(p.x(), p.y(), c, s); break;
    case Qt::RightButton: genWnd->onRButtonDown(p.x(), p.y(), c, s); break;
    default: break;
  }
}

template <class T>
void QEventWrapperWindow<T>::mouseReleaseEvent(QMouseEvent* event) {
  if (!genWnd) return;
  const QPoint p = event->position().toPoint();
  const bool c = ctrlOf(event->modifiers()), s = shiftOf(event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: genWnd->onLButtonUp(p.x(), p.y(), c, s); break;
    case Qt::MiddleButton: genWnd->onMButtonUp(p.x(), p.y(), c, s); break;
    case Qt::RightButton: genWnd->onRButtonUp(p.x(), p.y(), c, s); break;
    default: break;
  }
}

// Qt sends this in place of the second press, so the core sees down, up, double click, up.
template <class T>
void QEventWrapperWindow<T>::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!genWnd) return;
  const QPoint p = event->position().toPoint();
  const bool c = ctrlOf(event->modifiers()), s = shiftOf(event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: genWnd->onLButtonDblClk(p.x(), p.y(), c, s); break;
    case Qt::MiddleButton: genWnd->onMButtonDblClk(p.x(), p.y(), c, s); break;
    case Qt::RightButton: genWnd->onRButtonDblClk(p.x(), p.y(), c, s); break;
    default: break;
  }
}

template <class T>
void QEventWrapperWindow<T>::mouseMoveEvent(QMouseEvent* event) {
  if (!genWnd) return;
  ctrlDown = ctrlOf(event->modifiers());
  shiftDown = shiftOf(event->modifiers());
  const QPoint p = event->position().toPoint();
  genWnd->onMouseMove(p.x(), p.y(), ctrlDown, shiftDown);
  // Stored after the callback: during onMouseMove these fields still hold the previous position,
  // while the modifier fields are already new.
  lastMouseX = p.x();
  lastMouseY = p.y();
}

template <class T>
void QEventWrapperWindow<T>::wheelEvent(QWheelEvent* event) {
  if (!genWnd) return;
  const QPoint p = event->position().toPoint();
  // Only vertical rotation is passed, in Qt's eighths of a degree; a usual wheel notch is 120.
  genWnd->onMouseWheel(event->angleDelta().y(), p.x(), p.y());
}

// Keys outside the table are dropped. The base handler is not called, which keeps QDialog from
// closing itself on Escape.
template <class T>
void QEventWrapperWindow<T>::keyPressEvent(QKeyEvent* event) {
  int code = 0;
  if (genWnd && translateKey(event->key(), &code, event->modifiers())) genWnd->onKeyDown(code);
}

template <class T>
void QEventWrapperWindow<T>::keyReleaseEvent(QKeyEvent* event) {
  int code = 0;
  if (genWnd && translateKey(event->key(), &code, event->modifiers())) genWnd->onKeyUp(code);
}

template <class T>
void QEventWrapperWindow<T>::enterEvent(QEnterEvent*) {
  if (genWnd) genWnd->onMouseEnter(lastMouseX, lastMouseY, ctrlDown, shiftDown);
}

// A leave event carries no position, so the last move stands in for it; before any move that is
// (0, 0) without modifiers.
template <class T>
void QEventWrapperWindow<T>::leaveEvent(QEvent*) {
  if (genWnd) genWnd->onMouseLeave(lastMouseX, lastMouseY, ctrlDown, shiftDown);
}

template <class T>
void QEventWrapperWindow<T>::paintEvent(QPaintEvent* event) {
  // Returns before paintRegion is touched, so it keeps its earlier value when the core does not
  // paint.
  if (!genWnd || !genWnd->wantsPaint()) return;
  QPainter painter(this);
  {
    // The inner scope ends the paint struct before the painter it points to is destroyed.
    QPaintStruct paint(&painter);
    paintRegion = event->region();
    // A true result asks Qt to fill the dirty rectangle with the background; this must precede
    // onPaint or it would wipe the drawing.
    if (genWnd->onEraseBackground(&paint)) painter.eraseRect(event->rect());
    genWnd->onPaint(&paint);
  }
}

// The member definitions live in this source file and the header declares these instantiations
// extern, so a further base class needs a line in both places.
template class QEventWrapperWindow<QWidget>;
template class QEventWrapperWindow<QFrame>;
template class QEventWrapperWindow<QDialog>;

QChildWindow::QChildWindow(ZK_GUI::GenWnd* wnd, QWidget* parent, const QPoint& pos, const QSize& size, int flags)
    : QEventWrapperWindow<QWidget>(parent, Qt::WindowFlags(flags), wnd) {
  applyPlacement(this, pos, size);
}

// Qt's meta-object compiler does not support class templates with Q_OBJECT, so the slot is
// declared in this class and passes the value to the template.
void QChildWindow::onHorzScrollbarValueChanged(int value) {
  QEventWrapperWindow<QWidget>::onHorzScrollbarValueChanged(value);
}

void QChildWindow::onVertScrollbarValueChanged(int value) {
  QEventWrapperWindow<QWidget>::onVertScrollbarValueChanged(value);
}

QOverlappedWindow::QOverlappedWindow(ZK_GUI::GenWnd* wnd, QWidget* parent, const QPoint& pos, const QSize& size,
                                     int flags, const char* title)
    : QEventWrapperWindow<QFrame>(parent, Qt::WindowFlags(flags), wnd) {
  setWindowTitle(toQString(title));
  applyPlacement(this, pos, size);
}

void QOverlappedWindow::onHorzScrollbarValueChanged(int value) {
  QEventWrapperWindow<QFrame>::onHorzScrollbarValueChanged(value);
}

void QOverlappedWindow::onVertScrollbarValueChanged(int value) {
  QEventWrapperWindow<QFrame>::onVertScrollbarValueChanged(value);
}

// The flags are not handed to Qt; they only decide whether the size is fixed. 0xB is the full bit
// pattern of Qt::Tool, so Qt::Dialog (0x3) stays resizable while 0xB or 0xF with a positive size
// locks minimum and maximum.
QDialogWindow::QDialogWindow(ZK_GUI::GenWnd* wnd, QWidget* parent, const char* title, const QPoint& pos,
                             const QSize& size, int flags)
    : QEventWrapperWindow<QDialog>(parent, Qt::WindowFlags(), wnd) {
  setWindowTitle(toQString(title));
  applyPlacement(this, pos, size);
  if ((flags & 0xB) == 0xB && size.width() > 0 && size.height() > 0) {
    setMinimumSize(size);
    setMaximumSize(size);
  }
}
