// The core's frame buffer: the image of a render as its regions finish, with one buffer for the
// colour and one per render channel, a window through the GUI handler, and saving to image files.
// Its creator supplies a notification callback that the frame buffer asks for settings and tells
// about user actions.
#pragma once

#include <cstdint>

#include "core/gui/gui_handler.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/errorcode.h"

namespace ZK_GUI {
class GenWnd;
}

namespace NUtils {

class NyraNFB;
class ProgressCallback;

// The option words the frame buffer asks its callback for.
struct NFBOptions {
  uint32_t flags = 0;
  uint32_t extra = 0;
};

// Settings the frame buffer asks its callback for: a mode, the folder for saved files, the size of
// its history and the number of history entries.
struct NFBSettings {
  int32_t mode = 0;
  char folder[512] = {};
  int32_t historySize = 0;
  int32_t historyCount = 0;
};

// A text stamped onto saved images, with whether to stamp it.
struct NFBStamp {
  int32_t enabled = 0;
  char text[512] = {};
};

// What a frame buffer tells its creator and asks of it. Calls come on the GUI thread.
class NYRA_API NyraNFBNotifyCallback : public PluginBase, public MessageLoop {
 public:
  // The user asked to stop the render.
  virtual void stopRender(int reserved) = 0;
  // The user asked to save the image; the default saves nothing.
  virtual void save(NyraNFB* frameBuffer);
  virtual void regionChosen(int) {}
  virtual void* getParentWindow() = 0;
  virtual void getStamp(NFBStamp& stamp);
  virtual void setStamp(const NFBStamp& stamp);
  virtual int getHistoryFlags() { return 0; }
  virtual void historyChanged(int, int) {}
  virtual void regionChanged(int, int) {}
  // Sets option bits 1 and 2, clears 0 and 3 to 8, keeps the others; the second word becomes 0.
  virtual void fillOptions(NFBOptions& options);
  // False: the frame buffer keeps its own settings.
  virtual bool fillSettings(NFBSettings&) { return false; }
  virtual void windowShown(int) {}
  virtual bool canClose(int) { return true; }
  virtual int getDisplayFlags(int) { return 0; }
  virtual void windowClosed() {}
  virtual bool isInteractive() { return true; }
  virtual void zoomChanged(int) {}
  // The user asked to load an image; the default loads nothing.
  virtual void load(NyraNFB* frameBuffer);

  void processMessages() override {}

 private:
  NFBStamp m_stamp;
};

// A frame buffer. Its region-done callbacks take the regions of a render; the buffer keeps the
// colour (the region channel with id 126, alpha from the channel with id 2 or named "Alpha") and
// every other channel as a render-channel image of its own.
class NYRA_API NyraNFB {
 public:
  virtual ~NyraNFB() = default;
  // A callback that writes finished regions into this buffer; give it back with
  // deleteRegionDoneCallback. The argument is not used.
  virtual RegionDoneCallback* newRegionDoneCallback(int reserved) = 0;
  virtual void deleteRegionDoneCallback(RegionDoneCallback* callback) = 0;
  // Shows the window (through the GUI handler; without one the buffer stays headless).
  virtual void show(int activate) = 0;
  virtual void hide() = 0;
  // The buffer's window, or null when there is none.
  virtual ZK_GUI::GenWnd* getWindow() = 0;
  // Saves the image in the format its suffix names, and beside it one file per render channel:
  // "dir/base.png" gives "dir/base.<channel>.png". Answers an empty code on success.
  virtual ErrorCode saveImage(const char* file, int reserved0, int reserved1, int reserved2) = 0;
  // True with the region the user chose (left, top, right, bottom; right and bottom exclusive).
  virtual bool getRenderRegion(int& left, int& top, int& right, int& bottom) = 0;

  // The image size; buffers are cleared to black with alpha 0.
  virtual void setImageSize(int width, int height) = 0;
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  // Pixel (x, y) of the colour image as red, green, blue and alpha; false outside the image.
  virtual bool getColor(int x, int y, float rgba[4]) = 0;
  virtual int getRenderChannelCount() = 0;
  virtual const char* getRenderChannelName(int index) = 0;
  // Pixel (x, y) of a render channel as red, green and blue; false outside the image or channels.
  virtual bool getRenderChannelColor(int index, int x, int y, float rgb[3]) = 0;
  // Sets (or clears, with right <= left) the region getRenderRegion answers.
  virtual void setRenderRegion(int left, int top, int right, int bottom) = 0;
};

// A new frame buffer (mode 0 the main one, 1 a second one) with the given notification callback
// (not owned, may be null). Its window goes through the GUI handler given, or the core's (see
// setCoreGUIHandler) when none is; without either the buffer is headless.
NYRA_API NyraNFB* newDefaultNyraNFB(NyraNFBNotifyCallback* notify, int mode, GUIHandler* gui = nullptr);
NYRA_API void deleteDefaultNyraNFB(NyraNFB* frameBuffer);

// The GUI handler the core's windows use; core start-up sets it.
NYRA_API void setCoreGUIHandler(GUIHandler* handler);
NYRA_API GUIHandler* getCoreGUIHandler();

}  // namespace NUtils
