"""The sweep's rows of the geometry: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
import os
import subprocess
import tempfile

import demo_scene
import numpy
import OpenImageIO as oiio
import PyNyra

from reasons import *  # noqa: F401,F403

# The hit's volume binding: the BSDFs read it only for the index of refraction behind a back face,
# where a clear standard material refracts out of its own volume only where the hit binds that one.
CLEAR_ON_NODE = Lift("a clear standard material on the node")
VOLUME_BINDING = Limit("the hit's volume binding, which only a refracting BSDF leaving its own volume reads: the "
                       "scene's material is diffuse", CLEAR_ON_NODE)
REFRACTING = {"volume": {"material": lambda s: demo_scene.kelvan(s, clear_standard(s))}}
# With use_globals the sequence's displacement block gives edge length, view dependence, maximum
# subdivisions and a scale of the amount: at the block's defaults, the plug-in's own defaults.
GLOBALS = Limit("the global displacement settings, which at their defaults equal the plug-in's", Lift(
    "global displacement settings of their own", lambda s: s.setting(
        "SettingsDefaultDisplacement", edgeLength=0.5, maxSubdivs=2, amount=3.0)))
FLOAT_TEX = Limit("the float displacement texture, which the colour texture set in the scene overrides",
                  Lift("the float texture alone"))
# The instances are a generic list (an id, two transforms and nodes in each entry), which no parameter
# that PyNyra makes holds; without instances the instancer places nothing for the others to change.
INSTANCE_LIST = "an instance list, a generic list that no PyNyra parameter holds: the sweep places no instance"
# Camera rays that start inside the box hit it at their start (the rays traced change); inside the box
# its walls are black, the lights' side of them facing out.
INSIDE_THE_BOX = Limit("a camera inside the box (the rays traced change, checked), which the family's scene has not",
                       Lift("a camera inside the box", scene_values={"RenderView": {
                           "transform": demo_scene.look_at((0.0, 0.0, 0.0), (0.0, 1.0, 0.0))}}), traced=True)
# Of the static mesh.
EDGES = "which edges a smoothed surface joins faces into quads across; the mesh itself renders its triangles"
SMOOTH_DERIVS = "the mapping channels' texture derivatives, which only a filtered bitmap lookup reads"
WELD = "which vertices the faces share (none is moved): the triangles, their normals and uvws stay as they were"
STORAGE = "how the mesh is stored and traced (its box placed in the tree, its faces in one of their own)"


def matte_pane(s):
    """A matte square between the camera and the geometry's lower half: the background it shows is the
    environment's, its geometry included."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-0.6, -2.0, 0.0), (0.6, -2.0, 0.0), (0.6, -2.0, 1.2),
                                                           (-0.6, -2.0, 1.2)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    plain = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.2)))
    s.plugin("Node", geometry=mesh, material=s.plugin("MtlWrapper", base_material=plain, matte_surface=True),
             transform=translation(0, 0, 0))


ENVIRONMENT = Limit("a copy of the mesh in the background's geometry, which only matte surfaces see, and only with "
                    "the environment's object count above 0: the scene has neither",
                    Lift("a matte pane before the geometry, the environment taking one object", matte_pane,
                         scene_values={"SettingsEnvironment": {"num_environment_objects": 1}}))
UV_BORDERS = "kept in the mesh information for a subdivision surface's uvs; nothing of the flat mesh reads it"
# Of the displaced mesh: the map that 2D displacement samples, off in the scene (its mapping channel
# also serves vector displacement, from a mesh that has one: the scene's has none).
TWO_D = Limit("the 2D displacement's map (displace_2d off in the scene, whose mesh has no mapping channel)",
              Lift("2D displacement of a mesh with mapping channels"))
TWO_D_BOUNDS = ("the 2D displacement map's precision and bounds, which shape the bounding boxes of its tree, not the "
                "displaced surface")
IGNORED = "accepted and ignored: the test loader always makes one sphere of 30 x 30 segments"
# Of the NURBS surface.
REGULAR_GRID = Limit("the grid of regular subdivision only (regularSubdiv, off in the scene)",
                     Lift("regular subdivision"))
