// The renderer SDK's option blocks that the option records wrap: the per-frame data, the render
// parameters (seventeen plain sub-blocks) and the frame-buffer stamp.
//
// Every field starts at a defined value: the parameter blocks at the values reset() gives them, the
// fields that reset() leaves alone and every frame-data and stamp value at zero. The records'
// setDefaults give the frame data and the stamp their values.
#pragma once

#include <array>
#include <string>

#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

// A transform whose matrix entries and offset are all zero.
void zeroTraceTransform(TraceTransform& t);
// The single-precision form: the same matrix, the offset rounded to floats.
Transform toSingleTransform(const TraceTransform& t);

// A plug-in base object (its interface list stays empty here) followed by the per-frame values.
// Copies copy every value; each copy keeps its own interface list.
struct NyraFrameData : public PluginBase {
    // Both transforms zero (their unused spare word included); every other value as initialised.
    NyraFrameData();

    // The core's defaults: times and frame 0, identity camera transforms, a field of view of 45
    // degrees; the values and colours the core README lists.
    void reset();

    double t = 0.0;
    double frameStart = 0.0;
    double frameEnd = 0.0;
    int currentFrame = 0;
    TraceTransform worldToCam;
    TraceTransform camToWorld;
    float fov = 0.0f;
    float nearRange = 0.0f;
    float farRange = 0.0f;
    float dofFocalDist = 0.0f;
    float dofAperture = 0.0f;
    float dofRotation = 0.0f;
    int clippingPlanes = 0;
    float clipNear = 0.0f;
    float clipFar = 0.0f;
    int projType = 0;
    float zoomFractor = 0.0f;
    int infiniteProj = 0;
    float camHeight = 0.0f;
    int camAutoFit = 0;
    float camDist = 0.0f;
    float camCurve = 0.0f;
    int orthoAdjustToScene = 0;
    Color ambient{0.0f, 0.0f, 0.0f};
    Color background{0.0f, 0.0f, 0.0f};
    Color globalLightLevel{0.0f, 0.0f, 0.0f};
    Color nyraGIBackground{0.0f, 0.0f, 0.0f};
    Color nyraRRBackground{0.0f, 0.0f, 0.0f};
    Color nyraRefractBackground{0.0f, 0.0f, 0.0f};
    float rgnLeft = 0.0f;
    float rgnWidth = 0.0f;
    float rgnTop = 0.0f;
    float rgnHeight = 0.0f;
    int extraInt1 = 0;
    int extraInt2 = 0;
    int bmpWidth = 0;
    int bmpHeight = 0;
    int rLeft = 0;
    int rWidth = 0;
    int rTop = 0;
    int rHeight = 0;
    float devAspect = 0.0f;
    int fieldMask = 0;
    int fieldOrder = 0;
    int firstField = 0;
    float darkMult = 0.0f;
    float brightMult = 0.0f;
    // Carried with the block and copied with it; nothing sets, stores or writes it.
    TracePoint extraPoint{0.0, 0.0, 0.0};
    // Where the frame's space sits in the scene: the core adds it to its camera rays' origins (a
    // render view that moves the scene to its camera puts its own position here). 0 at reset.
    TracePoint sceneOffset{0.0, 0.0, 0.0};
    // The frame's version: raised by whoever changes the frame in place while it renders (an
    // interactive camera edit), so work asked for an older version is refused. 0 at reset.
    int version = 0;
};

