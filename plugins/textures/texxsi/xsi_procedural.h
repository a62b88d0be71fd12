// The procedural textures of the XSI-style library: cells, rock and wood.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/base/noise.h"

namespace nyra_TexXSI {
using namespace NUtils;

// The squared distance from (x, y) to the nearest feature point of a square lattice of cell
// size s, one pseudo-random point per lattice square, in units of the cell size.
double cellDistance(double x, double y, double s);
// The feature point of lattice square (X, Y), its offsets within the square in [0, 1).
void cellFeaturePoint(int32_t X, int32_t Y, double& fx, double& fy);
// The first of the square's two hash words (fx times 2^32).
uint32_t cellHash(int32_t X, int32_t Y);

// Two texture inputs are all the state this class declares, and it has no frameBegin of its own,
// so nothing here is prepared per frame. The lattice maths sits in the free functions above, which
// take the position as arguments and need no object.
class texCell : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSICell";
  // No two classes in this header share an id. A class copied from here needs a new number, or two
  // plugins would claim the same identity.
  static constexpr PluginID pluginID = 2008010300;
  // The colour textures here name EXT_NYRA_PLUGIN, while the float textures in xsi_scalar.h name
  // EXT_TEXTURE_FLOAT. Keep the one that fits the base class when copying a class.
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  // Static, because it describes the class and not one object: it pairs a name with a pointer to a
  // member, and bindParameters in the constructor then works on a single instance. A field left
  // out of the table is not tied to a setting.
  static void parameters(ParamTable<texCell>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("cells_color_tex", &texCell::cells_color_tex, -1);
    p.addParamTexture("background_color_tex", &texCell::background_color_tex, -1);
  }

  // The default member initialisers have run before the constructor body starts, so bindParameters
  // gets an object whose fields already hold their defaults. Calling it from a base constructor
  // would be too early, as the initialisers would then run after it.
  explicit texCell(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  // Not const, so the compiler will not object to a write to a field here. Values that belong to
  // one point should stay in locals, because the same object is evaluated for many points.
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  // Both results go out through the references. They are meant to enclose what evalUVW can return,
  // so a change to the way it mixes colours has to be followed here.
  void evalUVWBounds(AColor& low, AColor& high) override;

  // Null until a texture is connected, so code that samples it has to test it first. The class
  // declares no destructor and does not free the texture.
  TextureInterface* cells_color_tex = nullptr;
  TextureInterface* background_color_tex = nullptr;
};

// Adds to the pattern of texCell three numeric settings and a frameBegin override. Code that
// evaluates a texRock therefore has to start the frame first, or it skips whatever that override
// does.
class texRock : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIRock";
  static constexpr PluginID pluginID = 2008010401;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texRock>& p) {
    // The mapping flag is passed here, where texCell passes 0. The same flag appears in texVein,
    // texFabric and texRipple; check it when copying a parameter table from one class to another.
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("color1_tex", &texRock::color1_tex, -1);
    p.addParamTexture("color2_tex", &texRock::color2_tex, -1);
    // The default 0.01 is written twice, here and in the field's initialiser. Change both
    // together, or the table and a freshly built object disagree about the starting value.
    p.addParamFloat("grain_size", &texRock::grain_size, 0.01f, -1);
    p.addParamFloat("diffusion", &texRock::diffusion, 1.0f, -1);
    p.addParamFloat("mix_ratio", &texRock::mix_ratio, 0.5f, -1);
  }

  explicit texRock(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  // Works on the whole object and not on one point, so values derived from settings alone can be
  // worked out once here and not again in each evalUVW call.
  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* color1_tex = nullptr;
  TextureInterface* color2_tex = nullptr;
  float grain_size = 0.01f, diffusion = 1.0f, mix_ratio = 0.5f;
};

