#include "core/frame_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/gui/zk_gui.h"
#include "core/image_save.h"
#include "core/records.h"
#include "core/renderer.h"
#include "sdk/region/image_channels.h"
#include "sdk/region/region_data.h"
#include "sdk/utils/pixels.h"
#include "sdk/utils/textbitmap.h"
#include "sdk/utils/thread_manager.h"

namespace NUtils {

// ---------------------------------------------------------------------------------------------
// The notification callback's defaults

void NyraNFBNotifyCallback::save(NyraNFB*) {}
void NyraNFBNotifyCallback::load(NyraNFB*) {}
void NyraNFBNotifyCallback::getStamp(NFBStamp& stamp) { stamp = m_stamp; }
void NyraNFBNotifyCallback::setStamp(const NFBStamp& stamp) {
  m_stamp = stamp;
  m_stamp.text[sizeof(m_stamp.text) - 1] = 0;
}
void NyraNFBNotifyCallback::fillOptions(NFBOptions& options) {
  options.flags |= 0x6u;
  options.flags &= ~(0x1u | 0x8u | 0x30u | 0xC0u | 0x100u);
  options.extra = 0;
}

namespace {

std::atomic<GUIHandler*> g_coreGUIHandler{nullptr};

constexpr int kWindowStyle = 0x1 | 0x4 | 0x200 | 0x800;  // top level, system menu, title, minimise

class DefaultNFB;

// Runs a function on the GUI thread and waits for it.
template <class F>
void onGuiThread(GUIHandler* gui, F&& f) {
  struct Call : ExecuteCallback {
    explicit Call(F& fn) : fn(fn) {}
    void execute(GUIHandler*) override { fn(); }
    F& fn;
  } call(f);
  gui->callOnGuiThread(&call, 0);
}

// The frame buffer's window: paints the colour image and lets the user drag a render region.
class FrameBufferWindow : public ZK_GUI::GenWnd {
 public:
  explicit FrameBufferWindow(DefaultNFB* owner) : GenWnd("NyraFrameBuffer"), owner(owner) {}
  int wantsPaint() override { return 1; }
  void onPaint(ZK_GUI::PaintStruct* paint) override;
  void onLButtonDown(int x, int y, bool, bool) override {
    dragging = true;
    dragX = x;
    dragY = y;
  }
  void onLButtonUp(int x, int y, bool, bool) override;
  void onClose() override;

  DefaultNFB* owner;
  bool dragging = false;
  int dragX = 0, dragY = 0;
};

// One render channel's image as red, green and blue floats.
struct ChannelImage {
  std::string name;
  std::vector<float> rgb;
};

class DefaultNFB : public NyraNFB {
 public:
  DefaultNFB(NyraNFBNotifyCallback* notify, int mode, GUIHandler* gui) : m_notify(notify), m_mode(mode), m_gui(gui) {}
  ~DefaultNFB() override {
    if (m_window) {
      if (m_gui && m_window->typeCode != ZK_GUI::kNotCreated) onGuiThread(m_gui, [&] { m_gui->destroyWindow(m_window); });
      delete m_window;
    }
  }

  RegionDoneCallback* newRegionDoneCallback(int) override;
  void deleteRegionDoneCallback(RegionDoneCallback* callback) override { delete callback; }

  void show(int activate) override {
    m_visible = true;
    if (!m_gui) return;
    onGuiThread(m_gui, [&] {
      if (!m_window) m_window = new FrameBufferWindow(this);
      if (m_window->typeCode == ZK_GUI::kNotCreated) {
        const int w = std::max(getWidth(), 64), h = std::max(getHeight(), 64);
        m_gui->createWindow(m_window, nullptr, m_mode == 0 ? "Nyra frame buffer" : "Nyra frame buffer 2", kWindowStyle,
                            0, 0, 100, 100, w, h, 64, 64);
      }
      m_gui->showWindow(m_window);
      if (activate) m_gui->setFocus(m_window);
    });
  }
  void hide() override {
    m_visible = false;
    if (!m_gui || !m_window || m_window->typeCode == ZK_GUI::kNotCreated) return;
    onGuiThread(m_gui, [&] { m_gui->hideWindow(m_window); });
  }
  ZK_GUI::GenWnd* getWindow() override { return m_window; }

  ErrorCode saveImage(const char* file, int, int, int) override;

