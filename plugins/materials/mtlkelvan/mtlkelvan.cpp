/*
 * Combines the BSDFs of a list of plug-ins into one layered sampler per hit and adds bump, an
 * alpha multiplier, replaced environments and object exclusion. renderBegin gathers the scene's
 * services and what the listed plug-ins offer, and frameBegin resolves textures, environments and
 * per-thread pools. During the frame newBSDF fills a pooled sampler and may push an environment
 * and store an exclusion entry, which deleteBSDF undoes, so the two must be paired on the same
 * context. frameEnd and renderEnd release in reverse. The small interface parts at the end answer
 * from their owner's state.
 */
#include "plugins/materials/mtlkelvan/mtlkelvan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/renderer.h"
#include "core/shading/channels.h"
#include "sdk/params/list_params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/progress.h"

namespace NUtils {

// Tilts n by the offset o and keeps the length of n. With n = (0, 0, 1) and o = (0.5, 0, 0) the
// cross product is (0, 0.5, 0), the sum (0, 0.5, 1) has length 1.118, and the result is about (0,
// 0.447, 0.894). If the sum all but vanishes there is no direction to scale, and n comes back
// unchanged.
Vector perturbNormal(const Vector& n, const Vector& o) {
  const float len = n.length();
  const Vector t = crossProduct(n, o) + n;
  const float tl = t.length();
  if (tl > 1e-6f) return t * (len / tl);
  return n;
}

// Expresses n in the axes of the screen and the view direction, as a colour for the bump normal
// channel. The three quotients are Cramer's rule with the sign reversed, so a normal facing the
// viewer gets a positive third component: with u = x, v = y and a view along -z, the normal (0, 0,
// 1) gives (0, 0, 1).
Color bumpNormalColor(const NyraContext& rc, const Vector& n) {
  // The screen's axes: the ray's differentials at its origin.
  Vector u, v;
  rc.originDerivatives(u, v);
  u += rc.dDdx;
  v += rc.dDdy;
  // A differential that is practically zero is left as it is; dividing by its length would blow it
  // up. The determinant test below then catches the missing axis.
  if (u.length() > 1e-12f) u = normalize(u);
  if (v.length() > 1e-12f) v = normalize(v);
  const Vector& w = rc.viewDir;
  const float det = static_cast<float>(dot(u, crossProduct(v, w)));
  // Without three independent axes the system has no solution. The answer is then the value of an
  // unbumped surface seen head-on.
  if (std::fabs(det) < 1e-12f) return Color(0.0f, 0.0f, 1.0f);
  const Vector c = normalize(Vector(static_cast<float>(-dot(n, crossProduct(v, w))) / det,
                                    static_cast<float>(-dot(u, crossProduct(n, w))) / det,
                                    static_cast<float>(-dot(u, crossProduct(v, n))) / det));
  return Color(c.x, c.y, c.z);
}

// The layers' own normal is bumped here as well, so that what is computed from the diffuse normal
// agrees with the lights and the traced rays.
Vector MtlKelvanBRDFSampler::getDiffuseNormal(const NyraContext& rc) {
  const Vector n = LayeredBSDF::getDiffuseNormal(rc);
  if (!bumpOn) return n;
  return bumped(rc, n);
}

namespace {

// The bumped normal and shifted point of s at rc. Out of line: the trace without bump (the usual
// case) keeps fewer registers.
[[gnu::noinline]] void bumpContext(const MtlKelvanBRDFSampler& s, NyraContext& rc) {
  rc.normal = s.bumped(rc, rc.normal);
  const double sx = s.shadingShift.x, sy = s.shadingShift.y, sz = s.shadingShift.z;
  // The shift was computed for the side the sampler was built on. If the context has since changed
  // sides, the same shift is applied the other way round.
  if (rc.backSide == s.side) {
    rc.point = TracePoint(rc.point.x + sx, rc.point.y + sy, rc.point.z + sz);
  } else {
    rc.point = TracePoint(rc.point.x - sx, rc.point.y - sy, rc.point.z - sz);
  }
}

}  // namespace

void MtlKelvanBRDFSampler::traceForward(NyraContext& rc, int doDiffuse) {
  // The context belongs to the caller, so the normal and the point are kept and put back;
  // otherwise a second pass over the same hit would bump an already bumped normal.
  const Vector savedNormal = rc.normal;
  const TracePoint savedPoint = rc.point;
  if (bumpOn) bumpContext(*this, rc);
  LayeredBSDF::traceForward(rc, doDiffuse);
  // Has to run before the normal is restored, because the channel shows the bumped one. Without
  // bump nothing is stored.
  if (bumpOn && rc.channels && rc.channels->wants(channelBumpNormal))
    rc.channels->store(channelBumpNormal, bumpNormalColor(rc, rc.normal));
  rc.normal = savedNormal;
  rc.point = savedPoint;
}

// The multiplier is applied after the layers have written their result, and to alpha and its
// transparency alone; the colour keeps its full strength.
void MtlKelvanBRDFSampler::traceBSDFForward(NyraContext& rc, int doDiffuse) {
  LayeredBSDF::traceBSDFForward(rc, doDiffuse);
  // A multiplier of 1 (no alpha of the material's own) leaves both colours as they are.
  if (alpha != 1.0f) {
    rc.result.alpha *= alpha;
    rc.result.alphaTransparency *= alpha;
  }
}

}  // namespace NUtils

