/*
 * Carries out the core's window operations on Qt widgets and runs callbacks from other threads on
 * the GUI thread. The thread that first calls initialize becomes the GUI thread and creates the
 * main frame; callOnGuiThread then posts an event to that frame and waits until completeCall, or
 * the end of the GUI thread, releases it. Window operations work on the widget a GenWnd points to,
 * directly on the calling thread, so they belong on the GUI thread. Those for scrolling and
 * painting also use the EventWindowState behind the widget.
 */
#include "gui/qt_gui_handler.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <thread>

#include "gui/controls.h"
#include "gui/gui_qt.h"
#include "gui/main_frame.h"
#include "gui/menus.h"
#include "gui/text.h"
#include "gui/windows.h"

using ZK_GUI::GenWnd;

std::unique_ptr<GUIHandler> createQtGuiHandler() { return std::make_unique<QtGuiHandler>(); }

MessageLoop* qtMessageLoop() { return &guiThreadMessageLoop(); }

// Gives 0 for a null handler or one of another class, the same answer as before initialize has
// made the main frame.
int runRegisteredMessageLoops(GUIHandler* handler) {
  auto* qt = dynamic_cast<QtGuiHandler*>(handler);
  return qt ? qt->runMessageLoopsOfCurrentThread() : 0;
}

void raiseWindowWidget(QWidget* widget) {
  if (!widget) return;
  widget->activateWindow();
  widget->raise();
}

namespace {

// The widget of a window that still has one; operations on windows without a widget do nothing.
QWidget* widgetOf(GenWnd* wnd) { return wnd ? wnd->widget : nullptr; }

bool isEventWindowType(const GenWnd* wnd) {
  return wnd->typeCode == ZK_GUI::kChildWindow || wnd->typeCode == ZK_GUI::kOverlappedWindow;
}

// Bar 1 is the horizontal one, any other value the vertical one. Null when the window has no such
// bar.
QScrollBar* scrollBarOf(EventWindowState* state, int bar) {
  return qobject_cast<QScrollBar*>(bar == 1 ? state->hScrollBar : state->vScrollBar);
}

}  // namespace

// Checks the widget's class as well as the type code, since findWindow can point a window at a
// widget of another kind.
EventWindowState* eventWindowOf(GenWnd* wnd) {
  if (!wnd || !wnd->widget || !isEventWindowType(wnd)) return nullptr;
  return dynamic_cast<EventWindowState*>(wnd->widget);
}

// The link between a handler and the end of its GUI thread: the thread's end marks the handler's
// GUI thread ended while the handler lives.
struct QtGuiHandler::GuiThreadWatch {
  // Guards handler, which the handler's destructor clears and the ending GUI thread reads.
  std::mutex lock;
  QtGuiHandler* handler = nullptr;
};

namespace {

// Runs at the end of the thread it belongs to (thread-local storage of the GUI thread).
struct GuiThreadEnd {
  // Shared because the thread and the handler may end in either order.
  std::shared_ptr<QtGuiHandler::GuiThreadWatch> watch;
  ~GuiThreadEnd();
};

// Filled by initialize alone; on other threads its destructor finds no watch and does nothing.
thread_local GuiThreadEnd t_guiThreadEnd;

}  // namespace

QtGuiHandler::QtGuiHandler() : watch_(std::make_shared<GuiThreadWatch>()) {
  customEventType();
  watch_->handler = this;
}

QtGuiHandler::~QtGuiHandler() {
  {
    // Comes first: past this block the ending GUI thread cannot reach the handler any more, and a
    // markGuiThreadEnded already under way has finished.
    std::lock_guard lock(watch_->lock);
    watch_->handler = nullptr;
  }
  MyQtMainFrame* frame = mainFrame_.exchange(nullptr);
  if (!frame || !QCoreApplication::instance()) return;
  if (QThread::currentThread() == guiThread_.load()) {
    delete frame;
  } else {
    // A QObject has to be destroyed on its own thread, so the deletion is left to the event loop
    // there.
    frame->deleteLater();
  }
}

// ---- Marshalling ----

