/*
 * Holds texture images as a chain of halved levels and answers filtered lookups by uv. A lookup
 * maps uv through the display window into the data window, picks one or two levels from the
 * footprint, filters inside them and blends the results. MipMapBmpBuf keeps flat pixels of several
 * packed types; MipMapEXRBuf keeps either flat pixels or tiles that come through a shared cache.
 * Loading leaves one level, and initMipLevels must then lay out the sizes of the others. Their
 * contents are made later by buildLevel, under a lock, with a flag per level that says when it may
 * be read.
 */
#include "imagelib/mipmap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/formats.h"

using NUtils::AColor;
using NUtils::ErrorCode;

namespace NUtils {

namespace {
std::atomic<int> filterSwitchRead{0};
std::atomic<int> filterBicubic{0};
}  // namespace

bool bicubicFiltering() {
  // The environment is consulted once and the answer kept, so a later change of the variable has
  // no effect until resetFilteringSwitch.
  if (!filterSwitchRead.load(std::memory_order_relaxed)) {
    const char* v = std::getenv("NYRA_TEX_FILTERING");
    // Nothing but the exact text 1 turns bicubic filtering on; an unset variable, "01" or "true"
    // leaves it off.
    bool on = v && std::strlen(v) == 1 && v[0] == '1';
    filterBicubic.store(on ? 1 : 0, std::memory_order_relaxed);
    filterSwitchRead.store(1, std::memory_order_relaxed);
  }
  return filterBicubic.load(std::memory_order_relaxed) != 0;
}

void resetFilteringSwitch() {
  filterSwitchRead.store(0);
  filterBicubic.store(0);
}

}  // namespace NUtils

// Clears the built flags but leaves the sizes and pixel counts uninitialised, so the caller has to
// fill them for all n levels before a lookup.
void MipLevelTables::reset(int n) {
  count = n;
  pixelCounts.reset(new int[size_t(n)]);
  widths.reset(new int[size_t(n)]);
  heights.reset(new int[size_t(n)]);
  built.reset(new std::atomic<int>[size_t(n)]);
  for (int i = 0; i < n; ++i) built[i].store(0, std::memory_order_relaxed);
}

void MipLevelTables::free() {
  count = 0;
  pixelCounts.reset();
  widths.reset();
  heights.reset();
  built.reset();
}

