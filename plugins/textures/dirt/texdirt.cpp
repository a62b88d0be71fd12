// TexDirt: occlusion. Sample rays leave the shading point within a cone around the normal
// (ambient occlusion) or the glossy lobe of a Phong, Blinn or Ward reflection, and the share of
// them that hits an occluder within the radius mixes black_color (occluded) and white_color.
// Occluders may be seen through transparent surfaces; node lists exclude receivers and include or
// exclude occluders; unoccluded samples may take the environment.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/geom_gen.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/textures/base/thread_cache.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexDirt {
using namespace NUtils;

namespace {

constexpr int kSamplerId = 16393302;

// The node keys of a list, sorted; membership by bisection.
struct KeySet {
  // Must be in ascending order before contains is asked, since bisection over unsorted keys gives
  // wrong answers; buildKeySets sorts after its last push. Repeated keys do no harm, and an empty
  // list contains nothing.
  std::vector<int> keys;
  bool contains(int key) const { return std::binary_search(keys.begin(), keys.end(), key); }
};

// The key of the node a hit belongs to, asked of its shade data (or its shade instance); false
// when neither answers.
bool nodeKey(const IntersectionData& hit, const NyraContext& rc, int& key) {
  // The shade instance is asked only when the shade data is null or lacks the interface. On false,
  // key keeps the caller's value, so test the result before using it.
  for (PluginBase* h : {hit.shadeData, static_cast<PluginBase*>(hit.shadeInstance)})
    if (auto* sd = h ? static_cast<DefaultNyraShadeData*>(h->newInterface(EXT_DEFAULT_SHADE_DATA)) : nullptr) {
      key = sd->getNodeKey(&rc);
      return true;
    }
  return false;
}

// Expects n of unit length. For d = (0, 0, -1) and n = (0, 0, 1) the dot product is -1 and the
// result is (0, 0, 1). Negating n changes nothing, because n enters twice.
Vector reflect(const Vector& d, const Vector& n) { return d - n * float(2.0 * dot(n, d)); }

Vector crossD(const Vector& a, const Vector& b) {
  // The products are formed in double and rounded once at the end, so that nearly parallel
  // vectors, whose products almost cancel, lose less precision.
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

}  // namespace

// The sampling of one evaluation: its frame, its settings and the occlusion it has summed.
class DirtSampler : public AdaptiveColorSampler {
 public:
  // TexDirt::evaluate fills this by position, so adding or moving a field here means changing the
  // initialiser there in the same way. The two key sets are borrowed from the texture.
  struct Setup {
    // The exponent shapes the lobe in direction(); below 0 in modes 1 to 3 it asks for the plain
    // mirror direction. A falloff of 1e-6 or less switches the distance weighting off.
    float radius, exponent, falloff;
    int sameObjectOnly, ignoreSelf, workWithTransparency, mode, environment, inclusive;
    bool side;
    Color black, white;
    const KeySet* receivers;
    const KeySet* occluders;
    int maxLevels;
    double rayBias;
  };

  DirtSampler(const NyraContext& rc, const Vector& n, const Setup& s) : s(s), normal(n) {
    // The lobe's axis: the mirrored view ray for Phong, else the normal as getTexColor has flipped
    // and biased it. Mode 2 and mode 3 lobes are spread around the normal and mirrored afterwards
    // in direction().
    w = s.mode == 1 ? reflect(rc.dir, n) : n;
    // Any vector not parallel to w yields a tangent. When w nearly coincides with this fixed one
    // the cross product vanishes, and the second fixed vector, pointing elsewhere, takes over.
    u = crossD(w, Vector(0.643782f, 0.98432f, 0.324632f));
    if (u.lengthSqr() < 1e-12f) u = crossD(w, Vector(0.432902f, 0.43223f, 0.908953f));
    u = normalize0(u);
    v = normalize0(crossD(w, u));
    sideSign = s.side ? -1.0f : 1.0f;
  }

  void start(const NyraContext& e) {
    // Has to run before the first getSample, as origin is zero until then. The shift along the
    // lobe's axis lifts the rays off the surface they leave; with a bias of 0 they start exactly
    // on it.
    origin = TracePoint(e.origin.x + double(w.x) * s.rayBias, e.origin.y + double(w.y) * s.rayBias,
                        e.origin.z + double(w.z) * s.rayBias);
  }

