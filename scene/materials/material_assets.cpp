/*
 * Writes a material tree as XML assets through a SceneXMLWriter. The type id of the top material
 * picks the route: four kinds become a layout asset, and the rest go to writeLayeredMaterialAsset,
 * which searches the tree once per mergeable wrapper type. On each route textures, layers and
 * nested materials are written before the asset that refers to them, and a reference finds its
 * target only because both places build the same url. Nothing is kept between calls; the open
 * elements live in the writer, so begin and end calls must pair up.
 */
#include "scene/materials/material_assets.h"

#include <sstream>

#include "scene/materials/material_search.h"
#include "scene/materials/materials.h"
#include "scene/materials/wrappers.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

namespace {

using MaterialPtr = std::shared_ptr<BaseMaterial>;
using TexturePtr = std::shared_ptr<BaseTexture>;

// The cast relies on the search returning only records whose type id equals R::TypeId. The search
// does not look below a match, so with a bump over a bump front() is the outer one. An empty root
// gives an empty list and so an empty pointer.
template <typename R>
std::shared_ptr<R> firstOfType(const MaterialPtr& root) {
    const auto found = findMaterialOfType(root, R::TypeId);
    return found.empty() ? nullptr : std::static_pointer_cast<R>(found.front());
}

// For url "/B" and word "bump_tex" this gives "/B/bump_tex"; the texture adds its own name, as in
// "/B/bump_tex/TexAColor". The sub-asset and the parameter that refers to it must pass the same
// word.
std::wstring slot(const std::wstring& url, const wchar_t* word) { return url + L"/" + word; }

// Opens a layout or flattened asset and its plug-in and parameter block; `close` ends them.
void open(SceneXMLWriter* w, BaseMaterial& m, const std::wstring& url, const std::wstring& layout) {
    // The url is passed apart from `m` because they can belong to different records: a flattened
    // asset takes its url from the top of the tree, but its category and plug-in type from the
    // layered record inside it.
    w->beginAsset(url, m.getCategory(), layout);
    w->beginPlugin(m.getPluginType(), m.getCategory());
    w->beginParameters();
}

// Ends the three elements in the reverse order of open; all parameters have to be written between
// the two calls.
void close(SceneXMLWriter* w) {
    w->endParameters();
    w->endPlugin();
    w->endAsset();
}

// A reference to a nested material's flattened asset ("/" and its name), written only when usable.
void nestedRef(SceneXMLWriter* w, const wchar_t* name, const MaterialPtr& m) {
    // The empty prefix makes the url "/" plus the name, for example "/One", which is the url
    // writeLayeredMaterialAsset gives to that material's asset.
    if (isUsableMaterial(m)) w->writePluginParam(name, m, std::wstring());
}

// A layout over two nested materials: their flattened assets, then the layout asset with the two
// references and the layout's own parameters.
template <typename Parameters>
void writePairLayout(SceneXMLWriter* w, BaseMaterial& m, const wchar_t* layout, const wchar_t* firstName,
                     const MaterialPtr& first, const wchar_t* secondName, const MaterialPtr& second,
                     Parameters&& parameters) {
    // An empty slot writes nothing here, since no layered material is found in it. One material
    // used in both slots is written twice, once per call.
    writeLayeredMaterialAsset(w, first);
    writeLayeredMaterialAsset(w, second);
    open(w, m, L"/" + m.name, layout);
    nestedRef(w, firstName, first);
    nestedRef(w, secondName, second);
    // Runs while the parameter block is still open, so the layout's own values land behind the two
    // references. The callers' lambdas capture by reference, which holds because they are called
    // before this function returns.
    parameters();
    close(w);
}

void writeAngleBlend(SceneXMLWriter* w, MaterialAngleBlend& m) {
    writePairLayout(w, m, L"AngleBlendMatLayout", L"mtl_one", m.mtl_one, L"mtl_two", m.mtl_two, [&] {
        w->writeFloatParam("start_angle", m.start_angle);
        w->writeFloatParam("stop_angle", m.stop_angle);
    });
}

void writeTwoSided(SceneXMLWriter* w, Material2Sided& m) {
    writePairLayout(w, m, L"TwoSidedMatLayout", L"front", m.front, L"back", m.back, [&] {
        w->writeColorParam("translucency", m.translucency);
        w->writeBoolParam("force_1sided", m.force_1sided);
    });
}

void writeSkpTwoSided(SceneXMLWriter* w, MaterialSkp2Sided& m) {
    writePairLayout(w, m, L"SkpTwoSidedMatLayout", L"front", m.front, L"back", m.back,
                    [&] { w->writeBoolParam("force_1sided", m.force_1sided); });
}

void writeToon(SceneXMLWriter* w, MaterialToon& m) {
    if (m.base_mtl) writeLayeredMaterialAsset(w, m.base_mtl);
    const std::wstring url = L"/" + m.name;
    // One table drives two loops, so the sub-assets and the references to them cannot drift apart.
    // `word` is the url part and `param` the XML parameter, and the two differ: width_tex is
    // referred to as lineWidthTex. The entries refer to the material's own pointers and are valid
    // only as long as `m`.
    const struct {
        const wchar_t* word;
        const wchar_t* param;
        const TexturePtr& tex;
    } textures[] = {{L"color_tex", L"lineColorTex", m.color_tex},
                    {L"distort_tex", L"distortTex", m.distort_tex},
                    {L"opacity_tex", L"opacityTex", m.opacity_tex},
                    {L"width_tex", L"lineWidthTex", m.width_tex}};
    for (const auto& t : textures) records::writeSubXml(w, t.tex, slot(url, t.word));
    open(w, m, url, L"ToonMatLayout");
    nestedRef(w, L"base_mtl", m.base_mtl);
    for (const auto& t : textures) w->writePluginParam(t.param, t.tex, slot(url, t.word));
    w->writeColorParam("lineColor", m.color);
    const struct {
        const char* param;
        float value;
    } floats[] = {{"lineColorTexMult", m.color_tex_mult}, {"distort", m.distort},
                  {"distortTexMult", m.distort_tex_mult},  {"opacity", m.opacity},
                  {"opacityTexMult", m.opacity_tex_mult},  {"lineWidth", m.width},
                  {"lineWidthTexMult", m.width_tex_mult},  {"zThreshold", m.z_threshold},
                  {"traceBias", m.trace_bias},             {"normalThreshold", m.normal_threshold},
                  {"silhouetteMult", m.silhouette_mult}};
    // Each value goes out under its XML name, which is often not the field's name: `width` becomes
    // lineWidth and `color_tex_mult` becomes lineColorTexMult.
    for (const auto& f : floats) w->writeFloatParam(f.param, f.value);
    w->writeBoolParam("doSecondary", m.do_secondary);
    w->writeBoolParam("divideByDist", m.divide_by_distance);
    w->writeBoolParam("doSilhouetteMult", m.do_silhouette_mult);
    close(w);
}

} // namespace