namespace {

const AColor kZero(0.0f, 0.0f, 0.0f, 0.0f);
// What an empty bitmap buffer answers: alpha is -1e18.
const AColor kEmptyBmp(0.0f, 0.0f, 0.0f, -1e18f);

// Maps uv to image coordinates of the display window; folds both coordinates for tiling modes.
inline void mapUV(const ImageWindows& w, const float* uv, int tileMode, double& x, double& y) {
  // v runs upwards while rows run downwards: with a display window at 0 and 100 rows high, v =
  // 0.25 lands on y = 75.
  x = double(float(w.display[0]) + uv[0] * float(w.display[2]));
  y = double(float(w.display[1]) + (1.0f - uv[1]) * float(w.display[3]));
  if (tileMode != 0) {
    double dw = w.display[2], dh = w.display[3];
    // fmod keeps the sign of its first argument, so a negative remainder is shifted up: with a
    // width of 100, x = -30 becomes 70 and x = 230 becomes 30.
    if (!(x >= 0.0 && x < dw)) {
      x = std::fmod(x, dw);
      if (x < 0.0) x += dw;
    }
    if (!(y >= 0.0 && y < dh)) {
      y = std::fmod(y, dh);
      if (y < 0.0) y += dh;
    }
  }
}

// Places a tap index inside a level of n pixels.
inline int placeTap(int i, int n, bool repeat) {
  // One unsigned comparison checks both ends, because a negative index turns into a very large
  // number.
  if (unsigned(i) < unsigned(n)) return i;
  if (repeat) {
    // The remainder of a negative index is negative or zero: for n = 4, index -1 stays -1 and then
    // wraps to 3.
    i %= n;
    return i < 0 ? i + n : i;
  }
  return i < 0 ? 0 : n - 1;
}

// Catmull-Rom kernel (cubic convolution with parameter -0.5).
inline float cubicKernel(float d) {
  // Expects a distance d that is not negative. The kernel is 1 at 0 and 0 at 1 and 2, so a sample
  // exactly on a pixel returns that pixel; at 0.5 it gives 0.5625 and at 1.5 it gives -0.0625.
  if (d < 1.0f) return (1.5f * d - 2.5f) * d * d + 1.0f;
  if (d < 2.0f) return ((-0.5f * d + 2.5f) * d - 4.0f) * d + 2.0f;
  return 0.0f;
}

// Interpolates between p1 (f = 0) and p2 (f = 1), with p0 and p3 as outer neighbours. Their
// weights can be negative, so the result may overshoot the four inputs. Dividing by the sum
// removes the rounding error of the weights.
inline AColor cubic(float f, const AColor& p0, const AColor& p1, const AColor& p2, const AColor& p3) {
  float k0 = cubicKernel(1.0f + f), k1 = cubicKernel(f), k2 = cubicKernel(1.0f - f), k3 = cubicKernel(2.0f - f);
  float sum = k0 + k1 + k2 + k3;
  AColor r = p0 * k0;
  r += p1 * k1;
  r += p2 * k2;
  r += p3 * k3;
  return AColor(r.color.r / sum, r.color.g / sum, r.color.b / sum, r.alpha / sum);
}

// The filter step of the per-level lookup at level coordinates (s, t) in [0, 1).
// fetch(x, y) reads a pixel of the level.
template <class Fetch>
inline AColor filterLevel(double s, double t, int W, int H, bool repeatU, bool repeatV, bool bicubic,
                          Fetch&& fetch) {
  // When repeating, pixel centres sit at half steps, so s = 0 falls midway between the last and
  // the first pixel (fx = -0.5). Otherwise the first and last centres sit on s = 0 and s = 1, and
  // s = 0 is exactly pixel 0.
  double fx = repeatU ? s * W - 0.5 : s * (W - 1);
  double fy = repeatV ? t * H - 0.5 : t * (H - 1);
  double flx = std::floor(fx), fly = std::floor(fy);
  int ix = int(flx), iy = int(fly);
  float ax = float(fx - flx), ay = float(fy - fly);
  // When not repeating, a base index one step outside snaps to the border pixel with no fraction,
  // and anything further out answers zero. The same holds for rows below.
  if (!repeatU && unsigned(ix) >= unsigned(W)) {
    if (ix == -1) {
      ix = 0;
      ax = 0.0f;
    } else if (ix == W) {
      ix = W - 1;
      ax = 0.0f;
    } else {
      return kZero;
    }
  }
  if (!repeatV && unsigned(iy) >= unsigned(H)) {
    if (iy == -1) {
      iy = 0;
      ay = 0.0f;
    } else if (iy == H) {
      iy = H - 1;
      ay = 0.0f;
    } else {
      return kZero;
    }
  }
  if (bicubic) {
    int xs[4], ys[4];
    // The taps run from one pixel before the base index to two after it, each wrapped or clamped
    // on its own. For W = 4 and ix = 3 the columns are 2, 3, 0, 1 when repeating and 2, 3, 3, 3
    // when not.
    for (int k = 0; k < 4; ++k) {
      xs[k] = placeTap(ix - 1 + k, W, repeatU);
      ys[k] = placeTap(iy - 1 + k, H, repeatV);
    }
    AColor rows[4];
    // Filters four rows horizontally, then the four results vertically: 16 fetches in place of the
    // 4 of the bilinear path.
    for (int j = 0; j < 4; ++j)
      rows[j] = cubic(ax, fetch(xs[0], ys[j]), fetch(xs[1], ys[j]), fetch(xs[2], ys[j]), fetch(xs[3], ys[j]));
    return cubic(ay, rows[0], rows[1], rows[2], rows[3]);
  }
  int x0 = placeTap(ix, W, repeatU), x1 = placeTap(ix + 1, W, repeatU);
  int y0 = placeTap(iy, H, repeatV), y1 = placeTap(iy + 1, H, repeatV);
  // The four weights add up to 1: ax = 0.25 and ay = 0.5 give 0.375, 0.125, 0.375 and 0.125.
  AColor r = fetch(x0, y0) * ((1.0f - ax) * (1.0f - ay));
  r += fetch(x1, y0) * (ax * (1.0f - ay));
  r += fetch(x0, y1) * ((1.0f - ax) * ay);
  r += fetch(x1, y1) * (ax * ay);
  return r;
}

// Maps uv into the data window; false when it lies outside.
inline bool dataCoords(const ImageWindows& w, const float* uv, int tileMode, double& s, double& t) {
  double x, y;
  mapUV(w, uv, tileMode, x, y);
  // s and t are fractions of the data window, not of the display window, so a uv inside the
  // picture can still miss the stored pixels. NaN fails the comparisons and counts as outside.
  s = (x - w.data[0]) / w.data[2];
  t = (y - w.data[1]) / w.data[3];
  return s >= 0.0 && s < 1.0 && t >= 0.0 && t < 1.0;
}

// Mip level for a footprint; NaN (a negative footprint) counts as level 0.
inline float footprintLevel(int width, int height, const float* footprint, bool smallIsZero) {
  float a = float(width) * footprint[0];
  float b = float(height) * footprint[1];
  // The geometric mean of the footprint's sides in level 0 pixels. A footprint of 4 by 4 pixels
  // gives log2(4) - 0.5 = 1.5, an even blend of levels 1 and 2.
  double r = std::sqrt(double(a) * double(b));
  // Without this shortcut a zero footprint gives minus infinity, which blendLevels also sends to
  // level 0.
  if (smallIsZero && r <= 1e-12) return 0.0f;
  return float(std::log(r) / std::log(2.0) - 0.5);
}

template <class Lookup>
inline AColor blendLevels(float level, int count, Lookup&& lookup) {
  // The negated test sends NaN to level 0 together with zero and negative levels.
  if (!(level > 0.0f)) return lookup(0);
  if (level >= float(count)) return lookup(count - 1);
  int i = int(std::floor(level));
  float f = level - float(i);
  AColor c0 = lookup(i);
  // For a level between count - 1 and count this asks for index count, so lookup must clamp it.
  // With 3 levels and level 2.5, both calls then answer level 2 and the blend changes nothing.
  AColor d = lookup(i + 1);
  d -= c0;
  AColor r = d * f;
  r += c0;
  return r;
}

// Three taps of an interval [a, b) of a source row or column, with scale c.
struct Taps {
  int index[3];
  float weight[3];
};

// Gives the pixels that [a, b) overlaps, weighted by the overlap times c. Three taps are enough
// because a halving step is 1 to 2 pixels long. Going from 5 pixels to 3 (step 5/3, c = 0.6), the
// first interval takes pixels 0 and 1 with weights 0.6 and 0.4, the second takes pixels 1, 2 and 3
// with 0.2, 0.6 and 0.2.
inline Taps tapRule(double a, double b, double c, int size) {
  Taps t;
  double d = std::floor(a), e = std::floor(b);
  t.index[0] = int(d);
  t.weight[0] = float((d + 1.0 - a) * c);
  if (e == d + 1.0) {
    t.index[1] = int(e);
    t.weight[1] = float((b - e) * c);
    t.index[2] = int(e);
    t.weight[2] = 0.0f;
  } else {
    t.index[1] = int(e) - 1;
    t.weight[1] = float(c);
    t.index[2] = int(e);
    t.weight[2] = float((b - e) * c);
  }
  // An interval that ends on the image edge has its last tap one past the end, with weight 0; the
  // index is moved so that no pixel outside is read.
  if (t.index[2] >= size) t.index[2] = t.index[1];
  for (int& i : t.index) i = std::clamp(i, 0, size - 1);  // weights there are 0
  return t;
}

// Builds dst (already sized and allocated) from src, one halving step.
template <typename T>
void buildFromLevel(const FlatStore<T>& src, FlatStore<T>& dst) {
  int sw = src.width(), sh = src.height(), w = dst.width(), h = dst.height();
  // When both sides halve exactly, each pixel is the plain mean of a 2 x 2 block, with no tap
  // tables.
  if (w * 2 == sw && h * 2 == sh) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        AColor c = src.get(2 * x, 2 * y);
        c += src.get(2 * x + 1, 2 * y);
        c += src.get(2 * x, 2 * y + 1);
        c += src.get(2 * x + 1, 2 * y + 1);
        dst.at(x, y)->set(c * 0.25f);
      }
    }
    return;
  }
  double stepX = double(sw) / double(w), scaleX = double(w) / double(sw);
  double stepY = double(sh) / double(h), scaleY = double(h) / double(sh);
  // The column taps are the same for all rows, so they are worked out once; row taps are made as
  // each row comes up.
  std::vector<Taps> cols(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) cols[size_t(x)] = tapRule(x * stepX, x * stepX + stepX, scaleX, sw);
  for (int y = 0; y < h; ++y) {
    Taps rows = tapRule(y * stepY, y * stepY + stepY, scaleY, sh);
    for (int x = 0; x < w; ++x) {
      const Taps& cx = cols[size_t(x)];
      AColor acc(0.0f, 0.0f, 0.0f, 0.0f);
      // Horizontal and vertical weights multiply, and each set adds up to 1, so a constant image
      // keeps its value apart from rounding.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) acc += (src.get(cx.index[i], rows.index[j]) * cx.weight[i]) * rows.weight[j];
      dst.at(x, y)->set(acc);
    }
  }
}

