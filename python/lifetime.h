// How Python objects and the native objects that hold or own them keep each other valid.
//
// A native object that stores a Python-made object (a plug-in's parameter list, a renderer's
// progress callback) keeps it alive through a tie: the Python object itself, not a copy, stays
// alive while its holder holds it under the tie's slot, and is released when the holder is
// deleted. A Python object whose native plug-in its manager deletes is pointed at a stand-in; any
// use of it then raises RuntimeError.
#pragma once

#include <functional>
#include <string>

#include <pybind11/pybind11.h>

#include "sdk/plugman/plugin_base.h"

class AdvancedPluginRenderer;

namespace pynyra {

namespace py = pybind11;

// Keeps `object` alive while the native `holder` keeps it under `slot`; a later tie of the same
// holder and slot replaces it. A render thread may have read the replaced object just before the
// change: while a render runs, the objects changes replaced stay (the last 1024 a slot, and those
// of the last ten seconds) until renders have ended, otherwise the last one until the next change.
// The interpreter lock is held.
void tie(const void* holder, const std::string& slot, py::handle object);
// Takes every tie of a holder about to be deleted out of the table (the interpreter lock is held);
// releaseTies lets go of them once it is gone (takes the lock). Ties made meanwhile under the same
// address are a new holder's.
void detachTies(const void* holder);
void releaseTies(const void* holder);

// Type set-ups (py::custom_type_setup; the classes derived from one share it) that show the garbage
// collector what an object keeps alive beside its own fields, so that a cycle through it is freed:
// what keep_alive ties to it (a plug-in's object keeps its manager's, a parameter the objects of the
// plug-ins it refers to) and, with tieHolders, the ties of the native holders the object owns (a
// renderer's own and its instances'). The collector's clearing lets go of the keep_alive patients.
using TieHolders = void (*)(PyObject* self, const std::function<void(const void* holder)>& visit);
void collectKeptAlive(PyHeapTypeObject* type);
void collectKeptAliveAndTies(PyHeapTypeObject* type, TieHolders tieHolders);

// Raises RuntimeError when the object is the stand-in of a plug-in its manager deleted; answers the
// object otherwise (null passes).
PluginBase* livePlugin(PluginBase* plugin);
PluginInterface* liveInterface(PluginInterface* part);
// An instance a manager has just made: one that left a table at its address has been freed, so
// objects of the new one act on it (an instance's address is taken out of the leaving ones only
// after its memory is freed, by which time another may have been made there).
void madeAt(Plugin* plugin);

// Makes the binding follow the plug-in manager's deletions (once, at import).
void trackPluginDeletions();
// Makes the binding note the plug-ins it makes objects of, so that the deletion of one without
// objects does nothing in Python (once, at import, after the plug-in classes are registered).
void trackPluginObjects();

// A renderer whose Python object has gone: deleted at once when it does not render; otherwise its
// render runs on to its end (its ties, the progress callback among them, stay) and the renderer
// is deleted then, on the host thread, as the render's end is delivered there (or at the next
// renderer call, or at the interpreter's exit). tieKey is the address its ties are held under.
void releaseRenderer(AdvancedPluginRenderer* renderer, const void* tieKey);
// Deletes the released renderers whose render has ended; on the host thread only.
void reapRenderers();
// The module's teardown, at the interpreter's exit (an atexit function, before the interpreter
// stops taking its lock): every renderer's running render is aborted and waited for without the
// interpreter lock, no render starts afterwards, and the released renderers are deleted.
void stopRenderers();
// Has the end of every render deliver the reaping to the host thread, and every wait for a
// render's thread let go of the interpreter lock (once, at import).
void trackRendererEnds();

}  // namespace pynyra