void QtGuiHandler::callOnGuiThread(ExecuteCallback* callback, int) {
  if (!callback) return;
  QThread* thread = QThread::currentThread();
  MyQtMainFrame* frame = mainFrame();
  // On the GUI thread, and before there is one, the call runs at once.
  if (!frame || thread == guiThread()) {
    callback->execute(this);
    return;
  }
  // Nothing would run it: the caller goes on as if it had found nothing to do (what is left of
  // the windows goes with the process).
  if (guiThreadEnded()) return;
  // Must precede the posting: the GUI thread may set the flag as soon as the event is out, and a
  // later reset would wipe that out and leave the caller waiting.
  callback->done.store(0, std::memory_order_relaxed);
  auto* event = new MyCustomEvent(callback);
  // Lets one calling thread at a time through, up to the end of its call. initialize takes the
  // same lock.
  std::lock_guard caller(callerLock_);
  frame->notePosting();
  // Qt owns the event from here on and deletes it after delivery.
  QCoreApplication::postEvent(frame, event);
  std::this_thread::yield();
  waitForCall(callback, thread);
}

void QtGuiHandler::waitForCall(ExecuteCallback* callback, QThread* thread) {
  // A GUI thread that ends meanwhile leaves the call unmade.
  const auto isDone = [this, callback] {
    // The acquire pairs with the release in completeCall, so the caller sees what the callback
    // wrote once it sees the flag.
    return callback->done.load(std::memory_order_acquire) != 0 || guiThreadEnded();
  };
  while (!isDone()) {
    // Runs before doneMutex_ is taken; otherwise a slow loop would hold up completeCall on the GUI
    // thread.
    const bool hasLoops = mainFrame()->runMessageLoops(thread) > 0;
    std::unique_lock lock(doneMutex_);
    // A thread with loops of its own keeps them turning; one without sleeps until its call is done.
    if (hasLoops) {
      // Wakes early when the call is done, and otherwise after 1 ms to give the loops another
      // turn.
      doneChanged_.wait_for(lock, std::chrono::milliseconds(1), isDone);
    } else {
      doneChanged_.wait(lock, isDone);
    }
  }
}

void QtGuiHandler::completeCall(ExecuteCallback* callback) {
  {
    // Without the mutex the flag and its notification could fall between a waiter's check and its
    // sleep, and the waiter would miss them.
    std::lock_guard lock(doneMutex_);
    callback->done.store(1, std::memory_order_release);
  }
  // The callback may be gone from here on: its caller returns as soon as it sees the flag.
  doneChanged_.notify_all();
}

void QtGuiHandler::registerMessageLoop(MessageLoop* loop) {
  // The loop is filed under the calling thread, so this has to be called on the thread that is to
  // run it. Before initialize there is no frame and the loop is not kept.
  if (MyQtMainFrame* frame = mainFrame()) frame->registerMessageLoop(QThread::currentThread(), loop);
}

void QtGuiHandler::unregisterMessageLoop(MessageLoop* loop) {
  if (MyQtMainFrame* frame = mainFrame()) frame->unregisterMessageLoop(loop);
}

int QtGuiHandler::runMessageLoopsOfCurrentThread() {
  MyQtMainFrame* frame = mainFrame();
  return frame ? frame->runMessageLoops(QThread::currentThread()) : 0;
}

// Makes the calling thread the GUI thread. Once that has succeeded, further calls from whatever
// thread return true and change nothing.
bool QtGuiHandler::initialize(void*) {
  std::lock_guard caller(callerLock_);
  if (mainFrame()) return true;
  QThread* thread = QThread::currentThread();
  auto* frame = new MyQtMainFrame(this);
  frame->registerMessageLoop(thread, &guiThreadMessageLoop());
  // Stored before the frame because callOnGuiThread reads the frame first: a thread that sees the
  // frame must also find the right GUI thread.
  guiThread_.store(thread, std::memory_order_release);
  mainFrame_.store(frame, std::memory_order_release);
  // Ties the end of this thread to the handler, so that waiting callers are released if it ends.
  t_guiThreadEnd.watch = watch_;
  return true;
}

namespace {

GuiThreadEnd::~GuiThreadEnd() {
  if (!watch) return;
  // Held during the call below, which keeps the handler's destructor from completing while the
  // handler is in use.
  std::lock_guard lock(watch->lock);
  if (QtGuiHandler* handler = watch->handler) handler->markGuiThreadEnded();
}

}  // namespace

void QtGuiHandler::markGuiThreadEnded() {
  {
    // The mutex of the waiters in waitForCall, so that none falls asleep just after missing the
    // change. They return with their call unmade.
    std::lock_guard lock(doneMutex_);
    guiThreadEnded_.store(true, std::memory_order_release);
  }
  doneChanged_.notify_all();
}

