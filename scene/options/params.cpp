/*
 * Maps the render parameters to their archive record and to rows of the options XML, both from the
 * same field tables. firstBlocks and lastBlocks name the blocks with their fields; write and read
 * go through the two in that order, and xmlParamsOf searches them for the block at a given
 * address. The order of the calls in the tables is the archive format, while the number in at
 * orders the XML. read begins with the defaults, so fields that a record does not hold keep
 * theirs.
 */
#include "scene/options/params.h"

namespace KelNyraCore {

namespace {

using P = NUtils::NyraParams;
using records::block;
using records::Form;

// The blocks of the record, in archive order, each with its fields in archive order and their
// parameters of the options XML (a settings plug-in per block, the parameters in their places;
// what a plug-in takes from other records the options writer adds). Records before version 5 keep
// one unused float after the irradiance map instead of its detail fields, so the blocks are walked
// in two runs around it.
void firstBlocks(auto& field) {
    // Each call of f names one field. Its position among the stored ones fixes where it sits in
    // the archive, so these calls must not be reordered, and a new stored field needs a since
    // value together with a higher layout.version. The number in at concerns the XML alone and can
    // differ from the position.
    field(&P::imageSampler, {}, block([](auto& f) {
        using S = P::ImageSampler;
        // Archived here without a parameter; the options writer puts it into SettingsImageFilter
        // as "on".
        f(&S::filter_on, {});
        f(&S::type, {.xml = "type", .at = 1});
        f(&S::fixed_subdivs, {.xml = "fixed_subdivs", .at = 2});
        f(&S::dmc_minSubdivs, {.xml = "dmc_minSubdivs", .at = 3});
        f(&S::dmc_maxSubdivs, {.xml = "dmc_maxSubdivs", .at = 4});
        f(&S::dmc_threshold, {.xml = "dmc_threshold", .at = 5});
        f(&S::subdivision_minRate, {.xml = "subdivision_minRate", .at = 6});
        f(&S::subdivision_maxRate, {.xml = "subdivision_maxRate", .at = 7});
        // Place 9, while the next field has 8: the XML has the jitter before the threshold, the
        // archive has it after.
        f(&S::subdivision_threshold, {.xml = "subdivision_threshold", .at = 9});
        f(&S::subdivision_jitter, {.xml = "subdivision_jitter", .at = 8, .as = Form::Switch});
        f(&S::subdivision_edges, {.xml = "subdivision_edges", .at = 10, .as = Form::Switch});
        // Gives no parameter but takes up its position in the archive. Dropping the call would
        // shift the fields after it.
        f(&S::extra_int_1, {});
        f(&S::subdivision_normals, {.xml = "subdivision_normals", .at = 11, .as = Form::Switch});
        f(&S::subdivision_normals_threshold, {.xml = "subdivision_normals_threshold", .at = 12});
        f(&S::extra_int_2, {});
        f(&S::extra_float_1, {});
        // Marked as not stored, so it takes no room in the archive and a record that was read has
        // the default here. It is in the table for its parameter.
        f(&S::subdivision_show_samples,
          {.xml = "subdivision_show_samples", .at = 13, .as = Form::Switch, .stored = false});
    }));
    // The one field of this block has no parameter in the table, as the options writer builds
    // SettingsCamera by hand from several records.
    field(&P::camera, {}, block([](auto& f) { f(&P::Camera::type, {}); }));
    // Leaves places 1, 3, 5 and 8 free. The options writer fills them with the inverted focus flag
    // and the aperture, focal distance and rotation of the frame data.
    field(&P::dof, {}, block([](auto& f) {
        using S = P::Dof;
        f(&S::on, {.xml = "on", .at = 2, .as = Form::Switch});
        f(&S::subdivs, {.xml = "subdivs", .at = 10});
        f(&S::center_bias, {.xml = "center_bias", .at = 4});
        f(&S::sides_on, {.xml = "sides_on", .at = 6, .as = Form::Switch});
        f(&S::sides_num, {.xml = "sides_num", .at = 7});
        f(&S::anisotropy, {.xml = "anisotropy", .at = 9});
    }));
    // Seven of the fifteen fields have a parameter; the other eight are there for the archive.
    field(&P::motionBlur, {}, block([](auto& f) {
        using S = P::MotionBlur;
        f(&S::on, {.xml = "on", .at = 1, .as = Form::Switch});
        f(&S::geom_samples, {.xml = "geom_samples", .at = 2});
        f(&S::extra_int_1, {});
        f(&S::extra_int_2, {});
        f(&S::subdivs, {.xml = "subdivs", .at = 5});
        f(&S::extra_float_1, {});
        f(&S::extra_int_3, {});
        f(&S::extra_int_4, {});
        f(&S::extra_int_5, {});
        f(&S::extra_float_2, {});
        f(&S::low_samples, {.xml = "low_samples", .at = 3});
        f(&S::duration, {.xml = "duration", .at = 4});
        f(&S::interval_center, {.xml = "interval_center", .at = 7});
        f(&S::extra_int_6, {});
        // Last in the archive but sixth in the XML, ahead of interval_center.
        f(&S::bias, {.xml = "bias", .at = 6});
    }));
    field(&P::gi, {}, block([](auto& f) {
        using S = P::GI;
        f(&S::on, {.xml = "on", .as = Form::Switch});
        f(&S::refract_caustics, {.xml = "refract_caustics", .as = Form::Switch});
        f(&S::reflect_caustics, {.xml = "reflect_caustics", .as = Form::Switch});
        f(&S::saturation, {.xml = "saturation"});
        f(&S::contrast, {.xml = "contrast"});
        f(&S::contrast_base, {.xml = "contrast_base"});
        f(&S::primary_engine, {.xml = "primary_engine"});
        f(&S::primary_multiplier, {.xml = "primary_multiplier"});
        f(&S::secondary_engine, {.xml = "secondary_engine"});
        f(&S::secondary_multiplier, {.xml = "secondary_multiplier"});
        // The options writer gives this field and the next to SettingsDMCGI as "subdivs" and
        // "depth", so naming a parameter here would write them in SettingsGI too.
        f(&S::dmcgi_subdivs, {});
        f(&S::dmcgi_depth, {});
        f(&S::save_maps_per_frame, {.xml = "save_maps_per_frame", .as = Form::Switch});
    }));
    // 25 fields have a parameter. Places 19 and 27 are left free for the two file paths that the
    // options writer adds, which makes 27 in all.
    field(&P::irradianceMap, {}, block([](auto& f) {
        using S = P::IrradianceMap;
        f(&S::min_rate, {.xml = "min_rate", .at = 1});
        f(&S::max_rate, {.xml = "max_rate", .at = 2});
        f(&S::subdivs, {.xml = "subdivs", .at = 3});
        f(&S::interp_samples, {.xml = "interp_samples", .at = 4});
        f(&S::calc_interp_samples, {.xml = "calc_interp_samples", .at = 5});
        f(&S::color_threshold, {.xml = "color_threshold", .at = 7});
        f(&S::normal_threshold, {.xml = "normal_threshold", .at = 8});
        f(&S::distance_threshold, {.xml = "distance_threshold", .at = 9});
        f(&S::show_samples, {.xml = "show_samples", .at = 20, .as = Form::Switch});
        f(&S::interpolation_mode, {.xml = "interpolation_mode", .at = 15});
        f(&S::mode, {.xml = "mode", .at = 17});
        f(&S::dont_delete, {.xml = "dont_delete", .at = 18, .as = Form::Switch});
        f(&S::randomize_samples, {.xml = "randomize_samples", .at = 14, .as = Form::Switch});
        f(&S::show_calc_phase, {.xml = "show_calc_phase", .at = 21, .as = Form::Switch});
        f(&S::show_direct_light, {.xml = "show_direct_light", .at = 22, .as = Form::Switch});
        f(&S::multipass, {.xml = "multipass", .at = 24, .as = Form::Switch});
        f(&S::auto_save, {.xml = "auto_save", .at = 26, .as = Form::Switch});
        // The path in the XML is not this one but irradiance_map_auto_save_file of the options
        // record. The same holds for file below.
        f(&S::auto_save_file, {});
        f(&S::lookup_mode, {.xml = "lookup_mode", .at = 16});
        f(&S::check_sample_visibility, {.xml = "check_sample_visibility", .at = 25, .as = Form::Switch});
        f(&S::extra_int_1, {});
        f(&S::file, {});
        // This field and the next three are in records from version 5 on. Older ones have a single
        // float at this point, which read takes out after this run, so these four must stay the
        // last stored fields of firstBlocks.
        f(&S::detail_enhancement, {.xml = "detail_enhancement", .at = 10, .since = 5, .as = Form::Switch});
        f(&S::detail_radius, {.xml = "detail_radius", .at = 11, .since = 5});
        f(&S::detail_subdivs_mult, {.xml = "detail_subdivs_mult", .at = 12, .since = 5});
        f(&S::detail_scale, {.xml = "detail_scale", .at = 13, .since = 5});
        // Called near the end but written sixth: the unstored fields are listed after the stored
        // ones, and at alone puts them in their XML place.
        f(&S::interp_frames, {.xml = "interp_frames", .at = 6, .stored = false});
        f(&S::multiple_views, {.xml = "multiple_views", .at = 23, .as = Form::Switch, .stored = false});
    }));
}

void lastBlocks(auto& field) {
    // First block after the point where records before version 5 have their unused float. Places
    // 6, 12 and 19 are free for the two paths and the search distance toggle.
    field(&P::photonMap, {}, block([](auto& f) {
        using S = P::PhotonMap;
        f(&S::bounces, {.xml = "bounces", .at = 1});
        f(&S::search_distance, {.xml = "search_distance", .at = 8});
        f(&S::max_photons, {.xml = "max_photons", .at = 2});
        f(&S::prefilter, {.xml = "prefilter", .at = 3, .as = Form::Switch});
        f(&S::prefilter_samples, {.xml = "prefilter_samples", .at = 4});
        f(&S::mode, {.xml = "mode", .at = 5});
        f(&S::multiplier, {.xml = "multiplier", .at = 14});
        // The options writer gives this value out a second time, as search_distance_toggle at
        // place 19, so the meaning of the field cannot change for one of the two alone.
        f(&S::auto_search_distance, {.xml = "auto_search_distance", .at = 7, .as = Form::Switch});
        f(&S::convex_hull_estimate, {.xml = "convex_hull_estimate", .at = 9, .as = Form::Switch});
        f(&S::dont_delete, {.xml = "dont_delete", .at = 10, .as = Form::Switch});
        f(&S::auto_save, {.xml = "auto_save", .at = 11, .as = Form::Switch});
        f(&S::auto_save_file, {});
        f(&S::retrace_corners, {.xml = "retrace_corners", .at = 16});
        f(&S::retrace_bounces, {.xml = "retrace_bounces", .at = 17});
        f(&S::store_direct_light, {.xml = "store_direct_light", .at = 13, .as = Form::Switch});
        f(&S::max_density, {.xml = "max_density", .at = 15});
        f(&S::file, {});
        f(&S::show_calc_phase, {.xml = "show_calc_phase", .at = 18, .as = Form::Switch, .stored = false});
    }));
    // Places 13 and 16 are free for the two file paths, which with the 20 parameters named here
    // makes 22.
    field(&P::lightCache, {}, block([](auto& f) {
        using S = P::LightCache;
        f(&S::subdivs, {.xml = "subdivs", .at = 1});
        f(&S::sample_size, {.xml = "sample_size", .at = 2});
        f(&S::filter_type, {.xml = "filter_type", .at = 3});
        f(&S::filter_size, {.xml = "filter_size", .at = 5});
        f(&S::depth, {.xml = "depth", .at = 8});
        f(&S::show_calc_phase, {.xml = "show_calc_phase", .at = 9, .as = Form::Switch});
        f(&S::store_direct_light, {.xml = "store_direct_light", .at = 10, .as = Form::Switch});
        f(&S::world_scale, {.xml = "world_scale", .at = 11});
        f(&S::mode, {.xml = "mode", .at = 12});
        f(&S::file, {});
        f(&S::dont_delete, {.xml = "dont_delete", .at = 14, .as = Form::Switch});
        f(&S::auto_save, {.xml = "auto_save", .at = 15, .as = Form::Switch});
        f(&S::auto_save_file, {});
        // Archive and XML order part here: this is the fourteenth stored field, behind the paths,
        // but has place 4, between filter_type and filter_size.
        f(&S::filter_samples, {.xml = "filter_samples", .at = 4});
        f(&S::prefilter, {.xml = "prefilter", .at = 6, .as = Form::Switch});
        f(&S::prefilter_samples, {.xml = "prefilter_samples", .at = 7});
        f(&S::use_for_glossy_rays, {.xml = "use_for_glossy_rays", .at = 18, .as = Form::Switch});
        f(&S::num_passes, {.xml = "num_passes", .at = 17});
        f(&S::adaptive_sampling, {.xml = "adaptive_sampling", .at = 19, .as = Form::Switch});
        f(&S::multiple_views, {.xml = "multiple_views", .at = 20, .as = Form::Switch, .stored = false});
        f(&S::min_paths_per_sample, {.xml = "min_paths_per_sample", .at = 21, .stored = false});
        f(&S::adaptive_dirs_only, {.xml = "adaptive_dirs_only", .at = 22, .as = Form::Switch, .stored = false});
    }));
    // Places 7 and 10 are free for the two file paths of the options record.
    field(&P::caustics, {}, block([](auto& f) {
        using S = P::Caustics;
        f(&S::on, {.xml = "on", .at = 1, .as = Form::Switch});
        f(&S::search_distance, {.xml = "search_distance", .at = 3});
        f(&S::max_photons, {.xml = "max_photons", .at = 2});
        f(&S::multiplier, {.xml = "multiplier", .at = 5});
        f(&S::max_density, {.xml = "max_density", .at = 4});
        f(&S::mode, {.xml = "mode", .at = 6});
        f(&S::dont_delete, {.xml = "dont_delete", .at = 8, .as = Form::Switch});
        f(&S::auto_save, {.xml = "auto_save", .at = 9, .as = Form::Switch});
        f(&S::auto_save_file, {});
        f(&S::file, {});
        f(&S::show_calc_phase, {.xml = "show_calc_phase", .at = 11, .as = Form::Switch, .stored = false});
    }));
    field(&P::raycaster, {}, block([](auto& f) {
        using S = P::Raycaster;
        f(&S::maxLevels, {.xml = "maxLevels"});
        f(&S::minLeafSize, {.xml = "minLeafSize"});
        f(&S::faceLevelCoef, {.xml = "faceLevelCoef"});
        f(&S::dynMemLimit, {.xml = "dynMemLimit"});
        f(&S::optLevel, {.xml = "optLevel", .stored = false});
    }));
    field(&P::regions, {}, block([](auto& f) {
        using S = P::Regions;
        f(&S::xc, {.xml = "xc"});
        f(&S::yc, {.xml = "yc"});
        f(&S::xymeans, {.xml = "xymeans"});
        // Its default is 4, set by setDefaults on top of the general reset.
        f(&S::seqtype, {.xml = "seqtype"});
        // Has no Switch form, unlike most on/off fields of these tables, so it goes out as a
        // number and not as a flag.
        f(&S::reverse, {.xml = "reverse"});
    }));
    // A single word between two blocks and not a block itself. It keeps its position in the
    // archive and gives no parameter.
    field(&P::extra_word, {.as = records::Form::Reserved});
    field(&P::dmcSampler, {}, block([](auto& f) {
        using S = P::DMCSampler;
        f(&S::time_dependent, {.xml = "time_dependent", .as = Form::Switch});
        f(&S::extra_float_1, {});
        f(&S::adaptive_amount, {.xml = "adaptive_amount"});
        f(&S::adaptive_threshold, {.xml = "adaptive_threshold"});
        f(&S::adaptive_min_samples, {.xml = "adaptive_min_samples"});
        f(&S::subdivs_mult, {.xml = "subdivs_mult"});
        // Records of version 1 do not hold this field; reading one leaves it at its default.
        f(&S::path_sampler_type, {.xml = "path_sampler_type", .since = 2});
    }));
    // Places 1, 2, 3, 6 and 7 are free: the options writer adds three gamma parameters of its own
    // record and the dark and bright multipliers of the frame data.
    field(&P::colorMapping, {}, block([](auto& f) {
        using S = P::ColorMapping;
        f(&S::type, {.xml = "type", .at = 4});
        f(&S::affect_background, {.xml = "affect_background", .at = 5, .as = Form::Switch});
        f(&S::clamp_output, {.xml = "clamp_output", .at = 10, .as = Form::Switch});
        // The version is given field by field: a record of version 3 holds this one but not gamma,
        // and one of version 2 holds neither.
        f(&S::subpixel_mapping, {.xml = "subpixel_mapping", .at = 9, .since = 3, .as = Form::Switch});
        f(&S::gamma, {.xml = "gamma", .at = 8, .since = 4});
        f(&S::clamp_level, {.xml = "clamp_level", .at = 11, .stored = false});
        f(&S::adaptation_only, {.xml = "adaptation_only", .at = 12, .as = Form::Switch, .stored = false});
        f(&S::linearWorkflow, {.xml = "linearWorkflow", .at = 13, .as = Form::Switch, .stored = false});
    }));
    // The places run from 1 to 21 without a gap, so the options writer has nothing to add. A new
    // parameter in the middle means renumbering those after it.
    field(&P::options, {}, block([](auto& f) {
        using S = P::Options;
        f(&S::geom_displacement, {.xml = "geom_displacement", .at = 1, .as = Form::Switch});
        f(&S::light_doLights, {.xml = "light_doLights", .at = 3, .as = Form::Switch});
        f(&S::light_doShadows, {.xml = "light_doShadows", .at = 6, .as = Form::Switch});
        f(&S::light_doDefaultLights, {.xml = "light_doDefaultLights", .at = 4, .as = Form::Switch});
        f(&S::light_onlyGI, {.xml = "light_onlyGI", .at = 7, .as = Form::Switch});
        f(&S::light_doHiddenLights, {.xml = "light_doHiddenLights", .at = 5, .as = Form::Switch});
        f(&S::mtl_reflectionRefraction, {.xml = "mtl_reflectionRefraction", .at = 9, .as = Form::Switch});
        f(&S::mtl_limitDepth, {.xml = "mtl_limitDepth", .at = 10, .as = Form::Switch});
        f(&S::mtl_maxDepth, {.xml = "mtl_maxDepth", .at = 11});
        f(&S::mtl_doMaps, {.xml = "mtl_doMaps", .at = 12, .as = Form::Switch});
        f(&S::mtl_filterMaps, {.xml = "mtl_filterMaps", .at = 13, .as = Form::Switch});
        f(&S::mtl_transpMaxLevels, {.xml = "mtl_transpMaxLevels", .at = 15});
        f(&S::mtl_transpCutoff, {.xml = "mtl_transpCutoff", .at = 16});
        f(&S::mtl_glossy, {.xml = "mtl_glossy", .at = 18, .as = Form::Switch});
        f(&S::gi_dontRenderImage, {.xml = "gi_dontRenderImage", .at = 8, .as = Form::Switch});
        f(&S::mtl_override_on, {.xml = "mtl_override_on", .at = 17, .as = Form::Switch});
        f(&S::ray_bias, {.xml = "ray_bias", .at = 20});
        f(&S::extra_int_1, {});
        f(&S::misc_lowThreadPriority, {.xml = "misc_lowThreadPriority", .at = 21, .as = Form::Switch});
        f(&S::geom_doHidden, {.xml = "geom_doHidden", .at = 2, .as = Form::Switch, .stored = false});
        f(&S::mtl_filterMapsForSecondaryRays,
          {.xml = "mtl_filterMapsForSecondaryRays", .at = 14, .as = Form::Switch, .stored = false});
        f(&S::geom_backfaceCull, {.xml = "geom_backfaceCull", .at = 19, .as = Form::Switch, .stored = false});
    }));
    field(&P::displacement, {}, block([](auto& f) {
        using S = P::Displacement;
        f(&S::override_on, {.xml = "override_on", .as = Form::Switch});
        f(&S::edgeLength, {.xml = "edgeLength"});
        f(&S::viewDependent, {.xml = "viewDependent", .as = Form::Switch});
        f(&S::maxSubdivs, {.xml = "maxSubdivs"});
        f(&S::tightBounds, {.xml = "tightBounds", .as = Form::Switch});
        f(&S::amount, {.xml = "amount"});
        f(&S::relative, {.xml = "relative", .as = Form::Switch});
    }));
    // Has no XML, but its two fields close the record: leaving them unread would put whatever
    // comes next in the archive at the wrong position.
    field(&P::tail, {}, block([](auto& f) {
        f(&P::Tail::extra_int_1, {});
        f(&P::Tail::extra_int_2, {});
    }));
}

// firstBlocks is a function template and cannot be passed as a value. The generic lambda can, and
// it is instantiated for whichever visitor the write, read or XML walk brings.
const auto kFirstBlocks = [](auto& field) { firstBlocks(field); };
const auto kLastBlocks = [](auto& field) { lastBlocks(field); };

// Finds the block at an address among the record's blocks and takes its XML parameters.
struct BlockXml {
    SceneXMLWriter* w;
    KelvanParams& p;
    // Used as an address to compare with and not read through, so a pointer that fits no block
    // does no more than leave the result empty.
    const void* block;
    std::vector<records::XmlParam> params = {};
    // Takes the entries that have a field table. The compiler prefers it to the general overload
    // below because its third parameter is more specialised.
    template <typename C, typename M, typename T>
    void operator()(M C::*m, const records::Field&, const records::Block<T>& b) {
        // The casts make blocks of different types comparable. The blocks are separate members
        // with separate addresses, so at most one fits: the address of dof takes the rows of the
        // dof table and passes over imageSampler and the rest.
        if (static_cast<const void*>(&(p.*m)) == block) params = records::xmlParams(w, p.*m, b.table);
    }
    // Takes the entries without a table, such as extra_word, and does nothing with them. Without
    // this overload the walk would not compile for them.
    template <typename C, typename M, typename D>
    void operator()(M C::*, const records::Field&, const D&) {}
};

} // namespace

// The sequence type must be set after reset, which would otherwise overwrite the 4.
void KelvanParams::setDefaults() {
    reset();
    regions.seqtype = 4;
}

bool KelvanParams::write(QuickArchive& a) {
    // Writes the current version, whatever version the data was read from. That is why write has
    // no counterpart to the unused float in read.
    a.writeUInt(makeVersionWord(0, layout.version));
    // The second run is written just when the first one succeeds, and either failure makes the
    // result false.
    return records::writeFields(*this, a, kFirstBlocks) && records::writeFields(*this, a, kLastBlocks);
}

std::vector<records::XmlParam> KelvanParams::xmlParamsOf(SceneXMLWriter* w, const void* block) {
    BlockXml v{w, *this, block};
    // The block can be in either run, so both are walked; the run without it leaves the rows as
    // they are.
    records::detail::walk(v, kFirstBlocks);
    records::detail::walk(v, kLastBlocks);
    // A plain return would copy the list, because params is a member of a local object and not a
    // local object itself.
    return std::move(v.params);
}

bool KelvanParams::read(QuickArchive& a) {
    // Read before anything else, as the version word stands in front of the fields and decides
    // which of them follow.
    const unsigned word = records::readWord(a);
    // Comes before the version check, so a refused record leaves the defaults and not the former
    // values. It also gives their values to the fields that are newer than the record or not
    // stored.
    setDefaults();
    // Versions from 1 up to the current one are accepted; a result of 0 means refused and ends the
    // read with false.
    const unsigned version = records::acceptedVersion(word, a, 1, layout.version);
    if (!version || !records::readFields(*this, a, version, kFirstBlocks)) return false;
    // Takes the float out of the way so that the photon map starts at its own first field. A
    // version 4 record has the float here, a version 5 record has had its four detail fields read
    // by now. Without this step each later value of an old record would come from the wrong
    // position.
    if (version < 5) {
        float unused = 0.0f;
        a.readFloat(unused);
    }
    return records::readFields(*this, a, version, kLastBlocks);
}

} // namespace KelNyraCore
