#include "render/nfb_callback.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <mutex>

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
  if (!mkdtemp(pattern.data())) return QString();
  return QString::fromUtf8(pattern.c_str());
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

void MyNFBCallback::setSaveLock(std::function<void(const std::function<void()>&)> runLocked) {
  saveLock() = std::move(runLocked);
}

bool MyNFBCallback::fillSettings(NUtils::NFBSettings& settings) {
  settings.mode = 1;
  std::memset(settings.folder, 0, sizeof(settings.folder));
  const QByteArray home = QDir::homePath().toUtf8();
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
  const QByteArray output = (QDir(work).absolutePath() + "/nyraRenderOutput." + suffix).toUtf8();
  NUtils::ErrorCode saved = frameBuffer->saveImage(output.constData(), 0, 0, 0);
  bool ok = true;
  if (saved.error()) {
    char text[512];
    saved.getErrorString(text, sizeof(text));
    error = text;
    ok = false;
  }
  QDir dir(work);
  for (const QFileInfo& file : dir.entryInfoList(QDir::Files)) {
    QString name = file.completeBaseName() + "." + suffix;
    name.replace(QStringLiteral("nyraRenderOutput"), base);
    const QString target = QFileInfo(folder + "/" + name).absoluteFilePath();
    if (QFile::exists(target)) QFile::remove(target);
    if (!QFile::copy(file.absoluteFilePath(), target)) {
      if (ok) error = "cannot write " + target.toStdString();
      ok = false;
      continue;
    }
    QFile::remove(file.absoluteFilePath());
  }
  // Files left by a failed copy go with the folder.
  dir.removeRecursively();
  return ok;
}

void MyNFBCallback::save(NUtils::NyraNFB* frameBuffer) {
  auto body = [&] {
    QString filter = lastFilter();
    const QString chosen =
        QFileDialog::getSaveFileName(nullptr, QStringLiteral("Choose file"), lastFolder(), QString::fromUtf8(kFilters),
                                     &filter);
    if (chosen.isEmpty()) return;
    std::string error;
    if (!saveTo(frameBuffer, chosen, error)) {
      const std::string text = "Could not save the image to " + chosen.toStdString() + ": " + error;
      NUtils::debugPrintf("[MyNFBCallback::save] - %s\n", text.c_str());
      if (m_progress) m_progress->logError("%s", text.c_str());
      QMessageBox::warning(nullptr, QStringLiteral("Save image"), QString::fromStdString(text));
    }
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
