// The library nyra_AAFilters: nine render-settings plug-ins, each installing its filter kernel as
// the sequence's image filter when the core has it write its settings.
#include <cmath>

#include "core/records.h"
#include "plugins/filters/kernels.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_AAFilters {
using namespace NUtils;

// A plug-in whose kernel is a member: the kernel's radius is half the filter width.
template <class Self, class Kernel>
class SizedFilter : public NyraRenderSettings {
 public:
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;
  explicit SizedFilter(NyraPluginDesc* desc) : NyraRenderSettings(desc) {}

  // The order matters: caching fills size, the radius is taken from it, derive() adds what else
  // the kernel needs, and only then does the sequence get the kernel. A width of 1.5 gives a
  // radius of 0.75. The sequence holds a pointer into this plug-in, which must outlive its use.
  void writeSettings(NyraSequenceData* sequence) override {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    kernel.radius = 0.5f * size;
    // Resolved at compile time: Self's own derive() if it declares one, otherwise the empty one
    // below.
    static_cast<Self*>(this)->derive();
    if (sequence) sequence->imageFilter = &kernel;
  }
  void derive() {}

  // The cache of the width parameter. It is kept apart from the kernel's radius, so caching the
  // parameters again leaves an installed kernel as it was.
  float size = 0.0f;
  Kernel kernel;
};

// The class name also becomes the plug-in's type name, so renaming a class renames the plug-in.
// Parameters are bound in the constructor of the final class, whose own table is needed.
#define NYRA_SIZED_FILTER(Name, Kernel, id, width)                                   \
  class Name : public SizedFilter<Name, Kernel> {                                    \
   public:                                                                           \
    static constexpr const char* typeName = #Name;                                   \
    static constexpr PluginID pluginID = id;                                         \
    static void parameters(ParamTable<Name>& p) {                                    \
      p.addParamFloat("size", &Name::size, width, -1, "Filter width");               \
    }                                                                                \
    explicit Name(NyraPluginDesc* desc) : SizedFilter(desc) { bindParameters(this); } \
  };

// The last argument is the default width, which sets the radius in place of the one the kernel's
// constructor chose: 2 for FilterSinc, 0.75 for the other four.
NYRA_SIZED_FILTER(FilterArea, DiscFilter, 2005052601, 1.5f)
NYRA_SIZED_FILTER(FilterBox, BoxFilter, 2005052602, 1.5f)
NYRA_SIZED_FILTER(FilterTriangle, TriangleFilter, 2005052603, 1.5f)
NYRA_SIZED_FILTER(FilterLanczos, LanczosFilter, 2005052604, 1.5f)
NYRA_SIZED_FILTER(FilterSinc, SincLanczosFilter, 2005052606, 4.0f)

class FilterMitNet : public SizedFilter<FilterMitNet, MitchellNetravaliFilter> {
 public:
  static constexpr const char* typeName = "FilterMitNet";
  static constexpr PluginID pluginID = 2010092707;
  static void parameters(ParamTable<FilterMitNet>& p) {
    p.addParamFloat("size", &FilterMitNet::size, 4.0f, -1, "Filter width");
    p.addParamFloat("blur", &FilterMitNet::blur, 1.0f / 3.0f, -1);
    p.addParamFloat("ringing", &FilterMitNet::ringing, 1.0f / 3.0f, -1);
  }
  explicit FilterMitNet(NyraPluginDesc* desc) : SizedFilter(desc) { bindParameters(this); }
  // Runs on each writeSettings, before the kernel is installed. The kernel reads its own B and C,
  // so a later caching of blur and ringing does not reach it until the settings are written again.
  void derive() {
    kernel.B = blur;
    kernel.C = ringing;
  }
  float blur = 0.0f, ringing = 0.0f;
};

// The plug-ins that are their own kernel.
class SelfFilter : public NyraRenderSettings, public ImageFilter {
 public:
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;
  explicit SelfFilter(NyraPluginDesc* desc) : NyraRenderSettings(desc) {}
  float getRadius() override { return radius; }
  // Hands out a pointer to the plug-in itself, which must stay alive while the sequence filters
  // with it. A null sequence is skipped.
  void install(NyraSequenceData* sequence) {
    if (sequence) sequence->imageFilter = this;
  }
};

class FilterCatmullRom : public SelfFilter {
 public:
  static constexpr const char* typeName = "FilterCatmullRom";
  static constexpr PluginID pluginID = 2005052605;
  static void parameters(ParamTable<FilterCatmullRom>&) {}
  explicit FilterCatmullRom(NyraPluginDesc* desc) : SelfFilter(desc) {
    // There is no width parameter, so the radius is fixed here and no caching changes it.
    radius = 2.0f;
    bindParameters(this);
  }
  void writeSettings(NyraSequenceData* sequence) override {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    install(sequence);
  }
  float getWeight(double x, double y) override {
    // Scales the distance so that the rim lies at t = 2; with the radius of 2, t is the distance
    // in pixels.
    const double t = 2.0 * std::sqrt(double(float(x * x + y * y))) / radius;
    if (t >= 2.0) return 0.0f;
    if (t < 1.0) return float(0.5 * (t * t * (3.0 * t - 5.0) + 2.0));
    // The outer piece meets the inner one at t = 1, where both give 0, and is negative up to t =
    // 2: t = 1.5 gives 0.5 * (1.5 * (3.5 * 1.5 - 8) + 4) = -0.0625.
    return float(0.5 * (t * ((5.0 - t) * t - 8.0) + 4.0));
  }
};