  bool getRenderRegion(int& left, int& top, int& right, int& bottom) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_regionRight <= m_regionLeft || m_regionBottom <= m_regionTop) return false;
    left = m_regionLeft;
    top = m_regionTop;
    right = m_regionRight;
    bottom = m_regionBottom;
    return true;
  }
  void setRenderRegion(int left, int top, int right, int bottom) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_regionLeft = left;
    m_regionTop = top;
    m_regionRight = right;
    m_regionBottom = bottom;
  }

  void setImageSize(int width, int height) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      resizeLocked(std::max(width, 0), std::max(height, 0), false);
    }
    // A window made before the image's size takes it, so that it holds the image at 1:1.
    if (!m_gui || !m_window || m_window->typeCode == ZK_GUI::kNotCreated || width <= 0 || height <= 0) return;
    onGuiThread(m_gui, [&] { m_gui->resize(m_window, std::max(width, 64), std::max(height, 64)); });
  }
  int getWidth() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_width;
  }
  int getHeight() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_height;
  }
  bool getColor(int x, int y, float rgba[4]) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    std::memcpy(rgba, &m_color[(size_t(y) * m_width + x) * 4], 16);
    return true;
  }
  int getRenderChannelCount() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_channels.size());
  }
  const char* getRenderChannelName(int index) override {
    std::lock_guard<std::mutex> lock(m_lock);
    return index >= 0 && index < int(m_channels.size()) ? m_channels[index].name.c_str() : nullptr;
  }
  bool getRenderChannelColor(int index, int x, int y, float rgb[3]) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= int(m_channels.size()) || x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    std::memcpy(rgb, &m_channels[index].rgb[(size_t(y) * m_width + x) * 3], 12);
    return true;
  }

  // Copies rows [first, first + count) of the colour image (channel -1, four floats a pixel) or of
  // render channel `channel` (three floats) into out; false once the buffer no longer holds the
  // image of that size and channel.
  bool copyRows(int channel, const std::string& name, int width, int height, int first, int count, float* out) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_width != width || m_height != height || first < 0 || count < 0 || first + count > height) return false;
    const size_t from = size_t(first) * size_t(width), pixels = size_t(count) * size_t(width);
    if (channel < 0) {
      std::memcpy(out, &m_color[from * 4], pixels * 16);
      return true;
    }
    if (channel >= int(m_channels.size()) || m_channels[size_t(channel)].name != name) return false;
    std::memcpy(out, &m_channels[size_t(channel)].rgb[from * 3], pixels * 12);
    return true;
  }

  // Copies a finished region into the buffers.
  void takeRegion(OutputRegion* region);

  // A region of a frame before its image (a prepass showing its pass) is a preview: the image the
  // buffer held before it is kept until the next image begins, and comes back when the frame ends
  // without one (a render cancelled in its prepasses). Meanwhile the buffer shows, and saves, the
  // preview.
  void previewRegion() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_preview) return;
    m_preview = true;
    m_kept = Kept{m_width, m_height, m_color, m_channels};
  }
  void imageStarts() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_preview = false;
    m_kept = Kept();
  }
  void previewEnds() {
    int w = 0, h = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_preview) return;
      m_preview = false;
      w = std::max(m_width, m_kept.width);
      h = std::max(m_height, m_kept.height);
      m_width = m_kept.width;
      m_height = m_kept.height;
      m_color.swap(m_kept.color);
      m_channels.swap(m_kept.channels);
      m_kept = Kept();
    }
    invalidate(0, 0, w, h);
  }
  // colour x weight into every pixel of [x0, x1) x [y0, y1) inside the image.
  void fillRect(const AColor& colour, const Color& weight, int x0, int y0, int x1, int y1) {
    const float v[4] = {colour.color.r * weight.r, colour.color.g * weight.g, colour.color.b * weight.b, colour.alpha};
    std::lock_guard<std::mutex> lock(m_lock);
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, m_width), y1 = std::min(y1, m_height);
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) std::memcpy(&m_color[(size_t(y) * m_width + x) * 4], v, 16);
  }
  // count colours into row y from x on, the part inside the image.
  void writeLine(int x, int y, int count, const AColor* colours) {
    if (!colours || count <= 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (y < 0 || y >= m_height) return;
    const int64_t first = std::max<int64_t>(x, 0), last = std::min<int64_t>(int64_t(x) + count, m_width);
    for (int64_t i = first; i < last; i++) {
      const AColor& c = colours[i - x];
      const float v[4] = {c.color.r, c.color.g, c.color.b, c.alpha};
      std::memcpy(&m_color[(size_t(y) * m_width + size_t(i)) * 4], v, 16);
    }
  }
  // Draws the text into the colour image: an opaque black strip along the bottom, 2 rows above and
  // below the text's lines (wrapped at the image's width less 4), with the text's ink in white
  // from 2 columns in; a strip taller than the image covers it from the top. No text, no strip.
  void stamp(const char* text) {
    if (!text || !*text) return;
    int top = 0, width = 0, height = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_width <= 0 || m_height <= 0) return;
      int textWidth = 0, textHeight = 0;
      std::unique_ptr<unsigned char[]> ink(renderTextBitmap(text, textWidth, textHeight, m_width - 4));
      top = std::max(m_height - (textHeight + 4), 0);
      width = m_width;
      height = m_height;
      for (int y = top; y < m_height; y++)
        for (int x = 0; x < m_width; x++) {
          const int row = y - top - 2, col = x - 2;
          const bool inked = row >= 0 && row < textHeight && col >= 0 && col < textWidth && ink[row * textWidth + col];
          const float v = inked ? 1.0f : 0.0f, pixel[4] = {v, v, v, 1.0f};
          std::memcpy(&m_color[(size_t(y) * m_width + x) * 4], pixel, 16);
        }
    }
    invalidate(0, top, width, height);
  }
  void invalidate(int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) return;
    if (!m_gui || !m_visible || !m_window || m_window->typeCode == ZK_GUI::kNotCreated) return;
    onGuiThread(m_gui, [&] {
      int rect[4] = {x0, y0, x1 - x0, y1 - y0};
      m_gui->invalidateRect(m_window, rect, 0);
    });
  }

  // The colour image as 8-bit RGB for painting, as the 8-bit files hold it.
  std::vector<unsigned char> colorBytes(int& w, int& h) {
    std::lock_guard<std::mutex> lock(m_lock);
    w = m_width;
    h = m_height;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; i++)
      for (int c = 0; c < 3; c++) rgb[i * 3 + c] = imageByte(m_color[i * 4 + c]);
    return rgb;
  }

  NyraNFBNotifyCallback* notify() { return m_notify; }
  void closed() { m_visible = false; }

 private:
  // Resizes the buffers; keep copies the pixels that stay inside.
  void resizeLocked(int width, int height, bool keep) {
    std::vector<float> color(size_t(width) * height * 4, 0.0f);
    std::vector<ChannelImage> channels;
    if (keep) {
      for (const ChannelImage& ch : m_channels)
        channels.push_back({ch.name, std::vector<float>(size_t(width) * height * 3, 0.0f)});
      for (int y = 0; y < std::min(height, m_height); y++)
        for (int x = 0; x < std::min(width, m_width); x++) {
          std::memcpy(&color[(size_t(y) * width + x) * 4], &m_color[(size_t(y) * m_width + x) * 4], 16);
          for (size_t c = 0; c < channels.size(); c++)
            std::memcpy(&channels[c].rgb[(size_t(y) * width + x) * 3], &m_channels[c].rgb[(size_t(y) * m_width + x) * 3],
                        12);
        }
    }
    m_color.swap(color);
    m_channels.swap(channels);
    m_width = width;
    m_height = height;
  }
  ChannelImage& channelLocked(const char* name) {
    for (ChannelImage& ch : m_channels)
      if (ch.name == name) return ch;
    m_channels.push_back({name, std::vector<float>(size_t(m_width) * m_height * 3, 0.0f)});
    return m_channels.back();
  }

  NyraNFBNotifyCallback* m_notify;
  int m_mode;
  GUIHandler* m_gui;
  FrameBufferWindow* m_window = nullptr;
  std::atomic<bool> m_visible{false};

  std::mutex m_lock;
  int m_width = 0, m_height = 0;
  std::vector<float> m_color;
  std::vector<ChannelImage> m_channels;
  int m_regionLeft = 0, m_regionTop = 0, m_regionRight = 0, m_regionBottom = 0;
  // The image under a preview (see previewRegion).
  struct Kept {
    int width = 0, height = 0;
    std::vector<float> color;
    std::vector<ChannelImage> channels;
  };
  bool m_preview = false;
  Kept m_kept;
};