// ---- Windows ----

int QtGuiHandler::destroyWindow(GenWnd* wnd) {
  if (!wnd) return 0;
  // Set before the widget check, so a window without a widget is marked as released too.
  wnd->typeCode = ZK_GUI::kReleased;
  QWidget* widget = wnd->widget;
  if (!widget) return 0;
  // A released window gets no more events, and the widget the layer made for it goes with it. A widget that the
  // window only adopted (findWindow) stays with its own window.
  if (auto* state = dynamic_cast<EventWindowState*>(widget); state && state->genWnd == wnd) {
    // Cleared at once because deleteLater leaves the widget alive until the event loop gets to it,
    // and it must not lead back to wnd in the meantime.
    state->genWnd = nullptr;
    widget->deleteLater();
  } else if (auto* control = dynamic_cast<ControlState*>(widget); control && control->genWnd == wnd) {
    control->genWnd = nullptr;
    widget->deleteLater();
  }
  // From here on widgetOf(wnd) is null, which turns later operations on the window into no-ops.
  wnd->widget = nullptr;
  return 0;
}

int QtGuiHandler::showWindow(GenWnd* wnd) {
  if (QWidget* w = widgetOf(wnd)) w->show();
  return 0;
}

int QtGuiHandler::hideWindow(GenWnd* wnd) {
  if (QWidget* w = widgetOf(wnd)) w->hide();
  return 0;
}

int QtGuiHandler::enableWindow(GenWnd* wnd, std::uint8_t enable) {
  if (QWidget* w = widgetOf(wnd)) w->setEnabled(enable != 0);
  return 0;
}

int QtGuiHandler::closeWindow(GenWnd* wnd, int) {
  if (QWidget* w = widgetOf(wnd)) w->close();
  return 0;
}

int QtGuiHandler::scrollWindow(GenWnd* wnd, int dx, int dy) {
  EventWindowState* state = eventWindowOf(wnd);
  if (!state) return 0;
  auto* h = qobject_cast<QScrollBar*>(state->hScrollBar);
  auto* v = qobject_cast<QScrollBar*>(state->vScrollBar);
  wnd->widget->scroll((h ? h->value() : 0) + dx, (v ? v->value() : 0) + dy);
  // QWidget::scroll moves child widgets along with the pixels, so the bars are laid out again.
  state->layoutScrollBars();
  wnd->widget->repaint();
  return 0;
}

int QtGuiHandler::isWindowEnabled(GenWnd* wnd) {
  QWidget* w = widgetOf(wnd);
  return w && w->isEnabled() ? 1 : 0;
}

int QtGuiHandler::isWindowVisible(GenWnd* wnd) {
  QWidget* w = widgetOf(wnd);
  return w && w->isVisible() ? 1 : 0;
}

int QtGuiHandler::isChecked(GenWnd* wnd) {
  auto* b = qobject_cast<QAbstractButton*>(widgetOf(wnd));
  return b && b->isChecked() ? 1 : 0;
}

int QtGuiHandler::setChecked(GenWnd* wnd, int state) {
  if (auto* b = qobject_cast<QAbstractButton*>(widgetOf(wnd))) b->setChecked(state != 0);
  return 0;
}

int QtGuiHandler::reserved14(GenWnd*, int, int) { return 0; }
int QtGuiHandler::reserved15(GenWnd*) { return 0; }
int QtGuiHandler::reserved17(GenWnd*) { return 0; }
int QtGuiHandler::reserved40(GenWnd*, int) { return 0; }
void QtGuiHandler::reserved66() {}

std::uintptr_t QtGuiHandler::getNativeHandle(GenWnd* wnd) {
  QWidget* w = widgetOf(wnd);
  // winId() makes Qt create a native window if the widget has none yet, so the query can have a
  // side effect.
  return w ? static_cast<std::uintptr_t>(w->winId()) : 0;
}

int QtGuiHandler::setParent(GenWnd* wnd, GenWnd* newParent) {
  // Qt hides a widget when its parent changes, so it needs showWindow afterwards. A null new
  // parent turns it into a top-level window.
  if (QWidget* w = widgetOf(wnd)) w->setParent(widgetOf(newParent));
  return 0;
}

