// The library nyra_RenderChannelColor: nine render-channel plug-ins, each adding one channel to
// the frame buffer through its own region-channel callback.
#include <algorithm>
#include <cstring>

#include "core/renderer.h"
#include "plugins/channels/callbacks/channel_callbacks.h"
#include "plugins/channels/callbacks/render_channel_base.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"
#include "sdk/region/output_region.h"

namespace nyra_RenderChannelColor {
using namespace NUtils;

// A channel of one callback: registration caches the parameters, names the callback and appends it.
template <class Self>
class SimpleChannel : public RenderChannelBase {
 public:
  explicit SimpleChannel(NyraPluginDesc* desc) : RenderChannelBase(desc) {}
  // Each step depends on the one before it: the index is cleared, the table found, the parameters
  // cached, then configure() copies the cached members into the callback that append() puts in the
  // table. Calling it again appends again and keeps the latest index.
  void registerChannel(NyraSequenceData* sequence) override {
    // Cleared first so that a return without a table leaves -1 rather than an index from an
    // earlier registration.
    channelIndex = -1;
    SequenceDataOutputChannels* table = outputChannels(sequence);
    if (!table) return;
    // Must run before configure(), which reads the members bound to these parameters. Without a
    // parameter list the members keep the values they already hold.
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // Self has to be the class that derives from this template, since the cast is unchecked. It
    // supplies a non-virtual configure() that returns a callback.
    auto* self = static_cast<Self*>(this);
    RegionChannelCallback* cb = self->configure();
    // The callbacks are members of the plug-in, so the instance must outlive the use of its table
    // entry.
    channelIndex = append(table, cb);
  }