namespace nyra_MtlKelvan {

namespace {

// renderBegin casts the answer for this id straight to KavSequenceDataEnvironment, so the number
// must stay the one under which the sequence data offers exactly that type.
constexpr InterfaceID EXT_KAV_SEQUENCE_ENV_ID = 200701291038ULL;

// Null in gives null out, so optional parameters need no test at the call. The cast is not checked
// at run time: `id` must be the id of interface I.
template <class I>
I* interfaceOf(PluginBase* plugin, InterfaceID id) {
  return plugin ? static_cast<I*>(plugin->newInterface(id)) : nullptr;
}

// The texture blended over a base colour by its alpha (blend 1).
Color blendTexture(const NyraContext& rc, TextureInterface* tex, const Color& base, float mult, float blend) {
  // Without a texture, or with practically no share for it, the lookup is skipped and the base is
  // returned exactly.
  if (!tex || blend < 1e-12f) return base;
  NyraContext& ctx = const_cast<NyraContext&>(rc);
  const Color weight = ctx.rayWeight;
  // The path weight is lowered during the lookup so that the texture sees how little it will
  // count, and is set back straight afterwards because the context is shared with the caller.
  ctx.rayWeight *= blend;
  const AColor t = tex->getTexColor(rc);
  ctx.rayWeight = weight;
  const Color c = t.color * mult;
  const float a = std::clamp(t.alpha, 0.0f, 1.0f);
  // The alpha decides only how much of the base remains; the texture's colour is added without
  // being scaled by it. For a base of 1, a texture of 0.25 with alpha 0.5 and a blend of 1, the
  // result is 1 * 0.5 + 0.25 = 0.75.
  return base * (1.0f - blend * a) + c * blend;
}

// The single-value counterpart: with no alpha to go by, it is a plain mix. At a blend of 1 the
// base drops out, so a texture of 0.5 with a multiplier of 0.5 gives 0.25 whatever the base is.
float blendFloat(const NyraContext& rc, TextureFloatInterface* tex, float base, float mult, float blend) {
  if (!tex || blend < 1e-12f) return base;
  NyraContext& ctx = const_cast<NyraContext&>(rc);
  const Color weight = ctx.rayWeight;
  ctx.rayWeight *= blend;
  const float d = tex->getTexFloat(rc);
  ctx.rayWeight = weight;
  return (1.0f - blend) * base + blend * (d * mult);
}

// A texture replaces the colour instead of tinting it, while the multiplier applies to either.
Color entryValue(const EnvironmentRecord& e, const NyraContext& rc) {
  if (e.texture) return e.texture->getTexColor(rc).color * e.multiplier;
  return e.color * e.multiplier;
}

void copyRecord(EnvironmentRecord& to, const OverrideRecord& from) {
  to.color = from.color;
  to.texture = from.tex;
  to.multiplier = from.mult;
}

}  // namespace

// Ties each parameter to the member that holds its value. The four environment textures are
// declared with a null member: they have no storage here, and frameBegin looks them up by name, so
// the names there must match these.
void MtlKelvan::parameters(ParamTable<MtlKelvan>& p) {
  p.addParamPlugin("brdfs", &MtlKelvan::brdfs, EXT_BSDF, 0);
  p.addParamBool("double_sided", &MtlKelvan::doubleSided, true, -1, "1 to make the material double-sided");
  p.addParamBool("disable_volume_fog", &MtlKelvan::disableVolumeFog, false, -1,
                 "Set this flag to disable any volumetric effects that sub-brdfs might need");
  p.addParamBool("bump_on", &MtlKelvan::bumpOn, false, -1, "true if we want to turn on bump mapping");
  p.addParamPlugin("bump_tex", &MtlKelvan::bumpTex, EXT_TEXTURE, -1, "Bump texture, can be float or color");
  p.addParamFloat("bump_tex_mult", &MtlKelvan::bumpTexMult, 1.0f, -1, "Bump amount");
  p.addParamBool("bump_shadows", &MtlKelvan::bumpShadows, false, -1,
                 "true to offset the surface shading point, in addition to the normal");
  p.addParamTexture("alpha_tex", &MtlKelvan::alphaTex, -1,
                    "a float or color texture to be used to determine contribution multiplier");
  p.addParamFloat("alpha_tex_mult", &MtlKelvan::alphaTexMult, 1.0f, -1,
                  "multiplier to be applied to alpha texture, if present");
  p.addParamFloat("alpha", &MtlKelvan::alpha, 1.0f, -1, "the alpha multiplier to be used if no texture is provided");
  p.addParamBool("displace_on", &MtlKelvan::displaceOn, false, -1, "true if we want displacement turned on");
  p.addParamPlugin("displace_tex", &MtlKelvan::displaceTex, EXT_TEXTURE, -1,
                   "displacement texture, can be float or color");
  p.addParamFloat("displace_tex_mult", &MtlKelvan::displacementAmount, 1.0f, -1,
                  "displacement multiplier ( displace amount )");
  p.addParamFloat("displace_shift", &MtlKelvan::displacementShift, 0.0f, -1, "a constant value added to the displacement");
  p.addParamFloat("displace_water_level", &MtlKelvan::displacementWaterLevel, 1e30f, -1,
                  "A cutoff point for displacement - can be used for a clipping effect");
  p.addParamBool("displace_view_dependent", &MtlKelvan::displacementViewDependent, true, -1,
                 "Whether or not to use view-dependant tesselation");
  p.addParamBool("displace_use_globals", &MtlKelvan::displacementUseGlobals, true, -1,
                 "Whether to use the global settings for our displacement");
  p.addParamInt("displace_max_subdivs", &MtlKelvan::displacementMaxSubdivs, 256, -1,
                "The maximum number of subdivisions to use");
  p.addParamFloat("displace_edge_length", &MtlKelvan::displacementEdgeLength, 4.0f, -1, "The approximate edge length");
  p.addParamBool("displace_continuity", &MtlKelvan::displacementContinuity, true, -1,
                 "enable continuity feature of displacement");
  p.addParamBool("override_gi", &MtlKelvan::overrideGI, false, -1, "whether the global gi environment should be overridden");
  p.addParamColor("gi_color", &MtlKelvan::giColor, Color(0.0f, 0.0f, 0.0f), -1, "the gi color");
  p.addParamPlugin("gi_tex", nullptr, EXT_TEXTURE, -1, "the texture to use for the gi environment");
  p.addParamFloat("gi_tex_mult", &MtlKelvan::giMult, 1.0f, -1, "the multiplier for the gi environment texture");
  p.addParamBool("override_bg", &MtlKelvan::overrideBG, false, -1, "whether the global bg environment should be overridden");
  p.addParamColor("bg_color", &MtlKelvan::bgColor, Color(0.0f, 0.0f, 0.0f), -1, "the bg color");
  p.addParamPlugin("bg_tex", nullptr, EXT_TEXTURE, -1, "the texture to use for the bg environment");
  p.addParamFloat("bg_tex_mult", &MtlKelvan::bgMult, 1.0f, -1, "the multiplier for the bg environment texture");
  p.addParamBool("override_reflect", &MtlKelvan::overrideReflect, false, -1,
                 "whether the global reflection environment should be overridden");
  p.addParamColor("reflect_color", &MtlKelvan::reflectColor, Color(0.0f, 0.0f, 0.0f), -1, "reflect color");
  p.addParamPlugin("reflect_tex", nullptr, EXT_TEXTURE, -1, "the reflection environment");
  p.addParamFloat("reflect_tex_mult", &MtlKelvan::reflectMult, 1.0f, -1,
                  "the reflection environment texture multiplier");
  p.addParamBool("override_refract", &MtlKelvan::overrideRefract, false, -1,
                 "whether the global refraction environment should be overridden");
  p.addParamColor("refract_color", &MtlKelvan::refractColor, Color(0.0f, 0.0f, 0.0f), -1, "refract color");
  p.addParamPlugin("refract_tex", nullptr, EXT_TEXTURE, -1, "the refraction environment");
  p.addParamFloat("refract_tex_mult", &MtlKelvan::refractMult, 1.0f, -1,
                  "the refraction environment texture multiplier");
  p.addParamBool("ignore_objects", &MtlKelvan::ignoreObjects, false, -1,
                 "Whether we should ignore all objects in the scene when tracing ourself");
  p.addParamBool("short_circuit", &MtlKelvan::shortCircuitOn, false, -1,
                 "Whether we should do the cheating version of object exclusion-  may cause artifacts");
  p.addParamColor("material_id_color", &MtlKelvan::materialIdColor, Color(0.0f, 0.0f, 0.0f), -1,
                  "This will be used to represent the material in the material id channel if specified");
  p.addParamBool("cast_shadow", &MtlKelvan::castShadow, true, -1,
                 "Whether or not we want objects with this material to cast a shadow");
  p.addParamBool("only_visible_in_secondary", &MtlKelvan::onlyVisibleInSecondary, false, -1,
                 "Whether or not this object should only be visible in reflects/refractions");
}

MtlKelvan::MtlKelvan(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }

// A parameter list moves into ownedParams as soon as getVolume makes it, and renderEnd empties
// that vector, so nothing is deleted twice.
MtlKelvan::~MtlKelvan() {
  pools.free();
  // Parameters still owned (a render that never ended) go with the material.
  for (PluginBase* p : ownedParams) delete p;
}

// The extra interfaces are separate member objects that point back to this material. Their
// addresses stay valid as long as the material lives, and no caller may delete them.
PluginInterface* MtlKelvan::newInterface(InterfaceID id) {
  if (id == EXT_ENVIRONMENT_OVERRIDE) return &environment;
  if (id == EXT_OBJECT_EXCLUSION) return &exclusion;
  if (id == EXT_SHADOW_OPACITY) return &shadowOpacity;
  if (id == EXT_KAV_VOLUME_PROVIDER) return &volumeProvider;
  if (id == EXT_KAV_DISPLACEMENT_PROVIDER) return &displacementProvider;
  return NyraMaterial::newInterface(id);
}

void MtlKelvan::renderBegin(NyraRenderer* renderer) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  auto* access = sequence ? static_cast<NyraRendererSceneAccess*>(sequence->newInterface(EXT_NYRARENDERER_SCENEACCESS))
                          : nullptr;
  // Without scene access nothing is set up: the lists stay empty and the later steps find null
  // services, which they test for.
  if (!access) return;
  NyraScene* scene = access->getScene();
  pluginManager = scene ? scene->getPluginManager() : nullptr;
  // The parameters are cached first because syncRecords copies the bound members; in the other
  // order the records would take over the values from before.
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  syncRecords();
  log = sequence->progress;
  envOverridable = static_cast<EnvironmentOverridableInterface*>(sequence->newInterface(EXT_ENVIRONMENT_OVERRIDABLE));
  if (!envOverridable && log)
    log->warning("No overridable environment interface is present in sequence data - overriden environments will "
                 "not function as expected");
  sequenceEnv = static_cast<KavSequenceDataEnvironment*>(sequence->newInterface(EXT_KAV_SEQUENCE_ENV_ID));
  if (!sequenceEnv && log)
    log->warning("No sequence environment is present - overriden environments will not function as expected");
  // Collects once per render what the listed plug-ins offer beyond a BSDF. Empty entries in the
  // list are allowed and are skipped.
  for (int i = 0; i < brdfs.count(); i++) {
    PluginBase* brdf = brdfs[i];
    if (!brdf) continue;
    if (auto* v = interfaceOf<KavVolumeProviderInterface>(brdf, EXT_KAV_VOLUME_PROVIDER)) volumes.push_back(v->getVolume());
    if (auto* s = interfaceOf<ShortCircuitReflectRefractInterface>(brdf, EXT_SHORT_CIRCUIT_REFLECT_REFRACT))
      shortCircuits.push_back(s);
  }
  // The displacement textures are resolved here, since syncRecords copies only the numbers and
  // switches of that record.
  displacement.texColor = interfaceOf<TextureInterface>(displaceTex, EXT_TEXTURE);
  displacement.texFloat = interfaceOf<TextureFloatInterface>(displaceTex, EXT_TEXTURE_FLOAT);
}

