/*
 * Saves a frame buffer's image to a file the user picks, and supplies the buffer's settings. save
 * shows the dialog and calls saveTo, which has the image written into a private work folder,
 * copies the results beside their targets and then renames them into place. The last folder and
 * filter are shared by all callbacks and guarded by one mutex; an optional save lock wraps the
 * whole dialog and save.
 */
#include "render/nfb_callback.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/utils/debug.h"
#include "sdk/utils/system.h"

namespace {

const char* const kFilters =
    "Portable Network Graphics (*.png);;Windows bitmap (*.bmp);;Targa image file (*.tga);;Radiance High-Dynamic "
    "Range image (*.hdr);;Silicon Graphics image (*.sgi *.rgb *.rgba);;JPEG image file (*.jpg *.jpeg);;OpenEXR image "
    "file (*.exr);;SoftImage PICT file (*.pic);;Tagged image file format (*.tif *.tiff);;All files (*.*)";

std::mutex g_dialogLock;
QString& lastFolderRef() {
  static QString folder;
  return folder;
}
QString& lastFilterRef() {
  // Spelled exactly like its entry in kFilters, so that the dialog can preselect it.
  static QString filter = QStringLiteral("JPEG image file (*.jpg *.jpeg)");
  return filter;
}
std::function<void(const std::function<void()>&)>& saveLock() {
  static std::function<void(const std::function<void()>&)> lock;
  return lock;
}

// A new folder of our own under the temporary folder, so no other user's files or links are in it.
QString makeWorkFolder() {
  char temp[1024];
  NUtils::getTempFolder(temp, sizeof(temp));
  std::string pattern = std::string(temp) + "NyraTempRenderOutputFolder-XXXXXX";
  // mkdtemp replaces the six X characters in the string itself, so afterwards `pattern` holds the
  // real name. The folder is open to its owner only.
  if (!mkdtemp(pattern.data())) return QString();
  return QString::fromUtf8(pattern.c_str());
}

// Copies the file `from` to a new file beside `target` (named in `copy` once made), with the
// target's permissions when it exists; the system's reason when it fails, else empty.
std::string copyBeside(const std::string& from, const std::string& target, std::string& copy) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    // For /img/a.png, process 1234 and counter 0 the copy is /img/.a.png.1234-0. It lies in the
    // target's folder so that the later rename stays within one file system.
    copy = folder + "/." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // O_EXCL refuses a name that exists, links included, so no file is overwritten. A taken name
    // leads to the next number, up to 100 tries; another error ends the search at once.
    out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    // Kept before anything else can change errno.
    const int e = errno;
    copy.clear();
    return std::strerror(e);
  }
  int e = 0;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) e = errno;
  std::vector<char> block(1 << 20);
  while (!e) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) e = errno;
    if (n <= 0) break;
    // A write may take only part of the block: if 300000 of 1048576 bytes go out, the next pass
    // writes the other 748576. An interrupted write is tried again.
    for (ssize_t done = 0; !e && done < n;) {
      const ssize_t w = ::write(out, block.data() + done, size_t(n - done));
      if (w < 0 && errno != EINTR) e = errno;
      if (w > 0) done += w;
    }
  }
  struct stat st;
  if (!e && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(out, st.st_mode & 07777);
  // Brings the data to the disk before the copy can replace the target, and reports write errors
  // that appear only now. The first error found is the one returned.
  if (!e && ::fsync(out) != 0) e = errno;
  if (::close(out) != 0 && !e) e = errno;
  if (in >= 0) ::close(in);
  return e ? std::strerror(e) : std::string();
}

}  // namespace

QString MyNFBCallback::lastFolder() {
  std::lock_guard<std::mutex> lock(g_dialogLock);
  return lastFolderRef();
}

QString MyNFBCallback::lastFilter() {
  std::lock_guard<std::mutex> lock(g_dialogLock);
  return lastFilterRef();
}

// The function given here must run its argument before it returns, because the save it receives
// refers to local variables of the caller.
void MyNFBCallback::setSaveLock(std::function<void(const std::function<void()>&)> runLocked) {
  saveLock() = std::move(runLocked);
}

