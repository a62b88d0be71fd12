// How Python objects and the native objects that hold or own them keep each other valid.
//
// A native object that stores a Python-made object (a plug-in's parameter list, a renderer's
// progress callback) keeps it alive through a tie: the Python object itself, not a copy, stays
// alive while its holder holds it under the tie's slot, and is released when the holder is
// deleted. A Python object whose native plug-in its manager deletes is pointed at a stand-in; any
// use of it then raises RuntimeError.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "sdk/plugman/plugin_base.h"

namespace pynyra {

namespace py = pybind11;

// Keeps `object` alive while the native `holder` keeps it under `slot`; a later tie of the same
// holder and slot replaces it. The interpreter lock is held.
void tie(const void* holder, const std::string& slot, py::handle object);
// Releases every tie of a holder that has been deleted (takes the interpreter lock).
void releaseTies(const void* holder);

// Raises RuntimeError when the object is the stand-in of a plug-in its manager deleted; answers the
// object otherwise (null passes).
PluginBase* livePlugin(PluginBase* plugin);
PluginInterface* liveInterface(PluginInterface* part);

// Makes the binding follow the plug-in manager's deletions (once, at import).
void trackPluginDeletions();

}  // namespace pynyra
