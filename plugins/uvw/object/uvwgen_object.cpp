// UVWGenObject: the hit point in the object space of the instance that was hit, through
// "uvw_transform"; in world space where the hit tells no object space. Its shader text does the
// same through the node's world-to-object transform.
#include <cmath>
#include <string>
#include <string_view>

#include "core/mapped_surface.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "sdk/interfaces/context.h"

namespace nyra_UVWGenObject {
using namespace NUtils;

// The uvw, derivative and transform methods have two branches, picked by objectSpace(): either the
// hit data pass through the shade instance's world-to-object map and then uvw_transform, or
// uvw_transform works on the world values. duvw_scale enters the derivatives and the transform's
// matrix, but neither getUVW nor the shader text.
class UVWGenObject : public NyraUVWGen, public RTTexInterface {
 public:
  static constexpr const char* typeName = "UVWGenObject";
  static constexpr PluginID pluginID = 2006012002;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  static void parameters(ParamTable<UVWGenObject>& p) {
    p.addParamTransform("uvw_transform", &UVWGenObject::uvw_transform, 1, Transform(1), -1);
    p.addParamFloat("duvw_scale", &UVWGenObject::duvw_scale, 1.0f, -1,
                    "Additional scale factor for the texture derivatives");
  }

  explicit UVWGenObject(NyraPluginDesc* desc) : NyraUVWGen(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    // RTTexInterface is the second base, so its address differs from that of the first; the cast
    // adjusts the pointer while the full type is known.
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    return NyraUVWGen::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  Vector getUVW(const NyraContext& rc, bool& valid) override {
    valid = true;
    const Transform m = uvw_transform.toTransform();
    if (ObjectShadeInstance* os = objectSpace(rc)) {
      Vector q;
      // The point is narrowed to float before the conversion, unlike in the world branch.
      os->worldToObjectPoint(q, rc, rc.point.toVector());
      return m.m * q + m.offs;
    }
    return worldPoint(rc);
  }

  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override {
    valid = true;
    // Preset to the world derivatives, which simply stay when there is no object space.
    Vector dx = rc.dPdx, dy = rc.dPdy;
    if (ObjectShadeInstance* os = objectSpace(rc)) {
      os->worldToObjectVector(dx, rc, rc.dPdx);
      os->worldToObjectVector(dy, rc, rc.dPdy);
    }
    const Matrix& m = uvw_transform.m;
    // Displacements take the matrix without the offset. With an identity matrix, steps (0.1, 0, 0)
    // and (0, 0.2, 0) and a scale of 2, the result is (0.2, 0.4, 0).
    return boxExtent(m * dx, m * dy) * duvw_scale;
  }

  // The map of a world displacement from the hit to uvw, in object space when there is one; the
  // world form has the same offset as getUVW and the same derivative scale as the object form.
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override {
    valid = true;
    const Transform m = uvw_transform.toTransform();
    Transform t(1);
    if (ObjectShadeInstance* os = objectSpace(rc)) {
      const Vector axes[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
      // Column k is the image of world axis k, first in object space and then through the matrix
      // of uvw_transform. The scale goes into the columns and not into the offset, so a zero
      // displacement still gives the value of getUVW.
      for (int k = 0; k < 3; ++k) {
        Vector w;
        os->worldToObjectVector(w, rc, axes[k] * duvw_scale);
        t.m.f[k] = m.m * w;
      }
      Vector q;
      os->worldToObjectPoint(q, rc, rc.point.toVector());
      t.offs = m.m * q + m.offs;
      return t;
    }
    t.m = m.m * duvw_scale;
    t.offs = worldPoint(rc);
    return t;
  }

  // The refusals all come before the first write, so an answer of 0 leaves the source as it was.
  int getRTTexSource(const char* item, const char* result, const char*, ShaderSource& source, OCLData&) override {
    if (!item || !result) return 0;
    const std::string_view request(item);
    if (request == "hitUVW") {
      writeBlock(source, result);
      // The offset is added with +=, so the assignment made by writeBlock has to come first.
      addOffset(source, result);
      return 1;
    }
    if (request != "hitAndMatrixUVW") return 0;
    // The first two non-empty names of the comma-separated list.
    std::string names[2];
    int found = 0;
    std::string_view rest(result);
    // The list ",a,,b,c" gives "a" and "b": empty pieces are skipped and the loop stops at the
    // second name.
    while (found < 2 && !rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view name = rest.substr(0, comma);
      if (!name.empty()) names[found++] = std::string(name);
      // npos + 1 wraps to 0, so without this test a list of just "a" would be read again and count
      // as two names.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (found < 2) return 0;
    writeBlock(source, names[0].c_str());
    const char* x = names[1].c_str();
    // uvgentm is declared by writeBlock, so these lines must follow it.
    source.printf("%s.col1 = uvgentm.col1;\n", x);
    source.printf("%s.col2 = uvgentm.col2;\n", x);
    source.printf("%s.col3 = uvgentm.col3;\n", x);
    source.printf("%s.offset = (float4)(0.f,0.f,0.f,0.f);\n", x);
    addOffset(source, names[0].c_str());
    return 1;
  }

  TraceTransform uvw_transform = TraceTransform(Transform(1));
  float duvw_scale = 1.0f;

 private:
  // Null stands for two cases, a hit without a shade instance and an instance that does not offer
  // the interface. Callers treat both as world space.
  static ObjectShadeInstance* objectSpace(const NyraContext& rc) {
    PluginBase* instance = rc.isData.shadeInstance;
    return instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr;
  }

  // M P + off in double precision.
  Vector worldPoint(const NyraContext& rc) const {
    const Matrix& m = uvw_transform.m;
    const TracePoint& p = rc.point;
    const double o[3] = {uvw_transform.offs.x, uvw_transform.offs.y, uvw_transform.offs.z};
    double r[3];
    for (int k = 0; k < 3; ++k)
      r[k] = double(m.f[0][k]) * p.x + double(m.f[1][k]) * p.y + double(m.f[2][k]) * p.z + o[k];
    // Narrowing after the sum lets large terms cancel: 100000001 with an offset of -100000000
    // gives 1, while a float would round the point to 100000000 first and give 0.
    return Vector(float(r[0]), float(r[1]), float(r[2]));
  }

  // The block declares uvgentm, tm and temp1 under fixed names, so two blocks in one shader scope
  // would clash.
  void writeBlock(ShaderSource& source, const char* var) const {
    const Matrix& m = uvw_transform.m;
    const TracePoint& o = uvw_transform.offs;
    source.printf("Matrix43 uvgentm;\n");
    source.printf("uvgentm.col1 = (float4)( %f, %f, %f, 0.0f );\n", m.f[0].x, m.f[0].y, m.f[0].z);
    source.printf("uvgentm.col2 = (float4)( %f, %f, %f, 0.0f );\n", m.f[1].x, m.f[1].y, m.f[1].z);
    source.printf("uvgentm.col3 = (float4)( %f, %f, %f, 0.0f );\n", m.f[2].x, m.f[2].y, m.f[2].z);
    source.printf("uvgentm.offset = (float4)( %f, %f, %f, 0.0f );\n", o.x, o.y, o.z);
    source.printf("Matrix43 tm;\n");
    const char* members[4] = {"col1", "col2", "col3", "offset"};
    // The twelve floats are read as four groups of three: k = 1 takes 3, 4 and 5, and k = 3 takes
    // 9, 10 and 11 as the offset.
    for (int k = 0; k < 4; ++k)
      source.printf("tm.%s = (float4)( node->worldToObjectTransform[%d], node->worldToObjectTransform[%d], "
                    "node->worldToObjectTransform[%d], 0.0f );\n",
                    members[k], 3 * k, 3 * k + 1, 3 * k + 2);
    source.printf("float4 temp1 = matPostMultVec43( &tm, rayState->rayHitPoint );\n");
    // Clears whatever the first product left in w, so that just the xyz of the object point enters
    // the second.
    source.printf("temp1.w=0.0f;\n");
    source.printf("%s = matPostMultVec43( &uvgentm, temp1 );\n", var);
  }

  static void addOffset(ShaderSource& source, const char* var) {
    // A scope without this parameter gives null, and the uvw stays as writeBlock set it.
    if (const char* offset = source.getScopeParamIdent("uvwOffset")) source.printf("%s += %s;\n", var, offset);
  }
};

}  // namespace nyra_UVWGenObject

NYRA_PLUGIN_LIBRARY(nyra_UVWGenObject::UVWGenObject, "Object space UVWGen plugin for Nyra")
