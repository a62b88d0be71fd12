// The options XML: one "Assets" element per renderer settings plug-in, 21 in all, each holding the
// plug-in's asset with its parameters; the environment's also holds the assets of the textures in
// its four slots, before its own.
#include <any>
#include <vector>

#include "scene/options/all_options.h"
#include "scene/scene_xml_writer.h"

namespace KelNyraCore {

namespace {

// The renderer numbers the two first filter kinds the other way round.
int filterTypeValue(int stored) {
    // A swap of two values: stored 1 goes out as 2 and stored 2 as 1, while 0, 3, 5 and the rest
    // pass through unchanged.
    if (stored == 1) return 2;
    if (stored == 2) return 1;
    return stored;
}

// The parameter rows of a settings plug-in.
struct ParamWriter {
    void i(const wchar_t* name, int v) const { w.writeIntParam(name, v); }
    void f(const wchar_t* name, float v) const { w.writeParam(name, v); }
    // Flags are stored as int and any nonzero value counts as set, so a stored 5 is written like a
    // 1.
    void b(const wchar_t* name, int flag) const { w.writeBoolParam(name, flag != 0); }
    void c(const wchar_t* name, const NUtils::Color& v) const { w.writeColorParam(name, v); }
    // The path is clipped before it reaches the writer: a string that holds x, a NUL and y is
    // written as x.
    void file(const wchar_t* name, const std::wstring& path) const {
        w.writeFileParam(name, records::clippedPath(path));
    }

    // User-data rows, with their label when they have one.
    void userI(const wchar_t* name, int v) const { w.writeIntParam(name, v, L"", true); }
    void userF(const wchar_t* name, float v) const { w.writeParam(name, v, L"", true); }
    void userB(const wchar_t* name, int flag, const wchar_t* label = L"") const {
        w.writeBoolParam(name, flag != 0, label, true);
    }
    void userFile(const wchar_t* name, const std::wstring& path, const wchar_t* label) const {
        w.writeFileParam(name, records::clippedPath(path), label, true);
    }