  // Declared once here and bound by each derived class in its own parameter table, with its own
  // default text.
  CharString name;
};

// Holds two callbacks and registers one of them, so whether the channel counts for anti-aliasing
// is settled by which object goes into the table.
class RenderChannelColor : public SimpleChannel<RenderChannelColor> {
 public:
  static constexpr const char* typeName = "RenderChannelColor";
  static constexpr PluginID pluginID = 2005141002;
  static void parameters(ParamTable<RenderChannelColor>& p) {
    p.addParamString("name", &RenderChannelColor::name, "ColorChannel");
    p.addParamInt("alias", &RenderChannelColor::alias, 1000);
    p.addParamBool("color_mapping", &RenderChannelColor::color_mapping, false, -1,
                   "true to apply color mapping to the channel; false otherwise");
    p.addParamBool("consider_for_aa", &RenderChannelColor::consider_for_aa, false);
    p.addParamBool("filtering", &RenderChannelColor::filtering, true);
  }
  // The binding takes this class's own type, so each channel makes the call in its own constructor
  // rather than leaving it to the template.
  explicit RenderChannelColor(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    // A later registration with the flag changed appends the other object, and an entry made
    // earlier still points to the first one. With a value of (0.5, 0.25, 0.125), withAA
    // contributes that colour and plain contributes black.
    ColorElementChannelCallback* cb = consider_for_aa ? &withAA : &plain;
    cb->setName(name.cstr());
    cb->alias = alias;
    // Boolean parameters arrive in int members, so a value of 2 also has to become true here.
    cb->colorMapping = color_mapping != 0;
    cb->filtering = filtering;
    return cb;
  }
  ColorElementChannelCallback plain;
  ColorElementChannelCallbackWithAA withAA;
  // These initial values repeat the defaults in parameters(). Change both together, or an instance
  // without a parameter list will behave differently from one with it.
  int alias = 1000, color_mapping = 0, consider_for_aa = 0, filtering = 1;
};

class RenderChannelNormals : public SimpleChannel<RenderChannelNormals> {
 public:
  static constexpr const char* typeName = "RenderChannelNormals";
  static constexpr PluginID pluginID = 2005141003;
  static void parameters(ParamTable<RenderChannelNormals>& p) {
    p.addParamString("name", &RenderChannelNormals::name, "Normals");
    p.addParamBool("filtering", &RenderChannelNormals::filtering, true);
  }
  explicit RenderChannelNormals(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    callback.filtering = filtering;
    return &callback;
  }
  NormalChannelCallback callback;
  int filtering = 1;
};

// The depth range has two sources: configure() sets it from the parameters at registration, and
// frameBegin() replaces it when depth_from_camera is on.
class RenderChannelZDepth : public SimpleChannel<RenderChannelZDepth> {
 public:
  static constexpr const char* typeName = "RenderChannelZDepth";
  static constexpr PluginID pluginID = 2005141004;
  static void parameters(ParamTable<RenderChannelZDepth>& p) {
    p.addParamString("name", &RenderChannelZDepth::name, "ZDepth");
    p.addParamBool("depth_from_camera", &RenderChannelZDepth::depth_from_camera, false);
    p.addParamFloat("depth_black", &RenderChannelZDepth::depth_black, 0.0f);
    p.addParamFloat("depth_white", &RenderChannelZDepth::depth_white, 1000.0f);
    p.addParamBool("depth_clamp", &RenderChannelZDepth::depth_clamp, true);
    p.addParamBool("filtering", &RenderChannelZDepth::filtering, true);
  }
  explicit RenderChannelZDepth(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  // The parameter range is written even when depth_from_camera is set, so it applies until the
  // first frame begins. With black 100 and white 1000, a distance of 7 gives (7 - 100) / 900, a
  // negative value when clamp is off.
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    callback.blackDistance = depth_black;
    callback.whiteDistance = depth_white;
    callback.clamp = depth_clamp;
    callback.filtering = filtering;
    return &callback;
  }
  // With depth_from_camera the range is the camera's clipping distances of each frame.
  void frameBegin(NyraRenderer* renderer) override {
    // The base call comes before the early return so that it runs whichever source the range has.
    NyraPluginInterface::frameBegin(renderer);
    // Without the option, or without a renderer, the callback keeps the range it had.
    if (!depth_from_camera || !renderer) return;
    const NyraFrameData& frame = renderer->getFrameData();
    // Read again at each frame, so clipping distances that change between frames are followed.
    // With near 2 and far 12, a distance of 7 maps to (7 - 2) / 10 = 0.5.
    callback.blackDistance = frame.clipNear;
    callback.whiteDistance = frame.clipFar;
    callback.clamp = depth_clamp;
    callback.filtering = filtering;
  }
  ZDepthChannelCallback callback;
  int depth_from_camera = 0, depth_clamp = 1, filtering = 1;
  float depth_black = 0.0f, depth_white = 1000.0f;
};

// Apart from its name this channel has nothing to set, so configure() passes on the name and the
// callback does the rest.
class RenderChannelRenderID : public SimpleChannel<RenderChannelRenderID> {
 public:
  static constexpr const char* typeName = "RenderChannelRenderID";
  static constexpr PluginID pluginID = 2005141005;
  static void parameters(ParamTable<RenderChannelRenderID>& p) {
    p.addParamString("name", &RenderChannelRenderID::name, "RenderID");
  }
  explicit RenderChannelRenderID(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    return &callback;
  }
  RenderIDChannelCallback callback;
};

// Data flows both ways here: configure() passes the limits to the callback, and frameEnd() reads a
// measured maximum back from it into a parameter.
class RenderChannelVelocity : public SimpleChannel<RenderChannelVelocity> {
 public:
  static constexpr const char* typeName = "RenderChannelVelocity";
  static constexpr PluginID pluginID = 2008250201;
  static void parameters(ParamTable<RenderChannelVelocity>& p) {
    p.addParamString("name", &RenderChannelVelocity::name, "Velocity");
    p.addParamBool("clamp_velocity", &RenderChannelVelocity::clamp_velocity, true);
    p.addParamFloat("max_velocity", &RenderChannelVelocity::max_velocity, 1.0f);
    // Bound to no member because it is an output: caching fills nothing from it, and frameEnd()
    // finds it by name to write to it.
    p.addParamFloat("max_velocity_last_frame", nullptr, 0.0f);
    p.addParamBool("ignore_z", &RenderChannelVelocity::ignore_z, true);
    p.addParamBool("filtering", &RenderChannelVelocity::filtering, true);
  }
  explicit RenderChannelVelocity(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    callback.maxVelocity = max_velocity;
    callback.ignoreZ = ignore_z;
    callback.clamp = clamp_velocity;
    callback.filtering = filtering;
    return &callback;
  }
  // Publishes the largest velocity component seen since the instance was made.
  void frameEnd(NyraRenderer*) override {
    NyraPluginParameter* p = getParameter("max_velocity_last_frame");
    if (!p) return;
    // A parameter has to offer the settable interface to receive the value. When it does not, the
    // result is null and the frame ends without publishing anything.
    auto* settable = static_cast<NyraSettableParamInterface*>(p->newInterface(EXT_SETTABLE_PARAM));
    if (settable) settable->setFloat(callback.largestSeen(), 0, 0.0);
  }
  VelocityChannelCallback callback;
  float max_velocity = 1.0f;
  int clamp_velocity = 1, ignore_z = 1, filtering = 1;
};

// Writes a texture's colour into its channel at every shaded hit.
class RenderChannelExtraTex : public RenderChannelBase, public ShadingChannel, public ColorElementChannelCallback {
 public:
  static constexpr const char* typeName = "RenderChannelExtraTex";
  static constexpr PluginID pluginID = 2009190301;
  // The plug-in inherits the callback's own filtering field, so the parameter is bound to
  // filtering_ and copied across at registration.
  static void parameters(ParamTable<RenderChannelExtraTex>& p) {
    p.addParamString("name", &RenderChannelExtraTex::name, "ExtraTexChannel");
    p.addParamBool("consider_for_aa", &RenderChannelExtraTex::consider_for_aa, true);
    p.addParamBool("affect_matte_objects", &RenderChannelExtraTex::affect_matte_objects, true);
    p.addParamTexture("texmap", &RenderChannelExtraTex::texmap, AColor(0.0f, 0.0f, 0.0f, 1.0f));
    p.addParamBool("filtering", &RenderChannelExtraTex::filtering_, true);
  }
  explicit RenderChannelExtraTex(NyraPluginDesc* desc) : RenderChannelBase(desc) { bindParameters(this); }

