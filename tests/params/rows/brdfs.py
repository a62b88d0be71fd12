"""The sweep's rows of the BRDFs: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403


def checker(white=(0.9, 0.8, 0.2), black=(0.1, 0.2, 0.6), alpha=1.0, squares=3.0):
    """A checker over the object's box, three squares to a side (or as many as given)."""
    def make(s):
        uvw = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(
            N.Matrix(vec(squares, 0, 0), vec(0, squares, 0), vec(0, 0, squares)), vec(0, 0, 0)))
        return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(*white, alpha),
                        black_color=N.AColor(*black, alpha))
    return make


def float_checker(white=0.95, black=0.6):
    return lambda s: s.plugin("TexColorToFloat", input=checker((white,) * 3, (black,) * 3)(s))


def glossy_neighbour(s):
    """A small glossy ball in front of the subject's, each seen in the other: what the subject's
    reflection meets past its first bounce, and the subject seen at the second."""
    sphere = s.plugin("GeomSphere", radius=0.5, subdivs=16)
    brdf = s.plugin("BRDFBlinn", color=N.Color(0.8, 0.8, 0.8), reflectionGlossiness=0.9, hilightGlossiness=0.8,
                    subdivs=2)
    s.plugin("Node", geometry=sphere, material=demo_scene.kelvan(s, brdf), transform=translation(-0.7, -1.5, 0.5))


def back_panel(s):
    """A square left of the ball and before it, its front turned from the camera, of the subject's
    BRDF or material: the subject's back side in view."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-1.5, -1.6, 0.0), (-0.3, -1.6, 0.0), (-0.3, -1.6, 1.2),
                                                           (-1.5, -1.6, 1.2)]),
                    faces=("integer", [0, 2, 1, 0, 3, 2]))
    subject = s.the_subject()
    material = demo_scene.kelvan(s, subject) if s.subject_type.family == "brdfs" else subject
    s.plugin("Node", geometry=mesh, material=material, transform=translation(0, 0, 0))


def fog_pane(s):
    """A clear pane between the camera and the ball, of a glass whose grey fog the rays through it
    then travel in: the volume that the ball's surface is hit in."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-1.5, -1.1, 0.0), (1.5, -1.1, 0.0), (1.5, -1.1, 3.0),
                                                           (-1.5, -1.1, 3.0)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    glass = s.plugin("BRDFRefraction", ior=1.0, glossiness=1.0, fog_color=N.Color(0.6, 0.6, 0.6))
    s.plugin("Node", geometry=mesh, material=demo_scene.kelvan(s, glass), transform=translation(0, 0, 0))