void MtlKelvan::frameBegin(NyraRenderer* renderer) {
  NyraMaterial::frameBegin(renderer);
  // Copied anew for each frame, and before the overrides below, which read the four switches from
  // `environment` and the values from the override records.
  syncRecords();
  // Keeps one slot per list entry, null where the plug-in is missing or has no BSDF, so that an
  // index means the same layer here, in newBSDF and when the samplers are given back.
  brdfBSDF.assign(static_cast<size_t>(brdfs.count()), nullptr);
  for (int i = 0; i < brdfs.count(); i++) brdfBSDF[static_cast<size_t>(i)] = interfaceOf<BSDFInterface>(brdfs[i], EXT_BSDF);
  haveBSDFs = true;
  // Lets a cycle be reported once more in each frame, and not for every hit.
  cycleReported.store(false);
  pools.size(renderer);
  // One slot per render thread, all empty. Each thread touches only its own slot, so no lock is
  // needed.
  building.assign(size_t(std::max(0, getRenderThreadCount(renderer))), BuildingSlot{});
  if (alphaTex) {
    alphaTexFloat = interfaceOf<TextureFloatInterface>(alphaTex, EXT_TEXTURE_FLOAT);
    alphaTexColor = interfaceOf<TextureInterface>(alphaTex, EXT_TEXTURE);
  }
  if (bumpTex) {
    bumpTexColor = interfaceOf<TextureInterface>(bumpTex, EXT_TEXTURE);
    bumpTexFloat = interfaceOf<TextureFloatInterface>(bumpTex, EXT_TEXTURE_FLOAT);
  }
  // The records start as the scene's environments and are then replaced one by one, so an
  // environment that is not overridden still holds the scene's value.
  EnvironmentRecord* entries = environment.records;
  if (sequenceEnv)
    for (int i = 0; i < 4; i++) entries[i] = sequenceEnv->records[i];
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  // The two arrays run in parallel: the position ties a parameter name to the record that receives
  // its texture.
  OverrideRecord* targets[4] = {&giOverride, &bgOverride, &reflectOverride, &refractOverride};
  const char* names[4] = {"gi_tex", "bg_tex", "reflect_tex", "refract_tex"};
  for (int i = 0; i < 4; i++) {
    if (NyraPluginParameter* param = getParameter(names[i]))
      targets[i]->tex = interfaceOf<TextureInterface>(param->getObject(0, t, nullptr), EXT_TEXTURE);
  }
  if (environment.overrideGI) copyRecord(entries[SequenceDataBgMap::kGI], giOverride);
  if (environment.overrideReflect) copyRecord(entries[SequenceDataBgMap::kReflection], reflectOverride);
  if (environment.overrideRefract) copyRecord(entries[SequenceDataBgMap::kRefraction], refractOverride);
  // A replaced background also stands in for reflection and refraction unless they have their own
  // replacement. With only override_bg set, both records become copies of the background and both
  // switches turn to 1. This must follow the individual copies, as it tests whether those were
  // requested.
  if (environment.overrideBG) {
    copyRecord(entries[SequenceDataBgMap::kBackground], bgOverride);
    if (!environment.overrideReflect) {
      entries[SequenceDataBgMap::kReflection] = entries[SequenceDataBgMap::kBackground];
      environment.overrideReflect = overrideReflect = 1;
    }
    if (!environment.overrideRefract) {
      entries[SequenceDataBgMap::kRefraction] = entries[SequenceDataBgMap::kBackground];
      environment.overrideRefract = overrideRefract = 1;
    }
  }
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  exclusionHost = sequence ? static_cast<ObjectExclusionHostInterface*>(sequence->newInterface(EXT_OBJECT_EXCLUSION_HOST))
                           : nullptr;
  if (!exclusionHost && log)
    log->warning("[MtlObjectExclusion::frameBegin] - Unable to acquire EXT_OBJECT_EXCLUSION_HOST - per-object "
                 "reflection/refraction ignoring will not be available");
  // Reduced to 0 or 1 because the later tests compare with exactly 1.
  ignoreAll = ignoreObjects ? 1 : 0;
}

