// The library nyra_RenderChannelMultiMatte: two render channels that mark chosen objects (or
// materials) at every shaded hit, chained into the sequence's intersection shaders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "plugins/channels/callbacks/channel_callbacks.h"
#include "plugins/channels/callbacks/render_channel_base.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {
// Reduces a colour weight to one factor, so Color(0.2, 0.4, 0.6) scales by 0.4. The selection's
// colour and alpha both use it, which keeps their ratio intact for the division in resolvePixel.
float meanOf(const Color& w) { return (w.r + w.g + w.b) / 3.0f; }
}  // namespace

// The selected object's colour; read out over the pixel's alpha of the selection.
class ObjSelectChannelCallback : public ColorElementChannelCallback {
 public:
  void setFragmentValue(void* value, const void* sample) override { std::memcpy(value, sample, 12); }
  // Mode 1 replaces the stored value and ignores the weight; other modes add. With 0.5 stored, 1.0
  // coming in and a mean weight of 0.25, the result is 0.75.
  void addFragmentValue(void* value, const void* other, const Color& weight, int, int mode) override {
    Color v, o;
    std::memcpy(&v, value, 12);
    std::memcpy(&o, other, 12);
    v = mode == 1 ? o : v + o * meanOf(weight);
    std::memcpy(value, &v, 12);
  }
  // An n of 1 leaves the value unscaled whatever the weight. The alpha callback follows the same
  // rule and must keep doing so, or colour and alpha would drift apart.
  void multiplyFragmentValue(void* value, const Color& weight, int n) override {
    if (n == 1) return;
    Color v;
    std::memcpy(&v, value, 12);
    v *= meanOf(weight);
    std::memcpy(value, &v, 12);
  }
  // Undoes the dilution by partial coverage: an accumulated 0.3 over an alpha of 0.6 reads out as
  // 0.5, so an edge pixel keeps the object's own colour. Alpha 0 skips the division, and without a
  // filtered fragment the output stays untouched.
  void resolvePixel(int, int, void* out, Fragment*, Fragment* filtered, float, int index) override {
    if (!filtered) return;
    Color v(0.0f, 0.0f, 0.0f);
    float a = 0.0f;
    filtered->getChannel(index, &v);
    filtered->getChannel(alphaChannel, &a);
    if (a != 0.0f) v /= a;
    if (out) std::memcpy(out, &v, 12);
  }
  void getColorContribution(Color& out, const void* value) override {
    if (considerForAA) {
      std::memcpy(&out, value, 12);
    } else {
      out.makeZero();
    }
  }

  // Table index of the alpha channel that resolvePixel divides by. It is known only once that
  // channel has been appended, so registerChannel fills it in afterwards.
  int alphaChannel = -1;
  int considerForAA = 0;
};

// Stores white for selected hits; only the plain 12-byte copy is defined here, and accumulation
// and read-out are inherited.
class ObjSelectFilterChannelCallback : public ColorElementChannelCallback {
 public:
  void setFragmentValue(void* value, const void* sample) override { std::memcpy(value, sample, 12); }
};

// The weight with which the selected object's samples entered the pixel.
class ObjSelectAlphaChannelCallback : public NamedChannelCallback {
 public:
  ObjSelectAlphaChannelCallback() : NamedChannelCallback("Alpha element") {}
  void fillEmpty(void* values, int count) override { std::memset(values, 0, size_t(count) * 4); }
  void initFragmentValue(void* value, int) override { std::memset(value, 0, 4); }
  void setFragmentValue(void* value, const void* sample) override { std::memcpy(value, sample, 4); }
  // Must stay in step with the colour callback's version, because the colour is divided by this
  // sum.
  void addFragmentValue(void* value, const void* other, const Color& weight, int, int mode) override {
    float v, o;
    std::memcpy(&v, value, 4);
    std::memcpy(&o, other, 4);
    v = mode == 1 ? o : v + o * meanOf(weight);
    std::memcpy(value, &v, 4);
  }
  void multiplyFragmentValue(void* value, const Color& weight, int n) override {
    if (n == 1) return;
    float v;
    std::memcpy(&v, value, 4);
    v *= meanOf(weight);
    std::memcpy(value, &v, 4);
  }
  // Unlike the colour, the sum is written as it is: an accumulated 0.6 stays 0.6.
  void resolvePixel(int, int, void* out, Fragment*, Fragment* filtered, float, int index) override {
    if (!filtered) return;
    float v = 0.0f;
    filtered->getChannel(index, &v);
    if (out) std::memcpy(out, &v, 4);
  }
  int getElementType() override { return kElementFloat; }
  int getAlias() override { return 1000; }