// Only the UUID text of a reference is tested. The material table is not asked, so a reference
// whose UUID is not in the table still counts as usable.
bool isUsableMaterial(MaterialPtr material) {
    if (!material) return false;
    if (material->getTypeId() == MaterialReference::TypeId)
        return !static_cast<MaterialReference&>(*material).referenced_uuid.empty();
    return true;
}

void writeLayeredMaterialAsset(SceneXMLWriter* w, MaterialPtr m) {
    const auto layered = firstOfType<MaterialLayeredBRDF>(m);
    // An empty `m` also leaves here, because a search from an empty root finds nothing; `m->name`
    // below may therefore be read without a further check.
    if (!layered) return;
    // Each search starts again at the top, so the wrappers may be nested in any order: a bump over
    // a displacement and a displacement over a bump merge the same settings. A wrapper type that
    // is not in the tree leaves its pointer empty and its block below is skipped.
    const auto bump = firstOfType<MaterialBump>(m);
    const auto displaced = firstOfType<MaterialDisplaced>(m);
    const auto env = firstOfType<MaterialOverrideEnvironment>(m);
    const auto exclusion = firstOfType<MaterialObjectExclusion>(m);
    const auto alpha = firstOfType<MaterialAlphaContribution>(m);
    // The name comes from the top of the tree, not from the layered record: bump "B" over layered
    // "L" gives "/B". Layouts refer to a nested material by that same name.
    const std::wstring url = L"/" + m->name;

    if (bump) records::writeSubXml(w, bump->bump_tex, slot(url, L"bump_tex"));
    if (displaced) records::writeSubXml(w, displaced->displace_tex, slot(url, L"displace_tex"));
    if (env) {
        records::writeSubXml(w, env->gi_tex, slot(url, L"gi_tex"));
        records::writeSubXml(w, env->bg_tex, slot(url, L"bg_tex"));
        records::writeSubXml(w, env->reflect_tex, slot(url, L"reflect_tex"));
        records::writeSubXml(w, env->refract_tex, slot(url, L"refract_tex"));
    }
    if (alpha) records::writeSubXml(w, alpha->alpha_tex, slot(url, L"alpha_tex"));
    // The layers are written under the asset's url, for example "/B/D"; the "brdfs" list below has
    // to spell the same urls.
    for (const auto& layer : layered->brdfs) layer->writeXml(w, url);

    open(w, *layered, url, L"defnrmat");
    w->writeIntParam("double_sided", layered->double_sided);
    w->beginListParam("brdfs", "plugin");
    for (const auto& layer : layered->brdfs) w->writeListEntry(url + L"/" + layer->name);
    w->endListParam();
    // The switch is written only as true and only when the wrapper was found; without a bump the
    // asset has no bump_on parameter at all.
    if (bump) {
        w->writeBoolParam("bump_on", true);
        w->writeFloatParam("bump_tex_mult", bump->bump_tex_mult);
        w->writePluginParam(L"bump_tex", bump->bump_tex, slot(url, L"bump_tex"));
    }
    if (displaced) {
        w->writeBoolParam("displace_on", true);
        w->writeFloatParam("displace_shift", displaced->displace_shift);
        w->writeFloatParam("displace_edge_length", displaced->displace_edge_length);
        w->writeFloatParam("displace_tex_mult", displaced->displace_tex_mult);
        w->writeIntParam("displace_max_subdivs", displaced->displace_max_subdivs);
        w->writeIntParam("displace_continuity", displaced->displace_continuity);
        w->writeIntParam("displace_view_dependent", displaced->displace_view_dependent);
        w->writeIntParam("displace_use_globals", displaced->displace_use_globals);
        w->writePluginParam(L"displace_tex", displaced->displace_tex, slot(url, L"displace_tex"));
    }
    if (env) {
        w->writePluginParam(L"gi_tex", env->gi_tex, slot(url, L"gi_tex"));
        w->writePluginParam(L"bg_tex", env->bg_tex, slot(url, L"bg_tex"));
        w->writePluginParam(L"reflect_tex", env->reflect_tex, slot(url, L"reflect_tex"));
        w->writePluginParam(L"refract_tex", env->refract_tex, slot(url, L"refract_tex"));
        w->writeColorParam("gi_color", env->gi_color);
        w->writeColorParam("bg_color", env->bg_color);
        w->writeColorParam("reflect_color", env->reflect_color);
        w->writeColorParam("refract_color", env->refract_color);
        w->writeFloatParam("bg_tex_mult", env->bg_tex_mult);
        w->writeFloatParam("gi_tex_mult", env->gi_tex_mult);
        w->writeFloatParam("reflect_tex_mult", env->reflect_tex_mult);
        w->writeFloatParam("refract_tex_mult", env->refract_tex_mult);
        w->writeBoolParam("override_bg", env->override_bg);
        w->writeBoolParam("override_gi", env->override_gi);
        w->writeBoolParam("override_reflect", env->override_reflect);
        w->writeBoolParam("override_refract", env->override_refract);
    }
    if (exclusion) {
        // The mode number shrinks to a flag: 2 gives true, 0 gives false. The parameter is written
        // in both cases once the wrapper exists.
        w->writeBoolParam("ignore_objects", exclusion->mode != 0);
        w->writeBoolParam("short_circuit", exclusion->short_circuit);
    }
    if (alpha) {
        w->writeFloatParam("alpha", alpha->alpha);
        w->writeFloatParam("alpha_tex_mult", alpha->alpha_tex_mult);
        w->writePluginParam(L"alpha_tex", alpha->alpha_tex, slot(url, L"alpha_tex"));
    }
    close(w);
}