  // Follows the same order as SimpleChannel, but the plug-in is its own callback and also hooks
  // itself into the sequence's shading, so there is no separate object to configure.
  void registerChannel(NyraSequenceData* sequence) override {
    channelIndex = -1;
    // Puts this object in front of the sequence's current intersection shader, before the table is
    // looked up. Registering the same instance twice must not chain it to itself, and renderEnd()
    // undoes the hook.
    install(sequence);
    SequenceDataOutputChannels* table = outputChannels(sequence);
    if (!table) return;
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    ColorElementChannelCallback::setName(name.cstr());
    // This field and filtering belong to the inherited callback, so setting them here configures
    // the object that is appended below.
    colorMapping = false;
    filtering = filtering_;
    // The class has several bases, so the cast selects the callback part, and the table receives
    // that part's address rather than the start of the plug-in.
    channelIndex = append(table, static_cast<ColorElementChannelCallback*>(this));
  }
  // Gives the sequence back the shader that was replaced at registration. Without a renderer,
  // uninstall() is passed null.
  void renderEnd(NyraRenderer* renderer) override { uninstall(renderer ? renderer->getSequenceData() : nullptr); }

  void shade(NyraContext& rc) override {
    // The replaced shader runs first because the transparency read below is its result. It also
    // runs ahead of the early returns, so a hit this channel skips is still shaded by the rest of
    // the chain.
    shadeBefore(rc);
    if (!rc.fragment || !texmap) return;
    // Leaves the fragment's channel as it was for a matte hit; nothing is written, not even black.
    if (!affect_matte_objects && isMatte(rc)) return;
    const AColor c = texmap->getTexColor(rc);
    // The texture is weighted by opacity per component, and its alpha is not used. Colour (1, 0.5,
    // 0.25) with transparency (0.5, 0, 1) gives (0.5, 0.5, 0). The max keeps a transparency above
    // 1 from turning the result negative.
    const Color& t = rc.result.transparency;
    const Color value(c.color.r * std::max(0.0f, 1.0f - t.r), c.color.g * std::max(0.0f, 1.0f - t.g),
                      c.color.b * std::max(0.0f, 1.0f - t.b));
    // Uses the index from the latest registration, so after registering twice the later of the two
    // entries receives the value.
    rc.fragment->setChannel(channelIndex, &value);
  }
  // Both branches overwrite out, so the caller's earlier content does not matter. The value is
  // untyped and must point to a whole Color, which is what shade() stores.
  void getColorContribution(Color& out, const void* value) override {
    if (consider_for_aa) {
      std::memcpy(&out, value, sizeof(Color));
    } else {
      out.makeZero();
    }
  }
  // The callback's PluginBase is the plug-in's own.
  PluginInterface* newInterface(InterfaceID id) override { return RenderChannelBase::newInterface(id); }