// The evaluation is split into three const helpers, for the wobble, the ring index and the grain.
// Being const, they cannot alter the settings, so they may be called in any order and more than
// once for a point.
class texWood : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIWood";
  static constexpr PluginID pluginID = 2007121400;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texWood>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("filler_color_tex", &texWood::filler_color_tex, -1);
    p.addParamTexture("vein_color_tex", &texWood::vein_color_tex, -1);
    // A plain number, while the colours around it are textures. It can therefore be read without a
    // shading context, which the const helpers below do not receive.
    p.addParamFloat("vein_spread", &texWood::vein_spread, 0.25f, -1);
    p.addParamTexture("grain_color_tex", &texWood::grain_color_tex, -1);
    p.addParamFloat("grain_bias", &texWood::grain_bias, 0.5f, -1);
    p.addParamFloat("grain_size", &texWood::grain_size, 0.5f, -1);
    p.addParamFloat("grain_density", &texWood::grain_density, 0.5f, -1);
    // Registered as a bool but stored in an int, so the table default true corresponds to the
    // initialiser 1. The member has to stay an int, as the registration takes a pointer to this
    // type; absolute works in the same way.
    p.addParamBool("wobbly_struct", &texWood::wobbly_struct, true, -1);
    p.addParamFloat("age", &texWood::age, 50.0f, -1);
    p.addParamFloat("layer_size", &texWood::layer_size, 0.05f, -1);
    p.addParamFloat("randomness", &texWood::randomness, 0.5f, -1);
    p.addParamFloat("center_u", &texWood::center_u, 0.5f, -1);
    // Negative by default: together with center_u the starting point is (0.5, -0.5), half a unit
    // outside the square from 0 to 1. Do not restrict this value to the unit range.
    p.addParamFloat("center_v", &texWood::center_v, -0.5f, -1);
    p.addParamFloat("ratio", &texWood::ratio, 0.35f, -1);
    p.addParamFloat("complexity", &texWood::complexity, 0.35f, -1);
    p.addParamFloat("u_amp", &texWood::u_amp, 0.0f, -1);
    p.addParamFloat("v_amp", &texWood::v_amp, 0.0f, -1);
    // One parameter carries three components, so they are set together. Its default has to match
    // the braces on the field, just as the scalar defaults do.
    p.addParamVector("frequency", &texWood::frequency, Vector(1.0f, 1.0f, 1.0f), -1);
    p.addParamBool("absolute", &texWood::absolute, false, -1);
  }

  explicit texWood(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  // The context reaches this method but none of the three helpers, so sampling the filler, vein
  // and grain textures has to happen here and not inside them.
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  // The wobble displacement of the uvw point.
  void wobble(const Vector& p, float& wu, float& wv) const;
  // The growth-ring index at a distance r from the ring centre.
  float ringIndex(float r) const;
  // The grain value q at (u, v) and the third coordinate z.
  float grainValue(float u, float v, float z) const;

  TextureInterface* filler_color_tex = nullptr;
  TextureInterface* vein_color_tex = nullptr;
  TextureInterface* grain_color_tex = nullptr;
  float vein_spread = 0.25f, grain_bias = 0.5f, grain_size = 0.5f, grain_density = 0.5f;
  // Tests should compare with 0 and not with 1, since an int can hold other values than the two a
  // bool has.
  int wobbly_struct = 1;
  float age = 50.0f, layer_size = 0.05f, randomness = 0.5f, center_u = 0.5f, center_v = -0.5f;
  float ratio = 0.35f, complexity = 0.35f, u_amp = 0.0f, v_amp = 0.0f;
  Vector frequency{1.0f, 1.0f, 1.0f};
  int absolute = 0;
};