def sky_pane(s):
    """A square of the subject's BRDF high before the ball, against the sky: a single face, whose
    refracted rays go on into the sky."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-1.2, -2.0, 2.2), (1.2, -2.0, 2.2), (1.2, -2.0, 3.4),
                                                           (-1.2, -2.0, 3.4)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=mesh, material=demo_scene.kelvan(s, s.the_subject()), transform=translation(0, 0, 0))


# The camera raised to the sky over the ball, a pane of the subject against it.
SKY_PANE = Lift("a single face of the BRDF against the sky", sky_pane, scene_values={
    "RenderView": {"transform": demo_scene.look_at((0.0, -5.0, 2.2), (0.0, 0.0, 2.6))}})
FAR_SIDE_ALPHA = Limit("the alpha seen through a glass, which its refracted rays carry from what lies behind it: "
                       "in the family's scene the floor, opaque", SKY_PANE)


def back_light(s):
    """A light behind the ball, which lights its far side, seen through the ball from the front."""
    s.plugin("LightOmni", transform=translation(0.5, 3.0, 2.5), intensity=25.0, shadowRadius=0.0)


def when(values, *pieces, lift=None):
    """Pieces of scene in the renders whose values include these (the values beside the rows that
    need them, in their defaults' renders too), in the scene of lift alone when given: what only those
    rows need, which would hide the type's other parameters in its noise."""
    def extras(s):
        if lift is not None and s.lift is not lift:
            return
        if all(name in s.subject_values and s.subject_values[name] == v for name, v in values.items()):
            for piece in pieces:
                piece(s)
    return extras


def textured(**textures):
    """Each texture beside its multiplier: "x_tex_mult" is swept over the texture "x_tex"."""
    return {name + "_mult": {name: tex} for name, tex in textures.items()}


# What the reflective layer's parameters need beside them: their textures; a grey transparency,
# through which the ball's inside shows; a depth of one, which the neighbour's reflection of the
# subject reaches; the dim distance on and short enough to cut the floor from the reflection.
DIM = {
    "reflect_dim_distance_on": {"reflect_dim_distance": 0.5},
    "reflect_dim_distance": {"reflect_dim_distance_on": True},
    "reflect_dim_distance_falloff": {"reflect_dim_distance_on": True, "reflect_dim_distance": 0.5},
}
REFLECTIVE = dict(textured(color_tex=checker(), transparency_tex=checker((0.5, 0.5, 0.5), (0.2, 0.2, 0.2))), **DIM, **{
    "back_side": {"transparency": N.Color(0.5, 0.5, 0.5)},
    "reflect_exit_color": {"trace_depth": 1},
})
# The glossy layer's: their textures; a rough reflection, whose wide lobe lets the interpolation
# map's samples reach the hits around them, with the map's coarse passes.
ROUGH = {"reflectionGlossiness": 0.3}
COARSE = dict(ROUGH, imap_min_rate=-3, imap_max_rate=-1, imap_norm_thresh=3.0, imap_color_thresh=100.0)
INTERPOLATED = dict(COARSE, interpolation_on=1)
GLOSSY = dict(REFLECTIVE, **textured(hilightGlossiness_tex=float_checker(), reflectionGlossiness_tex=float_checker()),
              interpolation_on=COARSE,
              **{"imap_" + k: INTERPOLATED for k in ("min_rate", "max_rate", "color_thresh", "norm_thresh", "samples")})
ANISOTROPIC = dict(GLOSSY, anisotropy_uvwgen={"anisotropy": 0.5}, anisotropy_rotation={"anisotropy": 0.5},
                   fix_dark_edges=ROUGH)
# A cutoff above the whole reflection's weight.
CUTOFF = {"cutoff": [1.0]}
# Every spread of the map's colours a new sample.
IMAP_VALUES = dict(CUTOFF, imap_color_thresh=[0.0])
# A rotation by a quarter and an eighth of a turn (a half turn maps the lobe onto itself).
ROTATION = {"anisotropy_rotation": [0.125, 0.25]}

# The glasses': a depth of one, which the refracted ray's first hit inside reaches, with the exit
# colours on and coloured; the glossy glass's map as the glossy layer's.
RED = N.AColor(0.9, 0.2, 0.05, 1.0)
EXITS = {"trace_depth": 0, "exit_color_on": True}
GLASS = dict(textured(color_tex=checker(), transparency_tex=checker((0.5, 0.5, 0.5), (0.2, 0.2, 0.2))), **{
    "exit_color_on": {"trace_depth": 0, "refract_exit_color": RED, "reflect_exit_color": RED},
    "refract_exit_color": EXITS, "reflect_exit_color": EXITS,
})
GLASS_ROUGH = {"glossiness": 0.3, "imap_min_rate": -3, "imap_max_rate": -1}
GLASS_MAP = dict(GLASS_ROUGH, interpolation_on=1)
GLOSSY_GLASS = dict(GLASS, **textured(glossiness_tex=float_checker()), dispersion={"dispersion_on": 1, "glossiness": 1.0},
                    interpolation_on=GLASS_ROUGH,
                    **{"imap_" + k: GLASS_MAP for k in ("min_rate", "max_rate", "norm_thresh")},
                    # Every map sample within reach of a look-up (the colours of several, to differ).
                    imap_samples=dict(GLASS_MAP, imap_norm_thresh=3.0, imap_color_thresh=100.0),
                    imap_color_thresh=dict(GLASS_MAP, imap_norm_thresh=3.0))


# A bump: a checker's height (its edges bend the normal), beside what reads it.
HEIGHT = {"bump_tex_float": float_checker()}
NORMALS = {"bump_tex_color": checker()}
# A normal map in the object's box, whose third axis points away from the ball's lower half.
TANGENT_NORMALS = dict(NORMALS, map_type=1, normal_uvwgen=lambda s: s.plugin(
    "UVWGenObjectBBox", uvw_transform=N.Transform(N.Matrix(vec(3, 0, 0), vec(0, 3, 0), vec(0, 0, 3)), vec(0, 0, 0))))
BUMP = {
    "bump_tex_mult": HEIGHT, "bump_tex_mult_tex": HEIGHT, "maya_compatible": TANGENT_NORMALS,
    "compute_bump_for_shadows": dict(HEIGHT, bump_shadows=True), "map_type": NORMALS,
    "normal_uvwgen": dict(NORMALS, map_type=1),
}
BUMP_VALUES = {"bump_tex_color": [checker()], "bump_tex_float": [float_checker()]}

# The car paint's clear coat, strong enough for its bump to show, over a checker's height.
COAT_HEIGHT = {"coat_strength": 0.8, "coat_bump_float": float_checker()}
# Its reflections strong and no flakes.
GLOSSY_PAINT = {"flake_density": 0.0, "coat_strength": 0.8, "base_reflection": 0.9}

# The subsurface BRDFs' single scattering traced inside the object; through the complex one's volume,
# thin enough for what lies behind to show through it.
TRACED_INSIDE = {"single_scatter": 2}
THIN_VOLUME = {"single_scatter": 3, "scatter_radius_mult": 200.0}

# The translucent BRDFs' scattering, which takes place in the volume the surface is hit in, at
# depths within the thickness: a foggy pane before the ball, a light behind it, which lights the
# far side that rays scattered deeper reach.
THIN = {"thickness": 0.5}
SCATTERING = {"scatter_coeff": dict(THIN, scatter_direction=0.0), "scatter_direction": dict(THIN, scatter_coeff=0.5)}
SCATTER_VALUES = {"scatter_coeff": [8.0, 50.0]}

# The standard material with a grey reflection and refraction, both glossy.
GREY = N.AColor(0.5, 0.5, 0.5, 1.0)
NYRA_MTL = {"reflect": GREY, "refract": GREY, "reflect_glossiness": 0.8, "refract_glossiness": 0.8}
# Its refraction clear and nothing reflected, what lies behind and inside the ball seen through it.
CLEAR = {"reflect": N.AColor(0.0, 0.0, 0.0, 1.0), "refract": N.AColor(0.9, 0.9, 0.9, 1.0), "refract_glossiness": 1.0}
FOG = dict(CLEAR, fog_color=N.Color(0.3, 0.6, 0.9))
# Absorbing within the ball's size: the fog's colour per unit of length, not per scene unit.
DENSE_FOG = dict(FOG, fog_unit_scale_on=False)
# The fog inside scattering what is refracted into it, lit from behind; the refraction a little glossy, so
# that each pixel averages many paths through the fog.
TRANSLUCENT = dict(DENSE_FOG, translucency=1, refract_glossiness=0.95, refract_subdivs=10)
ANISOTROPY = {"anisotropy": 0.5}
# The reflection a mirror's, reaching the floor and the neighbour before its dim distance.
DIMMED = {"reflect_glossiness": 1.0, "reflect_dim_distance_on": True, "reflect_dim_distance": 2.0}

TYPES = {
    "BRDFCarPaint": {
        "setup": {"mapping_type": 1, "flake_scale": 0.1},
        "beside": {"mapping_channel": {"mapping_type": 0}, "coat_bump_amount": COAT_HEIGHT,
                   "coat_bump_type": {"coat_strength": 0.8, "coat_bump_color": checker()},
                   "coat_bump_float": {"coat_strength": 0.8}, "coat_bump_color": {"coat_strength": 0.8},
                   "cutoff_threshold": GLOSSY_PAINT, "doubleSided": GLOSSY_PAINT},
        "extras": back_panel,
        "values": dict(cutoff_threshold=[1.0], mapping_type=[0], coat_bump_float=[float_checker()], coat_bump_color=[checker()]),
    },
    "BRDFBump": {"setup": {"base_brdf": brdf()}, "values": BUMP_VALUES, "beside": dict(BUMP, **{
        # The shading point moved towards the camera: where the base's reflections start.
        "bump_shadows": dict(HEIGHT, base_brdf=lambda s: s.plugin("BRDFMirror", color=N.Color(0.8, 0.8, 0.8))),
    })},
    "BRDFNyraMtl": {
        "setup": NYRA_MTL, "extras": lambda s: (glossy_neighbour(s), back_panel(s), when(TRANSLUCENT, back_light)(s)),
        "beside": dict(DIM, **{
            "reflect_exit_color": {"reflect_depth": 0},
            "refract_exit_color": {"refract_exit_color_on": True, "refract_depth": 0},
            "refract_exit_color_on": {"refract_exit_color": N.Color(0.9, 0.2, 0.05), "refract_depth": 0},
            "fog_color": CLEAR, "fog_mult": DENSE_FOG, "fog_bias": DENSE_FOG, "fog_unit_scale_on": FOG,
            "refract_glossiness": CLEAR, "refract_depth": CLEAR, "refract_affect_shadows": CLEAR, "translucency": CLEAR,
            "option_double_sided": {"refract": N.AColor(0.0, 0.0, 0.0, 1.0)}, "option_reflect_on_back": dict(CLEAR, reflect=GREY),
            "option_energy_mode": {"reflect": N.AColor(0.9, 0.2, 0.05, 1.0), "refract": N.AColor(0.15, 0.45, 1.0, 1.0)},
            "option_fix_dark_edges": {"reflect_glossiness": 0.3}, "reflect_dim_distance_falloff": DIMMED,
            "translucency_color": TRANSLUCENT, "translucency_light_mult": TRANSLUCENT,
            "translucency_scatter_dir": TRANSLUCENT, "translucency_scatter_coeff": TRANSLUCENT,
            "translucency_thickness": TRANSLUCENT,
            "anisotropy_rotation": ANISOTROPY, "anisotropy_derivation": ANISOTROPY, "anisotropy_axis": ANISOTROPY,
            "anisotropy_uvwgen": dict(ANISOTROPY, anisotropy_derivation=1),
            "environment_priority": {"environment_override": N.AColor(0.9, 0.2, 0.05, 1.0)},
            "hilight_glossiness": {"hilight_glossiness_lock": False},
            "fresnel_ior": {"fresnel": True, "fresnel_ior_lock": False}, "fresnel_ior_lock": {"fresnel": True, "fresnel_ior": 3.0},
        }),
        "values": {"option_cutoff": [1.0], "anisotropy_rotation": [0.125, 0.25], "refract_glossiness": [0.5],
                   "refract_depth": [0, 1], "translucency_scatter_dir": [0.0, 0.95]},
    },
    # What its channels take is what its layers trace: a mirror's reflection.
    "BRDFLayered": {"setup": {"brdfs": lambda s: [brdf()(s)]}, "values": {"channels": LISTED},
                    "lifted": {"channels": {"brdfs": lambda s: [s.plugin("BRDFMirror", color=N.Color(0.8, 0.8, 0.8))]}},
                    "beside": dict(textured(transparency_tex=checker()), **{
        # Two layers, the top one letting half of the light through.
        "additive_mode": {"brdfs": lambda s: [brdf()(s), brdf((0.2, 0.3, 0.8))(s)],
                          "weights": lambda s: [checker((0.5,) * 3, (0.4,) * 3)(s), checker((0.5,) * 3, (0.4,) * 3)(s)]},
    })},
    "BRDFHair": {"beside": {"specular_power": {"specular_color_tex": checker((1.0,) * 3, (0.6,) * 3)}}},
    "BRDFSSS2": {"beside": {"subdivs": TRACED_INSIDE}},
    "BRDFSSS2Complex": {
        "beside": {"subdivs": TRACED_INSIDE, "diffuse_color": {"diffuse_amount": 1.0},
                   "specular_subdivs": {"trace_reflections": True}, "cutoff_threshold": {"trace_reflections": True},
                   "refraction_depth": THIN_VOLUME},
        "values": {"cutoff_threshold": [1.0], "refraction_depth": [0, 1], "channels": LISTED},
    },
    "BRDFGlass": {"beside": GLASS, "values": CUTOFF},
    "BRDFGlassGlossy": {"beside": GLOSSY_GLASS,
                        "values": dict(CUTOFF, dispersion=[0.25, 20.0], imap_color_thresh=[0.0])},
    "BRDFRefraction": {
        "beside": dict(GLASS, **textured(glossiness_tex=float_checker(), ior_tex=float_checker(1.6, 1.2)), **{
            "exit_color_on": {"trace_depth": 0, "refract_exit_color": N.Color(0.9, 0.2, 0.05),
                              "reflect_exit_color": N.Color(0.9, 0.2, 0.05)},
            "fog_color_mult": {"fog_color": N.Color(0.3, 0.6, 0.9)},
            "dispersion_on": {"dispersion": 1.0}, "dispersion": {"dispersion_on": True},
            "translucency": {"translucency_on": True}, "translucency_tex": {"translucency_on": True},
            "translucency_tex_mult": {"translucency_on": True, "translucency_tex": checker()},
            "thickness": {"translucency_on": True},
        }, **{name: dict(values, translucency_on=True) for name, values in SCATTERING.items()}),
        "extras": when(THIN, fog_pane, back_light),
        "values": dict(CUTOFF, **SCATTER_VALUES, ior_tex=[float_checker(1.6, 1.2)], dispersion=[0.5, 2.0])},
    "BRDFReflection": {
        # Its transparency is the share that is reflected: most of it, the rest passing below.
        "setup": {"transparency": N.Color(0.7, 0.7, 0.7)},
        "beside": dict(textured(color_tex=checker(), transparency_tex=checker((0.9,) * 3, (0.5,) * 3),
                                hilightGlossiness_tex=float_checker(), reflectionGlossiness_tex=float_checker(),
                                anisotropy_tex=float_checker(), anisotropy_rotation_tex=float_checker(0.125, 0.25)),
                       anisotropy_uvwgen={"anisotropy": 0.5}, anisotropy_rotation={"anisotropy": 0.5},
                       anisotropy_rotation_tex={"anisotropy": 0.5},
                       anisotropy_rotation_tex_mult={"anisotropy": 0.5,
                                                     "anisotropy_rotation_tex": float_checker(0.125, 0.25)}),
        "extras": glossy_neighbour,
        "values": dict(CUTOFF, **ROTATION, anisotropy_rotation_tex=[0.125, 0.25]),
    },
    "BRDFSSS": {"beside": dict(textured(color_tex=checker(), translucency_tex=checker(), glossiness_tex=float_checker()),
                               **SCATTERING),
                "extras": when(THIN, fog_pane, back_light), "values": SCATTER_VALUES},
    "BRDFDiffuse": {"beside": dict(textured(color_tex=checker(), transparency_tex=checker()),
                                   use_color_tex_alpha_as_transparency={"color_tex": checker(alpha=0.5)})},
    "BRDFDiffuse_forSSS": {"beside": textured(color_tex=checker(), transparency_tex=checker())},
    "BRDFMirror": {"beside": REFLECTIVE, "extras": glossy_neighbour, "values": CUTOFF},
    "BRDFPhong": {"beside": GLOSSY, "extras": glossy_neighbour, "values": IMAP_VALUES},
    "BRDFBlinn": {"beside": ANISOTROPIC, "extras": glossy_neighbour, "values": dict(IMAP_VALUES, **ROTATION)},
    "BRDFWard": {"beside": ANISOTROPIC, "extras": glossy_neighbour, "values": dict(IMAP_VALUES, **ROTATION)},
}

UNSEEN = {
    "BRDFSSS2Complex": {"specular_subdivs": SAMPLES, "subdivs": SAMPLES, "scatter_gi": INDIRECT, "channels": CHANNELS},
    "BRDFSSS2": {"subdivs": SAMPLES, "scatter_gi": INDIRECT, "prepass_lod_threshold": UNUSED},
    "BRDFRefraction": {
        "ior_tex": FOG_IOR, "ior_tex_mult": FOG_IOR, "affect_alpha": FAR_SIDE_ALPHA,
    },
    "BRDFNyraMtl": {
        "refract_subdivs": SAMPLES,
        "option_use_irradiance_map": IRRADIANCE_MAP,
        "environment_priority": ONE_OVERRIDE,
    },
    "BRDFLayered": {"channels": CHANNELS},
    "BRDFGlassGlossy": {
        "affect_alpha": FAR_SIDE_ALPHA, "interpolation_on": INTERPOLATION,
    },
    "BRDFDiffuse_forSSS": {"back_color": BACK_SIDE_RAYS, "use_irradiance_map": IRRADIANCE_MAP},
    "BRDFDiffuse": {"use_irradiance_map": IRRADIANCE_MAP},
    "BRDFBump": {"compute_bump_for_shadows": SHADOW_BUMP},
    "BRDFBlinn": {"interpolation_on": INTERPOLATION},
}
