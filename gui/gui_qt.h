// Entry point of the Qt GUI layer for code that does not include Qt itself (the Python module builds its handler
// here when it loads and hands it to the core).
#pragma once

#include <memory>

#include "core/gui/gui_handler.h"

// A new Qt GUI handler. It touches no Qt object until its initialize() runs on the thread of the Qt event loop.
std::unique_ptr<GUIHandler> createQtGuiHandler();