DIRECTION = ("the form of the default knot vector (the scene gives the knots) and a cut to the valid range, "
             "which clamped knots span")
WHEN_MADE = "when the triangles are made (all at once, or as rays reach each part of the surface), not which"
TRIM_PLUGINS = "trims made of NURBSCurve or TrimmingRegionsComplex plug-ins, which the sweep builds no curves for"
# A double-sided diffuse lights the side a ray sees by the lights on that side, whichever way the
# normals face; a one-sided one shades a back hit through its front, lit from behind.
FACING = Limit("which way the surface faces: the scene's double-sided diffuse lights the side the camera sees alike",
               Lift("a one-sided material", replace={"MtlKelvan": "MtlLayeredBRDF"},
                    scene_values={"MtlLayeredBRDF": {"double_sided": False}}))
# Of the particle system, whose particles the scene renders as instances of its mesh.
def particle_channels(s):
    """Every output of the particle sampler texture, and the particle diffuse texture, in render
    channels read back beside the image: the hit particle's shading data."""
    s.setting("SettingsRenderChannels")
    sampler = s.plugin("TexParticleSampler")
    for name in PARTICLE_COLORS:
        s.plugin("RenderChannelExtraTex", name="PP_" + name, consider_for_aa=False,
                 texmap=s.plugin("TexOutput", texmap=N.DefPluginParam("texmap", sampler, name)))
    for name in PARTICLE_FLOATS:
        s.plugin("RenderChannelExtraTex", name="PP_" + name, consider_for_aa=False,
                 texmap=s.plugin("TexFloatToColor", input=N.DefPluginParam("input", sampler, name)))
    s.plugin("RenderChannelExtraTex", name="PP_diffuse", consider_for_aa=False, texmap=s.plugin("TexParticleDiffuse"))


PARTICLE_COLORS = ("rgbPP", "incandescencePP", "acceleration", "userVector1PP", "userVector2PP", "userVector3PP",
                   "userVector4PP", "userVector5PP")
PARTICLE_FLOATS = ("age", "lifespanPP", "opacityPP", "userScalar1PP", "userScalar2PP", "userScalar3PP", "userScalar4PP",
                   "userScalar5PP")
PARTICLE_TEXTURE = Lift("a particle texture", particle_channels)
PER_PARTICLE = Limit("per-particle shading data, which only a texture that reads a hit's particle data shows: none "
                     "in the family's scene", PARTICLE_TEXTURE)
OTHER_TYPES = Lift("the particles' other render types")
OTHER_RENDER_TYPE = Limit("a size of another render type (sprites, points, multipoints or streaks) than the scene's "
                          "meshes", OTHER_TYPES)
MOTION = Limit("the particles' velocities and ids, which streaks draw and multipoints scatter their satellites by "
               "(and match moving particles by): the family's scene renders the particles still, as meshes", OTHER_TYPES)
def hair_channels(s):
    """The strands' colour, incandescence and transparency as the hair textures read them at the hits,
    in render channels read back beside the image."""
    s.setting("SettingsRenderChannels")
    for kind in ("Color", "Incandescence", "Transparency"):
        s.plugin("RenderChannelExtraTex", name="Hair" + kind, consider_for_aa=False, texmap=s.plugin("TexMayaHair" + kind))


HAIR_DATA = Limit("the strands' shading data, which only a texture that asks the hit for its hair data reads: none in "
                  "the family's scene", Lift("the hair textures", hair_channels))
MESH_FRAMES = ("the playback of an animated proxy file's frames, which the sweep's proxy writer does not make: it "
               "writes one frame, which every time shows")
SMOOTHED_WATER = "the water level, which nothing of the smoothed mesh asks for: it clips nothing"
SMOOTHED_CONTINUITY = "a flag of the displaced surface's bounding-box queries only, which bound it without moving it"