void MtlKelvan::frameEnd(NyraRenderer*) {
  pools.free();
  brdfBSDF.clear();
  // Makes the shadow opacity answer false outside a frame, when the list of BSDF interfaces is
  // empty.
  haveBSDFs = false;
}

// Only the containers are cleared for volumes and short circuits, since those objects belong to
// the listed plug-ins. The joined volumes and their parameters were made here and are deleted.
void MtlKelvan::renderEnd(NyraRenderer*) {
  volumes.clear();
  shortCircuits.clear();
  // The joined volumes read their list parameter: they go before it does.
  if (pluginManager)
    for (Plugin* multi : ownedVolumes) pluginManager->deletePlugin(multi);
  ownedVolumes.clear();
  for (PluginBase* p : ownedParams) delete p;
  ownedParams.clear();
}

// Gathers the separately bound parameters into the records that the interface parts hand out.
// Texture pointers are not touched, so the call can be repeated without losing them.
void MtlKelvan::syncRecords() {
  displacement.amount = displacementAmount;
  displacement.shift = displacementShift;
  displacement.waterLevel = displacementWaterLevel;
  displacement.edgeLength = displacementEdgeLength;
  displacement.useGlobals = displacementUseGlobals;
  displacement.viewDependent = displacementViewDependent;
  displacement.continuity = displacementContinuity;
  displacement.maxSubdivs = displacementMaxSubdivs;
  environment.overrideGI = overrideGI;
  environment.overrideBG = overrideBG;
  environment.overrideReflect = overrideReflect;
  environment.overrideRefract = overrideRefract;
  giOverride.color = giColor;
  giOverride.mult = giMult;
  bgOverride.color = bgColor;
  bgOverride.mult = bgMult;
  reflectOverride.color = reflectColor;
  reflectOverride.mult = reflectMult;
  refractOverride.color = refractColor;
  refractOverride.mult = refractMult;
}