  int considerForAA = 0;
};

}  // namespace NUtils

namespace nyra_RenderChannelMultiMatte {
using namespace NUtils;

// The shading both channels share: the hit shaded by the shader before, then its id, or
// nothing to write (no fragment, or a matte hit that is to be left alone).
class MatteChannel : public RenderChannelBase, public ShadingChannel {
 public:
  explicit MatteChannel(NyraPluginDesc* desc) : RenderChannelBase(desc) {}
  void renderEnd(NyraRenderer* renderer) override { uninstall(renderer ? renderer->getSequenceData() : nullptr); }

 protected:
  // Shading comes first so that a rejected hit is still shaded and rc.result is filled before
  // shade() reads it. True with an id of 0 means that no id was found, because the shade data, its
  // interface or the G-buffer flag is missing; both channels treat 0 as matching nothing.
  bool hitId(NyraContext& rc, int& id) {
    shadeBefore(rc);
    if (!rc.fragment) return false;
    if (!affect_matte_objects && isMatte(rc)) return false;
    id = 0;
    if (PluginBase* shadeData = rc.hitShadeData())
      if (auto* data = static_cast<DefaultNyraShadeData*>(shadeData->newInterface(EXT_DEFAULT_SHADE_DATA)))
        if (data->getGBufferFlag(&rc)) id = use_mtl_id ? data->getMtlID(rc) : data->getObjectID(&rc);
    return true;
  }

 public:
  CharString name;
  int use_mtl_id = 0, affect_matte_objects = 1;
};

// Packs three masks into one colour channel, one ID per component.
class RenderChannelMultiMatte : public MatteChannel {
 public:
  static constexpr const char* typeName = "RenderChannelMultiMatte";
  static constexpr PluginID pluginID = 2008121101;
  static void parameters(ParamTable<RenderChannelMultiMatte>& p) {
    p.addParamString("name", &RenderChannelMultiMatte::name, "MultiMatte");
    p.addParamInt("red_id", &RenderChannelMultiMatte::red_id, 0, -1,
                  "The object ID that will be written as the red channel (0 to disable the red channel)");
    p.addParamInt("green_id", &RenderChannelMultiMatte::green_id, 0, -1,
                  "The object ID that will be written as the green channel (0 to disable the green channel)");
    p.addParamInt("blue_id", &RenderChannelMultiMatte::blue_id, 0, -1,
                  "The object ID that will be written as the blue channel (0 to disable the blue channel)");
    p.addParamBool("use_mtl_id", &RenderChannelMultiMatte::use_mtl_id, false, -1,
                   "true to use the material IDs instead of the object IDs");
    p.addParamBool("affect_matte_objects", &RenderChannelMultiMatte::affect_matte_objects, true, -1,
                   "false to not affect Matte Objects");
  }
  explicit RenderChannelMultiMatte(NyraPluginDesc* desc) : MatteChannel(desc) { bindParameters(this); }

  void registerChannel(NyraSequenceData* sequence) override {
    // Reset first, so that a return for a missing table leaves no index from an earlier render
    // behind.
    channelIndex = -1;
    SequenceDataOutputChannels* table = outputChannels(sequence);
    if (!table) return;
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    callback.setName(name.cstr());
    callback.alias = 1000;
    // The values are masks rather than image colours, so colour mapping is kept off them.
    callback.colorMapping = false;
    channelIndex = append(table, &callback);
    // Installed last: shade() needs a valid channelIndex.
    install(sequence);
  }

  void shade(NyraContext& rc) override {
    int id = 0;
    if (!hitId(rc, id)) return;
    Color c(0.0f, 0.0f, 0.0f);
    // The non-zero tests keep a disabled component from matching a hit whose id is 0. The matches
    // assign rather than add, so the last one wins: with red_id and blue_id both 5, object 5 comes
    // out pure blue.
    if (red_id && red_id == id) c = Color(1.0f, 0.0f, 0.0f);
    if (green_id && green_id == id) c = Color(0.0f, 1.0f, 0.0f);
    if (blue_id && blue_id == id) c = Color(0.0f, 0.0f, 1.0f);
    // Scales the mask by opacity per component: a transparency of 0.25 leaves 0.75, and one above
    // 1 gives 0 instead of a negative mask.
    const Color& t = rc.result.transparency;
    c.r *= std::max(0.0f, 1.0f - t.r);
    c.g *= std::max(0.0f, 1.0f - t.g);
    c.b *= std::max(0.0f, 1.0f - t.b);
    // Black is written too when no ID matches, whereas RenderChannelObjectSelect writes nothing
    // then.
    rc.fragment->setChannel(channelIndex, &c);
  }