    // Held by reference and not owned, so the writer must outlive this object. The struct stays an
    // aggregate, which lets SettingsElement and writeXml fill it with braces.
    SceneXMLWriter& w;
};

// Writes one settings plug-in element: its own "Assets" element, one asset, one plug-in and the
// parameters; the destructor closes what the constructor opened.
class SettingsElement : public ParamWriter {
public:
    // The "Assets" element stays open when assets of other records go before the plug-in's own.
    SettingsElement(SceneXMLWriter& writer, const std::wstring& url, const std::wstring& type,
                    const std::wstring& category, bool assetsOpen = false)
        : ParamWriter{writer} {
        // With assetsOpen the caller has already opened the element. The destructor closes it in
        // both cases, so exactly one beginAssets belongs to each object, from here or from the
        // caller.
        if (!assetsOpen) w.beginAssets();
        w.beginAsset(url, category, std::wstring());
        w.beginPlugin(type, category);
        w.beginParameters();
    }
    // Closes in the reverse order of opening. The closing tags are written when the object goes
    // out of scope, which is why writeXml gives each element a block or a call of its own: two
    // live objects in one scope would nest the second plug-in inside the first.
    ~SettingsElement() {
        w.endParameters();
        w.endPlugin();
        w.endAsset();
        w.endAssets();
    }
    // A copy would run the destructor once more and close tags that are already closed.
    SettingsElement(const SettingsElement&) = delete;
    SettingsElement& operator=(const SettingsElement&) = delete;
};

// One row of the environment table: the names of a slot's four parameters and the values they
// take. Colour and texture are references into the options record, so a row must not outlive that
// record.
struct EnvironmentSlot {
    const wchar_t* slot;  // url part of the slot's texture
    const wchar_t* use;
    const wchar_t* color;
    const wchar_t* tex;
    const wchar_t* mult;
    int useFlag;
    const NUtils::Color& colorValue;
    const std::shared_ptr<BaseTexture>& texture;
    float colorMult;
    float texMult;
};

} // namespace

// The sequence of blocks below is the order of the elements in the document. The values come from
// this record, from params and from frameData. The writer must not be null.
void AllOptions::writeXml(SceneXMLWriter* writer, std::wstring urlPrefix) {
    SceneXMLWriter& w = *writer;
    const std::wstring category = getCategory();
    auto urlOf = [&](const std::wstring& type) { return urlPrefix + L"/" + type; };
    const NUtils::NyraParams& p = params;
    const NUtils::NyraFrameData& fd = frameData;
    const ParamWriter out{w};
    // A settings plug-in of one block of the render parameters, from the block's table, with what
    // other records add at their places.
    auto settings = [&](const std::wstring& type, const void* block, std::vector<records::XmlParam> added = {}) {
        // Has to be constructed before the rows run, since they write into the parameters it
        // opens. It closes them when the lambda returns.
        SettingsElement e(w, urlOf(type), type, category);
        // The rows are found by the address of the block, so the pointer must be that of a member
        // of params itself, as p gives it; another address yields no rows.
        auto rows = params.xmlParamsOf(&w, block);
        // Table rows and added rows are written by place, so appending is enough. For
        // SettingsCameraDof the table has places 2, 4, 6, 7, 9 and 10, and the added 1, 3, 5 and 8
        // fill the gaps.
        for (auto& row : added) rows.push_back(std::move(row));
        records::writeInPlaceOrder(std::move(rows));
    };

    settings(L"SettingsImageSampler", &p.imageSampler);
    {
        SettingsElement e(w, urlOf(L"SettingsImageFilter"), L"SettingsImageFilter", category);
        // The switch is archived with the image sampler, whose table gives it no parameter; kind
        // and size are fields of this record.
        e.b(L"on", p.imageSampler.filter_on);
        e.i(L"type", filterTypeValue(filter_type));
        e.f(L"size", filter_size);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsCamera"), L"SettingsCamera", category);
        e.i(L"type", p.camera.type);
        e.f(L"height", fd.camHeight);
        e.f(L"dist", fd.camDist);
        e.f(L"fov", fov);
        e.b(L"auto_fit", fd.camAutoFit);
        e.f(L"curve", fd.camCurve);
        e.userB(L"override_fov", override_fov);
    }
    // The record keeps whether the focus comes from the camera; the renderer wants the override.
    settings(L"SettingsCameraDof", &p.dof,
             {{1, [&] { out.userB(L"override_focal_dist", override_focal_dist == 0); }},
              {3, [&] { out.f(L"aperture", fd.dofAperture); }},
              {5, [&] { out.f(L"focal_dist", fd.dofFocalDist); }},
              {8, [&] { out.f(L"rotation", fd.dofRotation); }}});
    settings(L"SettingsMotionBlur", &p.motionBlur);
    settings(L"SettingsGI", &p.gi);
    settings(L"SettingsIrradianceMap", &p.irradianceMap,
             {{19, [&] { out.file(L"file", irradiance_map_file); }},
              {27, [&] { out.file(L"auto_save_file", irradiance_map_auto_save_file); }}});
    // The toggle at place 19 repeats auto_search_distance, which the table already writes at place
    // 7, this time as user data. A stored 3 gives 1 there.
    settings(L"SettingsPhotonMap", &p.photonMap,
             {{6, [&] { out.file(L"file", photon_map_file); }},
              {12, [&] { out.file(L"auto_save_file", photon_map_auto_save_file); }},
              {19, [&] { out.userB(L"search_distance_toggle", p.photonMap.auto_search_distance); }}});
    settings(L"SettingsLightCache", &p.lightCache,
             {{13, [&] { out.file(L"file", light_cache_file); }},
              {16, [&] { out.file(L"auto_save_file", light_cache_auto_save_file); }}});
    settings(L"SettingsCaustics", &p.caustics,
             {{7, [&] { out.file(L"file", caustics_file); }},
              {10, [&] { out.file(L"auto_save_file", caustics_auto_save_file); }}});
    settings(L"SettingsRaycaster", &p.raycaster);
    settings(L"SettingsRegionsGenerator", &p.regions);
    {
        SettingsElement e(w, urlOf(L"SettingsDMCGI"), L"SettingsDMCGI", category);
        // Both values are archived in the GI block, whose table names no parameter for them,
        // because they belong to this plug-in.
        e.i(L"subdivs", p.gi.dmcgi_subdivs);
        e.i(L"depth", p.gi.dmcgi_depth);
    }
    settings(L"SettingsDMCSampler", &p.dmcSampler);
    settings(L"SettingsColorMapping", &p.colorMapping,
             {{1, [&] { out.userB(L"gamma_correct_rgb", gamma_correct_rgb); }},
              {2, [&] { out.userB(L"gamma_correct_ldr_textures", gamma_correct_ldr_textures); }},
              {3, [&] { out.userF(L"input_gamma", input_gamma); }},
              {6, [&] { out.f(L"dark_mult", fd.darkMult); }},
              {7, [&] { out.f(L"bright_mult", fd.brightMult); }}});
    {
        SettingsElement e(w, urlOf(L"SettingsRenderChannels"), L"SettingsRenderChannels", category);
        e.b(L"zdepth_clamp", zdepth_clamp);
        e.f(L"zdepth_black", zdepth_black);
        e.f(L"zdepth_white", zdepth_white);
        w.beginListParam(L"channel_names", L"string", L"NFB Channels");
        // Keeps the order and the duplicates of channel_ids. An id without a name still gives an
        // entry, an empty one.
        for (unsigned id : channel_ids) w.writeListEntry(renderChannelName(id));
        w.endListParam();
    }
    settings(L"SettingsOptions", &p.options);
    settings(L"SettingsDefaultDisplacement", &p.displacement);
    {
        const std::wstring envUrl = urlOf(L"SettingsEnvironment");
        const EnvironmentSlot slots[] = {
            {L"bg_texture", L"use_bg", L"bg_color", L"bg_tex", L"bg_mult", use_bg, bg_color, bg_texture,
             bg_color_mult, bg_tex_mult},
            {L"gi_texture", L"use_gi", L"gi_color", L"gi_tex", L"gi_mult", use_gi, gi_color, gi_texture,
             gi_color_mult, gi_tex_mult},
            {L"reflect_texture", L"use_reflect", L"reflect_color", L"reflect_tex", L"reflect_mult", use_reflect,
             reflect_color, reflect_texture, reflect_color_mult, reflect_tex_mult},
            {L"refract_texture", L"use_refract", L"refract_color", L"refract_tex", L"refract_mult", use_refract,
             refract_color, refract_texture, refract_color_mult, refract_tex_mult},
        };
        // Opened by hand, as the texture assets must stand in this element ahead of the
        // environment's own asset.
        w.beginAssets();
        for (const EnvironmentSlot& s : slots)
            if (s.texture) s.texture->writeXml(&w, envUrl + L"/" + s.slot);
        // Constructed after the textures are written, because an asset written from here on would
        // land inside the parameters of the environment.
        SettingsElement e(w, envUrl, L"SettingsEnvironment", category, true);
        for (const EnvironmentSlot& s : slots) {
            e.b(s.use, s.useFlag);
            e.c(s.color, s.colorValue);
            // Uses the same url as the texture's asset above, so the two must change together. The
            // value is that url followed by the texture's plug-in type; for an empty slot the
            // parameter is written without a value.
            w.writePluginParam(s.tex, std::any(s.texture), envUrl + L"/" + s.slot);
            // One multiplier goes out for each slot. With a colour multiplier of 2 and a texture
            // multiplier of 3, a slot without texture writes 2 and one with a texture writes 3;
            // the use flag plays no part in the choice.
            e.f(s.mult, s.texture ? s.texMult : s.colorMult);
        }
    }
    {
        SettingsElement e(w, urlOf(L"SettingsOutput"), L"SettingsOutput", category);
        e.i(L"img_width", img_width);
        e.i(L"img_height", img_height);
        e.f(L"img_pixelAspect", img_pixelAspect);
        e.file(L"img_file", img_file);
        e.b(L"img_rawFile", img_rawFile);
        e.f(L"frames_per_second", frames_per_second);
        e.f(L"rgn_left", fd.rgnLeft);
        e.f(L"rgn_width", fd.rgnWidth);
        e.f(L"rgn_top", fd.rgnTop);
        e.f(L"rgn_height", fd.rgnHeight);
        e.i(L"bmp_width", fd.bmpWidth);
        e.i(L"bmp_height", fd.bmpHeight);
        e.i(L"r_left", fd.rLeft);
        e.i(L"r_width", fd.rWidth);
        e.i(L"r_top", fd.rTop);
        e.i(L"r_height", fd.rHeight);
        e.userFile(L"nrimg_file", nrimg_file, L"NRImage Output File");
        e.userB(L"override_viewport", override_viewport, L"Override Viewport");
        e.userB(L"do_animation", do_animation);
        e.userB(L"save_render", save_render);
        e.userI(L"frame_rate", frame_rate);
    }
    {
        // The camera record's own table gives the parameters between the switches of the options.
        SettingsElement e(w, urlOf(L"CameraPhysical"), L"CameraPhysical", category);
        e.b(L"on", physical_camera_on);
        // These rows write into the open element at once, so the call has to stay between the
        // switch above and the user-data rows below.
        records::writeInPlaceOrder(records::xmlParams(&w, physicalCamera));
        e.userB(L"specify_film_width", specify_film_width);
        e.userB(L"override_focal_length", override_focal_length);
    }
}

} // namespace KelNyraCore