class FilterGaussian : public SelfFilter {
 public:
  static constexpr const char* typeName = "FilterGaussian";
  static constexpr PluginID pluginID = 2007020101;
  static void parameters(ParamTable<FilterGaussian>& p) {
    p.addParamFloat("size", &FilterGaussian::radius, 3.0f, -1, "Filter width");
  }
  explicit FilterGaussian(NyraPluginDesc* desc) : SelfFilter(desc) { bindParameters(this); }
  // Caching puts the full width into radius, which is then halved, so caching must come first or a
  // repeated call would halve the half width. The lower limit is written as a negated test so that
  // it also catches NaN. A width of 3 gives radius 1.5, sigma 0.75, twoSigmaSq 1.125 and norm
  // about 3.534.
  void writeSettings(NyraSequenceData* sequence) override {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // A width of 0 would divide by zero: the narrowest kernel is 1e-3 pixels wide.
    if (!(radius >= 1e-3f)) radius = 1e-3f;
    radius = 0.5f * radius;
    support = radius;
    const float sigma = 0.5f * radius;
    twoSigmaSq = 2.0f * sigma * sigma;
    // Pi times 2 sigma squared is the integral of the bell over the plane, so the weights
    // integrate to 1.
    norm = twoSigmaSq * 3.1415927f;
    install(sequence);
  }
  // There is no cut-off: an offset beyond getRadius() still gets a small positive weight.
  float getWeight(double x, double y) override {
    const double r2 = x * x + y * y;
    return float(double(std::exp(float(-r2 / twoSigmaSq))) / norm);
  }
  // The half width: the radius is also the width parameter's cache, which a later caching of the
  // parameters sets back to the width.
  float getRadius() override { return support; }
  // The starting values keep getWeight from dividing by zero before the settings are written.
  float twoSigmaSq = 1.0f, norm = 1.0f, support = 0.75f;
};

class FilterCookVariable : public SelfFilter {
 public:
  static constexpr const char* typeName = "FilterCookVariable";
  static constexpr PluginID pluginID = 2010051101;
  static void parameters(ParamTable<FilterCookVariable>& p) {
    p.addParamFloat("size", &FilterCookVariable::radius, 3.0f, -1, "Filter width");
  }
  explicit FilterCookVariable(NyraPluginDesc* desc) : SelfFilter(desc) { bindParameters(this); }
  // As in the Gaussian, caching restores the full width before it is halved. A width of 3 gives
  // radius 1.5 and radiusSq 2.25; getWeight uses only radiusSq, which later caching does not
  // touch.
  void writeSettings(NyraSequenceData* sequence) override {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    radius = 0.5f * radius;
    radiusSq = radius * radius;
    support = radius;
    install(sequence);
  }
  // The half width, as the Gaussian's.
  float getRadius() override { return support; }
  float getWeight(double x, double y) override {
    const double r2 = x * x + y * y;
    if (float(r2) > radiusSq) return 0.0f;
    // Subtracting the value at the rim brings the weight down to 0 there instead of leaving a
    // step. For radius 1.5 the centre gets 1 - e^-2.25, about 0.895.
    return float(double(std::exp(float(-r2))) - double(std::exp(-radiusSq)));
  }
  float radiusSq = 0.0f, support = 0.75f;
};

}  // namespace nyra_AAFilters

// The library enumerates its descriptors in the reverse of these lines, so FilterMitNet, the last,
// comes first. The tests pin that order and the count of nine.
NYRA_LISTED_PLUGIN(FilterAreaDesc, nyra_AAFilters::FilterArea)
NYRA_LISTED_PLUGIN(FilterBoxDesc, nyra_AAFilters::FilterBox)
NYRA_LISTED_PLUGIN(FilterTriangleDesc, nyra_AAFilters::FilterTriangle)
NYRA_LISTED_PLUGIN(FilterLanczosDesc, nyra_AAFilters::FilterLanczos)
NYRA_LISTED_PLUGIN(FilterCatmullRomDesc, nyra_AAFilters::FilterCatmullRom)
NYRA_LISTED_PLUGIN(FilterSincDesc, nyra_AAFilters::FilterSinc)
NYRA_LISTED_PLUGIN(FilterGaussianDesc, nyra_AAFilters::FilterGaussian)
NYRA_LISTED_PLUGIN(FilterCookVariableDesc, nyra_AAFilters::FilterCookVariable)
NYRA_LISTED_PLUGIN(FilterMitNetDesc, nyra_AAFilters::FilterMitNet)
NYRA_PLUGIN_LIST_LIBRARY("Filters", "AA filters for Nyra")