// The render parameters. Default member values are those of reset(). Texts are UTF-8; the empty
// text stands for none.
struct NyraParams {
    struct ImageSampler {
        int filter_on = 0;
        int type = 0;
        int fixed_subdivs = 1;
        int dmc_minSubdivs = 1;
        int dmc_maxSubdivs = 4;
        float dmc_threshold = 0.01f;
        int subdivision_minRate = -1;
        int subdivision_maxRate = 2;
        float subdivision_threshold = 0.1f;
        int subdivision_jitter = 1;
        int subdivision_show_samples = 0;
        int subdivision_edges = 1;
        int extra_int_1 = 0;
        int subdivision_normals = 0;
        float subdivision_normals_threshold = 0.1f;
        int extra_int_2 = 0;
        float extra_float_1 = 0.0f;
        friend bool operator==(const ImageSampler&, const ImageSampler&) = default;
    };
    struct Camera {
        int type = 0;
        friend bool operator==(const Camera&, const Camera&) = default;
    };
    struct Dof {
        int on = 0;
        int subdivs = 6;
        float center_bias = 0.0f;
        int sides_on = 0;
        int sides_num = 5;
        float anisotropy = 0.0f;
        friend bool operator==(const Dof&, const Dof&) = default;
    };
    struct MotionBlur {
        int on = 0;
        int geom_samples = 2;
        int extra_int_1 = 0;
        int extra_int_2 = 6;
        int subdivs = 6;
        float extra_float_1 = 0.0f;  // not reset
        int extra_int_3 = 0;
        int extra_int_4 = 0;  // not reset
        int extra_int_5 = 0;  // not reset
        float extra_float_2 = 0.0f;  // not reset
        int low_samples = 1;
        float duration = 1.0f;
        float interval_center = 0.5f;
        int extra_int_6 = 0;
        float bias = 0.0f;
        friend bool operator==(const MotionBlur&, const MotionBlur&) = default;
    };
    struct GI {
        int on = 0;
        int refract_caustics = 1;
        int reflect_caustics = 0;
        float saturation = 1.0f;
        float contrast = 1.0f;
        float contrast_base = 0.5f;
        unsigned primary_engine = 0;
        float primary_multiplier = 1.0f;
        unsigned secondary_engine = 2;
        float secondary_multiplier = 1.0f;
        int dmcgi_subdivs = 8;
        int dmcgi_depth = 3;
        int save_maps_per_frame = 0;
        int extra_int_1 = 0;
        float extra_float_1 = 10.0f;
        int extra_int_2 = 8;
        float extra_float_2 = 0.8f;
        int extra_int_3 = 0;
        float extra_float_3 = 1000000.0f;
        friend bool operator==(const GI&, const GI&) = default;
    };
    struct IrradianceMap {
        int min_rate = -3;
        int max_rate = 0;
        int subdivs = 50;
        int interp_samples = 20;
        int calc_interp_samples = 15;
        float color_threshold = 0.3f;
        float normal_threshold = 0.1f;
        float distance_threshold = 0.1f;
        int show_samples = 0;
        int interpolation_mode = 1;
        unsigned mode = 0;
        int dont_delete = 1;
        int randomize_samples = 1;
        int show_calc_phase = 1;
        int show_direct_light = 0;
        int multipass = 1;
        int auto_save = 0;
        std::string auto_save_file;
        int lookup_mode = 3;
        int check_sample_visibility = 0;
        int extra_int_1 = 0;
        std::string file;
        int detail_enhancement = 0;
        float detail_radius = 60.0f;
        float detail_subdivs_mult = 0.3f;
        int detail_scale = 0;
        int extra_int_2 = 0;
        int interp_frames = 2;
        int multiple_views = 0;
        friend bool operator==(const IrradianceMap&, const IrradianceMap&) = default;
    };
    struct PhotonMap {
        int bounces = 10;
        float search_distance = 20.0f;
        int max_photons = 30;
        int prefilter = 0;
        int prefilter_samples = 10;
        unsigned mode = 0;
        float multiplier = 1.0f;
        int auto_search_distance = 1;
        int convex_hull_estimate = 0;
        int dont_delete = 1;
        int auto_save = 0;
        std::string auto_save_file;
        float retrace_corners = 0.0f;
        int retrace_bounces = 10;
        int store_direct_light = 1;
        float max_density = 0.0f;
        std::string file;
        int show_calc_phase = 0;
        friend bool operator==(const PhotonMap&, const PhotonMap&) = default;
    };
    struct LightCache {
        unsigned subdivs = 1000;
        float sample_size = 0.02f;
        unsigned filter_type = 1;
        float filter_size = 0.06f;
        int depth = 100;
        int show_calc_phase = 1;
        int store_direct_light = 1;
        unsigned world_scale = 0;
        unsigned mode = 0;
        std::string file;
        int dont_delete = 1;
        int auto_save = 0;
        std::string auto_save_file;
        int filter_samples = 5;
        int prefilter = 0;
        int prefilter_samples = 10;
        int use_for_glossy_rays = 0;
        int num_passes = 8;
        int adaptive_sampling = 0;
        int adaptive_dirs_only = 0;
        int min_paths_per_sample = 16;
        int multiple_views = 0;
        friend bool operator==(const LightCache&, const LightCache&) = default;
    };
    struct Caustics {
        int on = 0;
        float search_distance = 1e18f;
        int max_photons = 50;
        float multiplier = 1.0f;
        float max_density = 0.0f;
        unsigned mode = 0;
        int dont_delete = 1;
        int auto_save = 0;
        std::string auto_save_file;
        std::string file;
        int show_calc_phase = 0;
        friend bool operator==(const Caustics&, const Caustics&) = default;
    };
    struct Raycaster {
        int maxLevels = 60;
        float minLeafSize = 0.0f;
        float faceLevelCoef = 2.0f;
        unsigned dynMemLimit = 400;
        int optLevel = 0;
        friend bool operator==(const Raycaster&, const Raycaster&) = default;
    };
    struct Regions {
        int xc = 48;
        int yc = 48;
        int xymeans = 0;
        int seqtype = 0;
        int reverse = 0;
        friend bool operator==(const Regions&, const Regions&) = default;
    };
    struct DMCSampler {
        int time_dependent = 1;
        float extra_float_1 = 1.0f;
        float adaptive_amount = 0.85f;
        float adaptive_threshold = 0.01f;
        int adaptive_min_samples = 8;
        float subdivs_mult = 1.0f;
        unsigned path_sampler_type = 2;
        friend bool operator==(const DMCSampler&, const DMCSampler&) = default;
    };
    struct ColorMapping {
        unsigned type = 0;
        int affect_background = 1;
        int clamp_output = 0;
        int subpixel_mapping = 0;
        float gamma = 1.0f;
        int adaptation_only = 0;
        float clamp_level = 1.0f;
        int linearWorkflow = 0;
        friend bool operator==(const ColorMapping&, const ColorMapping&) = default;
    };
    struct Options {
        int geom_displacement = 1;
        int geom_doHidden = 1;
        int light_doLights = 1;
        int light_doShadows = 1;
        int light_doDefaultLights = 1;
        int light_onlyGI = 0;
        int light_doHiddenLights = 1;
        int mtl_reflectionRefraction = 1;
        int mtl_limitDepth = 0;
        int mtl_maxDepth = 2;
        int mtl_doMaps = 1;
        int mtl_filterMaps = 1;
        int mtl_filterMapsForSecondaryRays = 0;
        int mtl_transpMaxLevels = 50;
        float mtl_transpCutoff = 0.001f;
        int mtl_glossy = 1;
        int gi_dontRenderImage = 0;
        int mtl_override_on = 0;
        float ray_bias = 0.0f;
        int extra_int_1 = 1;
        int misc_lowThreadPriority = 0;
        int geom_backfaceCull = 0;
        friend bool operator==(const Options&, const Options&) = default;
    };
    struct Displacement {
        int override_on = 1;
        float edgeLength = 4.0f;
        int viewDependent = 1;
        int maxSubdivs = 256;
        int tightBounds = 1;
        float amount = 1.0f;
        int relative = 0;
        friend bool operator==(const Displacement&, const Displacement&) = default;
    };
    struct Tail {
        int extra_int_1 = 0;
        int extra_int_2 = 16;
        int extra_int_3 = 1;
        int extra_int_4 = 0;
        int extra_int_5 = 0;
        friend bool operator==(const Tail&, const Tail&) = default;
    };

    ImageSampler imageSampler;
    Camera camera;
    Dof dof;
    MotionBlur motionBlur;
    GI gi;
    IrradianceMap irradianceMap;
    PhotonMap photonMap;
    LightCache lightCache;
    Caustics caustics;
    Raycaster raycaster;
    Regions regions;
    int extra_word = 0;
    DMCSampler dmcSampler;
    ColorMapping colorMapping;
    Options options;
    Displacement displacement;
    Tail tail;

    // Every block back to its defaults and every text to none; the motion-blur fields
    // extra_float_1, extra_int_4, extra_int_5 and extra_float_2 keep what they hold.
    void reset();

    friend bool operator==(const NyraParams&, const NyraParams&) = default;
};

// Gives a parameter block the defaults of NyraParams::reset.
void setParamsDefaults(NyraParams& params);

struct NyraNFBStampInfo {
    int stampInt1 = 0;
    std::string stampText;
    int stampInt2 = 0;
    int stampInt3 = 0;
    std::array<unsigned char, 60> stampBytes{};

    friend bool operator==(const NyraNFBStampInfo&, const NyraNFBStampInfo&) = default;
};

} // namespace NUtils
