/*
 * Picks, at each shading point, the input paired with the node that was hit and forwards the query
 * to it. The two key functions supply both sides of the match: one keys the listed nodes while the
 * table is built at frame begin, the other keys the hit while shading. Evaluation reads the table
 * without changing it, so a rebuild has to come before the frame's first lookup.
 */
#include "plugins/textures/switch/tex_switch.h"

#include "core/geom_gen.h"
#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexSwitch {

// The integer has to equal what getNodeKey reports for a hit on the same node, or the lookup
// misses and the default is used. When this returns false, key is left unset and must not be read.
bool nodeKey(PluginBase* node, int& key) {
  auto* generator = node ? static_cast<GeomGenInterface*>(node->newInterface(EXT_GEOM_GEN)) : nullptr;
  if (!generator) return false;
  const NyraContext none;
  key = generator->getGeometry(none);
  return true;
}

bool hitKey(const NyraContext& rc, int& key) {
  PluginBase* data = rc.hitShadeData();
  auto* defaults = data ? static_cast<DefaultNyraShadeData*>(data->newInterface(EXT_DEFAULT_SHADE_DATA)) : nullptr;
  if (!defaults) return false;
  key = defaults->getNodeKey(&rc);
  return true;
}

namespace {

// The bounds of the table's inputs widened from (1e30, -1e30); zero for an empty table.
template <class Value, class Bounds>
void tableBounds(const SwitchTable<Value>& table, Bounds bounds, float low[], float high[], int n) {
  // Starting from an inverted range lets the first input set both ends; two inputs spanning 0 to
  // 0.4 and 0.2 to 1 end as 0 to 1.
  for (int i = 0; i < n; ++i) {
    low[i] = table.getEntries().empty() ? 0.0f : 1e30f;
    high[i] = table.getEntries().empty() ? 0.0f : -1e30f;
  }
  for (const auto& e : table.getEntries())
    if (e.value) bounds(e.value, low, high);
}

}  // namespace

void TexSwitch::parameters(ParamTable<TexSwitch>& p) {
  TextureInputs::parameters(p);
  p.addParamTexture("default_texture", &TexSwitch::default_texture, -1);
}

// The selection can be null in two ways: the default is unset, or the hit's node is listed with an
// entry that does not answer the interface. In the second case the default is not tried.
AColor TexSwitch::getTexColor(const NyraContext& rc) {
  TextureInterface* t = table.select(rc);
  return t ? t->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void TexSwitch::getTexColorBounds(AColor& low, AColor& high) {
  float lo[4], hi[4];
  tableBounds(
      table,
      [](TextureInterface* t, float* l, float* h) {
        AColor a, b;
        t->getTexColorBounds(a, b);
        // Alpha is widened like the colour channels, so all four go through the same loop.
        const float la[4] = {a.color.r, a.color.g, a.color.b, a.alpha}, hb[4] = {b.color.r, b.color.g, b.color.b, b.alpha};
        for (int i = 0; i < 4; ++i) {
          l[i] = std::min(l[i], la[i]);
          h[i] = std::max(h[i], hb[i]);
        }
      },
      lo, hi, 4);
  low = AColor(lo[0], lo[1], lo[2], lo[3]);
  high = AColor(hi[0], hi[1], hi[2], hi[3]);
}

// Selects by the same lookup as the colour, so bump and colour come from one input.
Vector TexSwitch::getColorBumpGradient(const NyraContext& rc) {
  TextureInterface* t = table.select(rc);
  return t ? t->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

void TexSwitchFloat::parameters(ParamTable<TexSwitchFloat>& p) {
  TextureInputs::parameters(p);
  p.addParamTextureFloat("default_texture", &TexSwitchFloat::default_texture, -1);
}

float TexSwitchFloat::getTexFloat(const NyraContext& rc) {
  TextureFloatInterface* t = table.select(rc);
  return t ? t->getTexFloat(rc) : 0.0f;
}

void TexSwitchFloat::getTexFloatBounds(float& low, float& high) {
  tableBounds(
      table,
      [](TextureFloatInterface* t, float* l, float* h) {
        float a, b;
        t->getTexFloatBounds(a, b);
        l[0] = std::min(l[0], a);
        h[0] = std::max(h[0], b);
      },
      &low, &high, 1);
}

Vector TexSwitchFloat::getFloatBumpGradient(const NyraContext& rc) {
  TextureFloatInterface* t = table.select(rc);
  return t ? t->getFloatBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

void TexSwitchMatrix::parameters(ParamTable<TexSwitchMatrix>& p) {
  TextureInputs::parameters(p);
  p.addParamTextureMatrix("default_texture", &TexSwitchMatrix::default_texture, -1);
}

Matrix TexSwitchMatrix::getTexMatrix(const NyraContext& rc) {
  TextureMatrixInterface* t = table.select(rc);
  return t ? t->getTexMatrix(rc) : Matrix(1);
}

void TexSwitchTransform::parameters(ParamTable<TexSwitchTransform>& p) {
  TextureInputs::parameters(p);
  p.addParamTextureTransform("default_texture", &TexSwitchTransform::default_texture, -1);
}

Transform TexSwitchTransform::getTexTransform(const NyraContext& rc) {
  TextureTransformInterface* t = table.select(rc);
  return t ? t->getTexTransform(rc) : Transform(1);
}

// "values" is bound to no member; rebuild fetches it by name and reads it at the frame's time.
void TexSwitchInt::parameters(ParamTable<TexSwitchInt>& p) {
  p.addParamPlugin("nodes", &TexSwitchInt::nodes, EXT_NYRA_PLUGIN, 0);
  p.addParam("values", nullptr, paramtype_int, 0);
  p.addParamInt("default", &TexSwitchInt::defaultValue, 0, -1);
}

void TexSwitchInt::rebuild(NyraRenderer* renderer) {
  NyraPluginParameter* values = getParameter("values");
  if (!values) {
    // No values: every object gets the default.
    table.build(NyraPluginList(), 0, [](int) { return 0; }, defaultValue);
    return;
  }
  // Without a renderer the values are read at time 0.
  const double time = renderer ? renderer->getFrameData().t : 0.0;
  // A valid integer list is read directly; otherwise the count and each element are asked of the
  // parameter itself.
  const IntRefList list = values->getIntList(time);
  const int count = list.isValid() ? list.size() : values->getCount(time);
  // With node keys 40, 10, 25 and values 7, 8 the table holds (10, 8) and (40, 7); a hit on key 25
  // gets the default. The lambda's references to locals are fine because build calls it before
  // returning.
  table.build(
      nodes, count, [&](int i) { return list.isValid() ? list[i] : values->getInt(i, time); }, defaultValue);
}

}  // namespace nyra_TexSwitch
