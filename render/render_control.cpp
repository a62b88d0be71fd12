/*
 * Starts and ends the render core, keeps the shared default log and brings render-finished notices
 * to the thread of the Qt application. One lock guards the two start and stop flags and the log
 * pointer. A notice travels as a posted event: ensureRenderFinishedListener must have run before,
 * then postRenderFinished queues the callable and the listener calls it when Qt delivers the
 * event.
 */
#include "render/render_control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <mutex>

#include "core/renderer.h"
#include "gui/gui_qt.h"
#include "sdk/utils/threads.h"

// Qt is not instrumented under ThreadSanitizer: the hand-over of a posted event through Qt's
// queue is made visible to it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define NYRA_HANDOVER_RELEASE(p) __tsan_release(p)
#define NYRA_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define NYRA_HANDOVER_RELEASE(p) ((void)(p))
#define NYRA_HANDOVER_ACQUIRE(p) ((void)(p))
#endif

namespace {

std::mutex g_stateLock;
// Cleared by the first init_nyra and not set again, so later calls do nothing but answer true,
// even after done_nyra.
bool g_startPending = true;
bool g_stopPending = true;
std::shared_ptr<DefaultLog> g_defaultLog;

class RenderFinishedEvent : public QEvent {
public:
  explicit RenderFinishedEvent(std::shared_ptr<RenderFinishedCallable> callable)
      : QEvent(static_cast<QEvent::Type>(renderFinishedEventType())), callable(std::move(callable)) {}
  std::shared_ptr<RenderFinishedCallable> callable;
};

class RenderFinishedListener : public QObject {
public:
  bool event(QEvent* e) override {
    // Pairs with the release on the same address in postRenderFinished.
    NYRA_HANDOVER_ACQUIRE(e);
    if (e && e->type() == renderFinishedEventType()) {
      auto* finished = static_cast<RenderFinishedEvent*>(e);
      if (finished->callable) finished->callable->call();
    }
    return false;
  }
};

std::atomic<RenderFinishedListener*> g_listener{nullptr};

}  // namespace

bool init_nyra(GUIHandler* guiHandler) {
  std::lock_guard<std::mutex> lock(g_stateLock);
  if (g_startPending) {
    g_defaultLog = std::make_shared<DefaultLog>();
    NUtils::nyraInit(0, guiHandler);
    g_startPending = false;
  }
  return true;
}

void done_nyra() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  if (g_stopPending) {
    NUtils::nyraDone();
    g_stopPending = false;
  }
}

void createDefaultLog() {
  auto log = std::make_shared<DefaultLog>();
  std::lock_guard<std::mutex> lock(g_stateLock);
  g_defaultLog = std::move(log);
}

std::string DefaultLog::takeText() {
  std::string text;
  // Reading and emptying happen under the line lock; a line written between the two would be lost.
  callback.withStream([&](std::ostream&) {
    text = stream.str();
    stream.str({});
    stream.clear();
  });
  return text;
}

std::shared_ptr<DefaultLog> getDefaultLog() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  if (!g_defaultLog) g_defaultLog = std::make_shared<DefaultLog>();
  // The caller shares ownership, so its log stays valid when createDefaultLog puts another in
  // place.
  return g_defaultLog;
}

int renderFinishedEventType() {
  // Registered once and kept, since every registration takes a new number and posted and received
  // types have to match; -1 lets Qt choose a free one.
  static const int type = QEvent::registerEventType(-1);
  return type;
}

void ensureRenderFinishedListener() {
  if (g_listener.load()) return;
  auto* listener = new RenderFinishedListener();
  // Notifications are delivered on the thread of the Qt application.
  if (QCoreApplication* app = QCoreApplication::instance()) listener->moveToThread(app->thread());
  RenderFinishedListener* expected = nullptr;
  // Two threads can both get past the first test; the one that loses the exchange deletes its own
  // listener.
  if (!g_listener.compare_exchange_strong(expected, listener)) delete listener;
}

void postRenderFinished(std::shared_ptr<RenderFinishedCallable> callable) {
  RenderFinishedListener* listener = g_listener.load();
  // Without a listener, a callable or an application the notice is dropped silently.
  if (!listener || !callable || !QCoreApplication::instance()) return;
  auto* event = new RenderFinishedEvent(std::move(callable));
  // Has to come before posting: from then on Qt owns the event and may already have delivered and
  // deleted it.
  NYRA_HANDOVER_RELEASE(event);
  QCoreApplication::postEvent(listener, event);
}

bool onHostThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // With no Qt application, any thread counts as the host thread.
  return !app || app->thread() == QThread::currentThread();
}

void pumpHostEvents() {
  // The application is tested separately because onHostThread is also true without one.
  if (QCoreApplication::instance() && onHostThread()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // Runs on every call, whatever the thread and with or without Qt.
  runRegisteredMessageLoops(NUtils::nyraGetGUIHandler());
}