namespace {

// A material's bump offset and shading shift at rc, and its alpha: inline in newBSDF, where
// without textures they come to a few moves.
[[gnu::always_inline]] inline void bumpAt(const MtlKelvan& mtl, const NyraContext& rc, Vector& offset, Vector& shift) {
  const float m = mtl.bumpTexMult;
  float v = 0.0f;
  if (mtl.bumpTexColor) {
    // The colour texture is preferred when a plug-in offers both interfaces. Its height for the
    // shift is the mean of the three channels.
    offset = getAutoBump(rc, mtl.bumpTexColor, 0.0f) * m;
    const Color c = mtl.bumpTexColor->getTexColor(rc).color;
    v = (c.r + c.g + c.b) / 3.0f;
  } else if (mtl.bumpTexFloat) {
    offset = getAutoBump(rc, mtl.bumpTexFloat, 0.0f) * m;
    v = mtl.bumpTexFloat->getTexFloat(rc);
  } else {
    offset = Vector(0.0f, 0.0f, 0.0f);
  }
  if (!mtl.bumpShadows) {
    shift = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  // The shift only ever moves the point towards the viewer, against the view direction. A height
  // of 0.4 with an amount of 0.5 moves it by 0.2; a negative product is held at 0, so the point
  // never sinks along the ray.
  const float s = std::max(0.0f, m * v);
  shift = -rc.viewDir * s;
}

[[gnu::always_inline]] inline float alphaAt(const MtlKelvan& mtl, const NyraContext& rc) {
  const float alpha = mtl.alpha;
  if (mtl.alphaTexColor) {
    // At a blend of 1 an opaque texture replaces the constant: alpha 1 under a texture of 0.25
    // gives 0.25. Where the texture is partly transparent the constant shows through in
    // proportion.
    const Color c = blendTexture(rc, mtl.alphaTexColor, Color(alpha, alpha, alpha), mtl.alphaTexMult, 1.0f);
    return (c.r + c.g + c.b) / 3.0f;
  }
  if (mtl.alphaTexFloat) return blendFloat(rc, mtl.alphaTexFloat, alpha, mtl.alphaTexMult, 1.0f);
  return alpha;
}

}  // namespace

// Goes through the same inline function as newBSDF, so both always compute the same offset and
// shift.
void MtlKelvan::evalBump(const NyraContext& rc, Vector& offset, Vector& shift) const { bumpAt(*this, rc, offset, shift); }

float MtlKelvan::evalAlpha(const NyraContext& rc) const { return alphaAt(*this, rc); }

namespace {

// The tree a material builds for a context while the guard lives, on the slot of the context's
// render thread (none outside the slots).
class BuildingGuard {
public:
  BuildingGuard(MtlKelvan::BuildingSlot* slot, const NyraContext* context)
      : slot(slot), node{context, slot ? slot->innermost : nullptr} {
    if (slot) slot->innermost = &node;
  }
  ~BuildingGuard() {
    if (slot) slot->innermost = node.outer;
  }
  // The slot points at the node inside this very object; a copy would unhook a chain entry that it
  // never added.
  BuildingGuard(const BuildingGuard&) = delete;
  BuildingGuard& operator=(const BuildingGuard&) = delete;

