"""The sweep's rows of the materials: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403
from rows.brdfs import BUMP, BUMP_VALUES, HEIGHT, back_panel, checker, float_checker, textured, when

# What the layered material's bump and environment overrides act on: the rays its layers trace.
MIRROR = {"brdfs": lambda s: [s.plugin("BRDFMirror", color=N.Color(0.8, 0.8, 0.8))]}
GLASS = {"brdfs": lambda s: [s.plugin("BRDFGlass")]}
RED = N.Color(0.9, 0.2, 0.05)


def overridden(kind, layers):
    """The rows of one environment override: the switch, its colour, texture and multiplier, each
    beside the others it needs and the layers that trace the rays it overrides."""
    on = {"override_" + kind: True}
    return {"override_" + kind: dict(layers, **{kind + "_color": RED}),
            kind + "_color": dict(layers, **on), kind + "_tex": dict(layers, **on),
            kind + "_tex_mult": dict(layers, **on, **{kind + "_tex": checker()})}


def edged_cube(s):
    """A cube of flat faces right of the ball and before it, of the subject material: edges in view."""
    corners = [(x, y, z) for z in (0.0, 0.6) for y in (-1.4, -0.8) for x in (0.7, 1.3)]
    sides = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    normals = [(0, 0, -1), (0, 0, 1), (0, -1, 0), (0, 1, 0), (-1, 0, 0), (1, 0, 0)]
    faces = [q[k] for q in sides for k in (0, 1, 2, 0, 2, 3)]
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", corners), normals=("vector", normals),
                    faces=("integer", faces), faceNormals=("integer", [i // 6 for i in range(36)]))
    s.plugin("Node", geometry=mesh, material=s.the_subject(), transform=translation(0, 0, 0))


def stepped_squares(s):
    """Two squares of one mesh left of the ball, of the subject material, both facing the camera, the
    smaller before the larger: a step in depth along the smaller one's edges."""
    quads = [[(-1.2, -1.4, 0.1), (-0.8, -1.4, 0.1), (-0.8, -1.4, 0.5), (-1.2, -1.4, 0.5)],
             [(-1.35, -1.0, 0.0), (-0.65, -1.0, 0.0), (-0.65, -1.0, 0.8), (-1.35, -1.0, 0.8)]]
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", quads[0] + quads[1]),
                    faces=("integer", [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]))
    s.plugin("Node", geometry=mesh, material=s.the_subject(), transform=translation(0, 0, 0))


def mirror_wall(s):
    """A mirror behind the ball, facing the camera: the ball's back seen at the second depth."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-3.0, 1.6, 0.0), (3.0, 1.6, 0.0), (3.0, 1.6, 3.0),
                                                           (-3.0, 1.6, 3.0)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    mirror = demo_scene.kelvan(s, s.plugin("BRDFMirror", color=N.Color(0.8, 0.8, 0.8)))
    s.plugin("Node", geometry=mesh, material=mirror, transform=translation(0, 0, 0))


# A ramp of two keys from red to blue, linear between them.
def ramp(name, kind="color", values=((0.9, 0.2, 0.05), (0.15, 0.45, 1.0))):
    return {name + "_positions": ("float", [0.0, 1.0]), name + ("_colors" if kind == "color" else "_values"):
            (kind, list(values)), name + "_interpolations": ("integer", [1, 1])}


def ramp_rows(name, kind="color", values=((0.9, 0.2, 0.05), (0.15, 0.45, 1.0)),
              others=((0.2, 0.9, 0.3), (0.8, 0.1, 0.7)), needs=None):
    """The rows of one ramp: each of its three lists swept beside the other two of a ramp of two keys
    (its interpolations beside keys without one) and what the ramp needs to show. Answers the
    values beside them and the values swept."""
    keys = ramp(name, kind, values)
    positions, entries, interpolations = keys
    beside = {row: dict(needs or {}, **{k: v for k, v in keys.items() if k != row}) for row in keys}
    beside[interpolations][interpolations] = ("integer", [0, 0])
    return beside, {positions: [("float", [0.0, 0.3])], entries: [(kind, list(others))],
                    interpolations: [("integer", [1, 1])]}


def ramps(*rows):
    """The beside and values of several ramps' rows in one."""
    beside, values = {}, {}
    for b, v in rows:
        beside.update(b)
        values.update(v)
    return {"beside": beside, "values": values}


