// The demo: shows what the system can do so far.
#include "sdk/utils/debug.h"
#include "sdk/utils/system.h"
#include "sdk/utils/textbitmap.h"
#include "scene/factories.h"
#include "scene/scene_xml_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>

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
  return 0;
}