// Differs from the textures above in owning a noise object besides its bound settings. Its two
// const helpers divide the work: octaveMean gives a signed level, and veinColor expects a level
// from 0 to 1, so the value has to be brought into that range in between.
class texVein : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIVein";
  static constexpr PluginID pluginID = 2008052701;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texVein>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("color1", &texVein::color1, -1);
    p.addParamTexture("color2", &texVein::color2, -1);
    p.addParamFloat("complexity", &texVein::complexity, 2.0f, -1);
    p.addParamFloat("thickness", &texVein::thickness, 0.5f, -1);
    p.addParamFloat("falloff", &texVein::falloff, 0.5f, -1);
    p.addParamFloat("sharpness", &texVein::sharpness, 0.5f, -1);
    p.addParamFloat("intensity", &texVein::intensity, 1.0f, -1);
    p.addParamFloat("time", &texVein::time, 0.0f, -1);
  }

  // veinNoise has no initialiser at its declaration, so its argument is given here. It is built
  // after the base class and before the body runs, which means bindParameters already sees a
  // complete object.
  explicit texVein(NyraPluginDesc* desc) : MappedTexture(desc, 0), veinNoise(1) { bindParameters(this); }

  // The override makes the frame start part of this texture's life cycle, so an evaluation before
  // it runs on whatever state the constructor left.
  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  // Receives no context and no position, so the range has to hold for the whole texture and cannot
  // depend on a single noise value.
  void evalUVWBounds(AColor& low, AColor& high) override;

  // The mean of the Perlin noise over the octaves, in [-1, 1]; 0 without octaves or noise.
  float octaveMean(const Vector& p, int octaves) const;
  // The colour of a noise level u in [0, 1].
  AColor veinColor(float u, const AColor& c1, const AColor& c2) const;

  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  // The parameters on this line are bound by name, so their order in the declaration can change
  // without affecting the table.
  float complexity = 2.0f, thickness = 0.5f, falloff = 0.5f, sharpness = 0.5f, intensity = 1.0f, time = 0.0f;
  // No parameter is bound to this member, so changing a setting does not alter it by itself. Code
  // has to carry the setting over.
  NoiseParams veinNoise;
};

// The settings for the two thread directions come in pairs with equal defaults, so neither
// direction is favoured until a user changes one. A change to one side of a pair usually needs its
// mirror on the other side.
class texFabric : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIFabric";
  static constexpr PluginID pluginID = 2008061601;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texFabric>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("uthread_color", &texFabric::uthread_color, -1);
    p.addParamTexture("vthread_color", &texFabric::vthread_color, -1);
    // The third colour has no partner in the u and v scheme, so code that swaps the two directions
    // has to leave this input alone.
    p.addParamTexture("gap_color", &texFabric::gap_color, -1);
    p.addParamFloat("uthread_width", &texFabric::uthread_width, 0.5f, -1);
    p.addParamFloat("vthread_width", &texFabric::vthread_width, 0.5f, -1);
    p.addParamFloat("u_wave", &texFabric::u_wave, 0.5f, -1);
    p.addParamFloat("v_wave", &texFabric::v_wave, 0.5f, -1);
    p.addParamFloat("randomness", &texFabric::randomness, 0.5f, -1);
    p.addParamFloat("width_variation", &texFabric::width_variation, 0.5f, -1);
    p.addParamFloat("bright_variation", &texFabric::bright_variation, 0.5f, -1);
  }

  explicit texFabric(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  // Runs before the points of a frame are evaluated, so a value derived here goes stale if a
  // setting changes later without another frame start.
  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* uthread_color = nullptr;
  TextureInterface* vthread_color = nullptr;
  TextureInterface* gap_color = nullptr;
  // Five of the seven numeric fields; all seven start at 0.5, and the table repeats that number
  // for each. An edit to one default therefore touches two places.
  float uthread_width = 0.5f, vthread_width = 0.5f, u_wave = 0.5f, v_wave = 0.5f, randomness = 0.5f;
  float width_variation = 0.5f, bright_variation = 0.5f;
};

