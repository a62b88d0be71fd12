#include "imagelib/exrwrite.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/IlmThreadPool.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/imglib.h"
#include "sdk/utils/thread_manager.h"

using NUtils::ErrorCode;

EXRWriteSettings& exrWriteSettings() {
  static EXRWriteSettings settings;
  return settings;
}

namespace {

const char* kAttributeSource = "<unnamed>::WriteEXRExtraAttributes";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool numberShape(const char* t, const char* rest) {
  if (!t || !*t || !std::strchr("-+0123456789", *t)) return false;
  for (const char* p = t + 1; *p; ++p)
    if (!std::strchr(rest, *p)) return false;
  return true;
}

// The prefix value as the C library's atof would read it, independent of the locale.
float leadingFloat(const char* t) {
  if (*t == '+') ++t;
  double v = 0.0;
  std::from_chars(t, t + std::strlen(t), v);
  return float(v);
}

bool parseInts(const std::vector<std::string>& items, int* out) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!ParseInt(items[i].c_str(), &out[i])) return false;
  return true;
}

bool parseFloats(const std::vector<std::string>& items, float* out) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!ParseFloat(items[i].c_str(), &out[i])) return false;
  return true;
}

bool AddIntAttribute(Imf::Header& h, const std::string& name, const std::string& value) {
  int v;
  if (!ParseInt(value.c_str(), &v)) return false;
  h.insert(name, Imf::IntAttribute(v));
  return true;
}

bool AddFloatAttribute(Imf::Header& h, const std::string& name, const std::string& value) {
  float v;
  if (!ParseFloat(value.c_str(), &v)) return false;
  h.insert(name, Imf::FloatAttribute(v));
  return true;
}

bool AddTupleAttribute(Imf::Header& h, const std::string& name, const std::string& value) {
  if (value.empty() || value[0] != '(') return false;
  size_t close = value.find(')');
  if (close == std::string::npos) return false;
  for (size_t i = close + 1; i < value.size(); ++i)
    if (!isSpace(value[i])) return false;
  std::vector<std::string> items;
  size_t start = 1;
  for (size_t i = 1; i <= close; ++i)
    if (value[i] == ',' || i == close) {
      items.push_back(trim(value.substr(start, i - start)));
      start = i + 1;
    }
  int iv[4];
  float fv[16];
  size_t n = items.size();
  bool ints = n <= 4 && parseInts(items, iv);
  if (!ints && !(n == 1 || n == 2 || n == 3 || n == 4 || n == 9 || n == 16)) return false;
  if (!ints && !parseFloats(items, fv)) return false;
  switch (n) {
    case 1:
      if (ints)
        h.insert(name, Imf::IntAttribute(iv[0]));
      else
        h.insert(name, Imf::FloatAttribute(fv[0]));
      return true;
    case 2:
      if (ints)
        h.insert(name, Imf::V2iAttribute(Imath::V2i(iv[0], iv[1])));
      else
        h.insert(name, Imf::V2fAttribute(Imath::V2f(fv[0], fv[1])));
      return true;
    case 3:
      if (ints)
        h.insert(name, Imf::V3iAttribute(Imath::V3i(iv[0], iv[1], iv[2])));
      else
        h.insert(name, Imf::V3fAttribute(Imath::V3f(fv[0], fv[1], fv[2])));
      return true;
    case 4:
      if (ints)
        h.insert(name, Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(iv[0], iv[1]), Imath::V2i(iv[2], iv[3]))));
      else
        h.insert(name, Imf::Box2fAttribute(Imath::Box2f(Imath::V2f(fv[0], fv[1]), Imath::V2f(fv[2], fv[3]))));
      return true;
    case 9:
      h.insert(name, Imf::M33fAttribute(Imath::M33f(fv[0], fv[1], fv[2], fv[3], fv[4], fv[5], fv[6], fv[7], fv[8])));
      return true;
    case 16:
      h.insert(name, Imf::M44fAttribute(Imath::M44f(fv[0], fv[1], fv[2], fv[3], fv[4], fv[5], fv[6], fv[7], fv[8],
                                                     fv[9], fv[10], fv[11], fv[12], fv[13], fv[14], fv[15])));
      return true;
    default:
      return false;
  }
}

