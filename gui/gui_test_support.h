// Test helpers of the GUI layer: a core window that records what it is told, and ways to run the Qt event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gui/zk_gui.h"
#include "gui/qt_gui_handler.h"

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// Qt's file and font dialogs load their contents on Qt's own worker threads, which ThreadSanitizer cannot follow
// because Qt is not built for it.
#define SKIP_WHEN_QT_THREADS_UNCHECKED()                                                        \
  do {                                                                                          \
    if (kUnderThreadSanitizer) GTEST_SKIP() << "Qt's worker threads are not instrumented";      \
  } while (0)

// Records its events as text lines such as "command 4 7" or "keydown 392".
class RecordingWnd : public ZK_GUI::GenWnd {
public:
  explicit RecordingWnd(const char* name = "Window") : ZK_GUI::GenWnd(name) {}

  void onCreate() override {
    record("create");
    if (createHook) createHook();
  }
  void onClose() override { record("close"); }
  void onSize(int w, int h) override { record("size " + std::to_string(w) + " " + std::to_string(h)); }
  void onMouseMove(int x, int y, bool c, bool s) override { record(mouse("move", x, y, c, s)); }
  void onMouseEnter(int x, int y, bool c, bool s) override { record(mouse("enter", x, y, c, s)); }
  void onMouseLeave(int x, int y, bool c, bool s) override { record(mouse("leave", x, y, c, s)); }
  void onLButtonDown(int x, int y, bool c, bool s) override { record(mouse("ldown", x, y, c, s)); }
  void onLButtonUp(int x, int y, bool c, bool s) override { record(mouse("lup", x, y, c, s)); }
  void onMButtonDown(int x, int y, bool c, bool s) override { record(mouse("mdown", x, y, c, s)); }
  void onRButtonDown(int x, int y, bool c, bool s) override { record(mouse("rdown", x, y, c, s)); }
  void onLButtonDblClk(int x, int y, bool c, bool s) override { record(mouse("ldbl", x, y, c, s)); }
  void onMouseWheel(int d, int x, int y) override {
    record("wheel " + std::to_string(d) + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void onCommand(int command, int source) override {
    {
      std::lock_guard lock(mutex_);
      commandThreads_.push_back(std::this_thread::get_id());
    }
    record("command " + std::to_string(command) + " " + std::to_string(source));
  }
  void onKeyDown(int key) override { record("keydown " + std::to_string(key)); }
  void onKeyUp(int key) override { record("keyup " + std::to_string(key)); }
  void onScroll(int horizontal, int position) override {
    record("scroll " + std::to_string(horizontal) + " " + std::to_string(position));
  }
  int wantsPaint() override { return paintHook ? 1 : 0; }
  void onPaint(ZK_GUI::PaintStruct* paint) override {
    record("paint");
    if (paintHook) paintHook(paint);
  }
  int onEraseBackground(ZK_GUI::PaintStruct*) override { return 0; }
  void onActivate(int active) override { record("activate " + std::to_string(active)); }
  void mapRect(int* rect) override {
    record("maprect");
    if (mapRectHook) mapRectHook(rect);
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    commandThreads_.clear();
  }
  // The threads onCommand ran on, in order.
  std::vector<std::thread::id> commandThreads() {
    std::lock_guard lock(mutex_);
    return commandThreads_;
  }
  int count(const std::string& line) {
    int n = 0;
    for (const std::string& e : events()) n += e == line;
    return n;
  }

  std::function<void(ZK_GUI::PaintStruct*)> paintHook;
  std::function<void(int*)> mapRectHook;
  std::function<void()> createHook;

private:
  static std::string mouse(const char* what, int x, int y, bool c, bool s) {
    return std::string(what) + " " + std::to_string(x) + " " + std::to_string(y) + (c ? " ctrl" : "") +
           (s ? " shift" : "");
  }
  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    events_.push_back(line);
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> commandThreads_;
};

// Runs the Qt event loop until pred holds or the time is up; returns pred().
inline bool processEventsUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Calls action with the first modal (or pop-up) widget that appears, from within the event loop that shows it.
// The action is repeated while that widget stays open (dialogs that load their contents may ignore an early
// answer); after a few seconds the widget is closed, so that a failing test does not hang.
inline void whenModalAppears(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  auto target = std::make_shared<QPointer<QWidget>>();
  auto found = std::make_shared<bool>(false);
  QObject::connect(timer, &QTimer::timeout, [timer, action, tries, target, found] {
    QWidget* w = *target;
    if (!*found) {
      w = QApplication::activeModalWidget();
      if (!w) w = QApplication::activePopupWidget();
      if (!w || !w->isVisible()) return;
      *target = w;
      *found = true;
    } else if (!w || !w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (++*tries > 200) {
      ADD_FAILURE() << "the modal widget did not close";
      w->close();
      return;
    }
    action(w);
    if (!*target || !(*target)->isVisible()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(20);
}

// A handler whose GUI thread is the test's main thread.
class GuiTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(handler.initialize(nullptr)); }

  // Creates a window of the given class; fails the test when creation fails.
  void create(RecordingWnd& wnd, RecordingWnd* parent, const char* title, std::uint32_t style, int id, int x, int y,
              int w, int h, std::uint32_t exStyle = 0, int minW = -1, int minH = -1) {
    ASSERT_EQ(handler.createWindow(&wnd, parent, title, style, exStyle, id, x, y, w, h, minW, minH), 0);
    ASSERT_NE(wnd.widget, nullptr);
  }

  QtGuiHandler handler;
};

// Deletes the widgets released with deleteLater.
inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
