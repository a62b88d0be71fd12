// What the tests of nyra_TexMaya's nodes share: a shading point and an instance with some inputs
// connected and its frame begun.
#pragma once

#include "plugins/textures/base/texture_test_kit.h"

namespace texmaya_test {

using namespace NUtils;

inline NyraContext point(int stamp = 1, int level = 0, int thread = 0) {
  NyraContext rc;
  rc.hasHit = true;
  rc.hitStamp = stamp;
  rc.rayLevel = level;
  rc.threadIndex = thread;
  return rc;
}

template <class T>
struct Node {
  Node& connect(const char* name, PluginBase* p) {
    node.setPlugin(name, p);
    return *this;
  }
  Node& set(const char* name, int v) {
    node.setInt(name, v);
    return *this;
  }
  Node& setFloat(const char* name, float v) {
    node.setFloat(name, v);
    return *this;
  }
  Node& begin() {
    node->frameBegin(&renderer);
    return *this;
  }
  T* operator->() { return node.plugin.get(); }
  NyraTextureTest::RecordRenderer renderer;
  NyraTextureTest::Made<T> node;
};

}  // namespace texmaya_test
