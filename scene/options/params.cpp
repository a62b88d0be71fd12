#include "scene/options/params.h"

namespace KelNyraCore {

namespace {

using P = NUtils::NyraParams;
using records::block;

// The blocks of the record, in archive order, each with its fields in archive order. Records
// before version 5 keep one unused float after the irradiance map instead of its detail fields,
// so the blocks are walked in two runs around it.
void firstBlocks(auto& field) {
    field(&P::imageSampler, {}, block([](auto& f) {
        using S = P::ImageSampler;
        f(&S::filter_on, {});
        f(&S::type, {});
        f(&S::fixed_subdivs, {});
        f(&S::dmc_minSubdivs, {});
        f(&S::dmc_maxSubdivs, {});
        f(&S::dmc_threshold, {});
        f(&S::subdivision_minRate, {});
        f(&S::subdivision_maxRate, {});
        f(&S::subdivision_threshold, {});
        f(&S::subdivision_jitter, {});
        f(&S::subdivision_edges, {});
        f(&S::extra_int_1, {});
        f(&S::subdivision_normals, {});
        f(&S::subdivision_normals_threshold, {});
        f(&S::extra_int_2, {});
        f(&S::extra_float_1, {});
    }));
    field(&P::camera, {}, block([](auto& f) { f(&P::Camera::type, {}); }));
    field(&P::dof, {}, block([](auto& f) {
        using S = P::Dof;
        f(&S::on, {});
        f(&S::subdivs, {});
        f(&S::center_bias, {});
        f(&S::sides_on, {});
        f(&S::sides_num, {});
        f(&S::anisotropy, {});
    }));
    field(&P::motionBlur, {}, block([](auto& f) {
        using S = P::MotionBlur;
        f(&S::on, {});
        f(&S::geom_samples, {});
        f(&S::extra_int_1, {});
        f(&S::extra_int_2, {});
        f(&S::subdivs, {});
        f(&S::extra_float_1, {});
        f(&S::extra_int_3, {});
        f(&S::extra_int_4, {});
        f(&S::extra_int_5, {});
        f(&S::extra_float_2, {});
        f(&S::low_samples, {});
        f(&S::duration, {});
        f(&S::interval_center, {});
        f(&S::extra_int_6, {});
        f(&S::bias, {});
    }));
    field(&P::gi, {}, block([](auto& f) {
        using S = P::GI;
        f(&S::on, {});
        f(&S::refract_caustics, {});
        f(&S::reflect_caustics, {});
        f(&S::saturation, {});
        f(&S::contrast, {});
        f(&S::contrast_base, {});
        f(&S::primary_engine, {});
        f(&S::primary_multiplier, {});
        f(&S::secondary_engine, {});
        f(&S::secondary_multiplier, {});
        f(&S::dmcgi_subdivs, {});
        f(&S::dmcgi_depth, {});
        f(&S::save_maps_per_frame, {});
    }));
    field(&P::irradianceMap, {}, block([](auto& f) {
        using S = P::IrradianceMap;
        f(&S::min_rate, {});
        f(&S::max_rate, {});
        f(&S::subdivs, {});
        f(&S::interp_samples, {});
        f(&S::calc_interp_samples, {});
        f(&S::color_threshold, {});
        f(&S::normal_threshold, {});
        f(&S::distance_threshold, {});
        f(&S::show_samples, {});
        f(&S::interpolation_mode, {});
        f(&S::mode, {});
        f(&S::dont_delete, {});
        f(&S::randomize_samples, {});
        f(&S::show_calc_phase, {});
        f(&S::show_direct_light, {});
        f(&S::multipass, {});
        f(&S::auto_save, {});
        f(&S::auto_save_file, {});
        f(&S::lookup_mode, {});
        f(&S::check_sample_visibility, {});
        f(&S::extra_int_1, {});
        f(&S::file, {});
        f(&S::detail_enhancement, {.since = 5});
        f(&S::detail_radius, {.since = 5});
        f(&S::detail_subdivs_mult, {.since = 5});
        f(&S::detail_scale, {.since = 5});
    }));
}

void lastBlocks(auto& field) {
    field(&P::photonMap, {}, block([](auto& f) {
        using S = P::PhotonMap;
        f(&S::bounces, {});
        f(&S::search_distance, {});
        f(&S::max_photons, {});
        f(&S::prefilter, {});
        f(&S::prefilter_samples, {});
        f(&S::mode, {});
        f(&S::multiplier, {});
        f(&S::auto_search_distance, {});
        f(&S::convex_hull_estimate, {});
        f(&S::dont_delete, {});
        f(&S::auto_save, {});
        f(&S::auto_save_file, {});
        f(&S::retrace_corners, {});
        f(&S::retrace_bounces, {});
        f(&S::store_direct_light, {});
        f(&S::max_density, {});
        f(&S::file, {});
    }));
    field(&P::lightCache, {}, block([](auto& f) {
        using S = P::LightCache;
        f(&S::subdivs, {});
        f(&S::sample_size, {});
        f(&S::filter_type, {});
        f(&S::filter_size, {});
        f(&S::depth, {});
        f(&S::show_calc_phase, {});
        f(&S::store_direct_light, {});
        f(&S::world_scale, {});
        f(&S::mode, {});
        f(&S::file, {});
        f(&S::dont_delete, {});
        f(&S::auto_save, {});
        f(&S::auto_save_file, {});
        f(&S::filter_samples, {});
        f(&S::prefilter, {});
        f(&S::prefilter_samples, {});
        f(&S::use_for_glossy_rays, {});
        f(&S::num_passes, {});
        f(&S::adaptive_sampling, {});
    }));
    field(&P::caustics, {}, block([](auto& f) {
        using S = P::Caustics;
        f(&S::on, {});
        f(&S::search_distance, {});
        f(&S::max_photons, {});
        f(&S::multiplier, {});
        f(&S::max_density, {});
        f(&S::mode, {});
        f(&S::dont_delete, {});
        f(&S::auto_save, {});
        f(&S::auto_save_file, {});
        f(&S::file, {});
    }));
    field(&P::raycaster, {}, block([](auto& f) {
        using S = P::Raycaster;
        f(&S::maxLevels, {});
        f(&S::minLeafSize, {});
        f(&S::faceLevelCoef, {});
        f(&S::dynMemLimit, {});
    }));
    field(&P::regions, {}, block([](auto& f) {
        using S = P::Regions;
        f(&S::xc, {});
        f(&S::yc, {});
        f(&S::xymeans, {});
        f(&S::seqtype, {});
        f(&S::reverse, {});
    }));
    field(&P::extra_word, {.as = records::Form::Reserved});
    field(&P::dmcSampler, {}, block([](auto& f) {
        using S = P::DMCSampler;
        f(&S::time_dependent, {});
        f(&S::extra_float_1, {});
        f(&S::adaptive_amount, {});
        f(&S::adaptive_threshold, {});
        f(&S::adaptive_min_samples, {});
        f(&S::subdivs_mult, {});
        f(&S::path_sampler_type, {.since = 2});
    }));
    field(&P::colorMapping, {}, block([](auto& f) {
        using S = P::ColorMapping;
        f(&S::type, {});
        f(&S::affect_background, {});
        f(&S::clamp_output, {});
        f(&S::subpixel_mapping, {.since = 3});
        f(&S::gamma, {.since = 4});
    }));
    field(&P::options, {}, block([](auto& f) {
        using S = P::Options;
        f(&S::geom_displacement, {});
        f(&S::light_doLights, {});
        f(&S::light_doShadows, {});
        f(&S::light_doDefaultLights, {});
        f(&S::light_onlyGI, {});
        f(&S::light_doHiddenLights, {});
        f(&S::mtl_reflectionRefraction, {});
        f(&S::mtl_limitDepth, {});
        f(&S::mtl_maxDepth, {});
        f(&S::mtl_doMaps, {});
        f(&S::mtl_filterMaps, {});
        f(&S::mtl_transpMaxLevels, {});
        f(&S::mtl_transpCutoff, {});
        f(&S::mtl_glossy, {});
        f(&S::gi_dontRenderImage, {});
        f(&S::mtl_override_on, {});
        f(&S::ray_bias, {});
        f(&S::extra_int_1, {});
        f(&S::misc_lowThreadPriority, {});
    }));
    field(&P::displacement, {}, block([](auto& f) {
        using S = P::Displacement;
        f(&S::override_on, {});
        f(&S::edgeLength, {});
        f(&S::viewDependent, {});
        f(&S::maxSubdivs, {});
        f(&S::tightBounds, {});
        f(&S::amount, {});
        f(&S::relative, {});
    }));
    field(&P::tail, {}, block([](auto& f) {
        f(&P::Tail::extra_int_1, {});
        f(&P::Tail::extra_int_2, {});
    }));
}

const auto kFirstBlocks = [](auto& field) { firstBlocks(field); };
const auto kLastBlocks = [](auto& field) { lastBlocks(field); };

} // namespace

void KelvanParams::setDefaults() {
    reset();
    regions.seqtype = 4;
}

bool KelvanParams::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, layout.version));
    return records::writeFields(*this, a, kFirstBlocks) && records::writeFields(*this, a, kLastBlocks);
}

bool KelvanParams::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, layout.version);
    if (!version || !records::readFields(*this, a, version, kFirstBlocks)) return false;
    if (version < 5) {
        float unused = 0.0f;
        a.readFloat(unused);
    }
    return records::readFields(*this, a, version, kLastBlocks);
}

} // namespace KelNyraCore