int QtGuiHandler::findWindow(GenWnd* wnd, std::uintptr_t nativeHandle) {
  if (!wnd) return 0;
  // QWidget::find knows only widgets of this process; for an unknown handle wnd keeps the widget
  // it had.
  if (QWidget* found = QWidget::find(static_cast<WId>(nativeHandle))) wnd->widget = found;
  return 0;
}

// 0 stands for no id: there is no widget, the type is not in the list, or the widget is not a
// ControlState.
int QtGuiHandler::getControlId(GenWnd* wnd) {
  if (!widgetOf(wnd)) return 0;
  switch (wnd->typeCode) {
    case ZK_GUI::kComboBox:
    case ZK_GUI::kEditBox:
    case ZK_GUI::kCheckBox:
    case ZK_GUI::kReportView:
    case ZK_GUI::kPushButton:
    case ZK_GUI::kStaticText:
      if (auto* control = dynamic_cast<ControlState*>(wnd->widget)) return control->controlId;
      return 0;
    default:
      return 0;
  }
}

int QtGuiHandler::captureMouse(GenWnd* wnd) {
  // Mouse events go to this widget until releaseMouse, so the two calls belong in pairs.
  if (QWidget* w = widgetOf(wnd)) w->grabMouse();
  return 0;
}

int QtGuiHandler::releaseMouse(GenWnd* wnd) {
  if (QWidget* w = widgetOf(wnd)) w->releaseMouse();
  return 0;
}

int QtGuiHandler::setFocus(GenWnd* wnd) {
  if (QWidget* w = widgetOf(wnd)) w->setFocus();
  return 0;
}

int QtGuiHandler::setCursor(GenWnd* wnd, int shape) {
  QWidget* w = widgetOf(wnd);
  if (!w) return 0;
  // Stays in use for shape codes outside 2 to 5.
  Qt::CursorShape qtShape = Qt::ArrowCursor;
  switch (shape) {
    case 2: qtShape = Qt::WaitCursor; break;
    case 3: qtShape = Qt::CrossCursor; break;
    case 4: qtShape = Qt::OpenHandCursor; break;
    case 5: qtShape = Qt::SizeAllCursor; break;
    default: break;
  }
  w->setCursor(QCursor(qtShape));
  return 0;
}

int QtGuiHandler::setToolTip(GenWnd* wnd, const char* text) {
  if (QWidget* w = widgetOf(wnd)) w->setToolTip(toQString(text));
  return 0;
}

int QtGuiHandler::clientToScreen(GenWnd* wnd, int* x, int* y) {
  QWidget* w = widgetOf(wnd);
  if (!w || !x || !y) return 0;
  // x and y are input and output: they hold client coordinates up to here and screen coordinates
  // afterwards.
  const QPoint p = w->mapToGlobal(QPoint(*x, *y));
  *x = p.x();
  *y = p.y();
  return 0;
}

int QtGuiHandler::screenToClient(GenWnd* wnd, int* x, int* y) {
  QWidget* w = widgetOf(wnd);
  if (!w || !x || !y) return 0;
  const QPoint p = w->mapFromGlobal(QPoint(*x, *y));
  *x = p.x();
  *y = p.y();
  return 0;
}

int QtGuiHandler::setCursorPos(GenWnd*, int x, int y) {
  QCursor::setPos(x, y);
  return 0;
}

int QtGuiHandler::getCursorPos(GenWnd*, int* x, int* y) {
  const QPoint p = QCursor::pos();
  if (x) *x = p.x();
  if (y) *y = p.y();
  return 0;
}

// Returns -1 without a widget or for a type not listed. A listed type returns 0 even if its widget
// is of another class and no text was set.
int QtGuiHandler::setText(GenWnd* wnd, const char* text) {
  QWidget* w = widgetOf(wnd);
  if (!w) return -1;
  switch (wnd->typeCode) {
    case ZK_GUI::kStaticText:
      if (auto* label = qobject_cast<QLabel*>(w)) label->setText(toQString(text));
      return 0;
    case ZK_GUI::kEditBox:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(toQString(text));
      return 0;
    case ZK_GUI::kChildWindow:
    case ZK_GUI::kOverlappedWindow:
      w->setWindowTitle(toQString(text));
      return 0;
    default:
      return -1;
  }
}