  Color getSample(const NyraContext& rc, NyraContext& e, float x, float*) override {
    const Vector dir = direction(rc, e, x);
    // Drops a direction that points below the geometric surface, which bias or a wide lobe can
    // produce; sideSign swaps the permitted half when the flipped side is sampled. The zero-length
    // test catches the fallback of direction().
    if (dot(dir, rc.gnormal) * sideSign < 0.0 || dir.lengthSqr() == 0.0f) {
      sampleValid = 0;
      return Color(0.0f, 0.0f, 0.0f);
    }
    const float o = occlusion(rc, e, dir);
    occlusionSum += o;
    Color env(1.0f, 1.0f, 1.0f);
    if (s.environment && o <= 0.999999f) {
      // Tracing has left the context at the last segment and hit, so the full ray is set again and
      // marked as a miss before the environment is asked for.
      e.setRay(origin, dir, 0.0, double(s.radius));
      e.setRayResult(false, nullptr, 0);
      env = e.environment();
    }
    // With black 0, white 0.5, an environment of 0.8 and o = 0.25, a channel becomes 0.8 * 0.75 *
    // 0.5 = 0.3. The environment tints just the white share.
    const float free = 1.0f - o;
    return Color(s.black.r * o + env.r * free * s.white.r, s.black.g * o + env.g * free * s.white.g,
                 s.black.b * o + env.b * free * s.white.b);
  }
  // The running occlusion has to be scaled together with the colour, because evaluate reads
  // occlusionSum as a share from 0 to 1 when it mixes the alphas.
  void multResult(float factor) override { occlusionSum *= factor; }

  float occlusionSum = 0.0f;

 private:
  Vector lobe(float cosTheta, float phi) const {
    // The clamp keeps a cosine rounded slightly above 1 from giving the square root of a negative
    // number.
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    Vector a = u * (std::cos(phi) * sinTheta) + v * (std::sin(phi) * sinTheta) + w * cosTheta;
    const float len = a.length();
    return len >= 1e-6f ? a / len : a;
  }

  Vector direction(const NyraContext& rc, const NyraContext& e, float x) const {
    const DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
    // The second random number turns the sample around the axis, x having set its tilt. Without a
    // sampler 0.5 gives a fixed half turn.
    const float y = dmc ? dmc->getValue(e, 1) : 0.5f;
    const float phi = 6.2831855f * y;
    const float k = s.exponent;
    // Inverts the distribution of cos^k over the hemisphere: k = 0 gives cosTheta = x, uniform
    // over solid angle, and k = 1 gives sqrt(x), the cosine-weighted spread. Larger exponents
    // crowd the rays around the axis.
    if (s.mode == 0) return lobe(std::pow(x, 1.0f / (k + 1.0f)), phi);
    if (k < 0.0f) return reflect(rc.dir, rc.normal);
    switch (s.mode) {
      case 1: return lobe(std::pow(x, 1.0f / (k + 1.0f)), phi);
      // Here the lobe yields a half vector around the normal, and the view ray is mirrored about
      // it; mode 1 spreads its rays around the mirror direction itself.
      case 2: return reflect(rc.dir, lobe(std::pow(x, 1.0f / (k + 1.0f)), phi));
      case 3: {
        // t is the squared tangent of the half vector's angle. With k = 3 and x = 0.5 it is 0.693
        // / 4 = 0.173, so the cosine is sqrt(1 / 1.173), about 0.92. At x = 1 it is infinite and
        // the cosine 0.
        const float t = std::max(0.0f, -std::log(1.0f - x)) / (k + 1.0f);
        return reflect(rc.dir, lobe(std::sqrt(1.0f / (1.0f + t)), phi));
      }
      default: return Vector(0.0f, 0.0f, 0.0f);
    }
  }

