// The pair of frame buffers a renderer shows its renders in, with their notification callbacks:
// the main buffer, which the user sees, and a second one that the region redirect feeds.
#pragma once

#include <memory>

#include "core/frame_buffer.h"
#include "sdk/utils/threads.h"

class GuiThreadProc : public NUtils::ThreadProcedure {
public:
  GuiThreadProc() = default;
  GuiThreadProc(const GuiThreadProc&) = delete;
  GuiThreadProc& operator=(const GuiThreadProc&) = delete;
  ~GuiThreadProc() { release(); }

  // Never queued: the frame buffers are built on the calling thread by setup.
  void run(void*) override {}

  // Builds both frame buffers, each with the given notification callback or a new MyNFBCallback;
  // the main callback gets the parent window. A pair built before is released first.
  void setup(void* parentWindow, std::unique_ptr<NUtils::NyraNFBNotifyCallback> mainCallback = nullptr,
             std::unique_ptr<NUtils::NyraNFBNotifyCallback> secondCallback = nullptr);
  // Hides the main buffer and destroys both with their callbacks; nothing when there are none.
  void release();
  bool exists() const { return mainBuffer != nullptr; }

  NUtils::NyraNFB* mainBuffer = nullptr;
  NUtils::RegionDoneCallback* mainRegionSink = nullptr;
  std::unique_ptr<NUtils::NyraNFBNotifyCallback> mainNotify;
  std::unique_ptr<NUtils::NyraNFBNotifyCallback> secondNotify;
  NUtils::NyraNFB* secondBuffer = nullptr;
  NUtils::RegionDoneCallback* secondRegionSink = nullptr;
};