void addValue(Imf::Header& h, const std::string& name, const std::string& value) {
  if (AddIntAttribute(h, name, value) || AddFloatAttribute(h, name, value) || AddTupleAttribute(h, name, value))
    return;
  std::string s = value;
  if (s.size() >= 2 && (s[0] == '\'' || s[0] == '"') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
  h.insert(name, Imf::StringAttribute(s));
}

Imf::Compression compressionOf(int c) {
  switch (c) {
    case 1:
      return Imf::NO_COMPRESSION;
    case 2:
      return Imf::RLE_COMPRESSION;
    case 3:
      return Imf::ZIPS_COMPRESSION;
    case 5:
      return Imf::PIZ_COMPRESSION;
    case 6:
      return Imf::PXR24_COMPRESSION;
    default:
      return Imf::ZIP_COMPRESSION;
  }
}

// Converts the first channels of each RGBA float pixel to half, the 16 bits in the first two
// bytes of the float's place.
void storeHalvesInPlace(float* row, int width, int channels) {
  for (size_t i = 0, n = size_t(width) * 4; i < n; i += 4)
    for (int c = 0; c < channels; ++c) {
      uint16_t bits = Imath::half(row[i + size_t(c)]).bits();
      std::memcpy(&row[i + size_t(c)], &bits, 2);
    }
}

}  // namespace

bool ParseInt(const char* text, int* out) {
  if (!numberShape(text, "0123456789")) return false;
  long long v = 0;
  const char* p = text + (*text == '+' || *text == '-' ? 1 : 0);
  for (; *p; ++p) v = v < (1LL << 40) ? v * 10 + (*p - '0') : v;  // digits only; saturates quietly
  *out = int(*text == '-' ? -v : v);
  return true;
}

bool ParseFloat(const char* text, float* out) {
  if (!numberShape(text, "-+0123456789.e")) return false;
  *out = leadingFloat(text);
  return true;
}

ErrorCode WriteEXRExtraAttributes(Imf::Header& header, char* text) {
  const char* p = text;
  while (*p && isSpace(*p)) ++p;
  const char* base = p;
  auto pos = [base](const char* at) { return int(at - base); };
  while (true) {
    const char* nameStart = p;
    const char* valueStart = nullptr;
    std::string name;
    for (;; ++p) {
      char c = *p;
      if (!valueStart) {
        if (c == '=') {
          name = trim(std::string(nameStart, p));
          if (name.empty()) return ErrorCode(kAttributeSource, -1, "attribute name expected at position %d", pos(nameStart));
          ++p;
          while (*p && isSpace(*p)) ++p;
          valueStart = p;
          --p;
          continue;
        }
        if (c == ';') return ErrorCode(kAttributeSource, -4, "Unexpected token '%c' at position %d", c, pos(p));
        if (c == 0) return ErrorCode(kAttributeSource, -3, "Unexpected end of stream at position %d", pos(p));
      } else {
        if (c == '=') return ErrorCode(kAttributeSource, -4, "Unexpected token '%c' at position %d", c, pos(p));
        if (c == ';' || c == 0) {
          std::string value = trim(std::string(valueStart, p));
          if (value.empty())
            return ErrorCode(kAttributeSource, -2, "attribute value expected at position %d", pos(valueStart));
          addValue(header, name, value);
          while (*p && (*p == ';' || isSpace(*p))) ++p;
          if (!*p) return ErrorCode();
          break;
        }
      }
    }
  }
}

namespace {

// The output file under OpenEXR: a write that fails throws, and since the library's own close
// (writing the line offsets) swallows what it throws, the failure is also kept for close(). The
// system's reason for the first failure is kept for the caller.
class CheckedOutputStream : public Imf::OStream {
 public:
  explicit CheckedOutputStream(const char* path) : Imf::OStream(path), file_(std::fopen(path, "wb")) {
    if (!file_) openErrno_ = errno ? errno : EIO;
  }
  ~CheckedOutputStream() override {
    if (file_) std::fclose(file_);
  }
  // 0 when the file was created, else the system's reason.
  int openErrno() const { return openErrno_; }
  void write(const char c[], int n) override {
    if (n > 0 && std::fwrite(c, 1, size_t(n), file_) != size_t(n)) fail();
  }
  uint64_t tellp() override {
    const off_t at = ftello(file_);
    if (at < 0) fail();
    return uint64_t(at);
  }
  void seekp(uint64_t pos) override {
    if (fseeko(file_, off_t(pos), SEEK_SET) != 0) fail();
  }
  // Closes the file; throws the first failure of any write, seek or of the close itself.
  void close() {
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0 && !failure_) failure_ = errno ? errno : EIO;
    if (failure_) throw std::runtime_error(std::strerror(failure_));
  }
  // The system's reason for the first write, seek or close that failed; 0 when none did.
  int failure() const { return failure_; }

 private:
  [[noreturn]] void fail() {
    if (!failure_) failure_ = errno ? errno : EIO;
    throw std::runtime_error(std::strerror(failure_));
  }

  FILE* file_;
  int openErrno_ = 0;
  int failure_ = 0;
};