  // Compares contexts by address: the same hit found again further out is a cycle, while a
  // secondary ray with a context of its own that meets the same material is not.
  static bool building(const MtlKelvan::BuildingSlot* slot, const NyraContext* context) {
    for (const MtlKelvan::Building* b = slot ? slot->innermost : nullptr; b; b = b->outer)
      if (b->context == context) return true;
    return false;
  }

private:
  MtlKelvan::BuildingSlot* slot;
  MtlKelvan::Building node;
};

}  // namespace

void MtlKelvan::shade(NyraContext& rc) {
  // What shadeWithBSDF does, with direct calls to this material's own sampler functions.
  BSDFSampler* sampler = MtlKelvan::newBSDF(rc, 0);
  if (!sampler) {
    // A missing sampler has several causes, so the switches are tested again here to find out
    // which applies. In the remaining cases, such as a cut cycle, the result is left as it was.
    if (rc.rayFlags & rayFlagShadow) {
      // A material that casts no shadow is absent for shadow rays: it answers neither alpha nor
      // transparency (a result left alone would stop the ray).
      if (!castShadow) {
        rc.result.alpha.makeZero();
        rc.result.transparency.makeZero();
      }
    } else if (onlyVisibleInSecondary && rc.rayLevel <= 0) {
      // Invisible to camera rays: they see what lies behind the surface.
      traceThrough(rc, Color(1.0f, 1.0f, 1.0f));
    }
    return;
  }
  // The sampler has to be given back right after its use, because newBSDF may have pushed an
  // environment that would otherwise stay in force for whatever is shaded next.
  rc.shadeWithSampler(sampler);
  MtlKelvan::deleteBSDF(rc, sampler);
}

BSDFSampler* MtlKelvan::newBSDF(const NyraContext& rc, int flags) {
  // All the early returns come before the context, the environment stack or the exclusion entry is
  // touched, so a null answer needs no deleteBSDF.
  if (onlyVisibleInSecondary && rc.rayLevel <= 0) return nullptr;
  if (!castShadow && (rc.rayFlags & rayFlagShadow)) return nullptr;
  // A cycle is cut where it closes: the entry that leads back here has no sampler.
  BuildingSlot* slot =
      rc.threadIndex >= 0 && size_t(rc.threadIndex) < building.size() ? &building[size_t(rc.threadIndex)] : nullptr;
  // The chain is asked before this material adds its own node; afterwards it would always find
  // itself.
  if (BuildingGuard::building(slot, &rc)) {
    // The exchange returns the old value, so of several threads that reach this point together
    // exactly one writes the message.
    if (log && !cycleReported.exchange(true)) {
      // The instance's name where it has one (plug-ins made by a host's manager may have none).
      const char* name = getName();
      const std::string label = name && *name ? std::string("MtlKelvan \"") + name + "\"" : "MtlKelvan";
      log->logError("%s: its brdfs lead back to the material; the cycle is cut there", label.c_str());
    }
    return nullptr;
  }
  BuildingGuard guard(slot, &rc);
  auto* e = pools.take(rc);
  if (!e) return nullptr;
  e->bumpOn = bumpOn;
  // Evaluated while the context still has its original normal. With bump off the two vectors are
  // not set, and the sampler's functions look at bumpOn before they use them.
  if (bumpOn) bumpAt(*this, rc, e->normalOffset, e->shadingShift);
  e->alpha = alphaAt(*this, rc);
  // Remembers the side the shift belongs to, for comparison when the rays are traced.
  e->side = rc.backSide;
  const int n = brdfs.count();
  // Every layer empty and transparent, the stack's transparency black.
  e->setNumBSDFs(rc, n, 0);
  NyraContext& ctx = const_cast<NyraContext&>(rc);
  const Color weight = ctx.rayWeight;
  // The layers are set up on the bumped normal, so that the lights shade them by it as the traced
  // rays see it.
  const Vector normal = ctx.normal;
  if (bumpOn) ctx.normal = e->bumped(rc, normal);
  // Told before the layers are built, and told either way, so that a setting left by an earlier
  // hit does not carry over.
  for (ShortCircuitReflectRefractInterface* s : shortCircuits) s->setShortCircuit(rc, shortCircuitOn != 0);
  for (int i = 0; i < n; i++) {
    // The list is compared with what frameBegin resolved: an entry beyond that, or one without a
    // BSDF, becomes a fully transparent layer, so the layers below it stay visible.
    BSDFInterface* owner = i < static_cast<int>(brdfBSDF.size()) ? brdfBSDF[static_cast<size_t>(i)] : nullptr;
    if (!owner) {
      e->setBSDF(i, nullptr, Color(1.0f, 1.0f, 1.0f), 0);
    } else {
      e->setBSDF(i, owner->newBSDF(rc, flags), Color(0.0f, 0.0f, 0.0f), 0);
    }
  }
  // The caller's normal and path weight are restored before the sampler is returned, whatever the
  // layers did to them.
  ctx.normal = normal;
  ctx.rayWeight = weight;
  // An override that overrides nothing, pushed on an empty stack, changes nothing a ray sees: the
  // environment answers as without it.
  e->overridePushed = envOverridable && (overridesAny() || envOverridable->getEnvironmentOverride(rc));
  if (e->overridePushed)
    envOverridable->pushEnvironmentOverride(rc, static_cast<EnvironmentOverrideInterface*>(&environment));
  // A material that ignores no objects excludes nothing and stops no ray: its hit's entry is left
  // empty, which the hits of its rays need not ask (the store still hides what a layer stored).
  if (exclusionHost)
    exclusionHost->storeEntry(rc, ignoreAll == 1 ? static_cast<ObjectExclusionInterface*>(&exclusion) : nullptr);
  return static_cast<BSDFSampler*>(e);
}

void MtlKelvan::deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) {
  // A sampler this material never handed out (none) is ignored.
  if (!sampler) return;
  // The empty entry of a material that ignores no objects is what clearing it would write again.
  if (exclusionHost && ignoreAll == 1) exclusionHost->storeEntry(rc, nullptr);
  // The flag is read before the sampler goes back to the pool, where the next hit may take it
  // over.
  if (static_cast<MtlKelvanBRDFSampler*>(sampler)->overridePushed) envOverridable->popEnvironmentOverride(rc);
  // The table of layer owners goes along with the sampler; after frameEnd it is empty, and null is
  // passed instead.
  pools.giveBack(rc, sampler, brdfBSDF.empty() ? nullptr : brdfBSDF.data());
  // Written at the very end, once the layers are finished with the hit.
  if (rc.channels) rc.channels->store(channelMaterialId, materialIdColor);
}

