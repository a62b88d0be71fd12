// init_nyra and done_nyra: start the renderer core once per process and stop it once. Until the
// module has a GUI handler of its own, the core starts without one (no windows).
#include <string>

#include "core/renderer.h"
#include "python/module.h"

namespace pynyra {

namespace {

// Both change only on the host thread, under the interpreter lock.
bool startPending = true;
bool stopPending = true;

// The text is not used. A second call, also after done_nyra, starts nothing.
bool initNyra(const std::string&) {
  if (startPending) {
    startPending = false;
    NUtils::nyraInit(0, nullptr);
  }
  return true;
}

void doneNyra(const std::string&) {
  if (stopPending) {
    stopPending = false;
    NUtils::nyraDone();
  }
}

}  // namespace

void bindCore(py::module_& m) {
  m.def("done_nyra", &doneNyra);
  m.def("init_nyra", &initNyra);
}

}  // namespace pynyra
