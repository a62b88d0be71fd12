// init_nyra and done_nyra: start the renderer core once per process with the module's Qt GUI
// handler, and stop it once. The handler, and a Qt application when the host has none, are made
// when the module loads, on the thread that imports it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Python's headers come before Qt's, whose keyword macros clash with them.
#include "python/module.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include "gui/gui_qt.h"
#include "render/nfb_callback.h"
#include "render/render_control.h"

namespace pynyra {

namespace {

// Made once and kept for the life of the process: windows of the core may outlive any owner.
GUIHandler* guiHandler = nullptr;

// A script run outside a Qt host gets an application of its own; without a display it runs on
// the offscreen platform instead of failing to start.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "PyNyra";
  static char* argv[] = {name, nullptr};
  // The application's start asks for the runtime folder, which without XDG_RUNTIME_DIR Qt takes as
  // <temporary folder>/runtime-<user> with a warning on every import. It is made there as Qt makes
  // it (mode 0700) and named for the start alone: the environment stays as it was.
  const bool unnamed = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"), empty = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  if (unnamed) {
    const passwd* user = ::getpwuid(::geteuid());
    const QString folder = QDir::tempPath() + "/runtime-" + QString::fromLocal8Bit(user ? user->pw_name : "");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) qputenv("XDG_RUNTIME_DIR", path);
  }
  new QApplication(argc, argv);
  if (unnamed && empty)
    qputenv("XDG_RUNTIME_DIR", QByteArray());
  else if (unnamed)
    qunsetenv("XDG_RUNTIME_DIR");
}

// The handler's GUI thread is the thread of the Qt event loop.
void buildGuiHandler() {
  guiHandler = createQtGuiHandler().release();
  QCoreApplication* app = QCoreApplication::instance();
  if (app->thread() == QThread::currentThread()) {
    guiHandler->initialize(nullptr);
  } else {
    GUIHandler* handler = guiHandler;
    QMetaObject::invokeMethod(app, [handler] { handler->initialize(nullptr); }, Qt::QueuedConnection);
  }
}

// The text is not used. A second call, also after done_nyra, starts nothing.
bool initNyra(const std::string&) { return init_nyra(guiHandler); }

void doneNyra(const std::string&) { done_nyra(); }

}  // namespace

void bindCore(py::module_& m) {
  ensureApplication();
  buildGuiHandler();
  ensureRenderFinishedListener();
  // The save dialog of a frame buffer runs with the interpreter lock, whatever thread shows it.
  MyNFBCallback::setSaveLock([](const std::function<void()>& body) {
    if (!Py_IsInitialized()) return body();
    py::gil_scoped_acquire gil;
    body();
  });
  m.def("done_nyra", &doneNyra);
  m.def("init_nyra", &initNyra);
}

}  // namespace pynyra