def moving(s, y=0.0, z=0.0):
    """A transform that slides from x = -1.5 to 1.5 over the shutter that motion_blur opens over the
    middle half of the frame. Times are in frames (the output's frames_per_second is 1), and the
    sweep's noise render, frame 1 of a sequence that starts there, spans the same times."""
    keys = N.AnimatedTransform(True)
    keys.SetValue(translation(-1.5, y, z), 0.25)
    keys.SetValue(translation(1.5, y, z), 0.75)
    return N.DefAnimatedTransformParam("transform", keys)


def placed_at_shutter(s):
    """A transform at x = -1.5 at the frame's time and at the origin from the shutter's opening on:
    one transform sample (at the frame's time) puts the node elsewhere than the shutter's samples,
    which agree, so that the render has no motion noise."""
    keys = N.AnimatedTransform(True)
    keys.SetValue(translation(-1.5, 0.0, 0.0), 0.0)
    keys.SetValue(translation(0.0, 0.0, 0.0), 0.25)
    return N.DefAnimatedTransformParam("transform", keys)


def checker(s):
    """A checker of large squares in object space."""
    uvw = s.plugin("UVWGenObjectBBox")
    return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(1.0, 1.0, 1.0, 1.0),
                    black_color=N.AColor(0.0, 0.0, 0.0, 1.0))


def float_checker(s):
    return s.plugin("TexColorToFloat", input=checker(s))


def mapped_mesh(s):
    """The tetrahedron of reasons.mesh with mapping channels 0 (its x and y) and 1 (twice its z, and x)."""
    return s.plugin("GeomStaticMesh", vertices=("vector", TETRAHEDRON), faces=("integer", TETRAHEDRON_FACES),
                    map_channels=uvw_channel(0, [(x, y, 0) for x, y, z in TETRAHEDRON], TETRAHEDRON_FACES,
                                             (1, [(2 * z, x, 0) for x, y, z in TETRAHEDRON], TETRAHEDRON_FACES)))


# 2D displacement of a mesh with mapping channels.
TWO_D_MAPPED = {"displace_2d": True, "mesh": mapped_mesh}


def octahedron(s):
    """An octahedron 2.5 from its centre to each corner, whose smoothed surface (its corners' limit
    points lie 0.44 of the way out from the centre) stands about the origin. A smoothed tetrahedron
    keeps a fifth of its size: at 16 pixels, next to nothing."""
    corners = [(2.5, 0, 0.6), (-2.5, 0, 0.6), (0, 2.5, 0.6), (0, -2.5, 0.6), (0, 0, 3.1), (0, 0, -1.9)]
    return s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", [
        0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5]))


def attribute_image(s):
    """The user attribute that names an image for TexCustomBitmap: a red one, written into the
    sweep's folder (the current one, within the temporary folder the texture reads from)."""
    pixels = numpy.tile(numpy.array([0.9, 0.1, 0.1], numpy.float32), (4, 4, 1))
    image = oiio.ImageBuf(oiio.ImageSpec(4, 4, 3, oiio.FLOAT))
    image.set_pixels(oiio.ROI(), pixels)
    image.write(os.path.join(os.getcwd(), "attribute.exr"))
    return "bmpname=%s;" % os.path.relpath(os.path.join(os.getcwd(), "attribute.exr"), tempfile.gettempdir())


def attribute_textured(s):
    """A material whose colour is the image the hit's user attribute names."""
    tex = s.plugin("TexCustomBitmap", uvwgen=s.plugin("UVWGenObjectBBox"))
    return demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=tex))


def uvw_channel(idx, uvws, faces, *more):
    """A mapping-channel list of one channel, or of more: (idx, uvws, faces) each."""
    return demo_scene.map_channels(((idx, uvws, faces),) + more)