  // The occlusion along one sample ray: the hits within the radius, each weighed by what the
  // surfaces before it let through.
  float occlusion(const NyraContext& rc, NyraContext& e, const Vector& dir) const {
    e.setRay(origin, dir, 0.0, double(s.radius));
    float o = 0.0f, through = 1.0f;
    double retry = 0.0;
    // The limit counts retries at the start of a segment as well as real hits, so the loop ends
    // even if the ray keeps meeting the same spot.
    for (int level = 0; level < s.maxLevels; ++level) {
      IntersectionData hit;
      if (!e.findIntersection(e, hit)) break;
      if (std::fabs(hit.distance - e.tmin) < 1e-6) {
        // A hit at the start of the segment: step past it, a little farther each time.
        retry = 2.0 * retry + 1e-6;
        // The steps are 1e-6, 3e-6, 7e-6 and so on, which puts tmin at 1e-6, 4e-6 and 11e-6 beyond
        // the segment's start. A counted hit resets the step to 0.
        e.tmin += retry;
        continue;
      }
      if (s.workWithTransparency && hit.distance >= double(s.radius)) break;
      // Kept for the next segment, which must end where this one did. That segment begins at least
      // 1e-6 past the hit, so the walk advances even with a bias of 0.
      const double tmax = e.tmax;
      e.setRayResult(true, &hit, 0);
      // Zero means opaque. It stays so when transparency is off or the hit cannot be shaded;
      // through then drops to 0 and the walk ends at this first hit.
      float l = 0.0f;
      if (s.workWithTransparency) {
        e.result.clear();
        e.result.transparency = Color(1.0f, 1.0f, 1.0f);
        if (e.shadeCurrentHit()) {
          const Color& tr = e.result.transparency;
          l = std::clamp((tr.r + tr.g + tr.b) / 3.0f, 0.0f, 1.0f);
        }
      }
      // Two half-clear surfaces add 0.5 and then 0.5 * 0.5, together 0.75, while through falls to
      // 0.25. A hit of weight 0 still lowers through below, so an excluded opaque object hides the
      // occluders behind it.
      o += (1.0f - l) * through * weight(rc, e, hit);
      through *= l;
      if (through < 1e-6f) break;
      // The next segment starts past this hit, along the same ray.
      e.setRay(origin, dir, hit.distance + std::max(s.rayBias, 1e-6), tmax);
      retry = 0.0;
    }
    return o;
  }

  // How much a hit occludes: 0 when it does not count, else 1 or the falloff of its distance.
  float weight(const NyraContext& rc, const NyraContext& e, const IntersectionData& hit) const {
    // Relies on occlusion() having set the hit on e first, since e.hitObject is read from there.
    // In this mode the occluder list is not consulted.
    if (s.sameObjectOnly) {
      if (e.hitObject != rc.hitObject) return 0.0f;
    } else {
      // A hit whose node has no key is in no list.
      int key = 0;
      const bool keyed = nodeKey(hit, e, key);
      const bool listed = keyed && s.occluders->contains(key);
      // Inclusive keeps listed nodes, exclusive keeps the others. A hit without a key therefore
      // counts in an exclusive list and is dropped by an inclusive one. evaluate turns inclusive
      // off for an empty list, which would otherwise drop all hits.
      if (listed != bool(s.inclusive)) return 0.0f;
    }
    if (s.ignoreSelf && e.hitObject == rc.hitObject) return 0.0f;
    // This key belongs to the shading point, not to the hit: a point on a node in render_nodes
    // gets weight 0 from whatever its rays meet.
    int receiver = 0;
    if (nodeKey(rc.isData, e, receiver) && s.receivers->contains(receiver)) return 0.0f;
    // At half the radius a falloff of 2 gives (1 - 0.5)^2 = 0.25. The clamp keeps a hit beyond the
    // radius from raising a negative base to a fractional power.
    if (s.falloff > 1e-6f) return float(std::pow(std::max(0.0, 1.0 - hit.distance / double(s.radius)), double(s.falloff)));
    return 1.0f;
  }