// At most this many bytes of rows are handed to OpenEXR at once.
constexpr size_t kBandBytes = size_t(8) << 20;

// Whether the calling thread writes a file through its workers (WriterTasks) now.
thread_local bool writingOnWorkers = false;

// The writer's workers, as many as renderThreadLimit() says when a write that uses them starts
// them, and kept (those that cannot start, or a larger limit's, are started by the next such
// write); never freed, since OpenEXR's pool may stop them at the process's exit.
class Workers {
 public:
  static Workers& get() {
    static Workers* workers = new Workers;
    return *workers;
  }

  // The workers running, after starting those missing.
  int start() {
    std::lock_guard<std::mutex> starting(startLock_);
    if (stopping_) return 0;
    const size_t wanted = size_t(std::max(1, NUtils::renderThreadLimit()));
    while (threads_.size() < wanted) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    running_.store(int(threads_.size()), std::memory_order_release);
    return int(threads_.size());
  }
  int running() const { return running_.load(std::memory_order_acquire); }
  // Queues the task; once they stop, runs it here.
  void add(IlmThread::Task* task) {
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      if (!stopping_) {
        queue_.push_back(task);
        wake_.notify_one();
        return;
      }
    }
    run(task);
  }
  // Stops them for good, once they have run what is queued.
  void stop() {
    std::lock_guard<std::mutex> starting(startLock_);
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    running_.store(0, std::memory_order_release);
  }
  static void run(IlmThread::Task* task) {
    IlmThread::TaskGroup* group = task->group();
    task->execute();
    delete task;
    if (group) group->finishOneTask();
  }

 private:
  Workers() = default;
  void work() {
    for (;;) {
      std::unique_lock<std::mutex> hold(queueLock_);
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      IlmThread::Task* task = queue_.front();
      queue_.pop_front();
      hold.unlock();
      run(task);
    }
  }

  std::mutex startLock_;
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};
  std::mutex queueLock_;
  std::condition_variable wake_;
  std::deque<IlmThread::Task*> queue_;
  bool stopping_ = false;
};

// The provider of OpenEXR's global pool, set by the first write that uses the workers: the tasks
// of a thread writing a file here (writingOnWorkers) go to the workers; every other task (a
// reader's, or all of them while no worker runs) runs at once on the thread that adds it, as in
// OpenEXR's pool without threads, which is what every other thread sees it as. The pool owns it;
// another copy of this library in the process may put its own in its place, whereupon this one's
// writes run their tasks at once.
class WriterTasks : public IlmThread::ThreadPoolProvider {
 public:
  // The workers for a write, the provider set first.
  static int workers() {
    static const bool installed = [] {
      IlmThread::ThreadPool::globalThreadPool().setThreadProvider(new WriterTasks);
      return true;
    }();
    (void)installed;
    return Workers::get().start();
  }

  int numThreads() const override { return writingOnWorkers ? Workers::get().running() : 0; }
  void setNumThreads(int) override {}
  void addTask(IlmThread::Task* task) override {
    if (writingOnWorkers && Workers::get().running() > 0)
      Workers::get().add(task);
    else
      Workers::run(task);
  }
  void finish() override { Workers::get().stop(); }
};

// Marks the calling thread as writing through the workers while it lives.
class OnWorkers {
 public:
  explicit OnWorkers(bool on) : before_(writingOnWorkers) { writingOnWorkers = on; }
  ~OnWorkers() { writingOnWorkers = before_; }
  OnWorkers(const OnWorkers&) = delete;
  OnWorkers& operator=(const OnWorkers&) = delete;

 private:
  bool before_;
};

// Rows in one compressed block of the file.
int blockRows(Imf::Compression c) {
  switch (c) {
    case Imf::NO_COMPRESSION:
    case Imf::RLE_COMPRESSION:
    case Imf::ZIPS_COMPRESSION:
      return 1;
    case Imf::PIZ_COMPRESSION:
      return 32;
    default:
      return 16;
  }
}

// Files smaller than this, or of one block, are written without the workers: handing them the
// blocks would cost more than it saves.
constexpr size_t kPoolBytes = size_t(256) << 10;

}  // namespace