def mesh_copies(s):
    """Three more nodes of the mesh beside the scene's: one with a checker in its mapping channel 1,
    one white on faces of material id 1, one with a checker placed at the points of its reference
    mesh; and the z-depth channel, which the mesh's hits leave out where they give no G-buffer data."""
    uvw = s.plugin("UVWGenChannel", uvw_channel=1)
    checker = s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(0.9, 0.8, 0.2, 1.0),
                       black_color=N.AColor(0.1, 0.2, 0.6, 1.0))
    s.plugin("Node", geometry=s.the_subject(), transform=translation(-1.7, 0.0, 0.0),
             material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=checker)))
    white = s.plugin("TexColorToFloat", input=N.AColor(1.0, 1.0, 1.0, 1.0))
    by_id = s.plugin("TexXSIMulti", textures=[white], ids_list=("integer", [1]))
    s.plugin("Node", geometry=s.the_subject(), transform=translation(1.7, 0.0, 0.0), material=demo_scene.kelvan(
        s, s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=s.plugin("TexFloatToColor", input=by_id))))
    planar = s.plugin("TexChecker", uvwgen=s.plugin("UVWGenPlanarWorld", uvw_transform=scale_transform(2.0)),
                      white_color=N.AColor(0.9, 0.8, 0.2, 1.0), black_color=N.AColor(0.1, 0.2, 0.6, 1.0))
    s.plugin("Node", geometry=s.the_subject(), transform=translation(0.0, -1.8, -1.2),
             material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=planar)))
    depth_channel(s)


def depth_channel(s):
    """The z-depth channel, saved beside the colour: the hits' depths, where they give G-buffer data."""
    s.plugin("SettingsRenderChannels")
    s.plugin("RenderChannelZDepth", depth_white=10.0)


TETRAHEDRON = [(-0.8, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.0, 0.0, 1.4)]
TETRAHEDRON_FACES = [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]


def proxy_file(s):
    """The tetrahedron as a proxy mesh file of one voxel, written once into the sweep's folder by the build's
    writer beside PyNyra."""
    path = os.path.abspath("sweep_tetrahedron.nrmesh")
    if not os.path.exists(path):
        text = "".join("v %r %r %r\n" % v for v in TETRAHEDRON)
        faces = TETRAHEDRON_FACES
        text += "".join("f %d %d %d\n" % tuple(faces[i:i + 3]) for i in range(0, len(faces), 3))
        writer = os.path.join(os.path.dirname(os.path.abspath(PyNyra.__file__)), "seam_proxy_writer")
        subprocess.run([writer, path, "1"], input=text.encode(), check=True)
    return path


def hairy_mesh(s):
    """The tetrahedron of reasons.mesh with two mapping channels: channel 0 its x and y, channel 1
    its z and x, whose growth on each face gives the hair direction textures their U and V."""
    return s.plugin("GeomStaticMesh", vertices=("vector", TETRAHEDRON), faces=("integer", TETRAHEDRON_FACES),
                    map_channels=uvw_channel(0, [(x, y, 0) for x, y, z in TETRAHEDRON], TETRAHEDRON_FACES,
                                             (1, [(z, x, 0) for x, y, z in TETRAHEDRON], TETRAHEDRON_FACES)))


def scale_transform(f):
    return N.Transform(N.Matrix(vec(f, 0, 0), vec(0, f, 0), vec(0, 0, f)), vec(0, 0, 0))