// The interface parts.

PluginBase* MtlEnvironmentOverride::getPlugin() { return static_cast<Plugin*>(owner); }

PluginBase* MtlShadowOpacity::getPlugin() { return static_cast<Plugin*>(owner); }

// A shadow ray takes the transparency of the BRDFs of its side (alpha is the camera's alone): none
// passes where the material casts shadows on both sides (a single-sided one lets rays through its
// back), in every ray's shading (not only from the secondary rays on), and every brdf of its frame
// is one whose plug-in says it stops every shadow ray. Asked again for itself through its brdfs,
// the material answers false.
bool MtlShadowOpacity::blocksEveryShadowRay() {
  const MtlKelvan& m = *owner;
  if (!m.castShadow || !m.doubleSided || m.onlyVisibleInSecondary || !m.haveBSDFs || m.brdfBSDF.empty()) return false;
  // Counts nested questions on this thread. A material that reaches itself through its brdfs would
  // otherwise recurse without end; at the eighth level the answer is false, which is the cautious
  // one, since it merely keeps the shadow ray going.
  thread_local int depth = 0;
  if (depth >= 8) return false;
  ++depth;
  // If the list no longer has the length that frameBegin saw, the indices cannot be matched and
  // the answer is false. The loop stops at the first layer that does not block.
  bool all = int(m.brdfBSDF.size()) == m.brdfs.count();
  for (size_t i = 0; all && i < m.brdfBSDF.size(); ++i)
    all = m.brdfBSDF[i] && NUtils::blocksEveryShadowRay(m.brdfs[int(i)]);
  --depth;
  return all;
}