// Mip level count and sizes from level 0; floor halving for round-down tiled files.
void makeLevelSizes(MipLevelTables& levels, int width, int height, bool floorHalving) {
  // An odd size makes the difference: 5 becomes 2 when rounding down and 3 when rounding up.
  auto half = [floorHalving](int v) { return floorHalving ? v / 2 : (v + 1) / 2; };
  // The shorter side sets the count, and the chain ends when that side reaches 1. Rounding up, 5 x
  // 9 gives 4 levels: 5 x 9, 3 x 5, 2 x 3 and 1 x 2. A side of 1 from the start still gives 2
  // levels, the least that lookupMip accepts.
  int m = std::min(width, height);
  int count;
  if (m <= 1) {
    count = 2;
  } else {
    count = 1;
    do {
      ++count;
      m = half(m);
    } while (m > 1);
  }
  levels.reset(count);
  int w = width, h = height;
  for (int i = 0; i < count; ++i) {
    levels.widths[i] = w;
    levels.heights[i] = h;
    levels.pixelCounts[i] = w * h;
    // Rounding down would turn a side of 1 into 0, so it is held at 1.
    w = std::max(1, half(w));
    h = std::max(1, half(h));
  }
}

// Input pixel forms of setFromPackedPixels.
inline AColor packedInput(const NUtils::RGB32Bmp*, const void* p, size_t i) {
  // The unnamed first parameter serves only to pick the overload by pixel type and is never read,
  // so callers pass a null pointer.
  return NUtils::unpackColor(static_cast<const uint32_t*>(p)[i]);
}
inline AColor packedInput(const NUtils::RGBE32Bmp*, const void* p, size_t i) {
  const uint8_t* b = static_cast<const uint8_t*>(p) + 4 * i;
  return NUtils::RGBE32Bmp::decode(b[0], b[1], b[2], b[3]);
}
inline AColor packedInput(const RGB64Bmp*, const void* p, size_t i) {
  // Four 16-bit components a pixel, scaled so that 65535 becomes 1.0.
  const uint16_t* s = static_cast<const uint16_t*>(p) + 4 * i;
  return AColor(float(s[0]) / 65535.0f, float(s[1]) / 65535.0f, float(s[2]) / 65535.0f, float(s[3]) / 65535.0f);
}
inline AColor packedInput(const NUtils::AColorBmp*, const void* p, size_t i) {
  const float* f = static_cast<const float*>(p) + 4 * i;
  return AColor(f[0], f[1], f[2], f[3]);
}

