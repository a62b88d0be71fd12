// The demo: shows what the system can do so far.
#include "imagelib/buffers.h"
#include "imagelib/exrwrite.h"
#include "scene/factories.h"
#include "scene/scene_xml_writer.h"
#include "sdk/interfaces/plugin_host.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/system.h"
#include "sdk/utils/textbitmap.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A 256 x 128 colour ramp for the image library's writer.
class RampSource : public ImageRowSource {
 public:
  int getWidth() override { return 256; }
  int getHeight() override { return 128; }
  int readRect(int, int, const int* rect, int, int, float* buffer, int, int, int) override {
    for (int x = 0; x < 256; x++) {
      float* p = buffer + 4 * x;
      p[0] = x / 255.0f;
      p[1] = rect[1] / 127.0f;
      p[2] = 0.25f;
      p[3] = 1.0f;
    }
    return 1;
  }
};

}  // namespace

int main() {
  std::printf("Nyra rendering integration demo\n");
  char line[64];
  NUtils::safeSnprintf(line, sizeof(line), "%s", "utility layer: bounded formatting and debug trace");
  NUtils::debugPrintf("[demo] %s\n", line);

  // Utility layer: facts about the machine, and its name in the built-in bitmap font that marks
  // distributed-rendering buckets.
  char host[64];
  int hostSize = sizeof(host);
  if (NUtils::readComputerName(host, hostSize) != 0) NUtils::safeSnprintf(host, sizeof(host), "unknown");
  std::printf("machine: %s, %lld MiB of memory, %s\n", host,
              static_cast<long long>(NUtils::getTotalPhysicalMemoryMB()), NUtils::getOSVersionText());
  int width = 0, height = 0;
  unsigned char* bitmap = NUtils::renderTextBitmap(host, width, height, 100);
  for (int y = 0; y < height; y++) {
    std::string row;
    for (int x = 0; x < width; x++) row.push_back(bitmap[y * width + x] ? '#' : ' ');
    std::printf("  %s\n", row.c_str());
  }
  delete[] bitmap;

  // Scene model: a light record through its archive and out as renderer-plug-in XML.
  auto light = KelNyraCore::createLight(2);
  KelNyraCore::QuickArchive archive(1);
  light->write(archive);
  auto copy = KelNyraCore::createLight(2);
  const bool same = copy->read(archive) && copy->isEqual(light);
  const std::wstring xml = KelNyraCore::lightAssetsXml(copy);
  std::printf("scene model: omni light record of %u bytes reads back %s; its XML has %zu lines\n",
              archive.getWriteCursor(), same ? "equal" : "different",
              static_cast<size_t>(std::count(xml.begin(), xml.end(), L'\n')));

  // Image library: an EXR written and read back into a mip-mapped buffer, then a filtered lookup.
  std::string exr = (std::filesystem::temp_directory_path() / "nyra-demo-ramp.exr").string();
  RampSource ramp;
  NUtils::ErrorCode written = WriteEXRFile(exr.c_str(), &ramp, 0, 0);
  std::unique_ptr<NUtils::BmpFloatBuf> texture(newBitmapBuffer(nullptr, nullptr, exr.c_str()));
  NUtils::ErrorCode loaded = texture->loadFile(exr.c_str(), nullptr, nullptr, 0, 0);
  texture->initMipLevels();
  const float uv[2] = {0.5f, 0.5f}, footprint[2] = {0.02f, 0.02f};
  NUtils::AColor c = texture->lookupMip(uv, footprint, 1);
  std::printf("image library: %s, %s; %d x %d with %d mip levels; lookup at the centre (%.3f, %.3f, %.3f)\n",
              written.getImgErrorText(), loaded.getImgErrorText(), texture->getWidth(), texture->getHeight(),
              static_cast<NUtils::MipMapBmpFloatBuf*>(texture.get())->getLevelCount(), c.color.r, c.color.g, c.color.b);
  std::filesystem::remove(exr);

  // Plug-in manager: every plug-in library of the build, registered with a plug-in host.
  char self[4096] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string("./nyra_demo");
  folder = folder.substr(0, folder.find_last_of('/') + 1) + "../plugins/";
  DefaultPluginManager manager;
  NUtils::NyraPluginHost pluginHost;
  manager.loadLibraries(folder.c_str(), "nyra_*.so", &pluginHost, nullptr);
  std::printf("plug-in manager: %d plug-in libraries with %d plug-in types in %s\n", manager.enumLibraries(nullptr) - 1,
              pluginHost.getPluginDescCount(), folder.c_str());
  for (int i = 0; i < pluginHost.getPluginDescCount(); i++) std::printf("  %s\n", pluginHost.getPluginDesc(i)->getName());
  manager.unloadAll(&pluginHost);
  return 0;
}
