/*
 * Turns the environment parameters into the sequence's background-map records and adds the
 * environment volume to the sequence's list. writeSettings refreshes the members, has checkNumbers
 * test them, and then fills the background, GI, reflection and refraction records in an order
 * where later writes replace earlier ones. The volume is handled after that and does not depend on
 * the records having been available.
 */
#include "plugins/settings/library/settings_environment.h"

#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/shading/volume_multi.h"
#include "sdk/utils/progress.h"

namespace nyra_Settings {

void SettingsEnvironment::parameters(ParamTable<SettingsEnvironment>& p) {
  using S = SettingsEnvironment;
  const Color black(0.0f, 0.0f, 0.0f);
  // The four use_ switches decide which records writeSettings touches. Background and GI are on by
  // default, reflection and refraction off, so by default those two take the background's values.
  p.addParamBool("use_bg", &S::use_bg, true, -1, "Whether or not to set background information");
  p.addParamColor("bg_color", &S::bg_color, black, -1, "Environment color");
  p.addParamTexture("bg_tex", &S::bg_tex, -1, "Environment map");
  p.addParamFloat("bg_mult", &S::bg_mult, 1.0f, -1, "Environment multiplier");
  p.addParamBool("use_gi", &S::use_gi, true, -1, "Whether or not to set gi information");
  p.addParamColor("gi_color", &S::gi_color, black, -1, "GI (skylight) color");
  p.addParamTexture("gi_tex", &S::gi_tex, -1, "GI (skylight) map");
  p.addParamFloat("gi_mult", &S::gi_mult, 1.0f, -1, "GI (skylight)  multiplier");
  p.addParamBool("use_reflect", &S::use_reflect, false, -1,
                 "Whether or not to override the reflection environment ( by default this will just be the "
                 "background information )");
  p.addParamColor("reflect_color", &S::reflect_color, black, -1, "Reflection color");
  p.addParamTexture("reflect_tex", &S::reflect_tex, -1, "Reflection map");
  p.addParamFloat("reflect_mult", &S::reflect_mult, 1.0f, -1, "Reflection multiplier");
  p.addParamBool("use_refract", &S::use_refract, false, -1,
                 "Whether or not to override the refraction environment ( by default we use the background "
                 "information )");
  p.addParamColor("refract_color", &S::refract_color, black, -1, "Refraction color");
  p.addParamTexture("refract_tex", &S::refract_tex, -1, "Refraction map");
  p.addParamFloat("refract_mult", &S::refract_mult, 1.0f, -1, "Refraction  multiplier");
  p.addParamPlugin("environment_volume", &S::environment_volume, EXT_VOLUMETRIC, -1);
  p.addParamInt("num_environment_objects", &S::num_environment_objects, 0, -1);
}

namespace {

// Replaces the whole record, so no colour, texture or multiplier of an earlier write is left mixed
// with the new ones.
void setRecord(EnvironmentRecord& r, const Color& color, TextureInterface* texture, float multiplier) {
  r.color = color;
  r.texture = texture;
  r.multiplier = multiplier;
}

}  // namespace

// A number of the environments that is not finite, or a colour whose multiple is not, refuses the
// render: every ray leaving the scene would take it into the image.
void SettingsEnvironment::checkNumbers(NyraSequenceData* sequence) {
  PluginNumbers numbers(sequence, this);
  // Tests the parameters one by one; the loop below is still needed because two finite numbers can
  // have a product that is not finite.
  numbers.checkParameters(paramList, 0.0);
  // One row per environment, with the parameter names for the message. The struct holds the colour
  // by reference, so the table is valid only while this object's members are, which is enough for
  // the loop.
  const struct {
    int used;
    const char *what, *colorName, *multName;
    const Color& color;
    TextureInterface* texture;
    float mult;
  } groups[] = {{use_bg, "background", "bg_color", "bg_mult", bg_color, bg_tex, bg_mult},
                {use_gi, "GI environment", "gi_color", "gi_mult", gi_color, gi_tex, gi_mult},
                {use_reflect, "reflection environment", "reflect_color", "reflect_mult", reflect_color, reflect_tex,
                 reflect_mult},
                {use_refract, "refraction environment", "refract_color", "refract_mult", refract_color, refract_tex,
                 refract_mult}};
  // A group that is switched off or has a texture is skipped, as its colour product is not what
  // gets used. Otherwise a bg_color component of 1e30 with a bg_mult of 1e30 passes the single
  // checks, but the product of 1e60 overflows a float to infinity and is caught here.
  for (const auto& g : groups)
    if (g.used && !g.texture)
      numbers.checkMade(g.what, g.color * g.mult,
                        PluginNumbers::named(g.colorName, g.color) + " and " + PluginNumbers::named(g.multName, g.mult));
}

void SettingsEnvironment::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  checkNumbers(sequence);
  if (auto* bg = static_cast<SequenceDataBgMap*>(sequence->newInterface(EXT_SDATA_BGMAP))) {
    // The background also stands for reflection and refraction unless those are overridden.
    if (use_bg) {
      // These writes have to come before the overrides below. With use_bg and use_reflect at 1 and
      // use_refract at 0, reflection ends with the reflect_ values and refraction keeps the
      // background's; in the reverse order the background would wipe out the override.
      setRecord(bg->records[SequenceDataBgMap::kBackground], bg_color, bg_tex, bg_mult);
      setRecord(bg->records[SequenceDataBgMap::kReflection], bg_color, bg_tex, bg_mult);
      setRecord(bg->records[SequenceDataBgMap::kRefraction], bg_color, bg_tex, bg_mult);
    }
    // GI does not inherit from the background: with use_gi at 0 its record is left as it was.
    if (use_gi) setRecord(bg->records[SequenceDataBgMap::kGI], gi_color, gi_tex, gi_mult);
    if (use_reflect) setRecord(bg->records[SequenceDataBgMap::kReflection], reflect_color, reflect_tex, reflect_mult);
    if (use_refract) setRecord(bg->records[SequenceDataBgMap::kRefraction], refract_color, refract_tex, refract_mult);
  } else if (sequence->progress) {
    // Only logged, not fatal: the method goes on to the volume.
    sequence->progress->logInfo("%s", "[EnvironmentSettings] Cannot get EXT_SDATA_BGMAP interface.\n");
  }
  if (!environment_volume) return;
  auto* volumes =
      static_cast<SequenceDataEnvironmentVolumes*>(sequence->newInterface(EXT_SDATA_ENVIRONMENT_VOLUMES));
  auto* volumetric = static_cast<VolumetricInterface*>(environment_volume->newInterface(EXT_VOLUMETRIC));
  // The volume is added only if the sequence has the list and the plugin answers EXT_VOLUMETRIC.
  // The static_cast makes no run-time test, so a plugin that answers that id has to derive from
  // NyraVolume.
  if (volumes && volumetric) volumes->append(static_cast<NyraVolume*>(volumetric));
}

}  // namespace nyra_Settings
