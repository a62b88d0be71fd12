/*
 * Builds and destroys the main and second frame buffers as a pair, so mainBuffer alone tells
 * whether both exist. Each buffer is given a raw pointer to a callback owned here, which therefore
 * has to outlive it.
 */
#include "render/gui_thread_proc.h"

#include "render/nfb_callback.h"

void GuiThreadProc::setup(void* parentWindow, std::unique_ptr<NUtils::NyraNFBNotifyCallback> mainCallback,
                          std::unique_ptr<NUtils::NyraNFBNotifyCallback> secondCallback) {
  // The buffers hold their callbacks: a pair is released before its callbacks are replaced.
  release();
  mainNotify = mainCallback ? std::move(mainCallback) : std::make_unique<MyNFBCallback>();
  if (auto* callback = dynamic_cast<MyNFBCallback*>(mainNotify.get())) callback->setParentWindow(parentWindow);
  mainBuffer = NUtils::newDefaultNyraNFB(mainNotify.get(), 0);
  mainRegionSink = mainBuffer->newRegionDoneCallback(1);
  secondNotify = secondCallback ? std::move(secondCallback) : std::make_unique<MyNFBCallback>();
  secondBuffer = NUtils::newDefaultNyraNFB(secondNotify.get(), 1);
  secondRegionSink = secondBuffer->newRegionDoneCallback(1);
}

void GuiThreadProc::release() {
  // Lets the destructor and setup call this without a pair, or a second time.
  if (!mainBuffer) return;
  mainBuffer->hide();
  // A sink is returned to the buffer that made it, so it goes before the buffer; the callback goes
  // last.
  mainBuffer->deleteRegionDoneCallback(mainRegionSink);
  NUtils::deleteDefaultNyraNFB(mainBuffer);
  mainNotify.reset();
  secondBuffer->deleteRegionDoneCallback(secondRegionSink);
  NUtils::deleteDefaultNyraNFB(secondBuffer);
  secondNotify.reset();
  mainBuffer = secondBuffer = nullptr;
  mainRegionSink = secondRegionSink = nullptr;
}
