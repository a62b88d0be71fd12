#include "scene/options/params.h"

namespace KelNyraCore {

namespace {

constexpr unsigned kParamsVersion = 5;

// Texts travel in the archive's wide-string form; none is the empty text both ways.
void writeText(QuickArchive& a, const std::string& text) { a.writeWString(toWString(text)); }

void readText(QuickArchive& a, std::string& text) {
    std::wstring wide;
    a.readWString(wide);
    if (!wide.empty()) text = wstringToUtf8(wide);
}

void writeInts(QuickArchive& a, std::initializer_list<int> values) {
    for (int v : values) a.writeInt(v);
}
void writeFloats(QuickArchive& a, std::initializer_list<float> values) {
    for (float v : values) a.writeFloat(v);
}
void readInts(QuickArchive& a, std::initializer_list<int*> fields) {
    for (int* f : fields) a.readInt(*f);
}
void readFloats(QuickArchive& a, std::initializer_list<float*> fields) {
    for (float* f : fields) a.readFloat(*f);
}

} // namespace

KelvanParams::KelvanParams() { KelvanParams::setDefaults(); }

void KelvanParams::setDefaults() {
    reset();
    regions.seqtype = 4;
}

bool KelvanParams::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, kParamsVersion));

    const ImageSampler& is = imageSampler;
    writeInts(a, {is.filter_on, is.type, is.fixed_subdivs, is.dmc_minSubdivs, is.dmc_maxSubdivs});
    a.writeFloat(is.dmc_threshold);
    writeInts(a, {is.subdivision_minRate, is.subdivision_maxRate});
    a.writeFloat(is.subdivision_threshold);
    writeInts(a, {is.subdivision_jitter, is.subdivision_edges, is.extra_int_1, is.subdivision_normals});
    a.writeFloat(is.subdivision_normals_threshold);
    a.writeInt(is.extra_int_2);
    a.writeFloat(is.extra_float_1);

    a.writeInt(camera.type);

    writeInts(a, {dof.on, dof.subdivs});
    a.writeFloat(dof.center_bias);
    writeInts(a, {dof.sides_on, dof.sides_num});
    a.writeFloat(dof.anisotropy);

    const MotionBlur& mb = motionBlur;
    writeInts(a, {mb.on, mb.geom_samples, mb.extra_int_1, mb.extra_int_2, mb.subdivs});
    a.writeFloat(mb.extra_float_1);
    writeInts(a, {mb.extra_int_3, mb.extra_int_4, mb.extra_int_5});
    a.writeFloat(mb.extra_float_2);
    a.writeInt(mb.low_samples);
    writeFloats(a, {mb.duration, mb.interval_center});
    a.writeInt(mb.extra_int_6);
    a.writeFloat(mb.bias);

    writeInts(a, {gi.on, gi.refract_caustics, gi.reflect_caustics});
    writeFloats(a, {gi.saturation, gi.contrast, gi.contrast_base});
    a.writeUInt(gi.primary_engine);
    a.writeFloat(gi.primary_multiplier);
    a.writeUInt(gi.secondary_engine);
    a.writeFloat(gi.secondary_multiplier);
    writeInts(a, {gi.dmcgi_subdivs, gi.dmcgi_depth, gi.save_maps_per_frame});

    const IrradianceMap& im = irradianceMap;
    writeInts(a, {im.min_rate, im.max_rate, im.subdivs, im.interp_samples, im.calc_interp_samples});
    writeFloats(a, {im.color_threshold, im.normal_threshold, im.distance_threshold});
    writeInts(a, {im.show_samples, im.interpolation_mode});
    a.writeUInt(im.mode);
    writeInts(a, {im.dont_delete, im.randomize_samples, im.show_calc_phase, im.show_direct_light, im.multipass,
                  im.auto_save});
    writeText(a, im.auto_save_file);
    writeInts(a, {im.lookup_mode, im.check_sample_visibility, im.extra_int_1});
    writeText(a, im.file);
    a.writeInt(im.detail_enhancement);
    writeFloats(a, {im.detail_radius, im.detail_subdivs_mult});
    a.writeInt(im.detail_scale);

    const PhotonMap& pm = photonMap;
    a.writeInt(pm.bounces);
    a.writeFloat(pm.search_distance);
    writeInts(a, {pm.max_photons, pm.prefilter, pm.prefilter_samples});
    a.writeUInt(pm.mode);
    a.writeFloat(pm.multiplier);
    writeInts(a, {pm.auto_search_distance, pm.convex_hull_estimate, pm.dont_delete, pm.auto_save});
    writeText(a, pm.auto_save_file);
    a.writeFloat(pm.retrace_corners);
    writeInts(a, {pm.retrace_bounces, pm.store_direct_light});
    a.writeFloat(pm.max_density);
    writeText(a, pm.file);

    const LightCache& lc = lightCache;
    a.writeUInt(lc.subdivs);
    a.writeFloat(lc.sample_size);
    a.writeUInt(lc.filter_type);
    a.writeFloat(lc.filter_size);
    writeInts(a, {lc.depth, lc.show_calc_phase, lc.store_direct_light});
    a.writeUInt(lc.world_scale);
    a.writeUInt(lc.mode);
    writeText(a, lc.file);
    writeInts(a, {lc.dont_delete, lc.auto_save});
    writeText(a, lc.auto_save_file);
    writeInts(a, {lc.filter_samples, lc.prefilter, lc.prefilter_samples, lc.use_for_glossy_rays, lc.num_passes,
                  lc.adaptive_sampling});

    a.writeInt(caustics.on);
    a.writeFloat(caustics.search_distance);
    a.writeInt(caustics.max_photons);
    writeFloats(a, {caustics.multiplier, caustics.max_density});
    a.writeUInt(caustics.mode);
    writeInts(a, {caustics.dont_delete, caustics.auto_save});
    writeText(a, caustics.auto_save_file);
    writeText(a, caustics.file);

    a.writeInt(raycaster.maxLevels);
    writeFloats(a, {raycaster.minLeafSize, raycaster.faceLevelCoef});
    a.writeUInt(raycaster.dynMemLimit);

    writeInts(a, {regions.xc, regions.yc, regions.xymeans, regions.seqtype, regions.reverse});

    a.writeInt(0);  // extra_word is never stored

    const DMCSampler& dmc = dmcSampler;
    a.writeInt(dmc.time_dependent);
    writeFloats(a, {dmc.extra_float_1, dmc.adaptive_amount, dmc.adaptive_threshold});
    a.writeInt(dmc.adaptive_min_samples);
    a.writeFloat(dmc.subdivs_mult);
    a.writeUInt(dmc.path_sampler_type);

    a.writeUInt(colorMapping.type);
    writeInts(a, {colorMapping.affect_background, colorMapping.clamp_output, colorMapping.subpixel_mapping});
    a.writeFloat(colorMapping.gamma);

    const Options& o = options;
    writeInts(a, {o.geom_displacement, o.light_doLights, o.light_doShadows, o.light_doDefaultLights, o.light_onlyGI,
                  o.light_doHiddenLights, o.mtl_reflectionRefraction, o.mtl_limitDepth, o.mtl_maxDepth, o.mtl_doMaps,
                  o.mtl_filterMaps, o.mtl_transpMaxLevels});
    a.writeFloat(o.mtl_transpCutoff);
    writeInts(a, {o.mtl_glossy, o.gi_dontRenderImage, o.mtl_override_on});
    a.writeFloat(o.ray_bias);
    writeInts(a, {o.extra_int_1, o.misc_lowThreadPriority});

    const Displacement& d = displacement;
    a.writeInt(d.override_on);
    a.writeFloat(d.edgeLength);
    writeInts(a, {d.viewDependent, d.maxSubdivs, d.tightBounds});
    a.writeFloat(d.amount);
    a.writeInt(d.relative);

    writeInts(a, {tail.extra_int_1, tail.extra_int_2});
    return true;
}