// Separates the wave from the colours: height returns one number for a position, and evalUVW is
// where the two textures can be sampled, as the context arrives there.
class texRipple : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIRipple";
  static constexpr PluginID pluginID = 2008060601;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texRipple>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("color1", &texRipple::color1, -1);
    p.addParamTexture("color2", &texRipple::color2, -1);
    // The parameter names are capitalised, some with underscores, while the fields are not. A
    // lookup goes by the string, as getParam does in TexXSIMulti, so a field can be renamed freely
    // but a changed string is a different parameter.
    p.addParamFloat("Amplitude", &texRipple::amplitude, 1.0f, -1);
    // The default point lies outside the square from 0 to 1. Its distance from (0, 0) is the root
    // of 1 + 1, about 1.414, and from (1, 1) it is about 2.828.
    p.addParamVector("Origin", &texRipple::origin, Vector(-1.0f, -1.0f, 0.0f), -1);
    p.addParamFloat("Time", &texRipple::time, 1.0f, -1);
    p.addParamFloat("Frequency", &texRipple::frequency, 10.0f, -1);
    p.addParamFloat("Decay", &texRipple::decay, 0.0f, -1);
    // Both velocities, the decay and the spread rate start at 0, so code that divides by one of
    // them has to handle the default value and not just an unusual setting.
    p.addParamFloat("Group_Velocity", &texRipple::groupVelocity, 0.0f, -1);
    p.addParamFloat("Phase_Velocity", &texRipple::phaseVelocity, 0.0f, -1);
    p.addParamFloat("Spread_Start", &texRipple::spreadStart, 1.0f, -1);
    p.addParamFloat("Spread_Rate", &texRipple::spreadRate, 0.0f, -1);
  }

  explicit texRipple(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  // The wave height at (u, v).
  float height(float u, float v) const;

  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  float amplitude = 1.0f;
  // A full vector although height takes u and v alone, so the third coordinate of the evaluated
  // point is not available to the wave through its arguments.
  Vector origin{-1.0f, -1.0f, 0.0f};
  float time = 1.0f, frequency = 10.0f, decay = 0.0f, groupVelocity = 0.0f, phaseVelocity = 0.0f;
  float spreadStart = 1.0f, spreadRate = 0.0f;
};

// The geometric test is kept apart from the colouring: stoneAt answers by its return value whether
// a stone was hit and through px and py which one, so one call serves both questions.
class texFlagstone : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIFlagstone";
  static constexpr PluginID pluginID = 2008053001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texFlagstone>& p) {
    addMappedTextureParams(p, 0);
    // color2 comes before color1 here and in the fields below. Binding goes by name and member
    // pointer, so this order cannot swap the colours, but code that relies on position would.
    p.addParamTexture("color2", &texFlagstone::color2, -1);
    p.addParamTexture("color1", &texFlagstone::color1, -1);
    p.addParamFloat("mortar_width", &texFlagstone::mortar_width, 0.05f, -1);
  }

  explicit texFlagstone(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  // stoneAt expects cell units, so a uvw position has to be converted before the call. Passing raw
  // coordinates would measure the mortar in the wrong unit.
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  // The nearest stone's feature point to (x, y) in cell units, and whether the point lies on it
  // (outside the mortar).
  bool stoneAt(double x, double y, double& px, double& py) const;

  TextureInterface* color2 = nullptr;
  TextureInterface* color1 = nullptr;
  // Belongs to the geometry and not to the colours, so it changes which points count as stone and
  // leaves the set of possible colours to the two textures.
  float mortar_width = 0.05f;
};

// Follows the plain form of texCell, with two textures and no frameBegin, and adds five numbers.
// Their derived values, if any are needed, have to be computed during evaluation.
class texSnow : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSISnow";
  static constexpr PluginID pluginID = 2008102300;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texSnow>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("snow_col", &texSnow::snow_col, -1);
    p.addParamTexture("surface_col", &texSnow::surface_col, -1);
    p.addParamFloat("threshold", &texSnow::threshold, 0.9f, -1);
    // The defaults of this group differ widely in scale, from 0.5 for randomness to 15 for
    // rand_freq, so the five numbers cannot share one common range check.
    p.addParamFloat("depth_decay", &texSnow::depth_decay, 5.0f, -1);
    p.addParamFloat("thickness", &texSnow::thickness, 0.7f, -1);
    p.addParamFloat("randomness", &texSnow::randomness, 0.5f, -1);
    p.addParamFloat("rand_freq", &texSnow::rand_freq, 15.0f, -1);
  }

  explicit texSnow(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  // Either texture can be unset independently of the other, so evaluation has four cases: both
  // connected, one of the two, or neither.
  TextureInterface* snow_col = nullptr;
  TextureInterface* surface_col = nullptr;
  float threshold = 0.9f, depth_decay = 5.0f, thickness = 0.7f, randomness = 0.5f, rand_freq = 15.0f;
};