bool isAlphaName(const char* name) {
  const char* alpha = "alpha";
  for (; *name && *alpha; name++, alpha++)
    if ((*name >= 'A' && *name <= 'Z' ? *name - 'A' + 'a' : *name) != *alpha) return false;
  return *name == 0 && *alpha == 0;
}

// The channel interface of a frame buffer's region-done callback.
class NFBChannels : public FrameBufferChannels {
 public:
  NFBChannels(DefaultNFB* owner, PluginBase* callback) : m_owner(owner), m_callback(callback) {}
  PluginBase* getPlugin() override { return m_callback; }
  void release() override {}
  void writeLine(int x, int y, int count, const AColor* colours) override { m_owner->writeLine(x, y, count, colours); }

 private:
  DefaultNFB* m_owner;
  PluginBase* m_callback;
};

// The region-done callback of a frame buffer.
class NFBRegionDone : public RegionDoneCallback {
 public:
  explicit NFBRegionDone(DefaultNFB* owner) : m_owner(owner), m_lines(owner, this) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_FRAME_BUFFER_CHANNELS ? &m_lines : RegionDoneCallback::newInterface(id);
  }
  // The render channels of the image: the sequence's output-channel table as the image begins
  // (before any region is asked for).
  void imageBegin(NyraRenderer* renderer) override {
    m_beforeImage = false;
    m_owner->imageStarts();
    m_channels.clear();
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    auto* table = sequence ? static_cast<SequenceDataOutputChannels*>(sequence->newInterface(EXT_SDATA_OUTPUT_CHANNELS))
                           : nullptr;
    if (!table) return;
    for (int i = 0; i < table->count; i++)
      m_channels.push_back(static_cast<RegionChannelCallback*>(table->elements[i]));
  }
  // The core samples into a region with the render channels (at their places in the sequence's
  // table), then the image's colour and alpha.
  OutputRegion* newOutputRegion(int) override {
    NRRegionData* region = new NRRegionData;
    for (RegionChannelCallback* channel : m_channels)
      if (channel) region->addChannel(channel);
    region->addChannel(&m_color);
    region->addChannel(&m_alpha);
    return region;
  }
  void deleteOutputRegion(OutputRegion* region, int) override { delete region; }
  void regionBegin(OutputRegion* region, int) override {
    NRRegionData* r = static_cast<NRRegionData*>(region);
    r->allocateBuffers();
    r->clearBuffers();
  }
  // The sequence's frame stamp, when it is on, is drawn into the finished image. The image's
  // channels belong to its scene, which may go before the next image begins: a region asked for
  // before then (a prepass showing its pass) takes the colour and alpha alone.
  void imageEnd(NyraRenderer* renderer) override {
    m_channels.clear();
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    auto* stamp = sequence ? static_cast<SequenceDataFrameStamp*>(sequence->newInterface(EXT_SDATA_FRAMESTAMP)) : nullptr;
    if (stamp && stamp->enabled) m_owner->stamp(stamp->text);
  }
  void imageSize(int width, int height) override { m_owner->setImageSize(width, height); }
  // Regions outside a frame (a host's own) are the image's.
  void frameBegin(NyraRenderer*) override { m_beforeImage = true; }
  void regionDone(OutputRegion* region, int) override {
    if (m_beforeImage) m_owner->previewRegion();
    m_owner->takeRegion(region);
  }
  void frameEnd(NyraRenderer*) override {
    m_beforeImage = false;
    m_owner->previewEnds();
  }
  void sequenceEnd(NyraRenderer*) override {
    m_beforeImage = false;
    m_owner->previewEnds();
  }
  void updateRegion(int x0, int y0, int x1, int y1) override { m_owner->invalidate(x0, y0, x1, y1); }
  void writePixel(const AColor& colour, const Color& weight, int x0, int y0, int x1, int y1) override {
    m_owner->fillRect(colour, weight, x0, y0, x1, y1);
  }

 private:
  DefaultNFB* m_owner;
  NFBChannels m_lines;
  std::vector<RegionChannelCallback*> m_channels;
  std::atomic<bool> m_beforeImage{false};  // between a frame's begin and its image's
  ImageChannel m_color{ImageChannel::kColor};
  ImageChannel m_alpha{ImageChannel::kAlpha};
};

