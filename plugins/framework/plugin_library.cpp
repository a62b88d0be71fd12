/*
 * Keeps one linked list of descriptors, which push fills, enumDescs walks and the library
 * descriptor's destructor empties.
 */
#include "plugins/framework/plugin_library.h"

namespace NUtils {

bool pluginLibraryFailed = false;

namespace PluginDescList {

int descCount = 0;
// Constant-initialised, so it is ready before static constructors in other files push.
PluginDescNode* descList = nullptr;

void push(PluginDesc* desc) {
  descList = new PluginDescNode{desc, descList};
  descCount++;
}

}  // namespace PluginDescList

ListLibDesc::~ListLibDesc() {
  while (PluginDescNode* node = PluginDescList::descList) {
    PluginDescList::descList = node->next;
    delete node;
  }
  PluginDescList::descCount = 0;
}

int ListLibDesc::enumDescs(EnumPluginDescCallback* callback) {
  if (!callback) return PluginDescList::descCount;
  int count = 0;
  for (PluginDescNode* node = PluginDescList::descList; node; node = node->next) {
    count++;
    // The descriptor that stops the walk is counted too: stopping at the second of three returns
    // 2.
    if (callback->enumDesc(node->desc) == 0) break;
  }
  return count;
}

}  // namespace NUtils