// Computes two masks apart from the colour, a falloff and a shape, with a block of settings for
// each. The blocks have the same layout: a type, a centre-like pair X and Y, four switches and
// then the numbers of the individual types.
class TexParticleShape : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexParticleShape";
  static constexpr PluginID pluginID = 2008111407;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexParticleShape>& p) {
    using T = TexParticleShape;
    addMappedTextureParams(p, 0);
    p.addParamTexture("clr_txt", &T::clr_txt, -1, "Color texture, the particles'color");
    // The number selects a type by the list in the help text, and 0, the default, stands for none.
    // New types belong at the end, since renumbering would change the meaning of values already
    // stored.
    p.addParamInt("Falloff", &T::falloff, 0, -1,
                  "Falloff Type - None(0), Linear(1), Square(2), Smooth(3), Cubic(4), Gaussian(5), User-defined(6)");
    p.addParamFloat("FalloffX", &T::falloffX, 0.5f, -1);
    p.addParamFloat("FalloffY", &T::falloffY, 0.5f, -1);
    // Four ints act as switches: two choose colour and alpha, and two more invert. By default the
    // RGB switch is off and the alpha switch is on, and the shape block below starts in the same
    // way.
    p.addParamInt("FalloffRGB", &T::falloffRGB, 0, -1);
    p.addParamInt("FalloffAlpha", &T::falloffAlpha, 1, -1);
    p.addParamInt("FalloffRGBInvert", &T::falloffRGBInvert, 0, -1);
    p.addParamInt("FalloffAlphaInvert", &T::falloffAlphaInvert, 0, -1);
    // Start and end begin as 0 and 1, a span of 1. Both are free floats, so a user can make them
    // equal, and code that divides by their difference has to expect 0.
    p.addParamFloat("FalloffStart", &T::falloffStart, 0.0f, -1);
    p.addParamFloat("FalloffEnd", &T::falloffEnd, 1.0f, -1);
    p.addParamFloat("Exponent", &T::exponent, 3.0f, -1);
    p.addParamFloat("GaussRate", &T::gaussRate, 1.0f, -1);
    // Numbered separately from Falloff, so the same value means different things in the two lists:
    // 2 is Square there and Sine here.
    p.addParamInt("Shape", &T::shape, 0, -1,
                  "Shape - None(0), Step(1), Sine(2), Star3), Beam(4), Symmetry(5), Noise(6), Turbulence(7), Fractal(8)");
    p.addParamFloat("ShapeX", &T::shapeX, 0.5f, -1);
    p.addParamFloat("ShapeY", &T::shapeY, 0.5f, -1);
    p.addParamInt("ShapeRGB", &T::shapeRGB, 0, -1);
    p.addParamInt("ShapeAlpha", &T::shapeAlpha, 1, -1);
    p.addParamInt("ShapeRGBInvert", &T::shapeRGBInvert, 0, -1);
    p.addParamInt("ShapeAlphaInvert", &T::shapeAlphaInvert, 0, -1);
    // From here on the settings follow the order of the Shape list: step, sine, star, beam,
    // symmetry, noise, turbulence and fractal.
    p.addParamFloat("StepWidth", &T::stepWidth, 0.4f, -1);
    p.addParamFloat("SineScale", &T::sineScale, 11.0f, -1);
    p.addParamFloat("StarBranches", &T::starBranches, 4.0f, -1);
    p.addParamFloat("BeamWidth", &T::beamWidth, 0.02f, -1);
    p.addParamFloat("SymmetryWidth", &T::symmetryWidth, 0.2f, -1);
    p.addParamFloat("NoiseTime", &T::noiseTime, 0.0f, -1);
    p.addParamFloat("NoiseScale", &T::noiseScale, 1.0f, -1);
    p.addParamFloat("TurbTime", &T::turbTime, 0.0f, -1);
    p.addParamFloat("TurbScale", &T::turbScale, 1.0f, -1);
    p.addParamFloat("TurbLoFreq", &T::turbLoFreq, 1.0f, -1);
    // The low and high frequencies are independent settings with defaults 1 and 4. Nothing in the
    // table keeps the high one above the low one.
    p.addParamFloat("TurbHiFreq", &T::turbHiFreq, 4.0f, -1);
    p.addParamFloat("FracTime", &T::fracTime, 0.0f, -1);
    p.addParamFloat("FracScale", &T::fracScale, 0.4f, -1);
    p.addParamFloat("FracWeight", &T::fracWeight, 0.5f, -1);
    p.addParamFloat("FracGranular", &T::fracGranular, 1.0f, -1);
    // An int, unlike the other fractal settings, because octaves are counted in whole steps. The
    // table sets no lower limit, so a loop over it has to cope with 0 or less.
    p.addParamInt("FracOctave", &T::fracOctave, 4, -1);
  }

  explicit TexParticleShape(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  // Takes no context, so it cannot sample clr_txt. It depends on the position and the bound
  // settings, which keeps the mask independent of the colour it is applied to.
  float falloffFactor(float u, float v) const;
  // Const like falloffFactor and likewise without a context, so the two masks can be computed in
  // either order.
  float shapeValue(float u, float v) const;

  TextureInterface* clr_txt = nullptr;
  int falloff = 0;
  float falloffX = 0.5f, falloffY = 0.5f;
  int falloffRGB = 0, falloffAlpha = 1, falloffRGBInvert = 0, falloffAlphaInvert = 0;
  // The falloff numbers stay together here, apart from the shape's numbers below, so a falloff
  // type should not borrow a value from the other block.
  float falloffStart = 0.0f, falloffEnd = 1.0f, exponent = 3.0f, gaussRate = 1.0f;
  int shape = 0;
  float shapeX = 0.5f, shapeY = 0.5f;
  int shapeRGB = 0, shapeAlpha = 1, shapeRGBInvert = 0, shapeAlphaInvert = 0;
  float stepWidth = 0.4f, sineScale = 11.0f, starBranches = 4.0f, beamWidth = 0.02f, symmetryWidth = 0.2f;
  float noiseTime = 0.0f, noiseScale = 1.0f, turbTime = 0.0f, turbScale = 1.0f, turbLoFreq = 1.0f, turbHiFreq = 4.0f;
  float fracTime = 0.0f, fracScale = 0.4f, fracWeight = 0.5f, fracGranular = 1.0f;
  int fracOctave = 4;
};