bool MyNFBCallback::fillSettings(NUtils::NFBSettings& settings) {
  settings.mode = 1;
  std::memset(settings.folder, 0, sizeof(settings.folder));
  const QByteArray home = QDir::homePath().toUtf8();
  // At most one byte less than the field is copied, so the zeros set above always end the string.
  std::memcpy(settings.folder, home.constData(), std::min<size_t>(size_t(home.size()), sizeof(settings.folder) - 1));
  settings.historySize = 3072;
  settings.historyCount = 5;
  return true;
}

bool MyNFBCallback::saveTo(NUtils::NyraNFB* frameBuffer, const QString& chosen, std::string& error) {
  const QFileInfo info(chosen);
  const QString base = info.completeBaseName();
  const QString folder = info.absolutePath();
  const QString suffix = info.suffix();
  const QString work = makeWorkFolder();
  if (work.isEmpty()) {
    error = "cannot create a work folder";
    return false;
  }
  // The fixed name makes the results easy to recognise, and since the folder is new, every file in
  // it comes from this save.
  const QByteArray output = (QDir(work).absolutePath() + "/nyraRenderOutput." + suffix).toUtf8();
  NUtils::ErrorCode saved = frameBuffer->saveImage(output.constData(), 0, 0, 0);
  bool ok = true;
  if (saved.error()) {
    char text[512];
    saved.getErrorString(text, sizeof(text));
    error = text;
    ok = false;
  }
  // Each file is copied beside its target under a name of its own, and the copies replace the
  // targets only once every one is whole: a failed save leaves the targets as they were.
  QDir dir(work);
  std::vector<std::pair<std::string, std::string>> copies;  // (copy, target)
  for (const QFileInfo& file : ok ? dir.entryInfoList(QDir::Files) : QFileInfoList()) {
    // One save can give several files. For a chosen shot.v2.png, nyraRenderOutput.png becomes
    // shot.v2.png and nyraRenderOutput.Alpha.png becomes shot.v2.Alpha.png.
    QString name = file.completeBaseName() + "." + suffix;
    name.replace(QStringLiteral("nyraRenderOutput"), base);
    const std::string target = QFile::encodeName(QFileInfo(folder + "/" + name).absoluteFilePath()).toStdString();
    struct stat st;
    // An existing folder or device is refused here, before anything is copied for it.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      error = "cannot write " + target + ": it is no regular file";
      ok = false;
      break;
    }
    std::string copy;
    const std::string failed = copyBeside(QFile::encodeName(file.absoluteFilePath()).toStdString(), target, copy);
    // Noted before the failure is checked, so that a half-written copy is removed below too.
    if (!copy.empty()) copies.emplace_back(copy, target);
    if (!failed.empty()) {
      error = "cannot write " + target + ": " + failed;
      ok = false;
      break;
    }
  }
  for (const auto& [copy, target] : copies) {
    // From the first failure on, the remaining copies are deleted instead of renamed, the failed
    // one included.
    if (ok && ::rename(copy.c_str(), target.c_str()) != 0) {
      error = "cannot write " + target + ": " + std::strerror(errno);
      ok = false;
    }
    if (!ok) ::unlink(copy.c_str());
  }
  dir.removeRecursively();
  return ok;
}

void MyNFBCallback::save(NUtils::NyraNFB* frameBuffer) {
  auto body = [&] {
    // The dialog writes the user's filter into this local copy, so cancelling leaves the
    // remembered one alone.
    QString filter = lastFilter();
    const QString chosen =
        QFileDialog::getSaveFileName(nullptr, QStringLiteral("Choose file"), lastFolder(), QString::fromUtf8(kFilters),
                                     &filter);
    if (chosen.isEmpty()) return;
    std::string error;
    if (!saveTo(frameBuffer, chosen, error)) {
      const std::string text = "Could not save the image to " + chosen.toStdString() + ": " + error;
      NUtils::debugPrintf("[MyNFBCallback::save] - %s\n", text.c_str());
      // The text goes through "%s" because a percent sign in a file name would otherwise be read
      // as a format.
      if (m_progress) m_progress->logError("%s", text.c_str());
      QMessageBox::warning(nullptr, QStringLiteral("Save image"), QString::fromStdString(text));
    }
    // Locked only now: lastFolder and lastFilter take the same mutex, which cannot be locked twice
    // by one thread. The choice is remembered even when the save failed.
    std::lock_guard<std::mutex> lock(g_dialogLock);
    lastFolderRef() = QFileInfo(chosen).absolutePath();
    lastFilterRef() = filter;
  };
  if (saveLock()) {
    saveLock()(body);
  } else {
    body();
  }
}
