/*
 * Checks the base light through a minimal subclass: which interfaces it hands out, who owns them
 * and what its defaults answer. It then checks the record helpers on a nine-word block, including
 * writes outside it and the freeing of null.
 */
#include "plugins/lights/base/nyra_light.h"

#include <gtest/gtest.h>

#include <cstring>

namespace NUtils {
namespace {

// The smallest concrete light: illuminate is the one method it has to supply, and the null
// descriptor suffices because no test here reads it.
class BareLight : public NyraLight {
public:
  BareLight() : NyraLight(nullptr) {}
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(1.0f, 1.0f, 1.0f); }
};

TEST(NyraLight, AnswersTheLightAndPluginInterfacesOnly) {
  BareLight light;
  PluginInterface* li = light.newInterface(EXT_LIGHT);
  ASSERT_NE(li, nullptr);
  EXPECT_EQ(li, static_cast<LightInterface*>(&light));
  EXPECT_EQ(li->getInterfaceID(), EXT_LIGHT);
  EXPECT_STREQ(li->getInterfaceName(), "EXT_LIGHT");
  EXPECT_EQ(li->getPlugin(), static_cast<PluginBase*>(&light));

  PluginInterface* pi = light.newInterface(EXT_NYRA_PLUGIN);
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->getInterfaceID(), EXT_NYRA_PLUGIN);
  EXPECT_EQ(pi->getPlugin(), static_cast<PluginBase*>(&light));

  EXPECT_EQ(light.newInterface(EXT_RTLIGHT), nullptr);
  EXPECT_EQ(light.newInterface(EXT_ACCEL_LIGHT), nullptr);
  // The geometry-generator part is carried but never handed out, and generates nothing.
  EXPECT_EQ(light.newInterface(EXT_GEOM_GEN), nullptr);
  // Reached by conversion to the base class, since newInterface answers null for this part.
  GeomGenInterface& g = light;
  EXPECT_EQ(g.getPlugin(), static_cast<PluginBase*>(&light));
  EXPECT_EQ(g.compileGeometry(nullptr), 0);
  EXPECT_EQ(g.clearGeometry(nullptr), 0);
  NyraContext rc;
  EXPECT_EQ(g.getGeometry(rc), 0);
  EXPECT_EQ(g.getMtlID(rc), 0);
  EXPECT_EQ(g.getObjectID(rc), 0);

  // The light interface's defaults: no photons, no sampler, unreachable photon bounds.
  LightInterface& l = light;
  EXPECT_EQ(l.getNumPhotons(), 0);
  EXPECT_EQ(l.getNumCausticPhotons(), 0);
  // Both start at 0, so finding 1e18 afterwards proves that the default wrote them, even for a
  // null record.
  float a = 0, b = 0;
  l.getPhotonBounds(nullptr, a, b);
  EXPECT_EQ(a, 1e18f);
  EXPECT_EQ(b, 1e18f);
}

TEST(RTLightRecord, BlockIsZeroedWithTheTypeFirst) {
  RTLightData* r = newRTLightRecord(rtLightOmni, 9);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 2);
  EXPECT_EQ(r->size, 36);
  EXPECT_EQ(r->data[0], 2u);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(r->data[i], 0u) << "word " << i;
  setRTLightWord(*r, 7, 1.0f);
  // The bit pattern of 1.0f in IEEE single precision: the word holds the float's bits, not the
  // integer 1.
  EXPECT_EQ(r->data[7], 0x3F800000u);
  setRTLightWord(*r, 9, 2.0f);  // outside the block: ignored
  setRTLightWord(*r, -1, 2.0f);
  EXPECT_EQ(r->data[0], 2u);
  deleteRTLightRecord(r);
  deleteRTLightRecord(nullptr);
}

}  // namespace
}  // namespace NUtils