// A billboard particle shader's parameters, evaluated as a constant colour.
class TexBillboardParticle : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexBillboardParticle";
  static constexpr PluginID pluginID = 2008111056;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexBillboardParticle>& p) {
    using T = TexBillboardParticle;
    addMappedTextureParams(p, 0);
    p.addParamTexture("clr_txt", &T::clr_txt, -1, "Color texture, the particles'color");
    p.addParamInt("NormalType", &T::normalType, 0, -1, "Surface Normal Type: Billboard or Spherical");
    p.addParamInt("Direction", &T::direction, 0, -1, "Face Direction: Camera, Incoming ray, Camera and Lights, Use Rotation");
    p.addParamInt("TextureSpace", &T::textureSpace, 0, -1,
                  "Planar, Particle\u2019s Local Space, Cloud\u2019s Local Space, World Space");
    p.addParamInt("Shape", &T::shape, 0, -1, "Shape: Square, Rectangular or Circular");
    p.addParamInt("FollowVelocity", &T::followVelocity, 0, -1,
                  "Particle billboard rotates in the direction of the velocity. This is disabled if the billboard Face "
                  "Direction is set to Use Rotation");
    p.addParamFloat("SelfShadow", &T::selfShadow, 1.0f, -1,
                    "Shadows cast by the particles onto themselves are attenuated by this factor");
    p.addParamInt("UseShading", &T::useShading, 0, -1,
                  "Applies a simple shading model to the particles. If not selected, only shadows are calculated, and "
                  "the particles are still visible even if no lights are applied to the cloud.");
    // This help text starts with the share of the base colour and ends with none, while the
    // specular, irradiance and radiance types below count none as 0. Do not use one shared switch
    // for all four.
    p.addParamInt("AmbientType", &T::ambientType, 0, -1,
                  "% of Base Color (particle type color), Use Ambient Color (the values of the Color sliders below), "
                  "or None.");
    // Two separate textures differ by a few letters: AmbienceClr and AmbientClr. Check which one
    // is meant before touching either, because a mix-up compiles without a warning.
    p.addParamTexture("AmbienceClr", &T::ambienceClr, -1, "Ambience colour");
    p.addParamTexture("AmbientClr", &T::ambientClr, -1, "Ambient colour");
    p.addParamFloat("AmbientPart", &T::ambientPart, 1.0f, -1, "Ambient % of base");
    // The specular, irradiance and radiance settings share one layout: an int type, a colour
    // texture and a share of the base. The specular group has one coefficient more.
    p.addParamInt("SpecularType", &T::specularType, 0, -1, "Specular type (0 = none, 1 = colour, 2 = % of base ");
    p.addParamTexture("SpecularClr", &T::specularClr, -1, "Specular colour");
    p.addParamFloat("SpecularPart", &T::specularPart, 1.0f, -1, "Specular % of base");
    p.addParamFloat("SpecularCoeff", &T::specularCoeff, 1.0f, -1, "Specular coeff");
    p.addParamInt("IrradianceType", &T::irradianceType, 0, -1, "Irradiance type (0 = none, 1 = colour, 2 = % of base ");
    p.addParamTexture("IrradianceClr", &T::irradianceClr, -1, "Irradiance colour");
    p.addParamFloat("IrradiancePart", &T::irradiancePart, 1.0f, -1, "Irradiance % of base");
    p.addParamInt("RadianceType", &T::radianceType, 0, -1, "Radiance type (0 = none, 1 = colour, 2 = % of base ");
    p.addParamTexture("RadianceClr", &T::radianceClr, -1, "Radiance colour");
    p.addParamFloat("RadiancePart", &T::radiancePart, 1.0f, -1, "Radiance % of base");
    p.addParamFloat("ColourBurn", &T::colourBurn, 0.0f, -1, "Amount of colour burn to apply");
  }

  explicit TexBillboardParticle(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  // The parameters are unnamed because neither the context nor the position affects the result:
  // red 0.5, no green or blue, and alpha 1.
  AColor evalUVW(const NyraContext&, const Vector&) override { return AColor(0.5f, 0.0f, 0.0f, 1.0f); }
  // The range has no width, as low and high get the same colour that evalUVW returns. The literal
  // appears in both methods, so an edit to one has to be made in the other.
  void evalUVWBounds(AColor& low, AColor& high) override { low = high = AColor(0.5f, 0.0f, 0.0f, 1.0f); }

  TextureInterface* clr_txt = nullptr;
  int normalType = 0;
  int direction = 0;
  int textureSpace = 0;
  int shape = 0;
  int followVelocity = 0;
  float selfShadow = 0.0f;
  int useShading = 0;
  int ambientType = 0;
  TextureInterface* ambienceClr = nullptr;
  TextureInterface* ambientClr = nullptr;
  float ambientPart = 0.0f;
  int specularType = 0;
  TextureInterface* specularClr = nullptr;
  float specularPart = 0.0f;
  float specularCoeff = 0.0f;
  int irradianceType = 0;
  TextureInterface* irradianceClr = nullptr;
  float irradiancePart = 0.0f;
  int radianceType = 0;
  TextureInterface* radianceClr = nullptr;
  float radiancePart = 0.0f;
  float colourBurn = 0.0f;
};

// The standard normal cumulative distribution at z = k / 10, k = 0 .. 36.
extern const float kGaussianTable[37];

}  // namespace nyra_TexXSI