// The first matching kind of ray decides, in the order GI, refraction, reflection; the background
// serves whatever is left. A GI ray with only the background overridden therefore gets the
// background's value. A return of 0 leaves the colour untouched.
int MtlEnvironmentOverride::overrideEnvironment(const NyraContext& rc, Color& colour) {
  const int f = rc.rayFlags;
  if ((f & rayFlagGI) && overrideGI) {
    colour = entryValue(records[kGI], rc);
    return 1;
  }
  if ((f & rayFlagRefraction) && overrideRefract) {
    colour = entryValue(records[kRefraction], rc);
    return 1;
  }
  if ((f & rayFlagReflection) && overrideReflect) {
    colour = entryValue(records[kReflection], rc);
    return 1;
  }
  if (overrideBG) {
    colour = entryValue(records[kBackground], rc);
    return 1;
  }
  return 0;
}

PluginBase* MtlObjectExclusion::getPlugin() { return static_cast<Plugin*>(owner); }

bool MtlObjectExclusion::isExcluded(const NyraContext& rc, void* object) {
  // A camera ray has no parent and excludes nothing, and the object the ray started from stays
  // visible to its own reflections and refractions.
  if (!rc.parent || object == rc.parent->hitObject) return false;
  if (!(rc.rayFlags & (rayFlagReflection | rayFlagRefraction))) return false;
  return owner->ignoreAll == 1;
}

// An excluded hit is made transparent instead of black, so it does not darken the ray.
void MtlObjectExclusion::applyExclusion(NyraContext& rc, void*) { rc.result.makeTransparent(); }

// Concerns reflection rays that hit another object. Refraction is tested first, so a ray that
// carries both flags is not cut short.
bool MtlObjectExclusion::shortCircuit(const NyraContext& rc) {
  if (!owner->shortCircuitOn || !rc.parent || rc.parent->hitObject == rc.hitObject) return false;
  if (rc.rayFlags & rayFlagRefraction) return false;
  if (!(rc.rayFlags & rayFlagReflection)) return false;
  return owner->ignoreAll == 1;
}

PluginBase* MtlDisplacementProvider::getPlugin() { return static_cast<Plugin*>(owner); }
bool MtlDisplacementProvider::isDisplacementOn() { return owner->displaceOn != 0; }
void MtlDisplacementProvider::getDisplacementSettings(KavDisplacementSettings& out) { out = owner->displacement; }

PluginBase* MtlVolumeProvider::getPlugin() { return static_cast<Plugin*>(owner); }
// The fog switch is considered here alone; getVolume goes by the collected list.
bool MtlVolumeProvider::hasVolume() { return owner->disableVolumeFog == 0 && !owner->volumes.empty(); }

PluginBase* MtlVolumeProvider::getVolume() {
  std::vector<PluginBase*>& volumes = owner->volumes;
  if (volumes.empty()) return nullptr;
  // A single volume is handed out as it is and still belongs to its plug-in. Only two or more need
  // a joining plug-in.
  if (volumes.size() == 1) return volumes[0];
  if (!owner->pluginManager) return nullptr;
  // Created before the list parameter, so that a failure leaves nothing to clean up. Each call
  // with several volumes makes a new plug-in, and all of them live until renderEnd.
  Plugin* multi = owner->pluginManager->newPlugin("VolumeMulti", nullptr, 0);
  if (!multi) return nullptr;
  auto* list = new DefPluginListParam("volumes");
  // Recorded as owned right away: the joined plug-in receives only a pointer, and the list must
  // live at least as long as that plug-in reads it.
  owner->ownedParams.push_back(list);
  list->setCount(static_cast<int>(volumes.size()));
  for (size_t i = 0; i < volumes.size(); i++) list->setPlugin(static_cast<int>(i), volumes[i], nullptr);
  if (auto* settable = static_cast<NyraPluginInterface*>(multi->newInterface(EXT_NYRA_PLUGIN)))
    settable->setParameter(list);
  owner->ownedVolumes.push_back(multi);
  return multi;
}

}  // namespace nyra_MtlKelvan
