"""The sweep's rows of the materials: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403
from rows.brdfs import BUMP, BUMP_VALUES, checker, textured

TYPES = {
    # Materials over a base material or BRDFs.
    "MtlKelvan": {
        "setup": {"brdfs": lambda s: [brdf()(s)]},
        "beside": dict(textured(alpha_tex=checker((0.6,) * 3, (0.2,) * 3)), **{
            "bump_on": {"bump_tex": checker()}, "bump_tex": {"bump_on": True},
            "bump_tex_mult": {"bump_on": True, "bump_tex": checker()},
            "bump_shadows": {"bump_on": True, "bump_tex": checker()},
        }),
        "values": {"bump_tex": [checker()], "alpha_tex": [checker((0.6,) * 3, (0.2,) * 3)]},
    },
    "MtlLayeredBRDF": {"setup": {"brdfs": lambda s: [brdf()(s)]}},
    "MtlStreakFade": {"setup": {"base_mtl": material()}},
    "MtlObjBBox": {"setup": {"base_mtl": material()}},
    "MtlWrapper": {"setup": {"base_material": material()}},
    "MtlWrapperMaya": {"setup": {"base_material": material()}},
    "MtlToon": {"setup": {"base_mtl": material()}},
    "MtlRoundEdges": {"setup": {"base_mtl": material()}},
    "MtlDoubleSided": {"setup": {"base_mtl": material()}},
    "MtlBump": {"setup": {"base_mtl": material()}, "beside": BUMP, "values": BUMP_VALUES},
    "MtlDiffuse": {"beside": textured(diffuse_tex=checker())},
    "MtlAngleBlend": {"setup": {"mtl_one": material(), "mtl_two": material((0.2, 0.3, 0.8))}},
    "Mtl2Sided": {"setup": {"front": material(), "back": material((0.2, 0.3, 0.8))},
                  "beside": textured(translucency_tex=checker())},
}

# The two wrappers share their parameters.
WRAPPER = {
    "generate_gi": UNEXAMINED, "receive_gi": UNEXAMINED, "generate_caustics": UNEXAMINED,
    "receive_caustics": UNEXAMINED, "shadows": UNEXAMINED, "affect_alpha": UNEXAMINED,
    "shadow_tint_color": UNEXAMINED, "shadow_brightness": UNEXAMINED, "reflection_amount": UNEXAMINED,
    "refraction_amount": UNEXAMINED, "gi_amount": UNEXAMINED, "no_gi_on_other_mattes": UNEXAMINED,
    "matte_for_secondary_rays": UNEXAMINED, "gi_surface_id": UNEXAMINED, "gi_quality_multiplier": UNEXAMINED,
    "maya_background_shader_compatibility": UNEXAMINED, "alpha_contribution_tex": UNEXAMINED,
    "shadow_brightness_tex": UNEXAMINED, "reflection_filter_tex": UNEXAMINED, "trace_depth": UNEXAMINED,
    "channels": CHANNELS,
}

UNSEEN = {
    "MtlObjBBox": {"bbox_min": UNEXAMINED, "bbox_max": UNEXAMINED},
    "MtlWrapperMaya": WRAPPER,
    "MtlWrapper": WRAPPER,
    "MtlToon": {
        "lineWidthTex": UNEXAMINED, "lineWidthTexMult": UNEXAMINED, "opacityTex": UNEXAMINED,
        "opacityTexMult": UNEXAMINED, "distortTex": UNEXAMINED, "distortTexMult": UNEXAMINED,
        "lineColorTexMult": UNEXAMINED, "zThreshold": UNEXAMINED, "traceBias": UNEXAMINED,
        "normalThreshold": UNEXAMINED, "doSecondary": UNEXAMINED, "silhouetteMult": UNEXAMINED,
    },
    "MtlRoundEdges": {"radius": UNEXAMINED},
    "MtlMayaRamp": {
        "color_positions": UNEXAMINED, "color_colors": UNEXAMINED, "color_interpolations": UNEXAMINED,
        "color_input": UNEXAMINED, "transp_positions": UNEXAMINED, "transp_colors": UNEXAMINED,
        "transp_interpolations": UNEXAMINED, "incan_positions": UNEXAMINED, "incan_colors": UNEXAMINED,
        "incan_interpolations": UNEXAMINED, "specular_positions": UNEXAMINED, "specular_colors": UNEXAMINED,
        "specular_interpolations": UNEXAMINED, "environm_positions": UNEXAMINED, "environm_colors": UNEXAMINED,
        "environm_interpolations": UNEXAMINED, "specularRollOff_positions": UNEXAMINED,
        "specularRollOff_values": UNEXAMINED, "specularRollOff_interpolations": UNEXAMINED,
        "reflectivity_positions": UNEXAMINED, "reflectivity_values": UNEXAMINED,
        "reflectivity_interpolations": UNEXAMINED, "ambient_tex": UNEXAMINED, "eccentricity_tex": UNEXAMINED,
        "specularity_tex": UNEXAMINED, "diffuse_tex": UNEXAMINED, "fscatter_tex": UNEXAMINED,
        "reflection_limit": UNEXAMINED, "refractions": UNEXAMINED, "ior": UNEXAMINED, "refraction_limit": UNEXAMINED,
        "volume": UNEXAMINED,
    },
    "MtlLayeredBRDF": {"double_sided": UNEXAMINED},
    "MtlKelvan": {
        "double_sided": UNEXAMINED, "disable_volume_fog": UNEXAMINED, "bump_on": UNEXAMINED, "bump_tex": UNEXAMINED,
        "bump_tex_mult": UNEXAMINED, "bump_shadows": UNEXAMINED, "displace_on": UNEXAMINED,
        "displace_tex": UNEXAMINED, "displace_tex_mult": UNEXAMINED, "displace_shift": UNEXAMINED,
        "displace_water_level": UNEXAMINED, "displace_view_dependent": UNEXAMINED, "displace_use_globals": UNEXAMINED,
        "displace_max_subdivs": UNEXAMINED, "displace_edge_length": UNEXAMINED, "displace_continuity": UNEXAMINED,
        "override_gi": UNEXAMINED, "gi_color": UNEXAMINED, "gi_tex": UNEXAMINED, "gi_tex_mult": UNEXAMINED,
        "override_bg": UNEXAMINED, "bg_color": UNEXAMINED, "bg_tex": UNEXAMINED, "bg_tex_mult": UNEXAMINED,
        "override_reflect": UNEXAMINED, "reflect_color": UNEXAMINED, "reflect_tex": UNEXAMINED,
        "reflect_tex_mult": UNEXAMINED, "override_refract": UNEXAMINED, "refract_color": UNEXAMINED,
        "refract_tex": UNEXAMINED, "refract_tex_mult": UNEXAMINED, "ignore_objects": UNEXAMINED,
        "short_circuit": UNEXAMINED, "material_id_color": UNEXAMINED,
    },
    "MtlDiffuse": {"render_channel_color": CHANNELS, "render_channel_alpha": CHANNELS},
    "MtlBump": {
        "bump_shadows": UNEXAMINED, "maya_compatible": UNEXAMINED, "compute_bump_for_shadows": UNEXAMINED,
    },
    "MtlAngleBlend": {"mtl_one": UNEXAMINED, "blend_function": UNEXAMINED},
    "Mtl2Sided": {"back": UNEXAMINED, "force_1sided": UNEXAMINED},
}