ErrorCode WriteEXRFile(const char* path, ImageRowSource* source, int colorChannel, int alphaChannel) {
  const char* kSource = "WriteEXRFile";
  const int w = source->getWidth(), h = source->getHeight();
  if (w <= 0 || h <= 0) return MakeImgError(7);
  std::vector<float> band;
  try {
    // The rows go to OpenEXR a band at a time (below).
    band.resize(size_t(w) * 4 * std::clamp<size_t>(kBandBytes / (size_t(16) * size_t(w)), 1, size_t(h)));
  } catch (const std::bad_alloc&) {
    return MakeError(kSource, NUtils::IMG_ERROR_NO_MEMORY, "Not enough memory to write the file \"%s\"", path);
  }
  CheckedOutputStream stream(path);
  if (stream.openErrno())
    return MakeError(kSource, NUtils::IMG_ERROR_WRITING_FILE, "Cannot create the file \"%s\": %s", path,
                     std::strerror(stream.openErrno()));
  try {
    const EXRWriteSettings& s = exrWriteSettings();
    ErrorCode result;
    Imf::Header header(w, h, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compressionOf(s.compression));
    if (!s.extraAttributes.empty()) {
      std::vector<char> copy(s.extraAttributes.begin(), s.extraAttributes.end());
      copy.push_back(0);
      ErrorCode e = WriteEXRExtraAttributes(header, copy.data());
      if (e.getCodeAt(0) != 0) {
        char text[512];
        e.getErrorString(text, sizeof(text));
        std::fprintf(stderr, "%s\n", text);
      }
    }
    if (s.writeCamera) {
      const float* m = s.cameraTransform;
      header.insert("cameraTransform", Imf::M44fAttribute(Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                                                                       m[8], m[9], m[10], m[11], m[12], m[13], m[14],
                                                                       m[15])));
      header.insert("cameraProjection", Imf::IntAttribute(s.cameraProjection));
      const std::pair<const char*, float> floats[] = {
          {"cameraAperture", s.cameraAperture},     {"cameraFov", s.cameraFov},
          {"cameraTargetDistance", s.cameraTargetDistance}, {"cameraNearRange", s.cameraNearRange},
          {"cameraFarRange", s.cameraFarRange},     {"cameraNearClip", s.cameraNearClip},
          {"cameraFarClip", s.cameraFarClip},       {"cameraFocalLength", s.cameraFocalLength},
          {"cameraFNumber", s.cameraFNumber}};
      for (const auto& f : floats) header.insert(f.first, Imf::FloatAttribute(f.second));
    }
    bool full = s.bitsPerChannel == 32;
    Imf::PixelType type = full ? Imf::FLOAT : Imf::HALF;
    const char* names[4] = {"R", "G", "B", "A"};
    int channels = alphaChannel >= 0 ? 4 : 3;
    for (int c = 0; c < channels; ++c) header.channels().insert(names[c], Imf::Channel(type));
    // The rows go to OpenEXR a band at a time, so that its pool compresses the band's line blocks
    // side by side; each row is read on its own, and a row that cannot be read ends the file after
    // the rows before it. The slices start at the band buffer's first pixel moved back by the
    // band's first row, so that row y of the file maps onto it.
    const size_t rowBytes = size_t(16) * size_t(w);
    const int bandRows = int(band.size() / (size_t(w) * 4));
    {
      const bool pooled = rowBytes * size_t(h) >= kPoolBytes && h > blockRows(header.compression());
      const int workers = pooled ? WriterTasks::workers() : 0;
      Imf::OutputFile file(stream, header, workers);
      // Declared after the file, so that what its close writes is written on this thread.
      OnWorkers onWorkers(workers > 0);
      for (int top = 0; top < h && !result.error(); top += bandRows) {
        int rows = 0;
        for (; rows < bandRows && top + rows < h; ++rows) {
          float* row = band.data() + size_t(rows) * size_t(w) * 4;
          int rect[4] = {0, top + rows, w, top + rows + 1};
          if (!source->readRect(colorChannel, alphaChannel, rect, 303, 16 * w, row, 0, 0, 0)) {
            result.addError(nullptr, NUtils::IMG_ERROR_WRITING_FILE, nullptr);
            break;
          }
          if (!full) storeHalvesInPlace(row, w, channels);
        }
        if (rows == 0) break;
        char* base = reinterpret_cast<char*>(band.data()) - size_t(top) * rowBytes;
        Imf::FrameBuffer fb;
        for (int c = 0; c < channels; ++c)
          fb.insert(names[c], Imf::Slice(type, base + 4 * c, 16, rowBytes, 1, 1, 0.0));
        file.setFrameBuffer(fb);
        file.writePixels(rows);
      }
    }
    stream.close();
    return result;
  } catch (const std::bad_alloc&) {
    return MakeError(kSource, NUtils::IMG_ERROR_NO_MEMORY, "Not enough memory to write the file \"%s\"", path);
  } catch (const std::exception& e) {
    // The system's reason when the file failed, else the library's.
    return MakeError(kSource, NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path,
                     stream.failure() ? std::strerror(stream.failure()) : e.what());
  } catch (...) {
    return MakeError(kSource, NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\"", path);
  }
}
