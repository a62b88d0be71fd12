// The notification callback the renderer gives its frame buffers: stops the render when the user
// asks, saves the image through a file dialog, reports the parent window given at set-up and
// fills the frame buffer's settings.
#pragma once

#include <functional>
#include <string>

#include "core/frame_buffer.h"
#include "sdk/utils/progress.h"

class QString;

class MyNFBCallback : public NUtils::NyraNFBNotifyCallback {
 public:
  ~MyNFBCallback() override { m_progress = nullptr; }

  void stopRender(int) override {
    if (m_progress) m_progress->SetAbort(1);
  }
  // Asks for a file (the dialog opens where the last save went, with the filter chosen there) and
  // saves to it; a failure is logged and shown.
  void save(NUtils::NyraNFB* frameBuffer) override;
  void* getParentWindow() override { return m_parentWindow; }
  // Mode 1, the user's home folder, a history of 3072 in 5 entries; true.
  bool fillSettings(NUtils::NFBSettings& settings) override;

  void setParentWindow(void* handle) { m_parentWindow = handle; }
  void setProgressCallback(NUtils::ProgressCallback* progress) { m_progress = progress; }
  NUtils::ProgressCallback* progressCallback() const { return m_progress; }

  // Saves the frame buffer to the chosen file: the buffer writes its image and one file per render
  // channel into a fresh work folder, and each file moves beside the chosen one, "nyraRenderOutput"
  // in its name replaced by the chosen base name (an existing file of that name is replaced). True
  // when every file arrived; otherwise false with the reason in error.
  static bool saveTo(NUtils::NyraNFB* frameBuffer, const QString& chosen, std::string& error);

  // The folder and filter the next dialog opens with.
  static QString lastFolder();
  static QString lastFilter();

  // Runs the whole save with a lock the host needs (the Python module's interpreter lock); by
  // default the save runs as it is.
  static void setSaveLock(std::function<void(const std::function<void()>&)> runLocked);

 private:
  NUtils::ProgressCallback* m_progress = nullptr;
  void* m_parentWindow = nullptr;
};
