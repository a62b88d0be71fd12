"""What each plug-in type needs for its parameters to show in the sweep, and why a parameter cannot
show: the one table of the sweep (sweep.py renders it; README.md says how to read it).

- FAMILIES: the scene a type is swept in, by the interfaces its descriptor supports and its name.
- TYPES: per type, the values it is set up with in its scene ("setup"), plug-ins its scene needs
  besides ("extras"), another family's scene ("scene"), the values a parameter is swept at where
  the ones chosen by its declaration cannot show it ("values"), and why a parameter cannot show in
  the type's scene ("unseen": name -> reason; "*" for every parameter of the type).
"""
import math

import demo_scene

N = demo_scene.N
vec = demo_scene.vec
translation = demo_scene.translation

# Why a parameter cannot show.
OUTPUT = "an output parameter"
UI = "a UI-only value"
FILE = "a file it reads"
WRITES = "a file or text it writes, not the image"
HOST = "what the host writes"
PHOTONS = "photon maps only"
ELSEWHERE = "mended elsewhere"
PART = "a part another plug-in takes through a parameter; the sweep gives it no scene of its own"
IRRADIANCE_MAP = "the irradiance map only"
CHANNELS = "render channels it fills, which its family's scene does not hold"
UNEXAMINED = "changes nothing in its family's scene; not yet examined (a fault, or a scene that cannot show it)"

# Reasons under which a parameter may still change the image (the sweep does not hold it
# against the row when it does).
MAY_SHOW = {ELSEWHERE}


def family_of(name, interfaces):
    """The family whose scene the type is swept in."""
    if name in TYPES and "family" in TYPES[name]:
        return TYPES[name]["family"]
    if "EXT_LIGHT" in interfaces:
        return "lights"
    if "EXT_BSDF" in interfaces:
        return "brdfs"
    if "EXT_MATERIAL" in interfaces or name.startswith("Mtl"):
        return "materials"
    if "EXT_RENDER_CHANNEL" in interfaces:
        return "channels"
    if "EXT_VOLUMETRIC" in interfaces:
        return "volumes"
    if "EXT_STATIC_GEOM_SOURCE" in interfaces or "EXT_GEOM_GEN" in interfaces:
        return "geometry"
    if name.lower().startswith(("uvwgen", "xsiuvwgen")):
        return "uvw"
    if any(i.startswith("EXT_TEXTURE") for i in interfaces) or name.lower().startswith(("tex", "maya")):
        return "textures"
    if "EXT_RENDER_SETTINGS" in interfaces or "EXT_RENDER_VIEW" in interfaces:
        return "settings"
    return None


def _entry(name):
    return TYPES.get(name, {})


def setup_of(name):
    return _entry(name).get("setup", {})


def extras_of(name):
    return _entry(name).get("extras")


def scene_of(plugin_type):
    return _entry(plugin_type.name).get("scene", plugin_type.family)


def values_for(name, param):
    return _entry(name).get("values", {}).get(param)


def type_reason(name):
    return _entry(name).get("unseen", {}).get("*")


def reason_of(plugin_type, d):
    if d.output:
        return OUTPUT
    return _entry(plugin_type.name).get("unseen", {}).get(d.name) or UNSEEN.get(plugin_type.name, {}).get(d.name)


def brdf(color=(0.7, 0.5, 0.3)):
    return lambda s: s.plugin("BRDFDiffuse", color=N.Color(*color))


def material(color=(0.7, 0.5, 0.3)):
    return lambda s: demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(*color)))


def box(s):
    return s.plugin("GeomBox", size_x=1.2, size_y=1.2, size_z=1.2)