def shifted_mesh(s):
    """The tetrahedron of reasons.mesh, moved a quarter along x."""
    return s.plugin("GeomStaticMesh",
                    vertices=("vector", [(-0.55, -0.6, 0.0), (1.05, -0.6, 0.0), (0.25, 0.8, 0.0), (0.25, 0.0, 1.4)]),
                    faces=("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]))


def nested(name, kind, rows):
    """A list of lists (rows of vectors or floats), made in the scene when it is set."""
    return lambda s: PyNyra.createNestedListParam(name, kind, [[vec(*c) for c in row] if kind == "vector" else row
                                                                for row in rows])


# A quadratic patch of 3 x 3 control points, bent towards the camera in its middle row.
PATCH = [[(-1.5, 0, 0), (-1.5, 0, 2.0), (-1.5, 1, 3)], [(0, -1, 0), (0, -1, 2), (0, 0, 3)],
         [(1.5, 0, 0), (1.5, 0, 2), (1.5, 1, 3)]]


def motion_blur(s):
    s.plugin("SettingsMotionBlur", on=True, duration=0.5, interval_center=0.5)


def node_id_channel(s):
    """The node-id channel, saved beside the colour: the hits' object ids, where they give them."""
    s.plugin("SettingsRenderChannels")
    s.plugin("RenderChannelNodeID")


def blurred_with_ids(s):
    motion_blur(s)
    node_id_channel(s)


# The particle system's per-particle lists; sprites, and streaks of moving particles.
PARTICLE_COLOR_LISTS = ("colors", "emission_pp", "acceleration_pp", "user_color_pp_1", "user_color_pp_2",
                        "user_color_pp_3", "user_color_pp_4", "user_color_pp_5")
PARTICLE_FLOAT_LISTS = ("age_pp", "lifespan_pp", "opacity_pp", "user_float_pp_1", "user_float_pp_2", "user_float_pp_3",
                        "user_float_pp_4", "user_float_pp_5")
SPRITES = {"render_type": 8, "sprite_size_x": 0.8, "sprite_size_y": 0.6}
STREAKS = {"render_type": 9, "velocities": ("vector", [(0.6, 0.0, 0.3)] * 3)}

# The hairs of a face by its area; the areas of the list, or the switch that takes them.
PER_AREA = {"distribution": 1}
AREAS = ("float", [4.0, 0.1, 4.0, 0.1])

TYPES = {
    # Geometry that stands on other geometry. Under motion blur the node's transform samples are
    # taken over the shutter (a box is never motion-blurred: a mesh), its object id is read back.
    # An object id of its own, which the node-id channel loses where the node gives no G-buffer data;
    # a texture that reads the image its user attribute names (without one it is black).
    "Node": {"setup": {"geometry": mesh, "material": attribute_textured, "transform": placed_at_shutter,
                       "objectID": 3, "user_attributes": attribute_image}, "extras": blurred_with_ids,
             "values": {"user_attributes": [""]},
             "unseen": {"volume": VOLUME_BINDING}, "lifted": REFRACTING},
    "KelvanNode": {"setup": {"geometry": mesh, "material": material(), "transform": placed_at_shutter},
                   "extras": blurred_with_ids, "unseen": {"volume": VOLUME_BINDING}, "lifted": REFRACTING},
    "GeomBox": {"unseen": {"is_volumetric": INSIDE_THE_BOX}},
    # The z-depth channel, which the proxy's hits leave out where they give no G-buffer data.
    "GeomMeshFile": {"setup": {"file": proxy_file}, "extras": depth_channel},
    # Its normals by face corner, a mapping channel and a reference mesh, the copies of mesh_copies;
    # tried: another tetrahedron, and the first one without its front face.
    "GeomStaticMesh": {"setup": {
        "vertices": ("vector", [(-0.8, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.0, 0.0, 1.4)]),
        "faces": ("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]),
        "normals": ("vector", [(0, -0.6, 0.8), (0.8, 0, 0.6), (-0.8, 0, 0.6), (0, 0, 1)]),
        "faceNormals": ("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]),
        "map_channels": lambda s: uvw_channel(1, [(0, 0, 0), (4, 0, 0), (0, 4, 0), (4, 4, 0)],
                                              [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]),
        "reference_mesh": mesh}, "extras": mesh_copies, "values": {
            "vertices": [("vector", [(-1.2, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.3, 0.0, 2.0)])],
            "faces": [("integer", [0, 2, 1, 1, 2, 3, 2, 0, 3])],
            "normals": [("vector", [(0, 0, 1)] * 4)],
            "faceNormals": [("integer", [0] * 12)],
            "map_channels": [lambda s: uvw_channel(1, [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)],
                                                   [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3])],
            "face_mtlIDs": [("integer", [1, 1, 0, 0])], "reference_mesh": [shifted_mesh]}},
    # The displacement's range is the bounds' (which clamp it): the checker's white is clamped to a half.
    "GeomStaticSmoothedMesh": {"setup": {"mesh": octahedron, "displacement_tex_color": checker,
                                         "displacement_amount": 0.2, "use_globals": False, "use_bounds": True,
                                         "max_bound": N.Color(0.5, 0.5, 0.5)},
                               "values": {"use_globals": [True], "max_subdivs": [1, 2], "use_bounds": [False],
                                          "displacement_tex_float": [float_checker]},
                               "lifted": {"displacement_tex_float": {"displacement_tex_color": None}}},
    # As the smoothed mesh, the checker's white clamped to a half by the bounds.
    # Its 2D displacement (of a mesh with two mapping channels, the map filtered beside the blur) and its
    # float texture alone in the scenes that lift their rows.
    "GeomDisplacedMesh": {"setup": {"mesh": mesh, "displacement_tex_color": checker, "displacement_amount": 0.2,
                                    "use_globals": False, "use_bounds": True, "max_bound": N.Color(0.5, 0.5, 0.5)},
                          "values": {"use_globals": [True], "use_bounds": [False], "map_channel": [1],
                                     "displacement_tex_float": [float_checker], "filter_blur": [8.0]},
                          "lifted": dict({name: TWO_D_MAPPED for name in ("map_channel", "resolution", "filter_texture")},
                                         filter_blur=dict(TWO_D_MAPPED, filter_texture=True),
                                         displacement_tex_float={"displacement_tex_color": None})},
    # Hairs long and thick enough to cover pixels; bent, so that the bend direction, its variation
    # and the gravity turn them; the map channel, of the direction textures' U and V.
    "GeomHair": {"setup": {"mesh": hairy_mesh, "length_base": 1.0, "thickness_base": 0.06, "bend": 1.0},
                 "values": {"faceList": [("integer", [0, 1])], "areaList": [AREAS], "map_channel": [1]},
                 "beside": {"fixed_areas": dict(PER_AREA, areaList=AREAS), "areaList": dict(PER_AREA, fixed_areas=1),
                            "perArea": PER_AREA,
                            "map_channel": {"initial_direction_tex": N.AColor(0.9, 0.2, 0.05, 1.0)}}},
    "Instancer": {"unseen": {"*": INSTANCE_LIST}},
    # Six strands of three vertices, thick enough to cover pixels, without colours of their own.
    "GeomMayaHair": {"setup": {
        "num_hair_vertices": ("integer", [3] * 6),
        "hair_vertices": ("vector", [(x, 0.0, z) for x in (-1.5, -0.9, -0.3, 0.3, 0.9, 1.5)
                                     for z in (0.0, 0.8, 1.6)]),
        "widths": ("float", [0.25] * 18)}, "values": {
        "num_hair_vertices": [("integer", [3, 3, 3])],
        "hair_vertices": [("vector", [(x, 0.0, z * 0.5) for x in (-1.5, -0.9, -0.3, 0.3, 0.9, 1.5)
                                      for z in (0.0, 0.8, 1.6)])],
        "widths": [("float", [0.1] * 18)], "colors": [("color", [(0.9, 0.2, 0.05)] * 18)],
        "incandescence": [("color", [(0.9, 0.2, 0.05)] * 18)], "transparency": [("color", [(0.8, 0.8, 0.8)] * 18)],
        "opacity": [("float", [0.3] * 18)]},
        "unseen": {"colors": HAIR_DATA, "incandescence": HAIR_DATA, "transparency": HAIR_DATA, "opacity": HAIR_DATA}},
    # Three particles rendered as the tetrahedron, scaled by their radii.
    "GeomParticleSystem": {"setup": {
        "mesh": mesh, "positions": ("vector", [(-1.2, 0, 0.5), (0, 0, 1.0), (1.2, 0, 0.5)]),
        "radii": ("float", [0.5, 0.8, 0.5])}, "extras": depth_channel,
        "values": dict({"positions": [("vector", [(-1.2, 0, 1.5), (0, 0, 0.5), (0.9, 0, 1.0)])],
                        "radii": [("float", [0.3, 0.3, 1.0])], "render_type": [8, 9],
                        "velocities": [("vector", [(0.0, 0.6, 0.3)] * 3)], "ids": [("integer", [2, 0, 1])],
                        "sprite_twist": [45.0]},
                       **{name: [("color", [(0.9, 0.2, 0.05), (0.15, 0.45, 1.0), (0.2, 0.9, 0.3)])] for name in (
                           PARTICLE_COLOR_LISTS)},
                       **{name: [("float", [0.3, 0.6, 0.9])] for name in PARTICLE_FLOAT_LISTS}),
        "unseen": {name: PER_PARTICLE for name in PARTICLE_COLOR_LISTS + PARTICLE_FLOAT_LISTS} | {
            name: OTHER_RENDER_TYPE for name in (
                "sprite_size_x", "sprite_size_y", "sprite_twist", "point_size", "multi_count", "multi_radius",
                "line_width", "tail_length")} | {"velocities": MOTION, "ids": MOTION},
        # Each size under its render type (the multipoints scattered, the streaks moving); the ids
        # the multipoints' satellites are scattered by.
        "lifted": dict({name: SPRITES for name in ("sprite_size_x", "sprite_size_y", "sprite_twist")},
                       point_size={"render_type": 6}, multi_count={"render_type": 3, "multi_radius": 0.5},
                       multi_radius={"render_type": 3, "multi_count": 4},
                       line_width=STREAKS, tail_length=STREAKS, velocities=STREAKS,
                       ids={"render_type": 3, "multi_count": 4, "multi_radius": 0.5})},
    "GeomStaticNURBS": {"setup": {
        "cvs": nested("cvs", "vector", PATCH), "weights": nested("weights", "float", [[1, 1, 1]] * 3),
        "uKnots": ("float", [0, 0, 0, 1, 1, 1]), "vKnots": ("float", [0, 0, 0, 1, 1, 1]), "uDegree": 2, "vDegree": 2},
        "values": {
            "cvs": [nested("cvs", "vector", [[(x + 0.5, y, z + 0.5) for x, y, z in row] for row in PATCH])],
            "weights": [nested("weights", "float", [[1, 4, 1], [1, 4, 1], [1, 4, 1]])],
            "uKnots": [("float", [0, 0, 0.3, 0.7, 1, 1])], "vKnots": [("float", [0, 0, 0.3, 0.7, 1, 1])],
            "flatnessCoef": [1.0, 4.0], "regularUSteps": [2], "regularVSteps": [2]},
        "extras": depth_channel,
        "unseen": {"regularUSteps": REGULAR_GRID, "regularVSteps": REGULAR_GRID, "uDirectionType": DIRECTION,
                   "vDirectionType": DIRECTION, "generateStatic": WHEN_MADE, "listTrimCurves": TRIM_PLUGINS,
                   "trimsComplex": TRIM_PLUGINS, "flipNormals": FACING},
        "lifted": {"regularUSteps": {"regularSubdiv": True}, "regularVSteps": {"regularSubdiv": True}}},
    "TrimmingRegion": {"family": "geometry", "unseen": {"*": PART}},
    "TrimmingRegionsComplex": {"family": "geometry", "unseen": {"*": PART}},
    "NURBSCurve": {"family": "geometry", "unseen": {"*": PART}},
}

UNSEEN = {
    "GeomStaticSmoothedMesh": {
        "displacement_tex_float": FLOAT_TEX, "use_globals": GLOBALS, "keep_continuity": SMOOTHED_CONTINUITY,
        "water_level": SMOOTHED_WATER,
    },
    "GeomStaticMesh": {
        "edge_visibility": EDGES, "smooth_derivs": SMOOTH_DERIVS, "weld_threshold": WELD, "dynamic_geometry": STORAGE,
        "environment_geometry": ENVIRONMENT, "smooth_uv_borders": UV_BORDERS,
    },
    "GeomDisplacedMesh": {
        "displacement_tex_float": FLOAT_TEX, "use_globals": GLOBALS, "map_channel": TWO_D, "resolution": TWO_D,
        "precision": TWO_D_BOUNDS, "tight_bounds": TWO_D_BOUNDS, "filter_texture": TWO_D, "filter_blur": TWO_D,
    },
    "GeomMeshLoader": {"sphere_segments": IGNORED, "num_spheres": IGNORED, "bbox_size": IGNORED},
    "GeomMeshFile": {"file": FILE, "anim_speed": MESH_FRAMES, "anim_type": MESH_FRAMES, "anim_offset": MESH_FRAMES},
}
