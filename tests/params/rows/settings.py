"""The sweep's rows of the settings, cameras and engines: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

TYPES = {
    "RTEngine": {"unseen": {"*": "the interactive engine: it renders until it is cancelled (its own tests)"}},
}

UNSEEN = {
    "SphereFade": {"gizmos": UNEXAMINED, "falloff": UNEXAMINED},
    "SphericalHarmonicsRenderer": {
        "is_hemispherical": UNEXAMINED, "subdivs": UNEXAMINED, "apply_filtering": UNEXAMINED,
        "filter_strength": UNEXAMINED, "file_name": FILE, "precalc_light_per_frame": UNEXAMINED,
        "sample_environment": UNEXAMINED,
    },
    "SphericalHarmonicsExporter": {
        "mode": UNEXAMINED, "bands": UNEXAMINED, "subdivs": UNEXAMINED, "bounces": UNEXAMINED, "ray_bias": UNEXAMINED,
        "file_name": FILE, "file_format": UNEXAMINED, "per_normal": UNEXAMINED, "hit_recording": UNEXAMINED,
        "object_space": UNEXAMINED, "node": UNEXAMINED,
    },
    "SettingsRenderChannels": {
        "channel_names": UNEXAMINED, "zdepth_black": UNEXAMINED, "zdepth_white": UNEXAMINED,
        "zdepth_clamp": UNEXAMINED,
    },
    "SettingsUnitsInfo": {"meters_scale": UNEXAMINED, "photometric_scale": UNEXAMINED, "scene_upDir": UNEXAMINED},
    "SettingsRegionsGenerator": {
        "xc": UNEXAMINED, "yc": UNEXAMINED, "xymeans": UNEXAMINED, "seqtype": UNEXAMINED, "reverse": UNEXAMINED,
    },
    "SettingsRaycaster": {
        "maxLevels": UNEXAMINED, "minLeafSize": UNEXAMINED, "faceLevelCoef": UNEXAMINED, "dynMemLimit": UNEXAMINED,
        "optLevel": UNEXAMINED,
    },
    "SettingsDMCSampler": {
        "time_dependent": UNEXAMINED, "adaptive_amount": UNEXAMINED, "adaptive_threshold": UNEXAMINED,
        "adaptive_min_samples": UNEXAMINED, "subdivs_mult": UNEXAMINED, "path_sampler_type": UNEXAMINED,
    },
    "SettingsDMCGI": {"subdivs": UNEXAMINED, "depth": UNEXAMINED},
    "SettingsPhotonMap": {
        "bounces": UNEXAMINED, "max_photons": UNEXAMINED, "prefilter": UNEXAMINED, "prefilter_samples": UNEXAMINED,
        "mode": UNEXAMINED, "file": FILE, "auto_search_distance": UNEXAMINED, "search_distance": UNEXAMINED,
        "convex_hull_estimate": UNEXAMINED, "dont_delete": UNEXAMINED, "auto_save": UNEXAMINED,
        "auto_save_file": FILE, "store_direct_light": UNEXAMINED, "multiplier": UNEXAMINED, "max_density": UNEXAMINED,
        "retrace_corners": UNEXAMINED, "retrace_bounces": UNEXAMINED, "show_calc_phase": UNEXAMINED,
    },
    "SettingsOutput": {
        "img_pixelAspect": UNEXAMINED, "img_file": FILE, "img_dir": UNEXAMINED,
        "img_file_needFrameNumber": UNEXAMINED, "img_separateAlpha": UNEXAMINED, "img_rawFile": UNEXAMINED,
        "nrimg_file": FILE, "img_rawFileNFB": UNEXAMINED, "anim_start": UNEXAMINED, "anim_end": UNEXAMINED,
        "frame_start": UNEXAMINED, "frames_per_second": UNEXAMINED, "frames": UNEXAMINED, "rgn_left": UNEXAMINED,
        "rgn_width": UNEXAMINED, "rgn_top": UNEXAMINED, "rgn_height": UNEXAMINED, "bmp_width": UNEXAMINED,
        "bmp_height": UNEXAMINED, "r_width": UNEXAMINED, "r_height": UNEXAMINED, "frame_stamp_enabled": UNEXAMINED,
        "frame_stamp_text": UNEXAMINED,
    },
    "SettingsOptions": {
        "geom_displacement": UNEXAMINED, "geom_doHidden": UNEXAMINED, "light_doLights": UNEXAMINED,
        "light_doDefaultLights": UNEXAMINED, "light_doHiddenLights": UNEXAMINED, "light_doShadows": UNEXAMINED,
        "light_onlyGI": UNEXAMINED, "gi_dontRenderImage": UNEXAMINED, "mtl_reflectionRefraction": UNEXAMINED,
        "mtl_limitDepth": UNEXAMINED, "mtl_maxDepth": UNEXAMINED, "mtl_doMaps": UNEXAMINED,
        "mtl_filterMaps": UNEXAMINED, "mtl_filterMapsForSecondaryRays": UNEXAMINED, "mtl_transpMaxLevels": UNEXAMINED,
        "mtl_transpCutoff": UNEXAMINED, "mtl_override_on": UNEXAMINED, "mtl_glossy": UNEXAMINED,
        "geom_backfaceCull": UNEXAMINED, "ray_bias": UNEXAMINED, "misc_lowThreadPriority": UNEXAMINED,
    },
    "SettingsMotionBlur": {
        "on": UNEXAMINED, "geom_samples": UNEXAMINED, "low_samples": UNEXAMINED, "duration": UNEXAMINED,
        "subdivs": UNEXAMINED, "bias": UNEXAMINED, "interval_center": UNEXAMINED,
    },
    "SettingsLightCache": {
        "subdivs": UNEXAMINED, "sample_size": UNEXAMINED, "filter_type": UNEXAMINED, "filter_samples": UNEXAMINED,
        "filter_size": UNEXAMINED, "prefilter": UNEXAMINED, "prefilter_samples": UNEXAMINED, "depth": UNEXAMINED,
        "show_calc_phase": UNEXAMINED, "store_direct_light": UNEXAMINED, "world_scale": UNEXAMINED,
        "mode": UNEXAMINED, "file": FILE, "dont_delete": UNEXAMINED, "auto_save": UNEXAMINED, "auto_save_file": FILE,
        "num_passes": UNEXAMINED, "use_for_glossy_rays": UNEXAMINED, "adaptive_sampling": UNEXAMINED,
        "multiple_views": UNEXAMINED, "min_paths_per_sample": UNEXAMINED, "adaptive_dirs_only": UNEXAMINED,
    },
    "SettingsIrradianceMap": {
        "min_rate": UNEXAMINED, "max_rate": UNEXAMINED, "subdivs": UNEXAMINED, "interp_samples": UNEXAMINED,
        "calc_interp_samples": UNEXAMINED, "interp_frames": UNEXAMINED, "color_threshold": UNEXAMINED,
        "normal_threshold": UNEXAMINED, "distance_threshold": UNEXAMINED, "detail_enhancement": UNEXAMINED,
        "detail_radius": UNEXAMINED, "detail_subdivs_mult": UNEXAMINED, "detail_scale": UNEXAMINED,
        "randomize_samples": UNEXAMINED, "interpolation_mode": UNEXAMINED, "lookup_mode": UNEXAMINED,
        "mode": UNEXAMINED, "dont_delete": UNEXAMINED, "file": FILE, "show_samples": UNEXAMINED,
        "show_calc_phase": UNEXAMINED, "show_direct_light": UNEXAMINED, "multiple_views": UNEXAMINED,
        "multipass": UNEXAMINED, "check_sample_visibility": UNEXAMINED, "auto_save": UNEXAMINED,
        "auto_save_file": FILE,
    },
    "SettingsImageSampler": {
        "dmc_minSubdivs": UNEXAMINED, "dmc_maxSubdivs": UNEXAMINED, "dmc_threshold": UNEXAMINED,
        "dmc_show_samples": UNEXAMINED, "subdivision_minRate": UNEXAMINED, "subdivision_maxRate": UNEXAMINED,
        "subdivision_jitter": UNEXAMINED, "subdivision_threshold": UNEXAMINED, "subdivision_edges": UNEXAMINED,
        "subdivision_normals": UNEXAMINED, "subdivision_normals_threshold": UNEXAMINED,
        "subdivision_show_samples": UNEXAMINED,
    },
    "SettingsGI": {
        "refract_caustics": UNEXAMINED, "reflect_caustics": UNEXAMINED, "saturation": UNEXAMINED,
        "contrast": UNEXAMINED, "contrast_base": UNEXAMINED, "primary_engine": UNEXAMINED,
        "primary_multiplier": UNEXAMINED, "secondary_engine": UNEXAMINED, "secondary_multiplier": UNEXAMINED,
        "save_maps_per_frame": UNEXAMINED, "ao_on": UNEXAMINED, "ao_radius": UNEXAMINED, "ao_amount": UNEXAMINED,
        "ao_subdivs": UNEXAMINED, "ray_distance_on": UNEXAMINED, "ray_distance": UNEXAMINED,
    },
    "SettingsEnvironment": {
        "use_gi": UNEXAMINED, "gi_color": UNEXAMINED, "gi_tex": UNEXAMINED, "gi_mult": UNEXAMINED,
        "use_reflect": UNEXAMINED, "reflect_color": UNEXAMINED, "reflect_tex": UNEXAMINED, "reflect_mult": UNEXAMINED,
        "use_refract": UNEXAMINED, "refract_color": UNEXAMINED, "refract_tex": UNEXAMINED, "refract_mult": UNEXAMINED,
        "num_environment_objects": UNEXAMINED,
    },
    "SettingsDefaultDisplacement": {
        "override_on": UNEXAMINED, "edgeLength": UNEXAMINED, "viewDependent": UNEXAMINED, "maxSubdivs": UNEXAMINED,
        "tightBounds": UNEXAMINED, "amount": UNEXAMINED, "relative": UNEXAMINED,
    },
    "SettingsColorMapping": {
        "type": UNEXAMINED, "affect_background": UNEXAMINED, "dark_mult": UNEXAMINED, "bright_mult": UNEXAMINED,
        "gamma": UNEXAMINED, "subpixel_mapping": UNEXAMINED, "clamp_output": UNEXAMINED, "clamp_level": UNEXAMINED,
        "adaptation_only": UNEXAMINED, "linearWorkflow": UNEXAMINED,
    },
    "SettingsCaustics": {
        "on": UNEXAMINED, "max_photons": UNEXAMINED, "search_distance": UNEXAMINED, "max_density": UNEXAMINED,
        "multiplier": UNEXAMINED, "mode": UNEXAMINED, "file": FILE, "dont_delete": UNEXAMINED,
        "auto_save": UNEXAMINED, "auto_save_file": FILE, "show_calc_phase": UNEXAMINED,
    },
    "SettingsCameraDof": {
        "aperture": UNEXAMINED, "center_bias": UNEXAMINED, "focal_dist": UNEXAMINED, "sides_on": UNEXAMINED,
        "sides_num": UNEXAMINED, "rotation": UNEXAMINED, "anisotropy": UNEXAMINED, "subdivs": UNEXAMINED,
    },
    "SettingsCamera": {
        "type": UNEXAMINED, "height": UNEXAMINED, "dist": UNEXAMINED, "auto_fit": UNEXAMINED, "curve": UNEXAMINED,
        "dont_affect_settings": UNEXAMINED,
    },
    "RenderView": {
        "focalDistance": UNEXAMINED, "aperture": UNEXAMINED, "lens_rotation": UNEXAMINED, "frame_samples": UNEXAMINED,
        "clipping": UNEXAMINED, "clipping_near": UNEXAMINED, "clipping_far": UNEXAMINED,
        "orthographicWidth": UNEXAMINED, "use_scene_offset": UNEXAMINED,
    },
    "CameraPhysical": {
        "shutter_angle": UNEXAMINED, "shutter_offset": UNEXAMINED, "latency": UNEXAMINED, "specify_focus": UNEXAMINED,
        "focus_distance": UNEXAMINED, "targeted": UNEXAMINED, "dof_display_threshold": UNEXAMINED,
        "blades_enable": UNEXAMINED, "blades_num": UNEXAMINED, "blades_rotation": UNEXAMINED,
        "center_bias": UNEXAMINED, "anisotropy": UNEXAMINED, "use_dof": UNEXAMINED, "use_moblur": UNEXAMINED,
        "subdivs": UNEXAMINED,
    },
    "FilterMitNet": {"size": UNEXAMINED, "blur": UNEXAMINED, "ringing": UNEXAMINED},
    "FilterCookVariable": {"size": UNEXAMINED},
    "FilterGaussian": {"size": UNEXAMINED},
    "FilterSinc": {"size": UNEXAMINED},
    "FilterLanczos": {"size": UNEXAMINED},
    "FilterTriangle": {"size": UNEXAMINED},
    "FilterBox": {"size": UNEXAMINED},
    "FilterArea": {"size": UNEXAMINED},
}
