"""The sweep's rows of the BRDFs: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

TYPES = {
    "BRDFBump": {"setup": {"base_brdf": brdf()}},
    "BRDFLayered": {"setup": {"brdfs": lambda s: [brdf()(s)]}},
}

UNSEEN = {
    "BRDFSSS2Complex": {
        "diffuse_color": UNEXAMINED, "specular_subdivs": UNEXAMINED, "cutoff_threshold": UNEXAMINED,
        "subdivs": UNEXAMINED, "refraction_depth": UNEXAMINED, "scatter_gi": UNEXAMINED, "channels": CHANNELS,
    },
    "BRDFSSS2": {"subdivs": UNEXAMINED, "scatter_gi": UNEXAMINED, "prepass_lod_threshold": UNEXAMINED},
    "BRDFSSS": {
        "color_tex_mult": UNEXAMINED, "translucency_tex_mult": UNEXAMINED, "glossiness_tex_mult": UNEXAMINED,
        "scatter_coeff": UNEXAMINED, "scatter_direction": UNEXAMINED,
    },
    "BRDFRefraction": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "ior_tex": UNEXAMINED,
        "ior_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED, "affect_alpha": UNEXAMINED, "exit_color_on": UNEXAMINED,
        "refract_exit_color": UNEXAMINED, "fog_color_mult": UNEXAMINED, "glossiness_tex_mult": UNEXAMINED,
        "dispersion_on": UNEXAMINED, "dispersion": UNEXAMINED, "translucency": UNEXAMINED,
        "translucency_tex": UNEXAMINED, "translucency_tex_mult": UNEXAMINED, "thickness": UNEXAMINED,
        "scatter_coeff": UNEXAMINED, "scatter_direction": UNEXAMINED,
    },
    "BRDFReflection": {
        "color": UNEXAMINED, "color_tex": UNEXAMINED, "color_tex_mult": UNEXAMINED,
        "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED, "back_side": UNEXAMINED,
        "trace_reflections": UNEXAMINED, "hilightGlossiness": UNEXAMINED, "hilightGlossiness_tex": UNEXAMINED,
        "hilightGlossiness_tex_mult": UNEXAMINED, "reflectionGlossiness": UNEXAMINED,
        "reflectionGlossiness_tex": UNEXAMINED, "reflectionGlossiness_tex_mult": UNEXAMINED, "subdivs": UNEXAMINED,
        "anisotropy": UNEXAMINED, "anisotropy_tex": UNEXAMINED, "anisotropy_tex_mult": UNEXAMINED,
        "anisotropy_uvwgen": UNEXAMINED, "anisotropy_rotation": UNEXAMINED, "anisotropy_rotation_tex": UNEXAMINED,
        "anisotropy_rotation_tex_mult": UNEXAMINED, "shaderType": UNEXAMINED,
    },
    "BRDFPhong": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "back_side": UNEXAMINED, "reflect_exit_color": UNEXAMINED, "reflect_dim_distance": UNEXAMINED,
        "reflect_dim_distance_on": UNEXAMINED, "reflect_dim_distance_falloff": UNEXAMINED,
        "hilightGlossiness_tex_mult": UNEXAMINED, "reflectionGlossiness_tex_mult": UNEXAMINED,
        "interpolation_on": UNEXAMINED, "imap_min_rate": UNEXAMINED, "imap_max_rate": UNEXAMINED,
        "imap_color_thresh": UNEXAMINED, "imap_norm_thresh": UNEXAMINED, "imap_samples": UNEXAMINED,
    },
    "BRDFNyraMtl": {
        "brdf_type": UNEXAMINED, "reflect_glossiness": UNEXAMINED, "hilight_glossiness": UNEXAMINED,
        "hilight_glossiness_lock": UNEXAMINED, "fresnel": UNEXAMINED, "fresnel_ior": UNEXAMINED,
        "fresnel_ior_lock": UNEXAMINED, "reflect_subdivs": UNEXAMINED, "reflect_trace": UNEXAMINED,
        "reflect_depth": UNEXAMINED, "reflect_exit_color": UNEXAMINED, "hilight_soften": UNEXAMINED,
        "reflect_dim_distance": UNEXAMINED, "reflect_dim_distance_on": UNEXAMINED,
        "reflect_dim_distance_falloff": UNEXAMINED, "anisotropy": UNEXAMINED, "anisotropy_rotation": UNEXAMINED,
        "anisotropy_derivation": UNEXAMINED, "anisotropy_axis": UNEXAMINED, "anisotropy_uvwgen": UNEXAMINED,
        "refract_ior": UNEXAMINED, "refract_glossiness": UNEXAMINED, "refract_subdivs": UNEXAMINED,
        "refract_trace": UNEXAMINED, "refract_depth": UNEXAMINED, "refract_exit_color": UNEXAMINED,
        "refract_exit_color_on": UNEXAMINED, "refract_affect_alpha": UNEXAMINED, "refract_affect_shadows": UNEXAMINED,
        "fog_color": UNEXAMINED, "fog_mult": UNEXAMINED, "fog_bias": UNEXAMINED, "fog_unit_scale_on": UNEXAMINED,
        "translucency": UNEXAMINED, "translucency_color": UNEXAMINED, "translucency_light_mult": UNEXAMINED,
        "translucency_scatter_dir": UNEXAMINED, "translucency_scatter_coeff": UNEXAMINED,
        "translucency_thickness": UNEXAMINED, "option_double_sided": UNEXAMINED, "option_reflect_on_back": UNEXAMINED,
        "option_glossy_rays_as_gi": UNEXAMINED, "option_cutoff": UNEXAMINED, "option_use_irradiance_map": UNEXAMINED,
        "option_energy_mode": UNEXAMINED, "option_fix_dark_edges": UNEXAMINED, "environment_override": UNEXAMINED,
        "environment_priority": UNEXAMINED,
    },
    "BRDFMirror": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "back_side": UNEXAMINED, "reflect_exit_color": UNEXAMINED, "reflect_dim_distance": UNEXAMINED,
        "reflect_dim_distance_on": UNEXAMINED, "reflect_dim_distance_falloff": UNEXAMINED,
    },
    "BRDFLayered": {"transparency_tex_mult": UNEXAMINED, "additive_mode": UNEXAMINED, "channels": CHANNELS},
    "BRDFHair": {"specular_power": UNEXAMINED},
    "BRDFGlassGlossy": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "affect_alpha": UNEXAMINED, "exit_color_on": UNEXAMINED, "refract_exit_color": UNEXAMINED,
        "glossiness_tex_mult": UNEXAMINED, "dispersion": UNEXAMINED, "interpolation_on": UNEXAMINED,
        "imap_min_rate": UNEXAMINED, "imap_max_rate": UNEXAMINED, "imap_color_thresh": UNEXAMINED,
        "imap_norm_thresh": UNEXAMINED, "imap_samples": UNEXAMINED,
    },
    "BRDFGlass": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "affect_alpha": UNEXAMINED, "exit_color_on": UNEXAMINED, "reflect_exit_color": UNEXAMINED,
        "refract_exit_color": UNEXAMINED,
    },
    "BRDFDiffuse_forSSS": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "back_color": UNEXAMINED,
        "use_irradiance_map": UNEXAMINED,
    },
    "BRDFDiffuse": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "use_irradiance_map": UNEXAMINED,
        "use_color_tex_alpha_as_transparency": UNEXAMINED,
    },
    "BRDFCarPaint": {
        "flake_color": UNEXAMINED, "flake_glossiness": UNEXAMINED, "flake_map_size": UNEXAMINED,
        "flake_seed": UNEXAMINED, "coat_bump_float": UNEXAMINED, "coat_bump_color": UNEXAMINED,
        "coat_bump_amount": UNEXAMINED, "coat_bump_type": UNEXAMINED, "doubleSided": UNEXAMINED,
        "cutoff_threshold": UNEXAMINED, "mapping_channel": UNEXAMINED,
    },
    "BRDFBump": {
        "bump_tex_color": UNEXAMINED, "bump_tex_float": UNEXAMINED, "bump_tex_mult": UNEXAMINED,
        "bump_tex_mult_tex": UNEXAMINED, "bump_shadows": UNEXAMINED, "map_type": UNEXAMINED,
        "normal_uvwgen": UNEXAMINED, "maya_compatible": UNEXAMINED, "compute_bump_for_shadows": UNEXAMINED,
    },
    "BRDFWard": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "back_side": UNEXAMINED, "reflect_exit_color": UNEXAMINED, "reflect_dim_distance": UNEXAMINED,
        "reflect_dim_distance_on": UNEXAMINED, "reflect_dim_distance_falloff": UNEXAMINED,
        "hilightGlossiness_tex_mult": UNEXAMINED, "reflectionGlossiness_tex_mult": UNEXAMINED,
        "glossyAsGI": UNEXAMINED, "imap_min_rate": UNEXAMINED, "imap_max_rate": UNEXAMINED,
        "imap_color_thresh": UNEXAMINED, "imap_norm_thresh": UNEXAMINED, "imap_samples": UNEXAMINED,
        "anisotropy_uvwgen": UNEXAMINED, "anisotropy_rotation": UNEXAMINED, "fix_dark_edges": UNEXAMINED,
    },
    "BRDFBlinn": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "back_side": UNEXAMINED, "reflect_exit_color": UNEXAMINED, "reflect_dim_distance": UNEXAMINED,
        "reflect_dim_distance_on": UNEXAMINED, "reflect_dim_distance_falloff": UNEXAMINED,
        "hilightGlossiness_tex_mult": UNEXAMINED, "reflectionGlossiness_tex_mult": UNEXAMINED,
        "glossyAsGI": UNEXAMINED, "interpolation_on": UNEXAMINED, "imap_min_rate": UNEXAMINED,
        "imap_max_rate": UNEXAMINED, "imap_color_thresh": UNEXAMINED, "imap_norm_thresh": UNEXAMINED,
        "imap_samples": UNEXAMINED, "anisotropy_uvwgen": UNEXAMINED, "anisotropy_rotation": UNEXAMINED,
        "fix_dark_edges": UNEXAMINED,
    },
}
