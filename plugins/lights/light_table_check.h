// The parameter rows every point light declares, for the libraries' table tests, and the
// stand-in parameters and render channels the light tests bind.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/render_channels.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_base.h"

namespace NyraLightTest {

using namespace NUtils;

// Describes the parameter list that point lights are expected to declare and checks a real list
// against it. A library's test takes pointLightRows(), drops or appends rows for its own type and
// hands the result to expectRows, which compares by position, so the order of the rows matters as
// much as their content. The rows hold plain pointers to text, which must outlive them; string
// literals do. Beside the table stand a render channel with a chosen index and two parameters
// whose value depends on time, for tests that need a channel or motion.
struct ParamRow {
  const char* name;
  int type;
  // Is 0 for the four render channel rows, which are lists, and -1 for the other rows.
  int count;
  const char* description;  // null: none
};

// The point-light list built with no flags: the common rows, the photometric rows, then the
// shadow radius rows.
inline std::vector<ParamRow> pointLightRows() {
  // 30 rows in the order of declaration. A type that leaves some out has to keep the rest in this
  // order.
  return {
      {"enabled", paramtype_bool, -1,
       "true if the light is casting light (turned on) and false otherwise; it only makes sense to use this "
       "parameter if it is animated, or if another object depends on this node but it must not be rendered"},
      {"transform", paramtype_transform, -1, nullptr},
      {"color", paramtype_color, -1, "Color of the light"},
      {"color_tex", paramtype_texture, -1, "A color texture that if present will override the color parameter"},
      {"shadows", paramtype_bool, -1, "true if the light casts shadows and false otherwise"},
      {"shadowColor", paramtype_color, -1, "The shadow color. Anything but black is not physically accurate."},
      {"shadowColor_tex", paramtype_texture, -1,
       "A color texture that if present will override the shadowColor parameter"},
      {"shadowBias", paramtype_float, -1,
       "Shadow offset from the surface. Helps to prevent polygonal shadow artifacts on low-poly surfaces."},
      {"photonSubdivs", paramtype_int, -1, nullptr},
      {"causticSubdivs", paramtype_int, -1, nullptr},
      {"diffuseMult", paramtype_float, -1, "Multiplier for the diffuse photons."},
      {"causticMult", paramtype_float, -1, "Multiplier for the caustic photons."},
      {"cutoffThreshold", paramtype_float, -1,
       "Light cut-off threshold (speed optimization). If the light intensity for a point is below this threshold, "
       "the light will not be computed."},
      {"affectDiffuse", paramtype_bool, -1, "true if the light produces diffuse lighting and false otherwise"},
      {"affectSpecular", paramtype_bool, -1, "true if the light produces specular hilights and false otherwise"},
      {"bumped_below_surface_check", paramtype_bool, -1,
       "true if the bumped normal should be used to check if the light dir is below the surface"},
      {"nsamples", paramtype_int, -1, "Number of parameter samples for motion blur."},
      {"diffuse_contribution", paramtype_float, -1, "Diffuse contribution for the light"},
      {"specular_contribution", paramtype_float, -1, "Specular contribution for the light"},
      {"channels", paramtype_object, 0, "Render channels the result of this light will be written to"},
      {"channels_raw", paramtype_object, 0, "Render channels the raw diffuse result of this light will be written to"},
      {"channels_diffuse", paramtype_object, 0, "Render channels the diffuse result of this light will be written to"},
      {"channels_specular", paramtype_object, 0,
       "Render channels the specular result of this light will be written to"},
      {"use_global_light_level", paramtype_bool, -1, "true if the light should use the global light level setting"},
      {"units", paramtype_int, -1,
       "Units for the intensity (0 - default, 1 - lumens, 2 - lm/m/m/sr, 3 - watts, 4 - w/m/m/sr)"},
      {"intensity", paramtype_float, -1, "Light intensity"},
      {"intensity_tex", paramtype_texture_float, -1,
       "A float texture that if present will override the intensity parameter"},
      {"shadowRadius", paramtype_float, -1,
       "The size of the light; 0.0 is a point light, larger values produces soft (area) shadows"},
      {"areaSpeculars", paramtype_bool, -1,
       "If true, the hilights will match the shape of the light; if false, hilights will always be calculated as "
       "from a point light"},
      {"shadowSubdivs", paramtype_int, -1, nullptr},
  };
}

// The declarations of a type against the expected rows, with the defaults the lights rely on.
inline void expectRows(NyraParameterListDesc* desc, const std::vector<ParamRow>& rows) {
  // An assertion in here leaves only this function; the calling test goes on with its next
  // statement.
  ASSERT_NE(desc, nullptr);
  // Comes before the loop so that each index asked for below exists in the declared list.
  ASSERT_EQ(desc->getParamCount(), int(rows.size()));
  for (size_t k = 0; k < rows.size(); ++k) {
    const NyraParamDecl& d = desc->getParamDecl(int(k));
    // Names the expected parameter in each failure. One row inserted or missing in the middle
    // makes the later ones fail too, so the first name reported is the one to look at.
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(d.name, rows[k].name);
    EXPECT_EQ(d.type, rows[k].type);
    EXPECT_EQ(d.count, rows[k].count);
    EXPECT_FALSE(d.hasHints);
    EXPECT_EQ(d.hasDescription, rows[k].description != nullptr);
    // A row without a description has a null pointer here, which must not be compared as text. The
    // line above has already checked that the declaration has none either.
    if (rows[k].description) {
      EXPECT_EQ(d.description, rows[k].description);
    }
    // Only object parameters are checked for an interface; the channel rows must all ask for the
    // same one.
    if (rows[k].type == paramtype_object) {
      EXPECT_EQ(d.interfaceID, InterfaceID(2005101401));
    }
    // From here on defaults are looked up by name, not by position. A list without one of these
    // names skips its check, so types with different rows can share the function.
    if (d.name == "transform") {
      EXPECT_EQ(d.transformFlags, 1);
    }
    if (d.name == "photonSubdivs") {
      EXPECT_EQ(d.intValue, 500);
    }
    if (d.name == "causticSubdivs") {
      EXPECT_EQ(d.intValue, 1000);
    }
    // With this default a light gives nothing at points where it is weaker than 0.001, which
    // matters to tests that compare very dim results.
    if (d.name == "cutoffThreshold") {
      EXPECT_FLOAT_EQ(d.floatValue, 0.001f);
    }
    if (d.name == "shadowSubdivs") {
      EXPECT_EQ(d.intValue, 8);
    }
    // The default of a bool is held as an integer, so 1 means on.
    if (d.name == "enabled" || d.name == "shadows" || d.name == "use_global_light_level") {
      EXPECT_EQ(d.intValue, 1);
    }
  }
}

// A render channel plug-in with an id.
class RenderChannel : public Plugin, public RenderChannelInterface {
public:
  explicit RenderChannel(int id) : id(id) {}
  // The cast picks the second base class, whose address inside the object differs from that of
  // Plugin. Other ids go to the base class, so the channel still answers as an ordinary plug-in.
  PluginInterface* newInterface(InterfaceID iid) override {
    return iid == EXT_RENDER_CHANNEL ? static_cast<RenderChannelInterface*>(this) : Plugin::newInterface(iid);
  }
  PluginBase* getPlugin() override { return this; }
  // Does nothing: the index is fixed at construction and does not depend on registration.
  void registerChannel(NyraSequenceData*) override {}
  // Returns the id itself, so a test knows beforehand which channel a light will write to.
  int getChannelIndex() override { return id; }
  int id;
};

// A colour that moves with time: at time t the colour (t, 1, 2t).
struct MovingColor : DefParamBase {
  using DefParamBase::DefParamBase;
  // Ignores the index and follows time alone: at t = 0.5 the colour is (0.5, 1, 1). Green stays at
  // 1, so a change in red or blue comes from the time at which the colour was read.
  Color getColor(int, double t) override { return Color(float(t), 1.0f, float(2 * t)); }
  int getType(int, double) override { return paramtype_color; }
};

// A transform that moves with time: at time t the offset (t, 0, height).
struct MovingTransform : DefParamBase {
  // The default height lets a test create the parameter from its name alone.
  explicit MovingTransform(const char* name, float height = 1.0f) : DefParamBase(name), height(height) {}
  TraceTransform getTransform(int, double t) override {
    // There is no rotation, only a shift along x. At height 1 the offset is (0, 0, 1) at time 0
    // and (1, 0, 1) at time 1, which is 45 degrees off the vertical as seen from the origin.
    return TraceTransform(Transform(Matrix(1), Vector(float(t), 0.0f, height)));
  }
  int getType(int, double) override { return paramtype_transform; }
  float height;
};

}  // namespace NyraLightTest
