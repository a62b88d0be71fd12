// Process-wide state of render control: core start-up and shut-down, the default log, the
// render-finished notification and the wait that keeps the host thread's events moving.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "render/progress_callbacks.h"

class GUIHandler;

// Starts the core once per process (later calls do nothing) with the GUI handler, null for none,
// and creates the default log. Answers true.
bool init_nyra(GUIHandler* guiHandler);
// Stops the core once per process.
void done_nyra();

// The default log: a text stream and a progress callback writing into it. A render keeps the log
// it uses alive until it ends, even when a new log replaces it meanwhile.
struct DefaultLog {
  std::stringstream stream;
  OStreamProgressCallback callback{&stream};
  // The text written since the last call, which the log then forgets: a process that renders
  // many times neither keeps nor hands on its earlier renders' lines again.
  std::string takeText();
};
// Replaces the default log with an empty one.
void createDefaultLog();
// The current default log; made when there is none yet.
std::shared_ptr<DefaultLog> getDefaultLog();

// What runs on the host thread when a render has finished.
class RenderFinishedCallable {
public:
  virtual ~RenderFinishedCallable() = default;
  virtual void call() = 0;
};

// The Qt event type of the render-finished notification.
int renderFinishedEventType();
// Posts the notification to the listener on the thread of the Qt application; Qt deletes the
// event after delivery. Without a Qt application the notification is dropped.
void postRenderFinished(std::shared_ptr<RenderFinishedCallable> callable);
// Makes the listener when there is none; it lives on the thread of the Qt application (the
// calling thread when there is no application yet).
void ensureRenderFinishedListener();

// One pass of a host-thread wait: the Qt events of the calling thread when a Qt application
// exists, and the GUI layer's calls registered for the calling thread.
void pumpHostEvents();
// Whether the calling thread is the host thread: the Qt application's (any thread without one).
bool onHostThread();
