#include "plugins/engines/sphericalharmonics/sh_renderer.h"

#include <gtest/gtest.h>

namespace nyra_SphericalHarmonics {
namespace {

TEST(ShRenderer, NodeFileNamesMatchTheLoadedFilesLastComponent) {
  struct Case {
    const char* node;
    const char* loaded;
    bool matches;
  };
  for (const Case& c : {Case{"", "/x/scene.nrsh", true},
                        Case{"b.nrsh", "/x/b.nrsh", true},
                        Case{"b.nrsh", "/x/ab.nrsh", false},
                        Case{"/elsewhere/b.nrsh", "/x/b.nrsh", true},
                        Case{"C:\\bakes\\b.nrsh", "/x/b.nrsh", true},
                        Case{"B.nrsh", "/x/b.nrsh", false},
                        Case{"b.nrsh", "b.nrsh", true},
                        Case{"x/", "/x/b.nrsh", false}})
    EXPECT_EQ(shFileNameMatches(c.node, c.loaded), c.matches) << c.node << " against " << c.loaded;
}

}  // namespace
}  // namespace nyra_SphericalHarmonics