RegionDoneCallback* DefaultNFB::newRegionDoneCallback(int) { return new NFBRegionDone(this); }

void DefaultNFB::takeRegion(OutputRegion* region) {
  if (!region) return;
  PixelBufferInterface* pixels =
      static_cast<PixelBufferInterface*>(region->newInterface(EXT_PIXEL_BUFFER_INTERFACE2));
  if (!pixels) pixels = static_cast<PixelBufferInterface*>(region->newInterface(EXT_PIXEL_BUFFER_INTERFACE));
  if (!pixels) return;
  RegionRecord r;
  region->getRegion(r);
  const int w = std::min(pixels->getWidth(), r.x1 - r.x0), h = std::min(pixels->getHeight(), r.y1 - r.y0);
  if (w <= 0 || h <= 0 || r.x0 < 0 || r.y0 < 0) {
    pixels->release();
    return;
  }
  const int colorChannel = pixels->findChannelByAlias(kAliasImageColor);
  int alphaChannel = pixels->findChannelByAlias(kAliasAlpha);
  const int n = pixels->getNumChannels();
  for (int i = 0; i < n && alphaChannel < 0; i++) {
    PixelChannelInfo info;
    if (pixels->getChannelInfo(i, info) && info.name && isAlphaName(info.name)) alphaChannel = i;
  }
  const PixelRect rect{0, 0, w, h, w, h};
  std::vector<float> rgba(size_t(w) * h * 4);
  std::vector<float> rgb(size_t(w) * h * 3);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (r.x0 + w > m_width || r.y0 + h > m_height)
      resizeLocked(std::max(m_width, r.x0 + w), std::max(m_height, r.y0 + h), true);
    if (colorChannel >= 0 &&
        pixels->getPixels(colorChannel, alphaChannel, rect, kPixelRGBAFloat, int(rgba.size() * 4), rgba.data(), 0, 0,
                          nullptr)) {
      if (alphaChannel < 0)
        for (size_t i = 0; i < size_t(w) * h; i++) rgba[i * 4 + 3] = 1.0f;
      for (int y = 0; y < h; y++)
        std::memcpy(&m_color[(size_t(r.y0 + y) * m_width + r.x0) * 4], &rgba[size_t(y) * w * 4], size_t(w) * 16);
    }
    for (int i = 0; i < n; i++) {
      PixelChannelInfo info;
      if (i == colorChannel || !pixels->getChannelInfo(i, info) || !info.name || !*info.name) continue;
      if (!pixels->getPixels(i, -1, rect, kPixelRGBFloat, int(rgb.size() * 4), rgb.data(), 0, 0, nullptr)) continue;
      ChannelImage& ch = channelLocked(info.name);
      for (int y = 0; y < h; y++)
        std::memcpy(&ch.rgb[(size_t(r.y0 + y) * m_width + r.x0) * 3], &rgb[size_t(y) * w * 3], size_t(w) * 12);
    }
  }
  pixels->release();
  invalidate(r.x0, r.y0, r.x0 + w, r.y0 + h);
}