// The three weights add up to 1, so a grey of 0.5 gets alpha 0.5; the colour itself is kept.
inline AColor alphaFromLuminance(const AColor& c) {
  return AColor(c.color.r, c.color.g, c.color.b, 0.3f * c.color.r + 0.59f * c.color.g + 0.11f * c.color.b);
}

template <typename T>
void alphaFromIntensityOf(FlatStore<T>& store) {
  // Acts only on an image that is opaque throughout. The first pass must finish before anything is
  // written, because one pixel with alpha below the limit means the file has an alpha of its own,
  // which is then left alone.
  if (store.empty()) return;
  int w = store.width(), h = store.height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (store.get(x, y).alpha < 0.999999f) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) store.at(x, y)->set(alphaFromLuminance(store.get(x, y)));
}

void takeWindows(ImageWindows& w, const ImgFileInfo& info, bool useWindows) {
  if (useWindows) {
    for (int i = 0; i < 4; ++i) {
      w.data[i] = info.dataWindow[i];
      w.display[i] = info.displayWindow[i];
    }
  } else {
    w.setWhole(info.width, info.height);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MipMapBmpBuf

template <typename T>
void MipMapBmpBuf<T>::clear() {
  // base_ is a member that stores_[0] merely points to, so deletion starts at level 1. It has to
  // happen before levels_.free() sets the count to 0.
  base_.freeData();
  if (stores_)
    for (int i = 1; i < levels_.count; ++i) delete stores_[i];
  stores_.reset();
  width_ = height_ = 0;
  levels_.free();
}

template <typename T>
void MipMapBmpBuf<T>::resetToOneLevel() {
  // Uses the old level count, so it must run before levels_.reset(1).
  if (stores_)
    for (int i = 1; i < levels_.count; ++i) delete stores_[i];
  levels_.reset(1);
  levels_.pixelCounts[0] = width_ * height_;
  levels_.widths[0] = width_;
  levels_.heights[0] = height_;
  levels_.built[0].store(1);
  stores_.reset(new Store*[1]);
  stores_[0] = &base_;
}

template <typename T>
void MipMapBmpBuf<T>::setSize(int width, int height) {
  // Asking for the present size keeps the pixels and any levels already built.
  if (width == width_ && height == height_ && levels_.count > 0) return;
  clear();
  width_ = width;
  height_ = height;
  base_.setSize(width, height);
  base_.allocate();
  windows_.setWhole(width, height);
  resetToOneLevel();
}

template <typename T>
ErrorCode MipMapBmpBuf<T>::setFromPackedPixels(const void* pixels, int width, int height, int) {
  if (!pixels) return MakeImgError(3);
  base_.setSize(width, height);
  if (!base_.allocate()) return MakeImgError(4);
  // The input is read as one tightly packed run, row after row without padding; the last parameter
  // is ignored.
  size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) base_.setPixel(x, y, packedInput(static_cast<const T*>(nullptr), pixels, i++));
  scale_ = 1.0f;
  width_ = width;
  height_ = height;
  windows_.setWhole(width, height);
  resetToOneLevel();
  return ErrorCode();
}

template <typename T>
ErrorCode MipMapBmpBuf<T>::loadFile(const char* path, const char* layerName, const char* alphaName, int,
                                    int useWindows) {
  ImgFileInfo info{};
  // The reader stores straight into base_, so a failed load may leave it half filled; clear() then
  // empties the whole buffer.
  ErrorCode r = LoadImageFile(path, layerName, alphaName, &base_, &info);
  if (r.getCodeAt(0) != 0) {
    clear();
    return r;
  }
  width_ = info.width;
  height_ = info.height;
  scale_ = 1.0f;
  // A data window whose width and height are both 0 counts as absent, and the whole image is used
  // even if the caller asked for windows.
  bool windowed = useWindows && (info.dataWindow[2] != 0 || info.dataWindow[3] != 0);
  takeWindows(windows_, info, windowed);
  resetToOneLevel();
  return ErrorCode();
}

template <typename T>
void MipMapBmpBuf<T>::alphaFromIntensity() {
  alphaFromIntensityOf(base_);
}

template <typename T>
void MipMapBmpBuf<T>::initMipLevels() {
  // Needs a loaded image. A second call changes nothing, as makeLevelSizes has by then given at
  // least two levels.
  if (base_.empty() || levels_.count > 1) return;
  if (stores_)
    for (int i = 1; i < levels_.count; ++i) delete stores_[i];
  makeLevelSizes(levels_, width_, height_, false);
  stores_.reset(new Store*[size_t(levels_.count)]);
  // A null pointer marks a level that has a size but no pixels yet.
  for (int i = 0; i < levels_.count; ++i) stores_[i] = nullptr;
  stores_[0] = &base_;
  levels_.built[0].store(1);
}

template <typename T>
void MipMapBmpBuf<T>::buildLevel(int level) {
  // Each level is made from the one before it, so all missing levels up to the wanted one are
  // built in order. The flag is tested again under the lock because another thread may have built
  // the level meanwhile; the mutex gives the ordering, so a relaxed load is enough.
  std::lock_guard<std::mutex> lock(levelLock_);
  for (int i = 1; i <= level; ++i) {
    if (levels_.built[i].load(std::memory_order_relaxed)) continue;
    auto store = std::make_unique<Store>();
    store->setSize(levels_.widths[i], levels_.heights[i]);
    if (!store->allocate()) return;  // stays unbuilt; tried again by the next lookup
    buildFromLevel(*stores_[i - 1], *store);
    stores_[i] = store.release();
    // Set after the pointer is stored, with release order, so that a thread seeing the flag
    // through an acquire load also sees the finished pixels.
    levels_.built[i].store(1, std::memory_order_release);
  }
}

template <typename T>
AColor MipMapBmpBuf<T>::lookupLevel(const float* uv, int level, int tileMode) {
  if (base_.empty() || levels_.count < 1) return kEmptyBmp;
  if (level < 1) level = 0;
  if (level >= levels_.count) level = levels_.count - 1;
  double s, t;
  if (!dataCoords(windows_, uv, tileMode, s, t)) return kZero;
  // Mode 1 repeats both ways, 2 only along u and 3 only along v. mapUV has folded both coordinates
  // for any of them, so this decides just how taps across an image edge are placed.
  bool repeatU = tileMode == 1 || tileMode == 2;
  bool repeatV = tileMode == 1 || tileMode == 3;
  bool bicubic = NUtils::bicubicFiltering();
  // Asked for after the uv test, so a lookup outside the data window does not need the level.
  const Store* store = levelStore(level);
  if (!store) return kZero;
  return filterLevel(s, t, levels_.widths[level], levels_.heights[level], repeatU, repeatV, bicubic,
                     [store](int x, int y) { return store->get(x, y); });
}

template <typename T>
AColor MipMapBmpBuf<T>::lookupMip(const float* uv, const float* footprint, int tileMode) {
  if (base_.empty() || levels_.count < 2) return kEmptyBmp;
  // The level is measured against the full image size, not the data window.
  float level = footprintLevel(width_, height_, footprint, true);
  return blendLevels(level, levels_.count, [&](int l) { return lookupLevel(uv, l, tileMode); });
}

template <typename T>
AColor MipMapBmpBuf<T>::lookupNearest(const float* uv, int tileMode) {
  if (base_.empty()) return kEmptyBmp;
  double x, y;
  mapUV(windows_, uv, tileMode, x, y);
  double dx = x - windows_.data[0], dy = y - windows_.data[1];
  if (!(dx >= 0.0 && dx < windows_.data[2] && dy >= 0.0 && dy < windows_.data[3])) return kZero;
  int px = int(std::floor(dx)), py = int(std::floor(dy));
  bool repeatU = tileMode == 1 || tileMode == 2;
  bool repeatV = tileMode == 1 || tileMode == 3;
  if (levels_.count < 1) return kZero;
  // The windows can be larger than the stored image, so the index is still wrapped or clamped to
  // it.
  AColor c = base_.get(placeTap(px, width_, repeatU), placeTap(py, height_, repeatV));
  return AColor(c.color.r / scale_, c.color.g / scale_, c.color.b / scale_, c.alpha / scale_);
}

template <typename T>
void MipMapBmpBuf<T>::setPixel(int x, int y, const AColor& c) {
  // Positions outside are ignored. Only level 0 changes; levels built earlier keep their pixels,
  // so set pixels before the first mip lookup.
  if (base_.empty() || x < 0 || y < 0 || x >= base_.width() || y >= base_.height()) return;
  base_.setPixel(x, y, c);
}

template <typename T>
AColor MipMapBmpBuf<T>::getPixel(int x, int y) {
  if (base_.empty() || x < 0 || y < 0 || x >= base_.width() || y >= base_.height()) return kZero;
  return base_.get(x, y);
}

template <typename T>
uint64_t MipMapBmpBuf<T>::getMemoryUsage() {
  if (!stores_) return 0;
  uint64_t total = 0;
  for (int i = 0; i < levels_.count; ++i) {
    // Levels not built yet have a null pointer and count as nothing. The width is widened to 64
    // bits first so that the product cannot overflow an int.
    const Store* s = stores_[i];
    if (s && !s->empty()) total += uint64_t(unsigned(s->width())) * unsigned(s->height()) * sizeof(T);
  }
  return total;
}

template <typename T>
AColor MipMapBmpBuf<T>::getLevelPixel(int x, int y, int level) {
  if (level < 0 || level >= levels_.count || base_.empty()) return kZero;
  if (x < 0 || y < 0 || x >= levels_.widths[level] || y >= levels_.heights[level]) return kZero;
  const Store* store = levelStore(level);
  return store ? store->get(x, y) : kZero;
}

// ---------------------------------------------------------------------------------------------
// MipMapEXRBuf

template <typename T>
void MipMapEXRBuf<T>::clear() {
  if (tiled_) {
    for (int i = 0; i < levels_.count; ++i) {
      Tiled* level = tiled_[i];
      if (!level) continue;
      // Tiles are taken out of the cache before their level is deleted, so that the cache is not
      // left with tiles of a deleted level.
      if (cache_) level->removeTiles(cache_);
      level->freeData();
      // Level 0 and tiledBase_ are the same object; forgetting it here keeps the block below from
      // deleting it again. That block handles a base made by setSize, which no level table points
      // to.
      if (level == tiledBase_) tiledBase_ = nullptr;
      delete level;
    }
  }
  if (tiledBase_) {
    if (cache_) tiledBase_->removeTiles(cache_);
    delete tiledBase_;
    tiledBase_ = nullptr;
  }
  if (stores_) {
    for (int i = 0; i < levels_.count; ++i)
      if (stores_[i] != base_) delete stores_[i];
  }
  delete base_;
  base_ = nullptr;
  stores_.reset();
  tiled_.reset();
  width_ = height_ = 0;
  levels_.free();
  record_.clearLevels();
}

template <typename T>
void MipMapEXRBuf<T>::resetToOneLevel() {
  if (stores_)
    for (int i = 1; i < levels_.count; ++i) delete stores_[i];
  if (tiled_)
    for (int i = 1; i < levels_.count; ++i) {
      if (tiled_[i] && cache_) tiled_[i]->removeTiles(cache_);
      delete tiled_[i];
    }
  levels_.reset(1);
  levels_.pixelCounts[0] = width_ * height_;
  levels_.widths[0] = width_;
  levels_.heights[0] = height_;
  stores_.reset(new Store*[1]);
  tiled_.reset(new Tiled*[1]);
  stores_[0] = base_;
  tiled_[0] = tiledBase_;
  // A flat image is complete at this point, while a tiled one still needs buildLevel to create the
  // tiles of level 0.
  levels_.built[0].store(record_.tiled ? 0 : 1);
}

template <typename T>
void MipMapEXRBuf<T>::setSize(int width, int height) {
  if (width == width_ && height == height_ && (base_ || tiledBase_)) return;
  clear();
  width_ = width;
  height_ = height;
  if (record_.tiled) {
    tiledBase_ = new Tiled;
    tiledBase_->setSize(width, height);
    tiledBase_->allocate();
  } else {
    base_ = new Store;
    base_->setSize(width, height);
    base_->allocate();
  }
}

template <typename T>
ErrorCode MipMapEXRBuf<T>::setFromPackedPixels(const void*, int, int, int) {
  return MakeImgError(3);
}

template <typename T>
ErrorCode MipMapEXRBuf<T>::loadFile(const char* path, const char*, const char*, int, int useWindows) {
  clear();
  record_.setFileName(path);
  // The description decides between the two forms. A tiled file has nothing but its sizes and
  // windows taken here, with pixels read on demand; a flat one is read whole. The layer and alpha
  // names are ignored.
  ErrorCode r = ReadEXRDescription(path, &record_);
  if (r.getCodeAt(0) != 0) {
    clear();
    return r;
  }
  if (record_.tiled) {
    if (record_.levelCount < 1) {
      clear();
      return MakeImgError(3);
    }
    width_ = record_.levels[0].width;
    height_ = record_.levels[0].height;
    scale_ = 1.0f;
    if (useWindows) {
      std::copy(record_.dataWindow, record_.dataWindow + 4, windows_.data);
      std::copy(record_.displayWindow, record_.displayWindow + 4, windows_.display);
    } else {
      windows_.setWhole(width_, height_);
    }
  } else {
    if (!base_) base_ = new Store;
    ImgFileInfo info{};
    r = exrLoad(record_.fileName, base_, &info);
    if (r.getCodeAt(0) != 0) {
      clear();
      return r;
    }
    width_ = info.width;
    height_ = info.height;
    scale_ = 1.0f;
    takeWindows(windows_, info, useWindows != 0);
  }
  resetToOneLevel();
  return ErrorCode();
}

template <typename T>
void MipMapEXRBuf<T>::alphaFromIntensity() {
  // A tiled image keeps the alpha of its file, since its pixels are not all in memory to be
  // checked or changed.
  if (!record_.tiled && base_) alphaFromIntensityOf(*base_);
}

template <typename T>
void MipMapEXRBuf<T>::initMipLevels() {
  if (!record_.tiled && !flatUsable()) return;
  if (levels_.count > 1 || (record_.tiled && levels_.count < 1)) return;
  // Runs first because it deletes by the old level count, which makeLevelSizes replaces.
  resetToOneLevel();  // drops any level above 0
  makeLevelSizes(levels_, width_, height_, record_.tiled && !record_.roundUp);
  stores_.reset(new Store*[size_t(levels_.count)]);
  tiled_.reset(new Tiled*[size_t(levels_.count)]);
  for (int i = 0; i < levels_.count; ++i) {
    stores_[i] = nullptr;
    tiled_[i] = nullptr;
  }
  stores_[0] = base_;
  tiled_[0] = tiledBase_;
  levels_.built[0].store(record_.tiled ? 0 : 1);
}

template <typename T>
void MipMapEXRBuf<T>::buildLevel(int level) {
  std::lock_guard<std::mutex> lock(levelLock_);
  if (levels_.built[level].load(std::memory_order_relaxed)) return;
  // Tiled levels come from the file and do not depend on one another, so only the wanted one is
  // set up. A level the file lacks, or a missing cache, leaves it unbuilt.
  if (record_.tiled) {
    if (!cache_ || level >= record_.levelCount || record_.tileWidth <= 0 || record_.tileHeight <= 0) return;
    if (!tiled_[level]) {
      tiled_[level] = new Tiled;
      // Keeps both pointers on one object, which clear() relies on to delete it once.
      if (level == 0) tiledBase_ = tiled_[0];
    }
    Tiled* store = tiled_[level];
    const EXRImageRecord::Level& l = record_.levels[level];
    store->setTileLayout(record_.tileWidth, record_.tileHeight, level);
    store->setSize(l.width, l.height);
    int t = threads_ ? threads_->getThreadIndex() : -1;
    store->createTiles(cache_, t, &record_);
    // The file's own sizes replace the computed ones, and do so before the flag is set.
    levels_.widths[level] = l.width;
    levels_.heights[level] = l.height;
    levels_.built[level].store(1, std::memory_order_release);
    return;
  }
  for (int i = 1; i <= level; ++i) {
    if (levels_.built[i].load(std::memory_order_relaxed)) continue;
    auto store = std::make_unique<Store>();
    store->setSize(levels_.widths[i], levels_.heights[i]);
    if (!store->allocate()) return;
    buildFromLevel(*stores_[i - 1], *store);
    stores_[i] = store.release();
    levels_.built[i].store(1, std::memory_order_release);
  }
}

template <typename T>
AColor MipMapEXRBuf<T>::readTiled(int level, int x, int y) {
  Tiled* store = tiled_[level];
  if (!store || store->isEmpty() || x < 0 || y < 0 || x >= store->width() || y >= store->height()) return kZero;
  NUtils::CTextureTile<T>* tile = store->tileAt(x, y);
  // An index of -1 means the caller has no thread index; the begin and end calls are then skipped,
  // and the others receive -1.
  int t = threads_ ? threads_->getThreadIndex() : -1;
  if (t != -1) cache_->beginRead(t);
  // A tile that is not resident is requested and loaded inside a change section nested in the read
  // section, so the end calls must mirror that order.
  if (!cache_->isResident(tile)) {
    if (t != -1) cache_->beginChange(t, 0, 0);
    cache_->requestTile(t, tile);
    cache_->makeResident(t, tile, 0);
    if (t != -1) cache_->endChange(t);
  }
  // The pixel is copied out before releaseTile, because the tile must not be read after that. A
  // tile left without pixels answers zero.
  AColor c = tile->pixels() ? store->pixelAt(x, y)->get() : kZero;
  cache_->releaseTile(t, tile);
  if (t != -1) cache_->endRead(t);
  return c;
}

template <typename T>
AColor MipMapEXRBuf<T>::lookupLevel(const float* uv, int level, int tileMode) {
  if (levels_.count < 1) return kZero;
  if (level < 1) level = 0;
  if (level >= levels_.count) level = levels_.count - 1;
  if (!record_.tiled && !flatUsable()) return kZero;
  double s, t;
  if (!dataCoords(windows_, uv, tileMode, s, t)) return kZero;
  // Any mode but 0 repeats both ways here, unlike the per-axis modes of MipMapBmpBuf.
  bool repeat = tileMode != 0;
  // Must come before the sizes are read, since building a tiled level can change them.
  if (!ensureBuilt(level)) return kZero;
  int W = levels_.widths[level], H = levels_.heights[level];
  // Always bilinear, so a tiled lookup costs four cache reads a level; the bicubic switch is not
  // consulted.
  if (record_.tiled)
    return filterLevel(s, t, W, H, repeat, repeat, false, [&](int x, int y) { return readTiled(level, x, y); });
  const Store* store = stores_[level];
  return filterLevel(s, t, W, H, repeat, repeat, false, [store](int x, int y) { return store->get(x, y); });
}

template <typename T>
AColor MipMapEXRBuf<T>::lookupMip(const float* uv, const float* footprint, int tileMode) {
  if ((!record_.tiled && !flatUsable()) || levels_.count < 2) return kZero;
  float level = footprintLevel(width_, height_, footprint, false);
  return blendLevels(level, levels_.count, [&](int l) { return lookupLevel(uv, l, tileMode); });
}

template <typename T>
AColor MipMapEXRBuf<T>::lookupNearest(const float* uv, int tileMode) {
  if (!record_.tiled && !flatUsable()) return kZero;
  double x, y;
  mapUV(windows_, uv, tileMode, x, y);
  double dx = x - windows_.data[0], dy = y - windows_.data[1];
  if (!(dx >= 0.0 && dx < windows_.data[2] && dy >= 0.0 && dy < windows_.data[3])) return kZero;
  if (levels_.count < 1) return kZero;
  bool repeat = tileMode != 0;
  int px = placeTap(int(std::floor(dx)), width_, repeat), py = placeTap(int(std::floor(dy)), height_, repeat);
  AColor c;
  if (record_.tiled) {
    // Level 0 of a tiled image has no tiles until it is built, even for a lookup without mip
    // levels.
    if (!ensureBuilt(0)) return kZero;
    c = readTiled(0, px, py);
  } else {
    c = base_->get(px, py);
  }
  return AColor(c.color.r / scale_, c.color.g / scale_, c.color.b / scale_, c.alpha / scale_);
}

template <typename T>
void MipMapEXRBuf<T>::getRange(AColor& minOut, AColor& maxOut) {
  // Flat pixels are scanned through the store; without them the range is the one in the file's
  // record.
  if (base_) {
    base_->getRange(minOut, maxOut);
  } else {
    minOut = record_.colorMin;
    maxOut = record_.colorMax;
  }
}

template <typename T>
AColor MipMapEXRBuf<T>::getLevelPixel(int x, int y, int level) {
  if (level < 0 || level >= levels_.count) return kZero;
  if (!record_.tiled && !flatUsable()) return kZero;
  // Building comes before the bounds test because a tiled level may take its size from the file at
  // that moment.
  if (!ensureBuilt(level)) return kZero;
  if (x < 0 || y < 0 || x >= levels_.widths[level] || y >= levels_.heights[level]) return kZero;
  if (record_.tiled) return readTiled(level, x, y);
  return stores_[level]->get(x, y);
}

// The member bodies live in this source file, so the types that other files use have to be
// instantiated here. A new type for MipMapBmpBuf also needs its own packedInput overload.
template class MipMapBmpBuf<NUtils::RGB32Bmp>;
template class MipMapBmpBuf<NUtils::RGBE32Bmp>;
template class MipMapBmpBuf<RGB64Bmp>;
template class MipMapBmpBuf<NUtils::AColorBmp>;
template class MipMapEXRBuf<AColorEXR>;