  Setup s;
  Vector normal, u, v, w;
  float sideSign = 1.0f;
  TracePoint origin{0.0, 0.0, 0.0};
};

// frameBegin resets the per-frame state, and the first getTexColor afterwards fills the key sets.
// getTexColor settles the cases that need no rays, then looks in the thread's cache, and otherwise
// lets evaluate run a DirtSampler. The finished record goes into the cache and, through
// writeReflection, into the render channels.
class TexDirt : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexDirt";
  static constexpr PluginID pluginID = 200602170;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexDirt>& p) {
    using S = TexDirt;
    p.addParamTexture("white_color", &S::white_color);
    p.addParamTexture("black_color", &S::black_color);
    p.addParamTextureFloat("radius", &S::radius, 10.0f);
    p.addParamFloat("distribution", &S::distribution, 0.0f);
    p.addParamFloat("falloff", &S::falloff, 0.0f);
    p.addParamInt("subdivs", &S::subdivs, 8);
    p.addParamFloat("bias_x", &S::bias_x, 0.0f);
    p.addParamFloat("bias_y", &S::bias_y, 0.0f);
    p.addParamFloat("bias_z", &S::bias_z, 0.0f);
    p.addParamBool("ignore_for_gi", &S::ignore_for_gi, true);
    p.addParamBool("consider_same_object_only", &S::consider_same_object_only, false);
    p.addParamBool("invert_normal", &S::invert_normal, false);
    p.addParamBool("double_sided", &S::double_sided, false, -1,
                   "if true, the occlusion on both sides of the surface will be calculated");
    p.addParamBool("work_with_transparency", &S::work_with_transparency, false);
    p.addParamBool("ignore_self_occlusion", &S::ignore_self_occlusion, false);
    p.addParamPlugin("render_nodes", &S::render_nodes, EXT_NYRA_PLUGIN, 0);
    p.addParamPlugin("affect_result_nodes", &S::affect_result_nodes, EXT_NYRA_PLUGIN, 0);
    p.addParamBool("affect_result_nodes_inclusive", &S::affect_result_nodes_inclusive, false, -1,
                   "if true the affect_result_nodes list is inclusive");
    p.addParamInt("mode", &S::mode, 0, -1,
                  "Mode (0 - ambient occlusion; 1 - Phong reflection occlusion; 2 - Blinn reflection occlusion; 3 "
                  "- Ward reflection occlusion)");
    p.addParamBool("environment_occlusion", &S::environment_occlusion, false, -1,
                   "true to compute the environment for unoccluded samples");
    p.addParamBool("affect_reflection_elements", &S::affect_reflection_elements, false, -1,
                   "true to add the occlusion to relection render elements when mode>0");
    p.addParamTextureFloat("glossiness", &S::glossiness, -1, "A texture for the glossiness when mode>0");
  }

  explicit TexDirt(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  ~TexDirt() override { cache.free(); }

  void renderBegin(NyraRenderer* renderer) override {
    cache.create(renderer);
    subdivsNotice.reset();
  }
  void renderEnd(NyraRenderer*) override { cache.free(); }
  void frameBegin(NyraRenderer* renderer) override {
    NyraTexture::frameBegin(renderer);
    // Covers a frame that starts without renderBegin having made the caches.
    if (cache.empty()) cache.create(renderer);
    cache.clearKeys();
    // Makes the next evaluation rebuild the sets. They are emptied below without keysLock, so
    // frameBegin must not overlap with getTexColor calls.
    keysReady.store(false, std::memory_order_release);
    const double t = renderer ? renderer->getFrameData().t : 0.0;
    NyraParameterList* list = getParameterList();
    for (auto [name, count] : {std::pair{"render_nodes", &renderCount}, {"affect_result_nodes", &affectCount}}) {
      NyraPluginParameter* param = list ? list->getParam(name) : nullptr;
      *count = param ? std::max(0, param->getCount(t)) : 0;
    }
    receivers.keys.clear();
    occluders.keys.clear();
    receivers.keys.reserve(size_t(renderCount));
    occluders.keys.reserve(size_t(affectCount));
    // No interactive engine in this renderer: the texture always samples.
    interactive = false;
    // Modes outside 0 to 3 sample as ambient occlusion.
    sampleMode = mode >= 0 && mode <= 3 ? mode : 0;
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
  }

  AColor getTexColor(const NyraContext& rc) override {
    buildKeySets(rc);
    if (rc.rayLevel >= 150) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    const AColor white = white_color ? white_color->getTexColor(rc) : AColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (interactive) return white;
    // Returns before black_color is evaluated. With ignore_for_gi off, caustics rays go on to
    // evaluate, which asks for zero subdivs for them.
    if (ignore_for_gi && (rc.rayFlags & (rayFlagGI | rayFlagCaustics))) return white;
    const AColor black = black_color ? black_color->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 0.0f);

    // invert_normal flips the normal on both sides; double_sided flips it just where the back is
    // seen. The bias is added after the flip, so its direction does not turn with the normal.
    const bool side = invert_normal || (double_sided && rc.backSide);
    Vector n = side ? -rc.normal : rc.normal;
    n = n + Vector(bias_x, bias_y, bias_z);
    // Checked before normalising, which needs a length: a bias of (0, 0, -1) on the normal (0, 0,
    // 1) leaves nothing to sample around.
    if (n.length() < 1e-6f) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    n = normalize(n);

    const bool cached = !cache.empty() && !(rc.rayFlags & rayFlagNoCaches);
    if (cached)
      if (const Entry* e = cache.find(rc)) {
        // The channels belong to the current context, so they are written on a cache hit too;
        // otherwise a reused point would miss its reflection elements.
        writeReflection(rc, e->record);
        return AColor(Color(e->record[0], e->record[1], e->record[2]), e->record[3]);
      }

    Entry::Record record = evaluate(rc, n, black, white, side);
    if (cached)
      if (Entry* e = cache.store(rc)) e->record = record;
    writeReflection(rc, record);
    return AColor(Color(record[0], record[1], record[2]), record[3]);
  }

  void getTexColorBounds(AColor& low, AColor& high) override {
    AColor wl(1.0f, 1.0f, 1.0f, 1.0f), wh = wl, bl(0.0f, 0.0f, 0.0f, 1.0f), bh = bl;
    if (white_color) white_color->getTexColorBounds(wl, wh);
    if (black_color) black_color->getTexColorBounds(bl, bh);
    low = AColor(Color(std::min(wl.color.r, bl.color.r), std::min(wl.color.g, bl.color.g),
                       std::min(wl.color.b, bl.color.b)),
                 std::min(wl.alpha, bl.alpha));
    high = AColor(Color(std::max(wh.color.r, bh.color.r), std::max(wh.color.g, bh.color.g),
                        std::max(wh.color.b, bh.color.b)),
                  std::max(wh.alpha, bh.alpha));
  }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* white_color = nullptr;
  TextureInterface* black_color = nullptr;
  TextureFloatInterface* radius = nullptr;
  float distribution = 0.0f, falloff = 0.0f;
  int subdivs = 8;
  float bias_x = 0.0f, bias_y = 0.0f, bias_z = 0.0f;
  int ignore_for_gi = 1, consider_same_object_only = 0, invert_normal = 0, double_sided = 0,
      work_with_transparency = 0, ignore_self_occlusion = 0;
  NyraPluginList render_nodes, affect_result_nodes;
  int affect_result_nodes_inclusive = 0;
  int mode = 0;
  int environment_occlusion = 0, affect_reflection_elements = 0;
  TextureFloatInterface* glossiness = nullptr;

 private:
  // A shading point's result: the colour (four), the sampled colour, its ratio to the white
  // colour and the white colour (three each).
  struct Entry {
    using Record = std::array<float, 13>;
    uint32_t key = 0;
    // Indices 0 to 3 hold the colour and alpha, 4 to 6 the sampled colour, 7 to 9 the ratio and 10
    // to 12 the white colour. evaluate and writeReflection both depend on this layout.
    Record record{};
  };

  // The two node-key sets, once per frame, by the first evaluation.
  void buildKeySets(const NyraContext& rc) {
    // The acquire pairs with the release at the end, so a thread that sees true also sees the
    // finished, sorted sets without taking the lock.
    if (keysReady.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(keysLock);
    // Another thread may have built the sets while this one waited for the lock; without this
    // second look the keys would be pushed again.
    if (keysReady.load(std::memory_order_relaxed)) return;
    for (auto [list, count, set] : {std::tuple{&render_nodes, renderCount, &receivers},
                                    {&affect_result_nodes, affectCount, &occluders}}) {
      const int n = std::min(count, list->count());
      for (int i = 0; i < n; ++i) {
        PluginBase* node = (*list)[i];
        auto* gen = node ? static_cast<GeomGenInterface*>(node->newInterface(EXT_GEOM_GEN)) : nullptr;
        // The value getGeometry returns is what weight() compares with getNodeKey of a hit, so the
        // two have to agree for a list to work. Entries that are null or have no geometry
        // interface add no key.
        if (gen) set->keys.push_back(gen->getGeometry(rc));
      }
      std::sort(set->keys.begin(), set->keys.end());
    }
    keysReady.store(true, std::memory_order_release);
  }

  Entry::Record evaluate(const NyraContext& rc, const Vector& n, const AColor& black, const AColor& white, bool side) {
    NyraSequenceData* sequence = rc.core ? rc.core->getSequenceData() : nullptr;
    // A run of the subdivs; none for caustics rays.
    const RunAsk samples = RunAsk::subdivs((rc.rayFlags & rayFlagCaustics) ? 0 : subdivs);
    const float r = radius ? radius->getTexFloat(rc) : 10.0f;
    float k = distribution;
    if (sampleMode != 0) {
      const float g = glossiness ? glossiness->getTexFloat(rc) : 1.0f;
      // Close to 1 the formulas below would divide by almost zero, so -1 selects the mirror
      // instead. A glossiness of 0.5 gives 1 / 0.25 - 1 = 3 for Ward and about 10.3 for Phong and
      // Blinn; 0 gives 0. A negative glossiness also ends below 0 and mirrors.
      if (g > 0.999999f)
        k = -1.0f;
      else
        k = sampleMode == 3 ? 1.0f / ((1.0f - g) * (1.0f - g)) - 1.0f : 1.0f / std::pow(1.0f - g, 3.5f) - 1.0f;
    }
    DirtSampler::Setup setup{r,
                             k,
                             falloff,
                             consider_same_object_only,
                             ignore_self_occlusion,
                             work_with_transparency,
                             sampleMode,
                             environment_occlusion,
                             occluders.keys.empty() ? 0 : affect_result_nodes_inclusive,
                             side,
                             black.color,
                             white.color,
                             &receivers,
                             &occluders,
                             sequence ? sequence->options.mtl_transpMaxLevels : 50,
                             sequence ? double(sequence->options.ray_bias) : 0.0};
    // These values stand when there is no sampler or the run is empty: colour 1, and the alpha of
    // the white colour.
    Color sampled(1.0f, 1.0f, 1.0f);
    float occluded = 0.0f;
    DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
    if (dmc && dmc->size(rc, samples).count > 0) {
      NyraContext* e = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), sampleMode == 0 ? 24 : 10, n);
      DirtSampler sampler(rc, n, setup);
      // start takes the ray origin from the spawned context, so it comes before sampling, and the
      // context is released only after the last sample has used it.
      sampler.start(*e);
      dmc->sample(sampled, &sampler, rc, *e, samples, kSamplerId);
      e->releaseContext();
      occluded = sampler.occlusionSum;
    }
    Entry::Record rec{};
    rec[0] = sampled.r;
    rec[1] = sampled.g;
    rec[2] = sampled.b;
    // The colours were mixed sample by sample in getSample; alpha is mixed here from the total
    // share. With alphas 0 and 1 and a share of 0.25 the result is 0.75.
    rec[3] = black.alpha * occluded + white.alpha * (1.0f - occluded);
    const float wc[3] = {white.color.r, white.color.g, white.color.b};
    const float sc[3] = {sampled.r, sampled.g, sampled.b};
    for (int i = 0; i < 3; ++i) {
      rec[size_t(4 + i)] = sc[i];
      // Chosen so that ratio times white returns the sampled colour: 0.3 over a white of 0.6
      // stores 0.5. A white channel near 0 stores 1 rather than dividing by it.
      rec[size_t(7 + i)] = wc[i] >= 1e-6f ? sc[i] / wc[i] : 1.0f;
      rec[size_t(10 + i)] = wc[i];
    }
    return rec;
  }

  void writeReflection(const NyraContext& rc, const Entry::Record& rec) const {
    if (!affect_reflection_elements || !rc.channels || sampleMode == 0) return;
    rc.channels->store(channelReflection, Color(rec[4], rec[5], rec[6]));
    rc.channels->store(channelReflectionFilter, Color(rec[10], rec[11], rec[12]));
    rc.channels->store(channelRawReflection, Color(rec[7], rec[8], rec[9]));
  }

  int renderCount = 0, affectCount = 0;
  KeySet receivers, occluders;
  std::atomic<bool> keysReady{false};
  std::mutex keysLock;
  bool interactive = false;
  int sampleMode = 0;
  SubdivsNotice subdivsNotice;
  ThreadResultCaches<Entry> cache;
};

}  // namespace nyra_TexDirt

NYRA_PLUGIN_LIBRARY(nyra_TexDirt::TexDirt, "Dirt Texture plugin for Nyra")
