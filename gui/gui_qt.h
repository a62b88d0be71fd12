// Entry points of the Qt GUI layer for code that does not include Qt itself: the Python module builds its handler
// here when it loads and hands it to the core; render control waits and shows windows through these.
#pragma once

#include <memory>

#include "core/gui/gui_handler.h"

// A new Qt GUI handler. It touches no Qt object until its initialize() runs on the thread of the Qt event loop.
std::unique_ptr<GUIHandler> createQtGuiHandler();

// The process-wide message loop of the GUI thread: delivers the Qt events posted to the calling thread.
MessageLoop* qtMessageLoop();

// Runs the message loops registered with a Qt handler for the calling thread, latest first, as a thread waiting
// for the GUI thread does. Returns how many ran (0 for a null handler or one of another kind).
int runRegisteredMessageLoops(GUIHandler* handler);

// Brings a window's widget to the front and gives it the focus; null is ignored. On the GUI thread only.
void raiseWindowWidget(QWidget* widget);