// The rows of a frame buffer's colour image (channel -1) or of one render channel, copied from it
// a band at a time while it is saved.
class FrameBufferRows : public ImgRowSource {
 public:
  FrameBufferRows(DefaultNFB& owner, int channel, std::string name, int width, int height)
      : m_owner(owner), m_channel(channel), m_name(std::move(name)), m_width(width), m_height(height) {}
  bool readRows(int first, int count, float* out) override {
    return m_owner.copyRows(m_channel, m_name, m_width, m_height, first, count, out);
  }

 private:
  DefaultNFB& m_owner;
  int m_channel;
  std::string m_name;
  int m_width, m_height;
};

// One file of a frame buffer's save: the file and the image it takes, of 3 or 4 floats a pixel.
struct SavedFile {
  SavedFile(std::string path, DefaultNFB& owner, int channel, std::string name, int width, int height)
      : file(std::move(path)), rows(owner, channel, std::move(name), width, height),
        image{width, height, channel < 0 ? 4 : 3, nullptr, &rows} {}
  ImageFileSave file;
  FrameBufferRows rows;
  ImgFloatImage image;
};

// Writes the files side by side, a thread each (at most renderThreadLimit()), each under its
// temporary name, and answers the first failure in their order. Saves of one path run in their
// order on one thread; a thread's exception reaches the caller. The calling thread saves what no
// helper takes, all of it when no helper thread can start.
ErrorCode saveImageFiles(std::deque<SavedFile>& saves) {
  std::vector<std::vector<size_t>> groups;  // indices into saves, by path in first-seen order
  for (size_t i = 0; i < saves.size(); i++) {
    auto same = std::find_if(groups.begin(), groups.end(), [&](const std::vector<size_t>& g) {
      return saves[g[0]].file.target() == saves[i].file.target();
    });
    if (same == groups.end())
      groups.push_back({i});
    else
      same->push_back(i);
  }
  std::vector<ErrorCode> results(saves.size());
  std::vector<std::exception_ptr> thrown(groups.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t g = next.fetch_add(1); g < groups.size(); g = next.fetch_add(1)) {
      try {
        for (size_t i : groups[g]) {
          results[i] = saves[i].file.write(saves[i].image);
          if (results[i].error()) break;  // later saves of the path are not made, as before
        }
      } catch (...) {
        thrown[g] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t threads = std::min(groups.size(), size_t(std::max(1, renderThreadLimit())));
  helpers.reserve(threads);
  for (size_t t = 1; t < threads; t++) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : thrown)
    if (e) std::rethrow_exception(e);
  for (const ErrorCode& e : results)
    if (e.error()) return e;
  return ErrorCode();
}

// "dir/base.ext" with the channel name between base and suffix.
std::string channelFileName(const std::string& file, const std::string& channel) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + "." + channel;
  return file.substr(0, dot) + "." + channel + file.substr(dot);
}