  // registerChannel hands out this member's address, so the plug-in must stay in place while the
  // table uses it.
  ColorElementChannelCallback callback;
  int red_id = 0, green_id = 0, blue_id = 0;
};

// Extracts one object or material into three channels: its colour, a white filter and the alpha
// that the colour is divided by.
class RenderChannelObjectSelect : public MatteChannel {
 public:
  static constexpr const char* typeName = "RenderChannelObjectSelect";
  static constexpr PluginID pluginID = 2010041201;
  static void parameters(ParamTable<RenderChannelObjectSelect>& p) {
    p.addParamString("name", &RenderChannelObjectSelect::name, "ObjectSelect");
    p.addParamInt("id", &RenderChannelObjectSelect::id, 0, -1, "The object/material ID that will be extracted");
    p.addParamBool("use_mtl_id", &RenderChannelObjectSelect::use_mtl_id, false, -1,
                   "true to use the material IDs instead of the object IDs");
    p.addParamBool("affect_matte_objects", &RenderChannelObjectSelect::affect_matte_objects, true, -1,
                   "false to not affect Matte Objects");
    p.addParamBool("consider_for_aa", &RenderChannelObjectSelect::consider_for_aa, false);
  }
  explicit RenderChannelObjectSelect(NyraPluginDesc* desc) : MatteChannel(desc) { bindParameters(this); }

  void registerChannel(NyraSequenceData* sequence) override {
    channelIndex = filterIndex = alphaIndex = -1;
    SequenceDataOutputChannels* table = outputChannels(sequence);
    if (!table) return;
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // A null name becomes an empty string, since building a std::string from null is undefined.
    // The default name yields "ObjectSelect", "ObjectSelect_filter" and "ObjectSelect_alpha".
    const std::string base = name.cstr() ? name.cstr() : "";
    color.setName(name.cstr());
    filter.setName((base + "_filter").c_str());
    alpha.setName((base + "_alpha").c_str());
    color.alias = filter.alias = 1000;
    color.colorMapping = filter.colorMapping = false;
    channelIndex = append(table, &color);
    filterIndex = append(table, &filter);
    alphaIndex = append(table, &alpha);
    // Has to follow the appends, which supply alphaIndex.
    color.alphaChannel = alphaIndex;
    color.considerForAA = alpha.considerForAA = consider_for_aa;
    install(sequence);
  }

  void shade(NyraContext& rc) override {
    int hit = 0;
    if (!hitId(rc, hit)) return;
    // An id of 0 selects nothing, even on hits that have no id. For other objects none of the
    // three channels is written.
    if (id == 0 || id != hit) return;
    const Color white(1.0f, 1.0f, 1.0f);
    const float one = 1.0f;
    // Colour and alpha go in together, undimmed. If selected hits make up half of a pixel's
    // weight, a colour of 0.8 accumulates to 0.4 and the alpha to 0.5, and resolvePixel returns
    // 0.8.
    rc.fragment->setChannel(channelIndex, &rc.result.color);
    rc.fragment->setChannel(filterIndex, &white);
    rc.fragment->setChannel(alphaIndex, &one);
  }

  ObjSelectChannelCallback color;
  ObjSelectAlphaChannelCallback alpha;
  ObjSelectFilterChannelCallback filter;
  int filterIndex = -1, alphaIndex = -1;
  int id = 0, consider_for_aa = 0;
};

}  // namespace nyra_RenderChannelMultiMatte

NYRA_LISTED_PLUGIN(RenderChannelMultiMatteDesc, nyra_RenderChannelMultiMatte::RenderChannelMultiMatte)
NYRA_LISTED_PLUGIN(RenderChannelObjectSelectDesc, nyra_RenderChannelMultiMatte::RenderChannelObjectSelect)
NYRA_PLUGIN_LIST_LIBRARY("RenderChannelMultiMatte", "MultiMatte render channel for Nyra")