  CharString name;
  int consider_for_aa = 1, affect_matte_objects = 1, filtering_ = 1;
  // Null until a texture is bound, and shade() then writes nothing to the channel.
  TextureInterface* texmap = nullptr;
};

// Registers a coverage callback whose one setting is the channel name.
class RenderChannelCoverage : public SimpleChannel<RenderChannelCoverage> {
 public:
  static constexpr const char* typeName = "RenderChannelCoverage";
  static constexpr PluginID pluginID = 2010081001;
  static void parameters(ParamTable<RenderChannelCoverage>& p) {
    p.addParamString("name", &RenderChannelCoverage::name, "Coverage");
  }
  explicit RenderChannelCoverage(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    return &callback;
  }
  CoverageChannelCallback callback;
};

// The channel's default name is ObjectID, not the type name, so code that looks a channel up by
// name must use the parameter's text.
class RenderChannelNodeID : public SimpleChannel<RenderChannelNodeID> {
 public:
  static constexpr const char* typeName = "RenderChannelNodeID";
  static constexpr PluginID pluginID = 2010210101;
  static void parameters(ParamTable<RenderChannelNodeID>& p) {
    p.addParamString("name", &RenderChannelNodeID::name, "ObjectID");
  }
  explicit RenderChannelNodeID(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    return &callback;
  }
  NodeIDChannelCallback callback;
};

// Adds one setting to the name, a text alignment that is handed to the callback unchanged.
class RenderChannelDRBucket : public SimpleChannel<RenderChannelDRBucket> {
 public:
  static constexpr const char* typeName = "RenderChannelDRBucket";
  static constexpr PluginID pluginID = 2011100401;
  static void parameters(ParamTable<RenderChannelDRBucket>& p) {
    p.addParamString("name", &RenderChannelDRBucket::name, "DR");
    p.addParamInt("text_alignment", &RenderChannelDRBucket::text_alignment, 1);
  }
  explicit RenderChannelDRBucket(NyraPluginDesc* desc) : SimpleChannel(desc) { bindParameters(this); }
  RegionChannelCallback* configure() {
    callback.setName(name.cstr());
    callback.textAlignment = text_alignment;
    return &callback;
  }
  DRBucketChannelCallback callback;
  int text_alignment = 1;
};

}  // namespace nyra_RenderChannelColor

// The library enumerates these in reverse, so the last line here is the first descriptor a host
// sees. Inserting or moving a line changes that order, and the library test compares it entry by
// entry.
NYRA_LISTED_PLUGIN(RenderChannelColorDesc, nyra_RenderChannelColor::RenderChannelColor)
NYRA_LISTED_PLUGIN(RenderChannelNormalsDesc, nyra_RenderChannelColor::RenderChannelNormals)
NYRA_LISTED_PLUGIN(RenderChannelZDepthDesc, nyra_RenderChannelColor::RenderChannelZDepth)
NYRA_LISTED_PLUGIN(RenderChannelRenderIDDesc, nyra_RenderChannelColor::RenderChannelRenderID)
NYRA_LISTED_PLUGIN(RenderChannelVelocityDesc, nyra_RenderChannelColor::RenderChannelVelocity)
NYRA_LISTED_PLUGIN(RenderChannelExtraTexDesc, nyra_RenderChannelColor::RenderChannelExtraTex)
NYRA_LISTED_PLUGIN(RenderChannelCoverageDesc, nyra_RenderChannelColor::RenderChannelCoverage)
NYRA_LISTED_PLUGIN(RenderChannelNodeIDDesc, nyra_RenderChannelColor::RenderChannelNodeID)
NYRA_LISTED_PLUGIN(RenderChannelDRBucketDesc, nyra_RenderChannelColor::RenderChannelDRBucket)
NYRA_PLUGIN_LIST_LIBRARY("RenderChannels", "Render channels for Nyra")