def mesh(s):
    """A tetrahedron of a unit's size standing on the origin."""
    return s.plugin("GeomStaticMesh",
                    vertices=("vector", [(-0.8, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.0, 0.0, 1.4)]),
                    faces=("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]))


TYPES = {
    "RTEngine": {"unseen": {"*": "the interactive engine: it renders until it is cancelled (its own tests)"}},
    # Materials over a base material or BRDFs.
    "MtlKelvan": {"setup": {"brdfs": lambda s: [brdf()(s)]}},
    "MtlLayeredBRDF": {"setup": {"brdfs": lambda s: [brdf()(s)]}},
    "MtlStreakFade": {"setup": {"base_mtl": material()}},
    "MtlObjBBox": {"setup": {"base_mtl": material()}},
    "MtlWrapper": {"setup": {"base_material": material()}},
    "MtlWrapperMaya": {"setup": {"base_material": material()}},
    "MtlToon": {"setup": {"base_mtl": material()}},
    "MtlRoundEdges": {"setup": {"base_mtl": material()}},
    "MtlDoubleSided": {"setup": {"base_mtl": material()}},
    "MtlBump": {"setup": {"base_mtl": material()}},
    "MtlAngleBlend": {"setup": {"mtl_one": material(), "mtl_two": material((0.2, 0.3, 0.8))}},
    "Mtl2Sided": {"setup": {"front": material(), "back": material((0.2, 0.3, 0.8))}},
    "BRDFBump": {"setup": {"base_brdf": brdf()}},
    "BRDFLayered": {"setup": {"brdfs": lambda s: [brdf()(s)]}},
    # Geometry that stands on other geometry.
    "Node": {"setup": {"geometry": box, "material": material()}},
    "KelvanNode": {"setup": {"geometry": box, "material": material()}},
    "GeomStaticMesh": {"setup": {
        "vertices": ("vector", [(-0.8, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.0, 0.0, 1.4)]),
        "faces": ("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3])}},
    "GeomStaticSmoothedMesh": {"setup": {"mesh": mesh}},
    "GeomDisplacedMesh": {"setup": {"mesh": mesh}},
    "GeomHair": {"setup": {"mesh": mesh, "length_base": 0.4, "thickness_base": 0.02}},
    # A portal mesh light ends the process (the ray tracer's stack overflows): not rendered.
    "LightMesh": {"setup": {"geometry": mesh, "intensity": 3.0}, "values": {"lightPortal": []},
                  "unseen": {"lightPortal": ELSEWHERE}},
    # Soft shadows, whose sample counts then show.
    "LightDirect": {"setup": {"shadowRadius": 0.1}},
    "MayaLightDirect": {"setup": {"shadowRadius": 0.1}},
    "LightOmni": {"setup": {"shadowRadius": 0.3}},
    "LightSpot": {"setup": {"shadowRadius": 0.3}},
    # Parts of other plug-ins, taken through their parameters.
    "SphereFadeGizmo": {"family": "volumes", "unseen": {"*": PART}},
    "EnvFogMeshGizmo": {"family": "volumes", "unseen": {"*": PART}},
    "TrimmingRegion": {"family": "geometry", "unseen": {"*": PART}},
    "TrimmingRegionsComplex": {"family": "geometry", "unseen": {"*": PART}},
    "NURBSCurve": {"family": "geometry", "unseen": {"*": PART}},
    "BitmapBuffer": {"family": "textures", "unseen": {"*": PART}},
}


# The parameters that change nothing in their family's scene, by type (the sweep's list of what is
# left to examine and mend, with the reasons found so far).
UNSEEN = {
    "SunLight": {
        "transform": UNEXAMINED, "target_transform": UNEXAMINED, "water_vapour": UNEXAMINED,
        "size_multiplier": UNEXAMINED, "invisible": UNEXAMINED, "horiz_illum": UNEXAMINED, "sky_model": UNEXAMINED,
        "atmos_shadows": UNEXAMINED, "shadow_subdivs": UNEXAMINED, "shadow_color": UNEXAMINED,
        "shadow_color_tex": UNEXAMINED, "photon_radius": PHOTONS, "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS,
        "diffuseMult": PHOTONS, "causticMult": PHOTONS, "affectSpecular": UNEXAMINED,
    },
    "LightAmbientMax": {"gi_min_distance": UNEXAMINED, "compensate_exposure": UNEXAMINED},
    "LightDirectMax": {
        "shadows": UNEXAMINED, "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "shadowBias": UNEXAMINED,
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
        "shadowRadius": UNEXAMINED, "areaSpeculars": UNEXAMINED, "shadowSubdivs": UNEXAMINED,
        "decay_start": UNEXAMINED, "near_attenuation": UNEXAMINED, "near_attenuation_start": UNEXAMINED,
        "near_attenuation_end": UNEXAMINED, "far_attenuation_start": UNEXAMINED, "far_attenuation_end": UNEXAMINED,
        "shadowShape": UNEXAMINED, "shadowRadius1": UNEXAMINED, "shadowRadius2": UNEXAMINED,
        "rect_aspect": UNEXAMINED,
    },
    "LightSpotMax": {
        "shadows": UNEXAMINED, "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "shadowBias": UNEXAMINED,
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
        "shadowRadius": UNEXAMINED, "areaSpeculars": UNEXAMINED, "shadowSubdivs": UNEXAMINED,
        "decay_start": UNEXAMINED, "near_attenuation": UNEXAMINED, "near_attenuation_start": UNEXAMINED,
        "near_attenuation_end": UNEXAMINED, "far_attenuation_start": UNEXAMINED, "far_attenuation_end": UNEXAMINED,
        "shadowShape": UNEXAMINED, "shadowRadius1": UNEXAMINED, "shadowRadius2": UNEXAMINED,
        "rect_aspect": UNEXAMINED,
    },
    "LightOmniMax": {
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
        "shadowRadius": UNEXAMINED, "areaSpeculars": UNEXAMINED, "shadowSubdivs": UNEXAMINED,
        "decay_start": UNEXAMINED, "near_attenuation": UNEXAMINED, "near_attenuation_start": UNEXAMINED,
        "near_attenuation_end": UNEXAMINED, "far_attenuation_start": UNEXAMINED, "far_attenuation_end": UNEXAMINED,
        "shadowShape": UNEXAMINED, "shadowRadius1": UNEXAMINED, "shadowRadius2": UNEXAMINED,
    },
    "MayaLightDirect": {
        "transform": UNEXAMINED, "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "shadowSubdivs": UNEXAMINED,
        "affectSpecular": UNEXAMINED, "nsamples": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
    },
    "LightSpot": {
        "shadows": UNEXAMINED, "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "shadowBias": UNEXAMINED,
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
        "shadowSubdivs": UNEXAMINED, "falloffType": UNEXAMINED, "barnDoor": UNEXAMINED,
        "barnDoorLeft": UNEXAMINED, "barnDoorRight": UNEXAMINED, "barnDoorTop": UNEXAMINED,
        "barnDoorBottom": UNEXAMINED, "useDecayRegions": UNEXAMINED, "startDistance1": UNEXAMINED,
        "endDistance1": UNEXAMINED, "startDistance2": UNEXAMINED, "endDistance2": UNEXAMINED,
        "startDistance3": UNEXAMINED, "endDistance3": UNEXAMINED,
    },
    "LightSphere": {
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "diffuse_contribution": UNEXAMINED, "specular_contribution": UNEXAMINED,
        "channels": CHANNELS, "channels_raw": CHANNELS, "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
        "use_global_light_level": UNEXAMINED, "affectReflections": UNEXAMINED, "objectID": UNEXAMINED,
    },
    "LightRectangle": {
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "diffuse_contribution": UNEXAMINED, "specular_contribution": UNEXAMINED,
        "channels": CHANNELS, "channels_raw": CHANNELS, "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
        "use_global_light_level": UNEXAMINED, "affectReflections": UNEXAMINED, "doubleSided": UNEXAMINED,
        "objectID": UNEXAMINED,
    },
    "LightAmbient": {
        "shadows": UNEXAMINED, "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "shadowBias": UNEXAMINED,
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
        "shadowRadius": UNEXAMINED, "areaSpeculars": UNEXAMINED, "shadowSubdivs": UNEXAMINED,
    },
    "LightOmni": {
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
    },
    "LightMesh": {
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "diffuse_contribution": UNEXAMINED, "specular_contribution": UNEXAMINED,
        "channels": CHANNELS, "channels_raw": CHANNELS, "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
        "use_global_light_level": UNEXAMINED, "affectReflections": UNEXAMINED, "objectID": UNEXAMINED,
        "tex": UNEXAMINED, "use_tex": UNEXAMINED, "tex_resolution": UNEXAMINED, "cache_tex": UNEXAMINED,
    },
    "LightIESMax": {
        "enabled": UNEXAMINED, "transform": UNEXAMINED, "color": UNEXAMINED, "shadows": UNEXAMINED,
        "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "shadowBias": UNEXAMINED, "photonSubdivs": PHOTONS,
        "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS, "cutoffThreshold": UNEXAMINED,
        "affectDiffuse": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "diffuse_contribution": UNEXAMINED, "specular_contribution": UNEXAMINED,
        "channels": CHANNELS, "channels_raw": CHANNELS, "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
        "use_global_light_level": UNEXAMINED, "shadowSubdivs": UNEXAMINED, "ies_file": FILE,
        "filter_color": UNEXAMINED, "soft_shadows": UNEXAMINED, "area_speculars": UNEXAMINED, "power": UNEXAMINED,
    },
    "LightIES": {
        "enabled": UNEXAMINED, "transform": UNEXAMINED, "color": UNEXAMINED, "shadows": UNEXAMINED,
        "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "shadowBias": UNEXAMINED, "photonSubdivs": PHOTONS,
        "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS, "cutoffThreshold": UNEXAMINED,
        "affectDiffuse": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "diffuse_contribution": UNEXAMINED, "specular_contribution": UNEXAMINED,
        "channels": CHANNELS, "channels_raw": CHANNELS, "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
        "use_global_light_level": UNEXAMINED, "shadowSubdivs": UNEXAMINED, "ies_file": FILE,
        "filter_color": UNEXAMINED, "soft_shadows": UNEXAMINED, "area_speculars": UNEXAMINED, "power": UNEXAMINED,
    },
    "LightDome": {
        "transform": UNEXAMINED, "shadowColor": UNEXAMINED, "shadowColor_tex": UNEXAMINED, "photonSubdivs": PHOTONS,
        "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS, "cutoffThreshold": UNEXAMINED,
        "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED, "nsamples": UNEXAMINED,
        "diffuse_contribution": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS,
        "channels_raw": CHANNELS, "channels_diffuse": CHANNELS, "channels_specular": CHANNELS,
        "use_global_light_level": UNEXAMINED, "objectID": UNEXAMINED, "dome_tex": UNEXAMINED,
        "use_dome_tex": UNEXAMINED, "tex_resolution": UNEXAMINED, "dome_targetRadius": UNEXAMINED,
        "dome_emitRadius": UNEXAMINED, "dome_spherical": UNEXAMINED, "tex_adaptive": UNEXAMINED,
        "dome_rayDistance": UNEXAMINED, "dome_rayDistanceMode": UNEXAMINED,
    },
    "LightDirect": {
        "photonSubdivs": PHOTONS, "causticSubdivs": PHOTONS, "diffuseMult": PHOTONS, "causticMult": PHOTONS,
        "cutoffThreshold": UNEXAMINED, "affectSpecular": UNEXAMINED, "bumped_below_surface_check": UNEXAMINED,
        "nsamples": UNEXAMINED, "specular_contribution": UNEXAMINED, "channels": CHANNELS, "channels_raw": CHANNELS,
        "channels_diffuse": CHANNELS, "channels_specular": CHANNELS, "use_global_light_level": UNEXAMINED,
        "shadowRadius": UNEXAMINED, "areaSpeculars": UNEXAMINED, "shadowSubdivs": UNEXAMINED,
    },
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
    "MtlObjBBox": {"bbox_min": UNEXAMINED, "bbox_max": UNEXAMINED},
    "MtlWrapperMaya": {
        "generate_gi": UNEXAMINED, "receive_gi": UNEXAMINED, "generate_caustics": UNEXAMINED,
        "receive_caustics": UNEXAMINED, "shadows": UNEXAMINED, "affect_alpha": UNEXAMINED,
        "shadow_tint_color": UNEXAMINED, "shadow_brightness": UNEXAMINED, "reflection_amount": UNEXAMINED,
        "refraction_amount": UNEXAMINED, "gi_amount": UNEXAMINED, "no_gi_on_other_mattes": UNEXAMINED,
        "matte_for_secondary_rays": UNEXAMINED, "gi_surface_id": UNEXAMINED, "gi_quality_multiplier": UNEXAMINED,
        "maya_background_shader_compatibility": UNEXAMINED, "alpha_contribution_tex": UNEXAMINED,
        "shadow_brightness_tex": UNEXAMINED, "reflection_filter_tex": UNEXAMINED, "trace_depth": UNEXAMINED,
        "channels": CHANNELS,
    },
    "MtlWrapper": {
        "generate_gi": UNEXAMINED, "receive_gi": UNEXAMINED, "generate_caustics": UNEXAMINED,
        "receive_caustics": UNEXAMINED, "shadows": UNEXAMINED, "affect_alpha": UNEXAMINED,
        "shadow_tint_color": UNEXAMINED, "shadow_brightness": UNEXAMINED, "reflection_amount": UNEXAMINED,
        "refraction_amount": UNEXAMINED, "gi_amount": UNEXAMINED, "no_gi_on_other_mattes": UNEXAMINED,
        "matte_for_secondary_rays": UNEXAMINED, "gi_surface_id": UNEXAMINED, "gi_quality_multiplier": UNEXAMINED,
        "maya_background_shader_compatibility": UNEXAMINED, "alpha_contribution_tex": UNEXAMINED,
        "shadow_brightness_tex": UNEXAMINED, "reflection_filter_tex": UNEXAMINED, "trace_depth": UNEXAMINED,
        "channels": CHANNELS,
    },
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
        "bump_tex_mult": UNEXAMINED, "bump_shadows": UNEXAMINED, "alpha_tex": UNEXAMINED,
        "alpha_tex_mult": UNEXAMINED, "alpha": UNEXAMINED, "displace_on": UNEXAMINED, "displace_tex": UNEXAMINED,
        "displace_tex_mult": UNEXAMINED, "displace_shift": UNEXAMINED, "displace_water_level": UNEXAMINED,
        "displace_view_dependent": UNEXAMINED, "displace_use_globals": UNEXAMINED, "displace_max_subdivs": UNEXAMINED,
        "displace_edge_length": UNEXAMINED, "displace_continuity": UNEXAMINED, "override_gi": UNEXAMINED,
        "gi_color": UNEXAMINED, "gi_tex": UNEXAMINED, "gi_tex_mult": UNEXAMINED, "override_bg": UNEXAMINED,
        "bg_color": UNEXAMINED, "bg_tex": UNEXAMINED, "bg_tex_mult": UNEXAMINED, "override_reflect": UNEXAMINED,
        "reflect_color": UNEXAMINED, "reflect_tex": UNEXAMINED, "reflect_tex_mult": UNEXAMINED,
        "override_refract": UNEXAMINED, "refract_color": UNEXAMINED, "refract_tex": UNEXAMINED,
        "refract_tex_mult": UNEXAMINED, "ignore_objects": UNEXAMINED, "short_circuit": UNEXAMINED,
        "material_id_color": UNEXAMINED,
    },
    "MtlDiffuse": {
        "diffuse_tex_mult": UNEXAMINED, "render_channel_color": UNEXAMINED, "render_channel_alpha": UNEXAMINED,
    },
    "MtlBump": {
        "bump_tex_color": UNEXAMINED, "bump_tex_float": UNEXAMINED, "bump_tex_mult": UNEXAMINED,
        "bump_tex_mult_tex": UNEXAMINED, "bump_shadows": UNEXAMINED, "maya_compatible": UNEXAMINED,
        "map_type": UNEXAMINED, "normal_uvwgen": UNEXAMINED, "compute_bump_for_shadows": UNEXAMINED,
    },
    "MtlAngleBlend": {"mtl_one": UNEXAMINED, "blend_function": UNEXAMINED},
    "Mtl2Sided": {"back": UNEXAMINED, "translucency_tex_mult": UNEXAMINED, "force_1sided": UNEXAMINED},
    "TexSky": {
        "transform": UNEXAMINED, "target_transform": UNEXAMINED, "turbidity": UNEXAMINED, "ozone": UNEXAMINED,
        "water_vapour": UNEXAMINED, "intensity_multiplier": UNEXAMINED, "size_multiplier": UNEXAMINED,
        "up_vector": UNEXAMINED, "invisible": UNEXAMINED, "horiz_illum": UNEXAMINED, "sky_model": UNEXAMINED,
    },
    "TexXSIMulti": {"textures": UNEXAMINED, "ids_list": UNEXAMINED},
    "TexXSIIntensity": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "factor": UNEXAMINED,
    },
    "TexXSINormalMap": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "dir_tex": UNEXAMINED,
        "TangentsAreUnbiased": UNEXAMINED,
    },
    "TexXSISnow": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_offset": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "snow_col": UNEXAMINED, "depth_decay": UNEXAMINED,
        "thickness": UNEXAMINED, "randomness": UNEXAMINED, "rand_freq": UNEXAMINED,
    },
    "TexXSIFalloff": {"curve_falloff": UNEXAMINED, "perp_refl": UNEXAMINED, "black_color": UNEXAMINED},
    "TexXSIFlagstone": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexXSIColorMix": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "xsi_scale": UNEXAMINED, "use_alpha": UNEXAMINED, "xsi_invert": UNEXAMINED, "fix_alpha_to_1": UNEXAMINED,
    },
    "TexXSIRipple": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert": UNEXAMINED,
        "invert_alpha": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "use_3d_mapping": UNEXAMINED, "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED, "Amplitude": UNEXAMINED, "Origin": UNEXAMINED, "Time": UNEXAMINED,
        "Frequency": UNEXAMINED, "Decay": UNEXAMINED, "Phase_Velocity": UNEXAMINED, "Spread_Rate": UNEXAMINED,
    },
    "texXSIColor2Vector": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "output_scale": UNEXAMINED, "method": UNEXAMINED,
    },
    "texXSIColor2Alpha": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "intensity_txt": UNEXAMINED,
    },
    "TexXSIScalar2Color": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "alpha": UNEXAMINED,
    },
    "TexColor2Scalar": {"mult": UNEXAMINED, "use_alpha": UNEXAMINED},
    "TexBillboardParticle": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED,
        "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED, "clr_txt": UNEXAMINED, "NormalType": UNEXAMINED, "Direction": UNEXAMINED,
        "TextureSpace": UNEXAMINED, "Shape": UNEXAMINED, "FollowVelocity": UNEXAMINED, "SelfShadow": UNEXAMINED,
        "UseShading": UNEXAMINED, "AmbientType": UNEXAMINED, "AmbienceClr": UNEXAMINED, "AmbientClr": UNEXAMINED,
        "AmbientPart": UNEXAMINED, "SpecularType": UNEXAMINED, "SpecularClr": UNEXAMINED, "SpecularPart": UNEXAMINED,
        "SpecularCoeff": UNEXAMINED, "IrradianceType": UNEXAMINED, "IrradianceClr": UNEXAMINED,
        "IrradiancePart": UNEXAMINED, "RadianceType": UNEXAMINED, "RadianceClr": UNEXAMINED,
        "RadiancePart": UNEXAMINED, "ColourBurn": UNEXAMINED,
    },
    "TexXSIColorCorrection": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "gamma": UNEXAMINED, "contrast": UNEXAMINED, "hue": UNEXAMINED, "saturation": UNEXAMINED,
    },
    "TexParticleShape": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert": UNEXAMINED,
        "invert_alpha": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "Falloff": UNEXAMINED, "FalloffX": UNEXAMINED,
        "FalloffY": UNEXAMINED, "FalloffRGB": UNEXAMINED, "FalloffAlpha": UNEXAMINED, "FalloffRGBInvert": UNEXAMINED,
        "FalloffAlphaInvert": UNEXAMINED, "FalloffStart": UNEXAMINED, "FalloffEnd": UNEXAMINED,
        "Exponent": UNEXAMINED, "GaussRate": UNEXAMINED, "Shape": UNEXAMINED, "ShapeX": UNEXAMINED,
        "ShapeY": UNEXAMINED, "ShapeRGB": UNEXAMINED, "ShapeAlpha": UNEXAMINED, "ShapeRGBInvert": UNEXAMINED,
        "ShapeAlphaInvert": UNEXAMINED, "StepWidth": UNEXAMINED, "SineScale": UNEXAMINED, "StarBranches": UNEXAMINED,
        "BeamWidth": UNEXAMINED, "SymmetryWidth": UNEXAMINED, "NoiseTime": UNEXAMINED, "NoiseScale": UNEXAMINED,
        "TurbTime": UNEXAMINED, "TurbScale": UNEXAMINED, "TurbLoFreq": UNEXAMINED, "TurbHiFreq": UNEXAMINED,
        "FracTime": UNEXAMINED, "FracScale": UNEXAMINED, "FracWeight": UNEXAMINED, "FracGranular": UNEXAMINED,
        "FracOctave": UNEXAMINED,
    },
    "TexXSIFabric": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "use_3d_mapping": UNEXAMINED,
        "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED,
        "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "bright_variation": UNEXAMINED,
    },
    "TexXSIVein": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "use_3d_mapping": UNEXAMINED,
        "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED,
        "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexDisplacacementRestrict": {"max_displacement": UNEXAMINED},
    "TexScalarMathBasic": {"op": UNEXAMINED, "max_displacement": UNEXAMINED},
    "TexXSILayered": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "mask_textures": UNEXAMINED, "mask_modes": UNEXAMINED, "blend_modes": UNEXAMINED, "alpha": UNEXAMINED,
        "weights": UNEXAMINED, "maskthresholds": UNEXAMINED,
    },
    "TexXSIBitmap": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "tile": UNEXAMINED, "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "bitmap": UNEXAMINED, "hue": UNEXAMINED,
        "saturation": UNEXAMINED, "gain": UNEXAMINED, "brightness": UNEXAMINED, "rgba_to_grayscl": UNEXAMINED,
        "flip_u": UNEXAMINED, "flip_v": UNEXAMINED, "enable_effects": UNEXAMINED, "exposure": UNEXAMINED,
    },
    "TexXSIGradient": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "color3": UNEXAMINED, "color4": UNEXAMINED,
        "color5": UNEXAMINED, "color6": UNEXAMINED, "color7": UNEXAMINED, "color8": UNEXAMINED,
        "pos_color1": UNEXAMINED, "pos_color2": UNEXAMINED, "pos_color3": UNEXAMINED, "pos_color4": UNEXAMINED,
        "pos_color5": UNEXAMINED, "pos_color6": UNEXAMINED, "pos_color7": UNEXAMINED, "pos_color8": UNEXAMINED,
        "gradient_type": UNEXAMINED, "invert_direction": UNEXAMINED, "clip": UNEXAMINED, "alpha_output": UNEXAMINED,
        "alpha_factor": UNEXAMINED, "input": UNEXAMINED,
    },
    "TexXSIWood": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "wobbly_struct": UNEXAMINED, "ratio": UNEXAMINED, "complexity": UNEXAMINED, "frequency": UNEXAMINED,
        "absolute": UNEXAMINED,
    },
    "TexSurfIncidence": {"inc_mode": UNEXAMINED, "bias": UNEXAMINED, "gain": UNEXAMINED, "custom_vector": UNEXAMINED},
    "TexXSIRock": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "use_3d_mapping": UNEXAMINED,
        "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED,
        "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexColor8Mix": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "color1": UNEXAMINED, "mode1": UNEXAMINED,
        "weight1": UNEXAMINED, "alpha1": UNEXAMINED, "inuse1": UNEXAMINED, "color2": UNEXAMINED, "mode2": UNEXAMINED,
        "weight2": UNEXAMINED, "alpha2": UNEXAMINED, "inuse2": UNEXAMINED, "color3": UNEXAMINED, "mode3": UNEXAMINED,
        "weight3": UNEXAMINED, "alpha3": UNEXAMINED, "inuse3": UNEXAMINED, "color4": UNEXAMINED, "mode4": UNEXAMINED,
        "weight4": UNEXAMINED, "alpha4": UNEXAMINED, "inuse4": UNEXAMINED, "color5": UNEXAMINED, "mode5": UNEXAMINED,
        "weight5": UNEXAMINED, "alpha5": UNEXAMINED, "inuse5": UNEXAMINED, "color6": UNEXAMINED, "mode6": UNEXAMINED,
        "weight6": UNEXAMINED, "alpha6": UNEXAMINED, "inuse6": UNEXAMINED, "color7": UNEXAMINED, "mode7": UNEXAMINED,
        "weight7": UNEXAMINED, "alpha7": UNEXAMINED, "inuse7": UNEXAMINED,
    },
    "TexXSICell": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexWood": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "wrap": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "ratio": UNEXAMINED, "ripples_x": UNEXAMINED,
        "ripples_y": UNEXAMINED, "ripples_z": UNEXAMINED, "depth_min": UNEXAMINED, "depth_max": UNEXAMINED,
    },
    "TexWater": {
        "uvwgen": UNEXAMINED, "height_mult": UNEXAMINED, "use_3d_mapping": UNEXAMINED, "wind_direction": UNEXAMINED,
        "wind_direction_mult": UNEXAMINED, "choppy_mult": UNEXAMINED, "movement_rate": UNEXAMINED, "seed": UNEXAMINED,
        "resolution": UNEXAMINED, "patch_size": UNEXAMINED,
    },
    "TexSwitchInt": {"nodes": UNEXAMINED, "values": UNEXAMINED, "default": UNEXAMINED},
    "TexSwitchTransform": {"nodes": UNEXAMINED, "textures": UNEXAMINED, "default_texture": UNEXAMINED},
    "TexSwitchMatrix": {"nodes": UNEXAMINED, "textures": UNEXAMINED, "default_texture": UNEXAMINED},
    "TexSwitchFloat": {"nodes": UNEXAMINED, "textures": UNEXAMINED},
    "TexSwitch": {"nodes": UNEXAMINED, "textures": UNEXAMINED},
    "TexSnow": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "use_3d_mapping": UNEXAMINED,
        "wrap": UNEXAMINED, "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED,
        "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED,
        "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "snow_tex": UNEXAMINED, "threshold": UNEXAMINED, "depth_decay": UNEXAMINED, "thickness": UNEXAMINED,
    },
    "Float3ToAColor": {"alpha": UNEXAMINED},
    "TexAColorOp": {
        "color_b": UNEXAMINED, "mult_a": UNEXAMINED, "mult_b": UNEXAMINED, "result_alpha": UNEXAMINED,
        "mode": UNEXAMINED,
    },
    "TexFloatOp": {"float_a": UNEXAMINED, "float_b": UNEXAMINED},
    "TexVectorOp": {"vector_a": UNEXAMINED, "vector_b": UNEXAMINED, "mult_a": UNEXAMINED, "mult_b": UNEXAMINED},
    "TexRock": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "wrap": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexRemap": {
        "type": UNEXAMINED, "input_value": UNEXAMINED, "input_color": UNEXAMINED, "input_bias": UNEXAMINED,
        "input_min": UNEXAMINED, "input_max": UNEXAMINED, "output_max": UNEXAMINED, "float_positions": UNEXAMINED,
        "float_values": UNEXAMINED, "float_types": UNEXAMINED, "color_positions": UNEXAMINED,
        "color_colors": UNEXAMINED, "color_types": UNEXAMINED, "red_positions": UNEXAMINED, "red_values": UNEXAMINED,
        "red_types": UNEXAMINED, "green_positions": UNEXAMINED, "green_values": UNEXAMINED, "green_types": UNEXAMINED,
        "blue_positions": UNEXAMINED, "blue_values": UNEXAMINED, "blue_types": UNEXAMINED,
        "hue_positions": UNEXAMINED, "hue_values": UNEXAMINED, "hue_types": UNEXAMINED,
        "saturation_positions": UNEXAMINED, "saturation_values": UNEXAMINED, "saturation_types": UNEXAMINED,
        "value_positions": UNEXAMINED, "value_values": UNEXAMINED, "value_types": UNEXAMINED,
        "alpha_from_intensity": UNEXAMINED,
    },
    "TexRamp": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "positions": UNEXAMINED, "colors": UNEXAMINED,
        "type": UNEXAMINED, "interpolation": UNEXAMINED, "u_wave": UNEXAMINED, "v_wave": UNEXAMINED,
        "noise_amount": UNEXAMINED, "noise_frequency": UNEXAMINED, "hue_noise_amount": UNEXAMINED,
        "hue_noise_frequency": UNEXAMINED, "saturation_noise_amount": UNEXAMINED,
        "saturation_noise_frequency": UNEXAMINED, "value_noise_frequency": UNEXAMINED,
    },
    "TexPtex": {
        "ptex_file": FILE, "filter_type": UNEXAMINED, "width": UNEXAMINED, "blur": UNEXAMINED,
        "sharpness": UNEXAMINED, "lerp": UNEXAMINED, "reverse_vertices": UNEXAMINED, "r_channel": UNEXAMINED,
        "g_channel": UNEXAMINED, "b_channel": UNEXAMINED, "a_channel": UNEXAMINED, "auto_color": UNEXAMINED,
        "auto_alpha": UNEXAMINED, "alpha_type": UNEXAMINED, "vertices": UNEXAMINED, "origFaces": UNEXAMINED,
        "faces": UNEXAMINED, "origFacesDegree": UNEXAMINED,
    },
    "TexNoise": {
        "uvwgen": UNEXAMINED, "persistence": UNEXAMINED, "amplitude_ratio": UNEXAMINED, "frequency_ratio": UNEXAMINED,
        "frequency1": UNEXAMINED, "octaves": UNEXAMINED, "inflection": UNEXAMINED, "color1_tex_mult": UNEXAMINED,
        "color2_tex_mult": UNEXAMINED,
    },
    "MayaMultiplyDivide": {"operation": UNEXAMINED},
    "MayaGamma": {"input": UNEXAMINED, "gamma": UNEXAMINED},
    "TexSetRange": {"value": UNEXAMINED, "oldMin": UNEXAMINED, "oldMax": UNEXAMINED, "newMax": UNEXAMINED},
    "TexVectorProduct": {
        "operation": UNEXAMINED, "input1": UNEXAMINED, "input2": UNEXAMINED, "transform": UNEXAMINED,
        "normalize": UNEXAMINED,
    },
    "TexDistanceBetween": {
        "point1": UNEXAMINED, "point2": UNEXAMINED, "transform1": UNEXAMINED, "transform2": UNEXAMINED,
    },
    "TexPlusMinusAverage": {
        "operation": UNEXAMINED, "input1D": UNEXAMINED, "input2D": UNEXAMINED, "input3D": UNEXAMINED,
    },
    "FloatToTex": {"input": UNEXAMINED},
    "TransformToTex": {"input": UNEXAMINED},
    "TexCondition2": {"color_if_false": UNEXAMINED},
    "TexUVWGenToTexture": {"input": UNEXAMINED},
    "TexMayaContrast": {"contrast": UNEXAMINED, "bias": UNEXAMINED},
    "TexLuminance": {"input": UNEXAMINED},
    "TexColorAndAlpha": {"alpha_input": UNEXAMINED},
    "TexMayaConversion": {"input": UNEXAMINED, "conversion_factor": UNEXAMINED},
    "TexTemperatureToColor": {"temperature": UNEXAMINED},
    "MayaMtlMatte": {
        "mode": UNEXAMINED, "base_mtl": UNEXAMINED, "matte_opacity": UNEXAMINED, "alpha_transparency": UNEXAMINED,
    },
    "TexVertexColorDirect": {"color_set_name": UNEXAMINED, "default_color": UNEXAMINED},
    "TexMeshVertexColorWithDefault": {"default_color": UNEXAMINED},
    "TexMeshVertexColorChannel": {"channelIndex": UNEXAMINED},
    "TexMeshVertexColor": {"colors": UNEXAMINED, "alphas": UNEXAMINED, "faces": UNEXAMINED},
    "TexStencil": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_offset": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "positive_key": UNEXAMINED, "color_key": UNEXAMINED, "hue_range": UNEXAMINED, "sat_range": UNEXAMINED,
        "val_range": UNEXAMINED, "default_color": UNEXAMINED, "uvwgen": UNEXAMINED,
    },
    "MayaProjectionTex": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert": UNEXAMINED,
        "invert_alpha": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "wrap": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexMayaFluidCombined": {"tex1": UNEXAMINED, "tex2": UNEXAMINED},
    "TexMayaFluidTransformed": {
        "object_to_world": UNEXAMINED, "fluid_tex": UNEXAMINED, "fluid_value_scale": UNEXAMINED,
        "noise_tex_on": UNEXAMINED, "noise_tex": UNEXAMINED, "noise_gain": UNEXAMINED, "noise_size_x": UNEXAMINED,
        "noise_size_y": UNEXAMINED, "noise_size_z": UNEXAMINED,
    },
    "TexMayaFluidProcedural": {"type": UNEXAMINED, "edge_fade_out": UNEXAMINED},
    "TexMayaFluid": {
        "size_x": UNEXAMINED, "size_y": UNEXAMINED, "size_z": UNEXAMINED, "values": UNEXAMINED,
        "color_values": UNEXAMINED, "interpolation_type": UNEXAMINED,
    },
    "TexCompMax": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "operator": UNEXAMINED,
    },
    "TexRGBMultiplyMax": {"alpha_mode": UNEXAMINED},
    "TexCombineColorLightMtl": {"color": UNEXAMINED},
    "TexCombineColor": {"color": UNEXAMINED},
    "TexCombineFloat": {"value": UNEXAMINED, "texture_multiplier": UNEXAMINED, "texture_clamp": UNEXAMINED},
    "TexBezierCurve": {
        "points": UNEXAMINED, "types": UNEXAMINED, "num_bezier_points": UNEXAMINED, "use_end_tangents": UNEXAMINED,
    },
    "TexNormalMapFlip": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "flip_red": UNEXAMINED,
        "flip_green": UNEXAMINED, "swap_redgreen": UNEXAMINED,
    },
    "TexOutput": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_offset": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "bump_amount": UNEXAMINED,
    },
    "TexGradient": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "has_textures": UNEXAMINED, "noise_size": UNEXAMINED, "noise_type": UNEXAMINED,
        "noise_iterations": UNEXAMINED, "noise_phase": UNEXAMINED, "noise_low": UNEXAMINED, "noise_high": UNEXAMINED,
        "noise_smooth": UNEXAMINED,
    },
    "TexFalloff": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_offset": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "color2": UNEXAMINED, "fresnel_ior": UNEXAMINED, "dist_extrapolate": UNEXAMINED, "dist_near": UNEXAMINED,
        "dist_far": UNEXAMINED, "explicit_dir": UNEXAMINED, "use_blend_input": UNEXAMINED, "blend_input": UNEXAMINED,
        "angle_start": UNEXAMINED, "angle_stop": UNEXAMINED, "compatibility_with": UNEXAMINED,
        "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED, "color_offset": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "color2": UNEXAMINED,
        "fresnel_ior": UNEXAMINED, "dist_extrapolate": UNEXAMINED, "dist_near": UNEXAMINED, "dist_far": UNEXAMINED,
        "explicit_dir": UNEXAMINED, "use_blend_input": UNEXAMINED, "blend_input": UNEXAMINED,
        "angle_start": UNEXAMINED, "angle_stop": UNEXAMINED,
    },
    "TexNoiseMax": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexMix": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert": UNEXAMINED,
        "invert_alpha": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "mix_amount": UNEXAMINED, "transition_upper": UNEXAMINED, "transition_lower": UNEXAMINED,
        "use_curve": UNEXAMINED,
    },
    "TexMarbleMax": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexSwirl": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexTiles": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED,
        "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED, "color_mortar": UNEXAMINED, "horizontal_count": UNEXAMINED,
        "vertical_count": UNEXAMINED, "horizontal_gap": UNEXAMINED, "vertical_gap": UNEXAMINED,
        "pattern_type": UNEXAMINED, "line_shift": UNEXAMINED, "random_shift": UNEXAMINED,
        "edge_roughness": UNEXAMINED, "random_seed": UNEXAMINED, "row_modify": UNEXAMINED,
        "column_modify": UNEXAMINED, "per_row": UNEXAMINED, "row_change": UNEXAMINED, "per_column": UNEXAMINED,
        "column_change": UNEXAMINED,
    },
    "TexSpeckle": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexSmoke": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexStucco": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "placement_type": UNEXAMINED,
        "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED,
        "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexSplat": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "uvwgen": UNEXAMINED,
        "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexLayeredMax": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "masks": UNEXAMINED, "blend_modes": UNEXAMINED, "opacities": UNEXAMINED, "alpha": UNEXAMINED,
    },
    "TexGradRamp": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "positions": UNEXAMINED, "colors": UNEXAMINED,
        "texture_map": UNEXAMINED, "gradient_type": UNEXAMINED, "interpolation": UNEXAMINED,
        "noise_amount": UNEXAMINED, "noise_type": UNEXAMINED, "noise_size": UNEXAMINED, "noise_phase": UNEXAMINED,
        "noise_levels": UNEXAMINED, "noise_treshold_low": UNEXAMINED, "noise_treshold_high": UNEXAMINED,
        "noise_smooth": UNEXAMINED,
    },
    "ColorCorrect": {
        "preprocess": UNEXAMINED, "pre_brightness": UNEXAMINED, "pre_contrast": UNEXAMINED, "pre_gamma": UNEXAMINED,
        "pre_mono": UNEXAMINED, "pre_invert": UNEXAMINED, "pre_unmult_alpha": UNEXAMINED, "pre_clamp": UNEXAMINED,
        "pre_clamp_min": UNEXAMINED, "pre_clamp_max": UNEXAMINED, "pre_clamp_normalize": UNEXAMINED,
        "hsl_on": UNEXAMINED, "hsl_hue_offset": UNEXAMINED, "hsl_hue_gain": UNEXAMINED,
        "hsl_saturation_offset": UNEXAMINED, "hsl_saturation_gain": UNEXAMINED, "hsl_lightness_offset": UNEXAMINED,
        "hsl_lightness_gain": UNEXAMINED, "hsv_on": UNEXAMINED, "hsv_hue_offset": UNEXAMINED,
        "hsv_hue_gain": UNEXAMINED, "hsv_saturation_offset": UNEXAMINED, "hsv_saturation_gain": UNEXAMINED,
        "hsv_value_offset": UNEXAMINED, "hsv_value_gain": UNEXAMINED, "rgba_on": UNEXAMINED,
        "red_channel": UNEXAMINED, "red_offset": UNEXAMINED, "red_gain": UNEXAMINED, "green_channel": UNEXAMINED,
        "green_offset": UNEXAMINED, "green_gain": UNEXAMINED, "blue_channel": UNEXAMINED, "blue_offset": UNEXAMINED,
        "blue_gain": UNEXAMINED, "alpha_channel": UNEXAMINED, "alpha_offset": UNEXAMINED, "alpha_gain": UNEXAMINED,
        "premultiply_new_alpha": UNEXAMINED, "postprocess": UNEXAMINED, "post_mono": UNEXAMINED,
        "post_invert": UNEXAMINED, "post_clamp": UNEXAMINED, "post_clamp_min": UNEXAMINED,
        "post_clamp_max": UNEXAMINED, "post_clamp_normalize": UNEXAMINED,
    },
    "ColorTextureToMono": {"value": UNEXAMINED, "color_texture": UNEXAMINED},
    "ColorCorrection": {
        "rewire_red": UNEXAMINED, "rewire_green": UNEXAMINED, "rewire_alpha": UNEXAMINED, "hue_shift": UNEXAMINED,
        "saturation": UNEXAMINED, "hue_tint": UNEXAMINED, "tint_strength": UNEXAMINED, "lightness_mode": UNEXAMINED,
        "adv_brightness": UNEXAMINED, "adv_contrast": UNEXAMINED, "adv_base": UNEXAMINED, "adv_offset": UNEXAMINED,
        "adv_use_red": UNEXAMINED, "adv_use_green": UNEXAMINED, "adv_use_blue": UNEXAMINED,
        "adv_rgb_brightness": UNEXAMINED, "adv_rgb_contrast": UNEXAMINED, "adv_rgb_base": UNEXAMINED,
        "adv_rgb_offset": UNEXAMINED,
    },
    "TexMarble": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "wrap": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexLeather": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "cell_color_tex_mult": UNEXAMINED, "crease_color_tex_mult": UNEXAMINED,
    },
    "TexLayered": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "blend_modes": UNEXAMINED, "alpha": UNEXAMINED,
    },
    "TexGrid": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexGranite": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "wrap": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexDirt": {
        "black_color": UNEXAMINED, "radius": UNEXAMINED, "distribution": UNEXAMINED, "falloff": UNEXAMINED,
        "subdivs": UNEXAMINED, "bias_x": UNEXAMINED, "bias_y": UNEXAMINED, "bias_z": UNEXAMINED,
        "ignore_for_gi": UNEXAMINED, "consider_same_object_only": UNEXAMINED, "invert_normal": UNEXAMINED,
        "double_sided": UNEXAMINED, "work_with_transparency": UNEXAMINED, "ignore_self_occlusion": UNEXAMINED,
        "render_nodes": UNEXAMINED, "affect_result_nodes": UNEXAMINED, "affect_result_nodes_inclusive": UNEXAMINED,
        "mode": UNEXAMINED, "affect_reflection_elements": UNEXAMINED, "glossiness": UNEXAMINED,
    },
    "TexCustomBitmap": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "tile": UNEXAMINED, "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexCloth": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexCondition": {"operation": UNEXAMINED, "op_a": UNEXAMINED, "op_b": UNEXAMINED, "result_false": UNEXAMINED},
    "TexClamp": {"min_color": UNEXAMINED, "max_color": UNEXAMINED},
    "TexChecker": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexCellular": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "center_color": UNEXAMINED,
        "edge_color": UNEXAMINED, "spread": UNEXAMINED, "low": UNEXAMINED, "middle": UNEXAMINED, "high": UNEXAMINED,
        "fractal": UNEXAMINED, "fractal_iterations": UNEXAMINED, "fractal_roughness": UNEXAMINED,
    },
    "TexBulge": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexBlendBumpNormal": {
        "normalMapWeight1": UNEXAMINED, "normalMapWeight2": UNEXAMINED, "bumpMap1": UNEXAMINED,
        "bumpMapWeight1": UNEXAMINED, "bumpMap2": UNEXAMINED, "bumpMapWeight2": UNEXAMINED, "sharpen": UNEXAMINED,
    },
    "TexBlend": {"color_b": UNEXAMINED, "composite": UNEXAMINED},
    "TexBitmap": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert_alpha": UNEXAMINED,
        "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "alpha_offset": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "tile": UNEXAMINED, "uvwgen": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED,
        "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "bitmap": UNEXAMINED,
    },
    "UVWGenChannel": {
        "uvw_transform": UNEXAMINED, "tex_transform": UNEXAMINED, "wrap_u": UNEXAMINED, "wrap_v": UNEXAMINED,
        "wrap_w": UNEXAMINED, "crop_u": UNEXAMINED, "crop_v": UNEXAMINED, "crop_w": UNEXAMINED,
        "wrap_mode": UNEXAMINED, "uvw_channel": UNEXAMINED, "use_double_sided_mode": UNEXAMINED,
    },
    "UVWGenProjection": {
        "type": UNEXAMINED, "u_angle": UNEXAMINED, "v_angle": UNEXAMINED, "camera_settings": UNEXAMINED,
        "camera_view": UNEXAMINED, "fitfill": UNEXAMINED, "fittype": UNEXAMINED, "bitmap": UNEXAMINED,
        "film_gate_w": UNEXAMINED, "film_gate_h": UNEXAMINED,
    },
    "UVWGenPlanarWorld": {"nsamples": UNEXAMINED, "wrap_w": UNEXAMINED, "crop_w": UNEXAMINED, "wrap_mode": UNEXAMINED},
    "UVWGenEnvironment": {
        "uvw_matrix": UNEXAMINED, "mapping_type": UNEXAMINED, "wrap_u": UNEXAMINED, "wrap_v": UNEXAMINED,
        "wrap_w": UNEXAMINED, "crop_u": UNEXAMINED, "crop_v": UNEXAMINED, "crop_w": UNEXAMINED,
        "duvw_scale": UNEXAMINED,
    },
    "xsiUVWGenEnvironment": {"uvw_matrix": UNEXAMINED, "uvw_transform": UNEXAMINED},
    "xsiUVWGenChannel": {
        "uvw_transform": UNEXAMINED, "uvw_transform_tex": UNEXAMINED, "tex_transform": UNEXAMINED,
        "nsamples": UNEXAMINED, "wrap_u": UNEXAMINED, "wrap_v": UNEXAMINED, "wrap_w": UNEXAMINED,
        "crop_u": UNEXAMINED, "crop_v": UNEXAMINED, "crop_w": UNEXAMINED, "wrap_mode": UNEXAMINED,
        "duvw_scale": UNEXAMINED, "uvw_channel": UNEXAMINED, "u_alternate": UNEXAMINED, "v_alternate": UNEXAMINED,
    },
    "UVWGenMayaPlace2dTexture": {
        "uvw_channel": UNEXAMINED, "uvw_channel_tex": UNEXAMINED, "coverage_u": UNEXAMINED,
        "coverage_u_tex": UNEXAMINED, "coverage_v": UNEXAMINED, "coverage_v_tex": UNEXAMINED,
        "translate_frame_u": UNEXAMINED, "translate_frame_u_tex": UNEXAMINED, "translate_frame_v": UNEXAMINED,
        "translate_frame_v_tex": UNEXAMINED, "mirror_u": UNEXAMINED, "mirror_v": UNEXAMINED, "wrap_u": UNEXAMINED,
        "wrap_v": UNEXAMINED, "stagger": UNEXAMINED, "repeat_u": UNEXAMINED, "repeat_u_tex": UNEXAMINED,
        "repeat_v": UNEXAMINED, "repeat_v_tex": UNEXAMINED, "offset_u": UNEXAMINED, "offset_u_tex": UNEXAMINED,
        "offset_v": UNEXAMINED, "offset_v_tex": UNEXAMINED, "noise_u": UNEXAMINED, "noise_u_tex": UNEXAMINED,
        "noise_v": UNEXAMINED, "noise_v_tex": UNEXAMINED, "nsamples": UNEXAMINED,
    },
    "UVWGenObjectBBox": {"nsamples": UNEXAMINED, "wrap_w": UNEXAMINED, "crop_w": UNEXAMINED, "wrap_mode": UNEXAMINED},
    "Node": {
        "geometry": UNEXAMINED, "material": UNEXAMINED, "volume": UNEXAMINED, "nsamples": UNEXAMINED,
        "lights": UNEXAMINED, "visible": UNEXAMINED, "user_attributes": UNEXAMINED, "objectID": UNEXAMINED,
        "primary_visibility": UNEXAMINED,
    },
    "KelvanNode": {"volume": UNEXAMINED, "nsamples": UNEXAMINED, "objectID": UNEXAMINED},
    "Instancer": {"instances": UNEXAMINED, "nsamples": UNEXAMINED, "visible": UNEXAMINED},
    "GeomStaticSmoothedMesh": {
        "mesh": UNEXAMINED, "displacement_amount": UNEXAMINED, "keep_continuity": UNEXAMINED,
        "water_level": UNEXAMINED, "use_globals": UNEXAMINED, "view_dep": UNEXAMINED, "edge_length": UNEXAMINED,
        "max_subdivs": UNEXAMINED, "use_bounds": UNEXAMINED, "min_bound": UNEXAMINED, "max_bound": UNEXAMINED,
    },
    "GeomStaticNURBS": {
        "cvs": UNEXAMINED, "weights": UNEXAMINED, "trims": UNEXAMINED, "listTrimCurves": UNEXAMINED,
        "trimsComplex": UNEXAMINED, "uKnots": UNEXAMINED, "vKnots": UNEXAMINED, "maxSubdivDepth": UNEXAMINED,
        "flatnessCoef": UNEXAMINED, "regularSubdiv": UNEXAMINED, "regularUSteps": UNEXAMINED,
        "regularVSteps": UNEXAMINED, "uDirectionType": UNEXAMINED, "vDirectionType": UNEXAMINED,
        "uDegree": UNEXAMINED, "vDegree": UNEXAMINED, "flipNormals": UNEXAMINED, "generateStatic": UNEXAMINED,
        "primary_visibility": UNEXAMINED,
    },
    "GeomStaticMesh": {
        "vertices": UNEXAMINED, "faces": UNEXAMINED, "normals": UNEXAMINED, "faceNormals": UNEXAMINED,
        "map_channels": UNEXAMINED, "edge_visibility": UNEXAMINED, "face_mtlIDs": UNEXAMINED,
        "smooth_derivs": UNEXAMINED, "weld_threshold": UNEXAMINED, "reference_mesh": UNEXAMINED,
        "reference_transform": UNEXAMINED, "primary_visibility": UNEXAMINED, "dynamic_geometry": UNEXAMINED,
        "environment_geometry": UNEXAMINED, "smooth_uv_borders": UNEXAMINED,
    },
    "GeomDisplacedMesh": {
        "displacement_amount": UNEXAMINED, "use_globals": UNEXAMINED, "view_dep": UNEXAMINED,
        "edge_length": UNEXAMINED, "max_subdivs": UNEXAMINED, "keep_continuity": UNEXAMINED,
        "vector_displacement": UNEXAMINED, "map_channel": UNEXAMINED, "use_bounds": UNEXAMINED,
        "min_bound": UNEXAMINED, "max_bound": UNEXAMINED, "displace_2d": UNEXAMINED, "resolution": UNEXAMINED,
        "precision": UNEXAMINED, "tight_bounds": UNEXAMINED, "filter_texture": UNEXAMINED, "filter_blur": UNEXAMINED,
    },
    "GeomParticleSystem": {
        "mesh": UNEXAMINED, "render_type": UNEXAMINED, "positions": UNEXAMINED, "velocities": UNEXAMINED,
        "ids": UNEXAMINED, "radii": UNEXAMINED, "acceleration_pp": UNEXAMINED, "colors": UNEXAMINED,
        "emission_pp": UNEXAMINED, "user_color_pp_1": UNEXAMINED, "user_color_pp_2": UNEXAMINED,
        "user_color_pp_3": UNEXAMINED, "user_color_pp_4": UNEXAMINED, "user_color_pp_5": UNEXAMINED,
        "age_pp": UNEXAMINED, "lifespan_pp": UNEXAMINED, "opacity_pp": UNEXAMINED, "user_float_pp_1": UNEXAMINED,
        "user_float_pp_2": UNEXAMINED, "user_float_pp_3": UNEXAMINED, "user_float_pp_4": UNEXAMINED,
        "user_float_pp_5": UNEXAMINED, "sprite_size_x": UNEXAMINED, "sprite_size_y": UNEXAMINED,
        "sprite_twist": UNEXAMINED, "point_size": UNEXAMINED, "multi_count": UNEXAMINED, "multi_radius": UNEXAMINED,
        "line_width": UNEXAMINED, "tail_length": UNEXAMINED, "primary_visibility": UNEXAMINED,
    },
    "GeomMeshLoader": {"sphere_segments": UNEXAMINED, "num_spheres": UNEXAMINED, "bbox_size": UNEXAMINED},
    "GeomMeshFile": {
        "file": FILE, "anim_speed": UNEXAMINED, "anim_type": UNEXAMINED, "anim_offset": UNEXAMINED,
        "primary_visibility": UNEXAMINED, "scale": UNEXAMINED,
    },
    "GeomMayaHair": {
        "num_hair_vertices": UNEXAMINED, "hair_vertices": UNEXAMINED, "widths": UNEXAMINED, "colors": UNEXAMINED,
        "incandescence": UNEXAMINED, "transparency": UNEXAMINED, "opacity": UNEXAMINED,
    },
    "GeomHair": {
        "gravity_base": UNEXAMINED, "gravity_vector": UNEXAMINED, "dir_var": UNEXAMINED, "gravity_var": UNEXAMINED,
        "faceList": UNEXAMINED, "fixed_areas": UNEXAMINED, "areaList": UNEXAMINED, "distribution": UNEXAMINED,
        "perArea": UNEXAMINED, "flat_normals": UNEXAMINED, "map_channel": UNEXAMINED,
        "bend_direction_tex": UNEXAMINED, "initial_direction_tex": UNEXAMINED, "gravity_tex": UNEXAMINED,
        "bend_tex": UNEXAMINED,
    },
    "GeomBox": {"is_volumetric": UNEXAMINED},
    "VolumeScatterFog": {"emission": UNEXAMINED, "ior": UNEXAMINED, "scatter_coeff": UNEXAMINED},
    "VolumeFog": {"ior": UNEXAMINED},
    "EnvironmentFog": {
        "gizmos": UNEXAMINED, "emission_mult": UNEXAMINED, "emission_mult_tex": UNEXAMINED, "use_height": UNEXAMINED,
        "height": UNEXAMINED, "subdivs": UNEXAMINED, "yup": UNEXAMINED, "fade_out_mode": UNEXAMINED,
        "per_object_fade_out_radius": UNEXAMINED, "use_fade_out_tex": UNEXAMINED, "fade_out_tex": UNEXAMINED,
        "edge_fade_out": UNEXAMINED, "fade_out_type": UNEXAMINED, "scatter_gi": UNEXAMINED,
        "scatter_bounces": UNEXAMINED, "simplify_gi": UNEXAMINED, "step_size": UNEXAMINED, "max_steps": UNEXAMINED,
        "tex_samples": UNEXAMINED, "cutoff_threshold": UNEXAMINED, "light_mode": UNEXAMINED,
        "use_shade_instance": UNEXAMINED,
    },
    "volumeXSIMulti": {"volumes": UNEXAMINED, "ids_list": UNEXAMINED},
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
    "RenderChannelObjectSelect": {
        "name": UNEXAMINED, "id": UNEXAMINED, "use_mtl_id": UNEXAMINED, "affect_matte_objects": UNEXAMINED,
        "consider_for_aa": UNEXAMINED,
    },
    "RenderChannelMultiMatte": {
        "name": UNEXAMINED, "red_id": UNEXAMINED, "green_id": UNEXAMINED, "blue_id": UNEXAMINED,
        "use_mtl_id": UNEXAMINED, "affect_matte_objects": UNEXAMINED,
    },
    "RenderChannelDRBucket": {"name": UNEXAMINED, "text_alignment": UNEXAMINED},
    "RenderChannelNodeID": {"name": UNEXAMINED},
    "RenderChannelCoverage": {"name": UNEXAMINED},
    "RenderChannelExtraTex": {
        "name": UNEXAMINED, "consider_for_aa": UNEXAMINED, "affect_matte_objects": UNEXAMINED,
        "filtering": UNEXAMINED,
    },
    "RenderChannelVelocity": {
        "name": UNEXAMINED, "clamp_velocity": UNEXAMINED, "max_velocity": UNEXAMINED,
        "max_velocity_last_frame": UNEXAMINED, "ignore_z": UNEXAMINED, "filtering": UNEXAMINED,
    },
    "RenderChannelRenderID": {"name": UNEXAMINED},
    "RenderChannelZDepth": {"name": UNEXAMINED, "depth_clamp": UNEXAMINED, "filtering": UNEXAMINED},
    "RenderChannelNormals": {"name": UNEXAMINED, "filtering": UNEXAMINED},
    "RenderChannelColor": {
        "name": UNEXAMINED, "alias": UNEXAMINED, "color_mapping": UNEXAMINED, "consider_for_aa": UNEXAMINED,
        "filtering": UNEXAMINED,
    },
}