// The main file and one file per render channel are each written under a temporary name and
// renamed over their targets only once all of them are whole: a save that fails leaves none of
// its files, and the files that were there before as they were. A target that cannot take its
// file (a folder, say) fails the save before anything is written.
ErrorCode DefaultNFB::saveImage(const char* file, int, int, int) {
  if (!file || !*file) return ErrorCode("saveImage", 1, "No file name");
  const std::string suffix = imageFileSuffix(file);
  if (!isSavedImageSuffix(suffix))
    return ErrorCode("saveImage", 1, "Unknown image file format \"%s\" of \"%s\"", suffix.c_str(), file);
  try {
    std::vector<std::string> names;
    int w, h;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (const ChannelImage& ch : m_channels) names.push_back(ch.name);
      w = m_width;
      h = m_height;
    }
    if (w <= 0 || h <= 0)
      return ErrorCode("saveImage", 2, "No image to save to \"%s\": no render has drawn into the frame buffer", file);
    std::deque<SavedFile> saves;
    saves.emplace_back(file, *this, -1, std::string(), w, h);
    for (size_t c = 0; c < names.size(); c++) {
      // A channel name never leaves the folder of the main file.
      std::string name = names[c];
      for (char& ch : name)
        if (ch == '/' || ch == '\\') ch = '_';
      saves.emplace_back(channelFileName(file, name), *this, int(c), names[c], w, h);
    }
    for (SavedFile& save : saves) {
      ErrorCode e = save.file.check();
      if (e.error()) return e;
    }
    ErrorCode e = saveImageFiles(saves);
    if (e.error()) return e;
    for (SavedFile& save : saves) {
      e = save.file.commit();
      if (e.error()) return e;
    }
    return ErrorCode();
  } catch (const std::bad_alloc&) {
    return ErrorCode("saveImage", 2, "Not enough memory to save \"%s\"", file);
  }
}

void FrameBufferWindow::onPaint(ZK_GUI::PaintStruct* paint) {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb = owner->colorBytes(w, h);
  if (w > 0 && h > 0) paint->drawImage(0, 0, w, h, rgb.data());
}

void FrameBufferWindow::onLButtonUp(int x, int y, bool, bool) {
  if (!dragging) return;
  dragging = false;
  owner->setRenderRegion(std::min(dragX, x), std::min(dragY, y), std::max(dragX, x), std::max(dragY, y));
}

void FrameBufferWindow::onClose() { owner->closed(); }

}  // namespace

NyraNFB* newDefaultNyraNFB(NyraNFBNotifyCallback* notify, int mode, GUIHandler* gui) {
  return new DefaultNFB(notify, mode, gui ? gui : getCoreGUIHandler());
}

void deleteDefaultNyraNFB(NyraNFB* frameBuffer) { delete frameBuffer; }

void setCoreGUIHandler(GUIHandler* handler) { g_coreGUIHandler.store(handler); }
GUIHandler* getCoreGUIHandler() { return g_coreGUIHandler.load(); }

}  // namespace NUtils