int QtGuiHandler::getText(GenWnd* wnd, char* buffer, int size) {
  QWidget* w = widgetOf(wnd);
  if (!w) return -1;
  QString text;
  switch (wnd->typeCode) {
    case ZK_GUI::kStaticText:
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      break;
    case ZK_GUI::kEditBox:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text();
      break;
    case ZK_GUI::kChildWindow:
    case ZK_GUI::kOverlappedWindow:
      text = w->windowTitle();
      break;
    default:
      return -1;
  }
  // The size counts UTF-8 bytes with the ending zero, so a longer text is cut.
  copyStringToBuffer(buffer, size, text.toUtf8());
  return 0;
}

int QtGuiHandler::resize(GenWnd* wnd, int width, int height) {
  if (QWidget* w = widgetOf(wnd)) w->resize(width, height);
  return 0;
}

int QtGuiHandler::setWindowSize(GenWnd* wnd, int width, int height) {
  QWidget* w = widgetOf(wnd);
  if (!w) return 0;
  QRect g = w->geometry();
  // setWidth and setHeight leave the top-left corner in place.
  g.setWidth(width);
  g.setHeight(height);
  w->setGeometry(g);
  // All three bits of 0xB must be set; 0x3 alone does not count. Equal minimum and maximum then
  // fix the size against resizing by the user.
  if ((int(w->windowFlags()) & 0xB) == 0xB) {
    w->setMinimumSize(width, height);
    w->setMaximumSize(width, height);
  }
  return 0;
}

int QtGuiHandler::setMinimumSize(GenWnd* wnd, int width, int height) {
  if (QWidget* w = widgetOf(wnd)) w->setMinimumSize(width, height);
  return 0;
}

int QtGuiHandler::move(GenWnd* wnd, int x, int y) {
  if (QWidget* w = widgetOf(wnd)) w->move(x, y);
  return 0;
}

int QtGuiHandler::setGeometry(GenWnd* wnd, int x, int y, int width, int height) {
  if (QWidget* w = widgetOf(wnd)) {
    w->setGeometry(x, y, width, height);
    w->updateGeometry();
    w->update();
  }
  return 0;
}

// Without a widget the outputs keep their old values, so a caller should set them beforehand.
int QtGuiHandler::getGeometry(GenWnd* wnd, int* width, int* height) {
  if (QWidget* w = widgetOf(wnd)) {
    if (width) *width = w->geometry().width();
    if (height) *height = w->geometry().height();
  }
  return 0;
}

int QtGuiHandler::getSize(GenWnd* wnd, int* width, int* height) {
  if (QWidget* w = widgetOf(wnd)) {
    if (width) *width = w->size().width();
    if (height) *height = w->size().height();
  }
  return 0;
}

int QtGuiHandler::getPosAndSize(GenWnd* wnd, int* x, int* y, int* width, int* height) {
  if (QWidget* w = widgetOf(wnd)) {
    if (x) *x = w->pos().x();
    if (y) *y = w->pos().y();
    if (width) *width = w->size().width();
    if (height) *height = w->size().height();
  }
  return 0;
}

int QtGuiHandler::setBackgroundBrush(GenWnd* wnd, std::uint32_t colour) {
  QWidget* w = widgetOf(wnd);
  if (!w) return 0;
  QPalette palette = w->palette();
  if (colour == 0xFFFFFFFFu) {
    // All ones means no background; other values are colours whose top byte is ignored.
    palette.setBrush(QPalette::Window, QBrush(Qt::NoBrush));
  } else {
    palette.setColor(QPalette::Window, QColor(QRgb(colour)));
  }
  w->setPalette(palette);
  return 0;
}

int QtGuiHandler::setTextColor(GenWnd* wnd, std::uint32_t colour) {
  QWidget* w = widgetOf(wnd);
  if (!w) return 0;
  QPalette palette = w->palette();
  palette.setColor(QPalette::WindowText, QColor(QRgb(colour)));
  w->setPalette(palette);
  return 0;
}

int QtGuiHandler::invalidateRect(GenWnd* wnd, int* rect, int) { return updateRect(wnd, rect); }

// update() only queues a paint event, so nothing is drawn until the event loop runs.
int QtGuiHandler::updateRect(GenWnd* wnd, int* rect) {
  QWidget* w = widgetOf(wnd);
  if (!w) return 0;
  if (!rect) {
    w->update();
    return 0;
  }
  // The window maps the rectangle first; the result is read as x, y, width and height.
  wnd->mapRect(rect);
  w->update(QRect(rect[0], rect[1], rect[2], rect[3]));
  return 0;
}