bool KelvanParams::read(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    setDefaults();
    if (a.failed() || !versionAccepted(word, 1, kParamsVersion)) return false;
    const unsigned version = versionHighWord(word);

    ImageSampler& is = imageSampler;
    readInts(a, {&is.filter_on, &is.type, &is.fixed_subdivs, &is.dmc_minSubdivs, &is.dmc_maxSubdivs});
    a.readFloat(is.dmc_threshold);
    readInts(a, {&is.subdivision_minRate, &is.subdivision_maxRate});
    a.readFloat(is.subdivision_threshold);
    readInts(a, {&is.subdivision_jitter, &is.subdivision_edges, &is.extra_int_1, &is.subdivision_normals});
    a.readFloat(is.subdivision_normals_threshold);
    a.readInt(is.extra_int_2);
    a.readFloat(is.extra_float_1);

    a.readInt(camera.type);

    readInts(a, {&dof.on, &dof.subdivs});
    a.readFloat(dof.center_bias);
    readInts(a, {&dof.sides_on, &dof.sides_num});
    a.readFloat(dof.anisotropy);

    MotionBlur& mb = motionBlur;
    readInts(a, {&mb.on, &mb.geom_samples, &mb.extra_int_1, &mb.extra_int_2, &mb.subdivs});
    a.readFloat(mb.extra_float_1);
    readInts(a, {&mb.extra_int_3, &mb.extra_int_4, &mb.extra_int_5});
    a.readFloat(mb.extra_float_2);
    a.readInt(mb.low_samples);
    readFloats(a, {&mb.duration, &mb.interval_center});
    a.readInt(mb.extra_int_6);
    a.readFloat(mb.bias);

    readInts(a, {&gi.on, &gi.refract_caustics, &gi.reflect_caustics});
    readFloats(a, {&gi.saturation, &gi.contrast, &gi.contrast_base});
    a.readUInt(gi.primary_engine);
    a.readFloat(gi.primary_multiplier);
    a.readUInt(gi.secondary_engine);
    a.readFloat(gi.secondary_multiplier);
    readInts(a, {&gi.dmcgi_subdivs, &gi.dmcgi_depth, &gi.save_maps_per_frame});

    IrradianceMap& im = irradianceMap;
    readInts(a, {&im.min_rate, &im.max_rate, &im.subdivs, &im.interp_samples, &im.calc_interp_samples});
    readFloats(a, {&im.color_threshold, &im.normal_threshold, &im.distance_threshold});
    readInts(a, {&im.show_samples, &im.interpolation_mode});
    a.readUInt(im.mode);
    readInts(a, {&im.dont_delete, &im.randomize_samples, &im.show_calc_phase, &im.show_direct_light, &im.multipass,
                 &im.auto_save});
    readText(a, im.auto_save_file);
    readInts(a, {&im.lookup_mode, &im.check_sample_visibility, &im.extra_int_1});
    readText(a, im.file);
    if (version >= 5) {
        a.readInt(im.detail_enhancement);
        readFloats(a, {&im.detail_radius, &im.detail_subdivs_mult});
        a.readInt(im.detail_scale);
    } else {
        float ignored = 0.0f;  // older records keep one unused float here
        a.readFloat(ignored);
    }

    PhotonMap& pm = photonMap;
    a.readInt(pm.bounces);
    a.readFloat(pm.search_distance);
    readInts(a, {&pm.max_photons, &pm.prefilter, &pm.prefilter_samples});
    a.readUInt(pm.mode);
    a.readFloat(pm.multiplier);
    readInts(a, {&pm.auto_search_distance, &pm.convex_hull_estimate, &pm.dont_delete, &pm.auto_save});
    readText(a, pm.auto_save_file);
    a.readFloat(pm.retrace_corners);
    readInts(a, {&pm.retrace_bounces, &pm.store_direct_light});
    a.readFloat(pm.max_density);
    readText(a, pm.file);

    LightCache& lc = lightCache;
    a.readUInt(lc.subdivs);
    a.readFloat(lc.sample_size);
    a.readUInt(lc.filter_type);
    a.readFloat(lc.filter_size);
    readInts(a, {&lc.depth, &lc.show_calc_phase, &lc.store_direct_light});
    a.readUInt(lc.world_scale);
    a.readUInt(lc.mode);
    readText(a, lc.file);
    readInts(a, {&lc.dont_delete, &lc.auto_save});
    readText(a, lc.auto_save_file);
    readInts(a, {&lc.filter_samples, &lc.prefilter, &lc.prefilter_samples, &lc.use_for_glossy_rays, &lc.num_passes,
                 &lc.adaptive_sampling});

    a.readInt(caustics.on);
    a.readFloat(caustics.search_distance);
    a.readInt(caustics.max_photons);
    readFloats(a, {&caustics.multiplier, &caustics.max_density});
    a.readUInt(caustics.mode);
    readInts(a, {&caustics.dont_delete, &caustics.auto_save});
    readText(a, caustics.auto_save_file);
    readText(a, caustics.file);

    a.readInt(raycaster.maxLevels);
    readFloats(a, {&raycaster.minLeafSize, &raycaster.faceLevelCoef});
    a.readUInt(raycaster.dynMemLimit);

    readInts(a, {&regions.xc, &regions.yc, &regions.xymeans, &regions.seqtype, &regions.reverse});

    int storedExtraWord = 0;  // read and ignored: extra_word keeps its default
    a.readInt(storedExtraWord);

    DMCSampler& dmc = dmcSampler;
    a.readInt(dmc.time_dependent);
    readFloats(a, {&dmc.extra_float_1, &dmc.adaptive_amount, &dmc.adaptive_threshold});
    a.readInt(dmc.adaptive_min_samples);
    a.readFloat(dmc.subdivs_mult);
    if (version >= 2) a.readUInt(dmc.path_sampler_type);

    a.readUInt(colorMapping.type);
    readInts(a, {&colorMapping.affect_background, &colorMapping.clamp_output});
    if (version >= 3) a.readInt(colorMapping.subpixel_mapping);
    if (version >= 4) a.readFloat(colorMapping.gamma);

    Options& o = options;
    readInts(a, {&o.geom_displacement, &o.light_doLights, &o.light_doShadows, &o.light_doDefaultLights,
                 &o.light_onlyGI, &o.light_doHiddenLights, &o.mtl_reflectionRefraction, &o.mtl_limitDepth,
                 &o.mtl_maxDepth, &o.mtl_doMaps, &o.mtl_filterMaps, &o.mtl_transpMaxLevels});
    a.readFloat(o.mtl_transpCutoff);
    readInts(a, {&o.mtl_glossy, &o.gi_dontRenderImage, &o.mtl_override_on});
    a.readFloat(o.ray_bias);
    readInts(a, {&o.extra_int_1, &o.misc_lowThreadPriority});

    Displacement& d = displacement;
    a.readInt(d.override_on);
    a.readFloat(d.edgeLength);
    readInts(a, {&d.viewDependent, &d.maxSubdivs, &d.tightBounds});
    a.readFloat(d.amount);
    a.readInt(d.relative);

    readInts(a, {&tail.extra_int_1, &tail.extra_int_2});
    return !a.failed();
}

} // namespace KelNyraCore