# The toon lines' distortion follows the gradient of its texture over a small part of a pixel, by a
# twentieth of a pixel per unit of the texture's change: a checker of squares finer than that, by a
# large multiplier.
FINE_CHECKER = checker(squares=300.0)


def occluder(s):
    """A ball between the key light and the ball, above the view, whose shadow falls on the ball."""
    sphere = s.plugin("GeomSphere", radius=0.35, subdivs=16)
    s.plugin("Node", geometry=sphere, material=material()(s), transform=translation(1.0, -1.4, 2.6))


def brdf_base(brdf, **values):
    """A matte over a material of one BRDF, whose reflection and refraction channels the matte
    takes from it."""
    return dict(MATTE, base_material=lambda s: demo_scene.kelvan(s, s.plugin(brdf, **values)))


def matte_carpet(s):
    """A square of the subject material on the floor under the ball, which the ball's matte GI rays
    meet."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-1.5, -1.5, 0.005), (1.5, -1.5, 0.005), (1.5, 1.5, 0.005),
                                                           (-1.5, 1.5, 0.005)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=mesh, material=s.the_subject(), transform=translation(0, 0, 0))


# The two wrappers: a matte ball in the occluder's shadow, its reflections and refractions those of a
# mirror or clear base, beside a square of the same material seen in its mirror (two mattes) and in
# front of a mirror that shows it to reflected rays; the variant for the Maya background.
MATTE = {"matte_surface": True}
SHADOWED = dict(MATTE, shadows=True)
MAYA = dict(MATTE, maya_background_shader_compatibility=True)
MIRROR_BASE = brdf_base("BRDFMirror", color=N.Color(0.9, 0.9, 0.9))
# Under GI the matte GI of a matte surface with shadows, over a plain base, among other mattes.
GI_MATTE = dict(SHADOWED, base_material=material())
WRAPPED = {
    "setup": {"base_material": material()},
    "extras": lambda s: (occluder(s), back_panel(s), mirror_wall(s), when(GI_MATTE, matte_carpet, lift=GI)(s)),
    "beside": {
        "shadows": MATTE, "affect_alpha": dict(SHADOWED, alpha_contribution=0.5), "shadow_tint_color": SHADOWED,
        "shadow_brightness": SHADOWED, "reflection_amount": MIRROR_BASE, "no_gi_on_other_mattes": MIRROR_BASE,
        "refraction_amount": brdf_base("BRDFGlass"),
        "matte_for_secondary_rays": MATTE, "maya_background_shader_compatibility": MATTE,
        "alpha_contribution_tex": MAYA, "shadow_brightness_tex": dict(MAYA, shadows=True),
        "reflection_filter_tex": MAYA, "trace_depth": MAYA,
    },
    # Under GI: the matte GI of a matte surface with shadows, which the GI amount scales.
    "lifted": {"gi_amount": GI_MATTE, "generate_caustics": {"base_material": lambda s: demo_scene.kelvan(
        s, s.plugin("BRDFRefraction", ior=1.5, glossiness=1.0))}},
    "values": {"generate_gi": [4.0]},
}

# The ramp material: the highlight of the specular ramp under a roll-off ramp and the other way
# round, the reflectivity's reflections traced (the environment comes by the reflectivity of the
# set-up); the rest of the material beside the ramps they act on; refraction within its depth, of an
# index or a volume's.
ROLL_OFF = ramp("specularRollOff", "float", (1.0, 1.0))
SPECULAR = ramp("specular")
REFLECTING = {"reflection_limit": 2}
REFRACTING = dict(REFLECTING, refractions=True, refraction_limit=2)
_RAMPS = ramps(ramp_rows("transp"), ramp_rows("incan"), ramp_rows("specular", needs=ROLL_OFF),
               ramp_rows("environm"),
               ramp_rows("specularRollOff", "float", (0.2, 1.0), (1.0, 0.3), needs=SPECULAR),
               ramp_rows("reflectivity", "float", (0.2, 0.8), (0.9, 0.1), needs=REFLECTING))
RAMPS = {
    "beside": dict(_RAMPS["beside"], **{
        "eccentricity_tex": dict(SPECULAR, **ROLL_OFF), "specularity_tex": dict(SPECULAR, **ROLL_OFF),
        "refractions": dict(REFLECTING, refraction_limit=2), "ior": REFRACTING, "volume": REFRACTING,
        "refraction_limit": dict(REFLECTING, refractions=True),
    }),
    "values": dict(_RAMPS["values"], color_colors=[("color", [(0.2, 0.9, 0.3), (0.8, 0.1, 0.7)])],
                   ambient_tex=[checker()], refraction_limit=[2],
                   **{k: [float_checker(0.9, 0.2)] for k in ("eccentricity_tex", "specularity_tex", "diffuse_tex",
                                                              "fscatter_tex")}),
}

# The displacement the host's node makes of the material's: a checker's height, by the global settings
# or the material's own.
DISPLACED = {"displace_on": True, "displace_tex": checker(), "displace_tex_mult": 0.3}
OWN_DISPLACEMENT = dict(DISPLACED, displace_use_globals=False)
# Edges of half a pixel.
FINE_DISPLACEMENT = dict(OWN_DISPLACEMENT, displace_edge_length=0.5)
# A half-clear glass layer, whose fog the host's node binds to the hit, over a clear standard material,
# which refracts out of its own volume only where the hit binds that one.
GLASS_OVER_CLEAR = {"brdfs": lambda s: [
    s.plugin("BRDFRefraction", ior=1.5, fog_color=N.Color(0.3, 0.6, 0.9), transparency=N.Color(0.6, 0.6, 0.6)),
    clear_standard(s)]}

TYPES = {
    "MtlMayaRamp": dict(RAMPS, setup=dict(ramp("color"), **ramp("reflectivity", "float", (0.2, 0.8)))),
    # Materials over a base material or BRDFs.
    "MtlKelvan": {
        "setup": {"brdfs": lambda s: [brdf()(s)]},
        "beside": dict(textured(alpha_tex=checker((0.6,) * 3, (0.2,) * 3)), **{
            "bump_on": dict(MIRROR, bump_tex=checker()), "bump_tex": dict(MIRROR, bump_on=True),
            "bump_tex_mult": dict(MIRROR, bump_on=True, bump_tex=checker()),
            "bump_shadows": dict(MIRROR, bump_on=True, bump_tex=checker()),
            "ignore_objects": MIRROR,
        }, **overridden("bg", MIRROR), **overridden("reflect", MIRROR), **overridden("refract", GLASS)),
        # Under GI: the GI rays' environment, which the override replaces. On the host's node: the
        # displacement of a checker, by the node's own settings beside those that need them; the fog of a
        # glass layer.
        "lifted": dict(overridden("gi", {}), **{"displace_" + k: DISPLACED for k in (
            "on", "tex", "tex_mult", "shift", "water_level", "continuity")}, **{
            "displace_" + k: FINE_DISPLACEMENT for k in ("max_subdivs", "use_globals", "view_dependent")},
            displace_edge_length=OWN_DISPLACEMENT,
            disable_volume_fog=GLASS_OVER_CLEAR),
        "values": {"bump_tex": [checker()], "alpha_tex": [checker((0.6,) * 3, (0.2,) * 3)],
                   **{k + "_tex": [checker()] for k in ("bg", "reflect", "refract", "gi")}, "displace_max_subdivs": [1]},
    },
    "MtlLayeredBRDF": {"setup": {"brdfs": lambda s: [brdf()(s)]}, "extras": back_panel},
    "MtlStreakFade": {"setup": {"base_mtl": material()}},
    "MtlObjBBox": {"setup": {"base_mtl": material()}},
    "MtlWrapper": WRAPPED,
    # Under GI the Maya wrapper's matte GI rays meet the other mattes, which they see black.
    "MtlWrapperMaya": dict(WRAPPED, lifted=dict(WRAPPED["lifted"], no_gi_on_other_mattes=GI_MATTE)),
    # Lines along the cube's creases, the squares' step, the ball's outline and its reflection.
    "MtlToon": {"setup": {"base_mtl": material()},
                "extras": lambda s: (edged_cube(s), stepped_squares(s), mirror_wall(s)),
                "beside": dict({name + "Mult": {name: checker()}
                                for name in ("lineWidthTex", "opacityTex", "lineColorTex")},
                               silhouetteMult={"doSilhouetteMult": True}, distortTex={"distortTexMult": 100.0},
                               distortTexMult={"distortTex": FINE_CHECKER}),
                "values": {"lineWidthTex": [checker()], "opacityTex": [checker()], "distortTex": [FINE_CHECKER],
                           "distortTexMult": [25.0, 100.0], "normalThreshold": [-0.5], "traceBias": [4.5],
                           "zThreshold": [2.0]}},
    "MtlRoundEdges": {"setup": {"base_mtl": material()}, "extras": edged_cube},
    "MtlDoubleSided": {"setup": {"base_mtl": material()}},
    "MtlBump": {"setup": {"base_mtl": material()}, "values": BUMP_VALUES, "beside": dict(BUMP, bump_shadows=dict(
        HEIGHT, base_mtl=lambda s: demo_scene.kelvan(s, s.plugin("BRDFMirror", color=N.Color(0.8, 0.8, 0.8)))))},
    "MtlDiffuse": {"beside": textured(diffuse_tex=checker()),
                   "values": {"render_channel_color": [listed_channel], "render_channel_alpha": [listed_channel]}},
    # The view direction is the ray's, towards the hit: flipped, the angle is 0 where the ball faces the
    # camera, whose middle is the first material's, its rim the second's.
    "MtlAngleBlend": {"setup": {"mtl_one": material(), "mtl_two": material((0.2, 0.3, 0.8)), "flip_view_dir": True},
                      "values": {"flip_view_dir": [False]}},
    "Mtl2Sided": {"setup": {"front": material(), "back": material((0.2, 0.3, 0.8))}, "extras": back_panel,
                  "beside": textured(translucency_tex=checker())},
}

# The two wrappers share their parameters.
WRAPPER = {
    "generate_gi": INDIRECT, "receive_gi": INDIRECT, "gi_amount": INDIRECT, "generate_caustics": CAUSTIC_SHARE,
    "receive_caustics": CAUSTIC_SHARE, "gi_surface_id": UNUSED, "gi_quality_multiplier": UNUSED, "channels": UNUSED,
}

UNSEEN = {
    "MtlObjBBox": {"bbox_min": BBOX_CACHE, "bbox_max": BBOX_CACHE},
    "MtlWrapperMaya": dict(WRAPPER, no_gi_on_other_mattes=MAYA_SECONDARY, matte_for_secondary_rays=MAYA_SECONDARY),
    "MtlWrapper": WRAPPER,
    "MtlKelvan": dict({"double_sided": UNUSED, "disable_volume_fog": HOST_NODE, "override_gi": INDIRECT,
                       "gi_color": INDIRECT, "gi_tex": INDIRECT, "gi_tex_mult": INDIRECT, "short_circuit": UNUSED,
                       "material_id_color": CHANNEL_VALUE},
                      **{"displace_" + k: HOST_NODE for k in (
                          "on", "tex", "tex_mult", "shift", "water_level", "view_dependent", "use_globals",
                          "max_subdivs", "edge_length", "continuity")}),
    "MtlDiffuse": {"render_channel_color": CHANNELS, "render_channel_alpha": CHANNELS},
    "MtlBump": {"compute_bump_for_shadows": SHADOW_BUMP},
}