void writeMaterialAssets(SceneXMLWriter* w, MaterialPtr m) {
    // Opened before the check for an empty material, so such a material still yields an "Assets"
    // element with nothing in it.
    w->beginElement(std::wstring(L"Assets"));
    if (m) {
        // Only the top material's kind is looked at. A bump over an angle blend takes the default
        // route, where the search passes through the blend and flattens the first layered material
        // it meets.
        switch (m->getTypeId()) {
        case MaterialAngleBlend::TypeId: writeAngleBlend(w, static_cast<MaterialAngleBlend&>(*m)); break;
        case Material2Sided::TypeId: writeTwoSided(w, static_cast<Material2Sided&>(*m)); break;
        case MaterialSkp2Sided::TypeId: writeSkpTwoSided(w, static_cast<MaterialSkp2Sided&>(*m)); break;
        case MaterialToon::TypeId: writeToon(w, static_cast<MaterialToon&>(*m)); break;
        default: writeLayeredMaterialAsset(w, m); break;
        }
    }
    w->endElement(std::wstring(L"Assets"));
}

std::wstring materialAssetsToXml(const MaterialPtr& material) {
    std::wostringstream stream;
    // The writer holds a pointer to the stream, so the stream is declared first and outlives it.
    SceneXMLWriter writer(&stream);
    writeMaterialAssets(&writer, material);
    return stream.str();
}

} // namespace KelNyraCore
