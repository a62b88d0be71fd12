// The demo: shows what the system can do so far.
#include "sdk/utils/debug.h"
#include "scene/factories.h"
#include "scene/scene_xml_writer.h"

#include <algorithm>
#include <cstdio>

int main() {
  std::printf("Nyra rendering integration demo\n");
  char line[64];
  NUtils::safeSnprintf(line, sizeof(line), "%s", "utility layer: bounded formatting and debug trace");
  NUtils::debugPrintf("[demo] %s\n", line);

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