int QtGuiHandler::getVisibleBounds(GenWnd* wnd, int* rect) {
  QWidget* w = widgetOf(wnd);
  if (!w || !rect) return 0;
  const QRect r = w->visibleRegion().boundingRect();
  rect[0] = r.x();
  rect[1] = r.y();
  rect[2] = r.width();
  rect[3] = r.height();
  return 0;
}

int QtGuiHandler::getVisibleRects(GenWnd* wnd, int, VisibleRectCallback* callback) {
  QWidget* w = widgetOf(wnd);
  if (!w || !callback) return 0;
  EventWindowState* state = eventWindowOf(wnd);
  // An event window supplies the region stored in its state, other widgets the part visible now.
  const QRegion region = state ? state->paintRegion : w->visibleRegion();
  for (const QRect& r : region) {
    // Widths are rounded up to a multiple of 4: 5 becomes 8 and 8 stays. A rectangle can thus
    // reach up to 3 pixels past the region.
    const int rect[4] = {r.x(), r.y(), (r.width() + 3) & ~3, r.height()};
    callback->addRect(rect);
  }
  return 0;
}

// The caller owns the result and gives it back through destroyMenu. The owner window is kept as a
// plain pointer and receives the chosen items, so it has to live as long as items can be chosen.
ZK_GUI::Menu* QtGuiHandler::createMenu(GenWnd* owner) { return new QMenuStruct(owner); }

void QtGuiHandler::destroyMenu(GenWnd*, ZK_GUI::Menu* menu) { delete menu; }

QAction* QtGuiHandler::popupMenu(GenWnd* wnd, ZK_GUI::Menu* menu, int x, int y) {
  auto* menuStruct = dynamic_cast<QMenuStruct*>(menu);
  QWidget* w = widgetOf(wnd);
  if (!menuStruct || !w) return nullptr;
  // exec() runs its own event loop until the menu closes. The command reaches the menu's target
  // during that time; the action is returned afterwards, or null if nothing was chosen.
  return menuStruct->menu.exec(w->mapToGlobal(QPoint(x, y)));
}

int QtGuiHandler::setScrollRange(GenWnd* wnd, int bar, int position, int page, int total, int) {
  EventWindowState* state = eventWindowOf(wnd);
  if (!state) return 0;
  (bar == 1 ? state->hScrollPage : state->vScrollPage) = page;
  // The page is stored by now, so getScrollRange reports it even when this bar does not exist.
  QScrollBar* scrollBar = scrollBarOf(state, bar);
  if (!scrollBar) return 0;
  // At the largest position the last page fills the view: total 100 and page 30 give positions 0
  // to 70.
  scrollBar->setRange(0, total - page);
  scrollBar->setPageStep(page);
  scrollBar->setSingleStep(total / 25);
  // Follows setRange because Qt clamps the position to the range in force: with an old range of 0
  // to 10, a position of 50 would end at 10.
  scrollBar->setSliderPosition(position);
  scrollBar->setVisible(total != page);
  state->layoutScrollBars();
  return 0;
}

int QtGuiHandler::getScrollRange(GenWnd* wnd, int bar, int* position, int* page, int* range) {
  EventWindowState* state = eventWindowOf(wnd);
  if (!state) return 0;
  if (page) *page = bar == 1 ? state->hScrollPage : state->vScrollPage;
  if (QScrollBar* scrollBar = scrollBarOf(state, bar)) {
    if (position) *position = scrollBar->sliderPosition();
    // This is total - page as set by setScrollRange, not total: 70 for 100 and 30. Without the
    // bar, position and range stay untouched.
    if (range) *range = scrollBar->maximum() - scrollBar->minimum();
  }
  return 0;
}

// Blocks in the dialog's own event loop until it closes, for example through endModal. A widget
// that is no dialog returns at once, and the result code is not passed on.
int QtGuiHandler::runModal(GenWnd* wnd) {
  if (auto* dialog = qobject_cast<QDialog*>(widgetOf(wnd))) dialog->exec();
  return 0;
}

int QtGuiHandler::endModal(GenWnd* wnd, int code) {
  // done() hides the dialog and makes the exec() in runModal return.
  if (auto* dialog = qobject_cast<QDialog*>(widgetOf(wnd))) dialog->done(code);
  return 0;
}
