"""Seams where surfaces meet: every kind of geometry as a sealed room, lit only from outside by a
white GI environment, must be black inside, however its rays leave its surfaces; the same rooms
resting exactly on an infinite plane; a turned cube of one-triangle meshes and instances whose
faces touch. And what a GI ray under a ray distance meets beyond it: a floor under a white dome
and a black roof beyond the distance reads as it does without the distance.

A room is the cube from -1 to 1 (resting on the plane: lifted by 1, its floor in the plane z = 0),
its surfaces facing in, diffuse of albedo 0.8, seen from inside towards its far lower corner, lit
by brute-force GI of three bounces. Nothing lights the inside: a pixel that reads more than
`BLACK` saw light come through a seam (one GI ray of a pixel's 256 that leaves the room reads
0.003).
"""
import math
import os
import subprocess
import tempfile

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
V = demo_scene.vec
BLACK = 1e-3
ALBEDO = 0.8
CORNERS = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
# The cube's faces, each facing in.
FACES = ((0, 1, 2, 3), (4, 7, 6, 5), (0, 4, 5, 1), (1, 5, 6, 2), (2, 6, 7, 3), (3, 7, 4, 0))
TURN = math.radians(30.0)


def color(v):
    return N.Color(float(v), float(v), float(v))


def cube_lists(n=1, lift=0.0):
    """The closed cube as one list of vertices (shared between faces) and of faces, n x n quads a
    side, facing in."""
    vertices, faces, index = [], [], {}

    def vertex(p):
        key = tuple(round(c, 9) for c in p)
        if key not in index:
            index[key] = len(vertices)
            vertices.append((p[0], p[1], p[2] + lift))
        return index[key]

    for face in FACES:
        a, b, _, d = [CORNERS[i] for i in face]
        for i in range(n):
            for j in range(n):
                def at(u, w):
                    return tuple(a[k] + (b[k] - a[k]) * u + (d[k] - a[k]) * w for k in range(3))
                faces += gi_box.quad(vertex(at(i / n, j / n)), vertex(at((i + 1) / n, j / n)),
                                     vertex(at((i + 1) / n, (j + 1) / n)), vertex(at(i / n, (j + 1) / n)))
    return vertices, faces


def cube_mesh(s, n=1, lift=0.0, **values):
    vertices, faces = cube_lists(n, lift)
    return s.plugin("GeomStaticMesh", vertices=("vector", vertices), faces=("integer", faces), **values)


def turned(p):
    """A point turned by TURN about x, then about y."""
    x, y, z = p
    y, z = y * math.cos(TURN) - z * math.sin(TURN), y * math.sin(TURN) + z * math.cos(TURN)
    return x * math.cos(TURN) + z * math.sin(TURN), y, -x * math.sin(TURN) + z * math.cos(TURN)


def frame(x, y, z, offset):
    return N.Transform(N.Matrix(V(*x), V(*y), V(*z)), V(*offset))


def node(s, geometry, material, transform=None):
    s.plugin("Node", geometry=geometry, material=material, transform=transform or demo_scene.translation(0, 0, 0))


def floats(name, values):
    table = PyNyra.createListForType("float", len(values))
    for i, v in enumerate(values):
        table[i] = v
    return PyNyra.createListParam(name, "float", table)


def write_proxy(path, vertices, faces, voxels):
    """A proxy file of the triangles, in `voxels` voxels, by the build's writer beside PyNyra."""
    writer = os.environ.get("NYRA_SEAM_PROXY_WRITER") or os.path.join(
        os.path.dirname(os.path.abspath(PyNyra.__file__)), "seam_proxy_writer")
    text = "".join("v %r %r %r\n" % tuple(float(c) for c in v) for v in vertices)
    text += "".join("f %d %d %d\n" % tuple(faces[i:i + 3]) for i in range(0, len(faces), 3))
    subprocess.run([writer, path, str(voxels)], input=text.encode(), check=True)


# The kinds of geometry, each a sealed room: add(scene, material, folder, lift).

def separate_quads(dynamic):
    def add(s, white, folder, lift):
        for face in FACES:
            quad = [CORNERS[i] for i in face]
            mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(x, y, z + lift) for x, y, z in quad]),
                            faces=("integer", gi_box.quad(0, 1, 2, 3)), dynamic_geometry=dynamic)
            node(s, mesh, white)
    return add


def proxy(s, white, folder, lift):
    path = os.path.join(folder, "room.nrmesh")
    write_proxy(path, *cube_lists(2, lift), voxels=3)
    node(s, s.plugin("GeomMeshFile", file=path), white)


def smoothed(s, white, folder, lift):
    # A cube of 3 x 3 quads a side, smoothed: a closed rounded box. Few subdivisions keep it quick.
    node(s, s.plugin("GeomStaticSmoothedMesh", mesh=cube_mesh(s, 3, lift), use_globals=False, view_dep=0,
                     edge_length=0.5, max_subdivs=4), white)


def displaced(s, white, folder, lift):
    node(s, s.plugin("GeomDisplacedMesh", mesh=cube_mesh(s, 1, lift), displacement_amount=0.0), white)


def cube_channel(lift):
    """The cube's mesh with mapping channel 0, each corner's uvw its x + z and y + z."""
    vertices, faces = cube_lists(1, lift)
    return vertices, faces, demo_scene.map_channels([(0, [(x + z, y + z, 0.0) for x, y, z in vertices], faces)])


def displaced_2d(s, white, folder, lift):
    vertices, faces, channel = cube_channel(lift)
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", vertices), faces=("integer", faces), map_channels=channel)
    node(s, s.plugin("GeomDisplacedMesh", mesh=mesh, displace_2d=True, resolution=16, displacement_amount=0.0),
         white)


def particle(s, white, folder, lift):
    # The cube as the mesh of a particle of radius 1 (its list's first element the same particle).
    mesh = cube_mesh(s)
    node(s, s.plugin("GeomParticleSystem", mesh=mesh, render_type=7, positions=("vector", [(0, 0, lift)] * 2),
                     radii=floats("radii", [1.0, 1.0])), white)


def box(s, white, folder, lift):
    # Seen from inside: the camera stands in the box.
    node(s, s.plugin("GeomBox", size_x=2.0, size_y=2.0, size_z=2.0), white, demo_scene.translation(0, 0, lift))


def sphere(s, white, folder, lift):
    node(s, s.plugin("GeomSphere", radius=1.0, subdivs=24), white, demo_scene.translation(0, 0, lift))


def instances(dynamic):
    def add(s, white, folder, lift):
        # One square mesh in the plane z = 0, placed by six nodes as the cube's faces, turned.
        quad = s.plugin("GeomStaticMesh", vertices=("vector", [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]),
                        faces=("integer", gi_box.quad(0, 1, 2, 3)), dynamic_geometry=dynamic)
        for x, y, z in (((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((1, 0, 0), (0, -1, 0), (0, 0, -1)),
                        ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (0, 0, 1), (-1, 0, 0)),
                        ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, 1), (-1, 0, 0), (0, -1, 0))):
            offset = turned(tuple(-c for c in z))
            node(s, quad, white, frame(turned(x), turned(y), turned(z), (offset[0], offset[1], offset[2] + lift)))
    return add


def planes(s, white, folder, lift):
    for origin, normal in (((0, 0, -1), (0, 0, 1)), ((0, 0, 1), (0, 0, -1)), ((-1, 0, 0), (1, 0, 0)),
                           ((1, 0, 0), (-1, 0, 0)), ((0, -1, 0), (0, 1, 0)), ((0, 1, 0), (0, -1, 0))):
        plane = s.plugin("GeomInfinitePlane", origin=V(origin[0], origin[1], origin[2] + lift), normal=V(*normal))
        node(s, plane, white)


def turned_triangles(dynamic):
    def add(s, white, folder, lift):
        """The cube of twelve one-triangle meshes, each in a node turned by TURN about two axes."""
        x, y, z = turned((1, 0, 0)), turned((0, 1, 0)), turned((0, 0, 1))
        for face in FACES:
            quad = [CORNERS[i] for i in face]
            for triangle in ((0, 1, 2), (0, 2, 3)):
                mesh = s.plugin("GeomStaticMesh", vertices=("vector", [quad[i] for i in triangle]),
                                faces=("integer", [0, 1, 2]), dynamic_geometry=dynamic)
                node(s, mesh, white, frame(x, y, z, (0, 0, lift)))
    return add


def touching(dynamic):
    def add(s, white, folder, lift):
        # One closed cube instanced by two nodes side by side, their faces in x = 1 touching; the
        # camera stands in the first.
        mesh = cube_mesh(s, 1, lift, dynamic_geometry=dynamic)
        for x in (0, 2):
            node(s, mesh, white, demo_scene.translation(x, 0, 0))
    return add


def turn_about_diagonal(angle):
    """The columns of the turn by angle about the axis (1, 1, 1)."""
    c, sn, k = math.cos(angle), math.sin(angle), 1.0 / math.sqrt(3.0)
    # The image of each axis: v cos + (u x v) sin + u (u . v)(1 - cos), u the unit diagonal.
    return [tuple(c * (i == j) + sn * k * ((j - i) % 3 == 1) - sn * k * ((i - j) % 3 == 1) + k * k * (1 - c)
                  for i in range(3)) for j in range(3)]


def moving(dynamic, closed=False, turn=10.0, slide=0.05):
    def add(s, white, folder, lift):
        """The room under motion blur, its node turning by turn degrees about a diagonal and sliding
        by slide over the shutter: the walls meet at every time (the camera stands still inside)."""
        s.plugin("SettingsMotionBlur", on=True)
        keys = N.AnimatedTransform(True)
        for t, angle, shift in ((0.0, 0.0, 0.0), (1.0, math.radians(turn), slide)):
            keys.SetValue(frame(*turn_about_diagonal(angle), (shift, -shift, lift + shift)), t)
        transform = N.DefAnimatedTransformParam("transform", keys)
        if closed:
            node(s, cube_mesh(s, 2, dynamic_geometry=dynamic), white, transform)
            return
        for face in FACES:
            mesh = s.plugin("GeomStaticMesh", vertices=("vector", [CORNERS[i] for i in face]),
                            faces=("integer", gi_box.quad(0, 1, 2, 3)), dynamic_geometry=dynamic)
            node(s, mesh, white, transform)
    return add


KINDS = {
    "static meshes": separate_quads(False),
    "dynamic meshes": separate_quads(True),
    "proxy": proxy,
    "smoothed mesh": smoothed,
    "displaced mesh": displaced,
    "2D displaced mesh": displaced_2d,
    "particle": particle,
    "box": box,
    "sphere": sphere,
    "instances": instances(False),
    "infinite planes": planes,
}
def walls(s, white, lift):
    """The room's walls and ceiling, each a static mesh: its floor is the plane it rests on."""
    for face in FACES[1:]:
        mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(x, y, z + lift) for x, y, z in (
            CORNERS[i] for i in face)]), faces=("integer", gi_box.quad(0, 1, 2, 3)))
        node(s, mesh, white)


def strands(s, white, folder, lift):
    # Strands of width 0.02 lying on the floor across the camera's view, their axes 0.01 above it.
    hairs = [((-1.0, y, 0.01), (-0.4, y + 0.1, 0.01), (0.2, y, 0.01)) for y in (-0.1, 0.2, 0.5, 0.8)]
    hair = s.plugin("GeomMayaHair", num_hair_vertices=("integer", [3] * len(hairs)),
                    hair_vertices=("vector", [p for h in hairs for p in h]), widths=floats("widths", [0.02] * 3 * len(hairs)))
    node(s, hair, white)
    walls(s, white, lift)


def sphere_lists(rings=8, segments=12):
    """A sphere of radius 1 of rings x segments quads, its poles on the z axis."""
    vertices = [(0.0, 0.0, -1.0)] + [
        (math.sin(math.pi * i / rings) * math.cos(2 * math.pi * j / segments),
         math.sin(math.pi * i / rings) * math.sin(2 * math.pi * j / segments), -math.cos(math.pi * i / rings))
        for i in range(1, rings) for j in range(segments)] + [(0.0, 0.0, 1.0)]
    top = len(vertices) - 1

    def at(i, j):
        return 0 if i == 0 else top if i == rings else 1 + (i - 1) * segments + j % segments
    faces = []
    for i in range(rings):
        for j in range(segments):
            a, b, c, d = at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)
            faces += [a, c, b] if i > 0 else []
            faces += [a, d, c] if i < rings - 1 else []
    return vertices, faces


def particle_spheres(s, white, folder, lift):
    # Particles of radius 0.1 and 0.3 as a sphere mesh, their lowest corners on the floor.
    vertices, faces = sphere_lists()
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", vertices), faces=("integer", faces))
    spheres = [((-0.6, 0.6, 0.3), 0.3), ((-0.2, 0.1, 0.1), 0.1), ((0.0, 0.6, 0.1), 0.1)]
    node(s, s.plugin("GeomParticleSystem", mesh=mesh, render_type=7,
                     positions=("vector", [p for p, r in spheres[:1] + spheres]),
                     radii=floats("radii", [r for p, r in spheres[:1] + spheres])), white)
    walls(s, white, lift)


# Things resting on the floor of a room whose floor is the plane (rendered on the plane only).
ON_THE_FLOOR = {
    "hair strands on the floor": strands,
    "particle spheres on the floor": particle_spheres,
}
# Rooms under motion blur, their meshes moving.
MOVING = {
    "moving dynamic meshes": moving(True),
    "moving dynamic cube": moving(True, closed=True),
    "moving dynamic meshes, a large turn": moving(True, turn=30.0, slide=0.3),
}
# Rooms of their own: the turned cube and the instances whose faces touch.
SEAMS = {
    "turned triangles": turned_triangles(False),
    "turned dynamic triangles": turned_triangles(True),
    "touching instances": touching(False),
    "touching dynamic instances": touching(True),
}


# Rooms at the widths where a seam of theirs showed (kind, resting on a plane, width): the sphere's
# poles and seam meridian were rows of corners a few 1e-8 apart, and a floor that shares the plane
# it rests on met rays as the plane, a hair beyond the wall at its edge.
AT_WIDTHS = [
    ("sphere", False, 256),
    ("static meshes", True, 256),
]
# The smoothed mesh's faces on either side of an edge made its points in their own rounding, a
# crack between them; the proxy's faces took a ray on an edge for outside both.
SMOOTHED_AT_WIDTHS = [
    ("smoothed mesh", False, 256),
    ("smoothed mesh", True, 256),
]
PROXY_AT_WIDTHS = [
    ("proxy", False, 160),
    ("proxy", False, 256),
]


def build_room(s, width, height, add, folder, on_plane=False, subdivs=2, light=None):
    """The room add makes (resting on the plane z = 0 when on_plane), seen from inside; lit by the
    light `light` adds outside it, GI off, when one is given."""
    lift = 1.0 if on_plane else 0.0
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=subdivs)
    s.plugin("SettingsRaycaster")
    if light:
        s.plugin("SettingsEnvironment", bg_color=color(0.0))
        s.plugin("SettingsGI", on=False)
        light(s, lift)
    else:
        s.plugin("SettingsEnvironment", bg_color=color(0.0), gi_color=color(1.0))
        s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=2)
        s.plugin("SettingsDMCGI", subdivs=8, depth=3)
    s.plugin("RenderView", transform=demo_scene.look_at((0.3, -0.7, 0.4 + lift), (-0.6, 0.9, -0.7 + lift)), fov=1.8,
             use_scene_offset=False)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(ALBEDO)))
    add(s, white, folder, lift)
    if on_plane:
        plane = s.plugin("GeomInfinitePlane", origin=V(0, 0, 0), normal=V(0, 0, 1))
        node(s, plane, white)


def room_light(add, width, height, on_plane=False, light=None):
    """The brightest pixel of the room and how many pixels read more than BLACK."""
    with tempfile.TemporaryDirectory(prefix="nyra_seam_room_") as folder:
        pixels, _, _ = gi_box.render(width, height,
                                     builder=lambda s, w, h: build_room(s, w, h, add, folder, on_plane,
                                                                        light=light))
    grey = pixels[..., :3].max(axis=2)
    return float(grey.max()), int((grey > BLACK).sum())



# Lights outside the room, each a light's samples whose shadow rays leave the walls: a white dome
# all around, a sphere beside the room.
def dome_around(s, lift):
    s.plugin("LightDome", transform=demo_scene.translation(0, 0, lift), intensity=1.0, color=color(1.0), subdivs=8,
             dome_spherical=True)


def sphere_beside(s, lift):
    s.plugin("LightSphere", transform=demo_scene.translation(2.5, 0.5, 0.8 + lift), radius=0.5, intensity=5.0,
             color=color(1.0), subdivs=8)


OUTSIDE_LIGHTS = {"dome": dome_around, "sphere light": sphere_beside}


# Cameras standing in the plane of the room's wall at x = -1 (the second also on the sphere's
# surface), looking in; each is rendered against the camera a hair in front (IN_FRONT further in).
CAMERAS_IN_THE_WALL = [((-1.0, 0.1, 0.05), (1.0, 0.3, -0.2)), ((-1.0, 0.0, 0.0), (1.0, 0.3, -0.2))]
IN_FRONT = 1e-3


def build_seen_from(s, width, height, add, folder, eye, target):
    """The room add makes, lit by an omni inside and seen from eye, GI off."""
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=color(0.0))
    s.plugin("RenderView", transform=demo_scene.look_at(eye, target), fov=1.4, use_scene_offset=False)
    add(s, demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(ALBEDO))), folder, 0.0)
    s.plugin("LightOmni", transform=demo_scene.translation(0.2, -0.3, 0.5), intensity=1.0)


def room_seen_from(add, eye, target, width=48, height=36):
    """The RGB pixels of the room seen from eye."""
    with tempfile.TemporaryDirectory(prefix="nyra_seam_camera_") as folder:
        pixels, _, _ = gi_box.render(width, height,
                                     builder=lambda s, w, h: build_seen_from(s, w, h, add, folder, eye, target))
    return pixels[..., :3]

# A floor of albedo 0.5 under a white dome, a black roof at height ROOF, GI rays of DISTANCE.
ROOF = 2.0
DISTANCE = 1.0


BRUTE_FORCE = {"SettingsGI": {"on": True, "primary_engine": 2, "secondary_engine": 2},
               "SettingsDMCGI": {"subdivs": 8, "depth": 3}}


def build_roofed_floor(s, width, height, distance=None, roof=True, dome_mode=0, dome_distance=1.5, engine=None):
    """The floor under the dome, through the GI engine's settings (plug-in: values; brute force
    when None), its GI rays ending at distance (None: no distance)."""
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    for name, values in (engine or BRUTE_FORCE).items():
        values = dict(values)
        if name == "SettingsGI" and distance is not None:
            values.update(ray_distance_on=True, ray_distance=distance)
        s.plugin(name, **values)
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 1.5), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=2.0, use_scene_offset=False)
    s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0, color=color(1.0), subdivs=8,
             dome_rayDistanceMode=dome_mode, dome_rayDistance=dome_distance)
    floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(0.5)))
    node(s, s.plugin("GeomInfinitePlane", origin=V(0, 0, 0), normal=V(0, 0, 1)), floor)
    if roof:
        black = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(0.0)))
        node(s, s.plugin("GeomInfinitePlane", origin=V(0, 0, ROOF), normal=V(0, 0, -1)), black)
    s.plugin("SettingsEnvironment", bg_color=color(0.0))


def roofed_floor(size=16, **values):
    """The floor's mean under the dome (see build_roofed_floor)."""
    pixels, _, _ = gi_box.render(size, size, builder=lambda s, w, h: build_roofed_floor(s, w, h, **values))
    return float(pixels[..., :3].mean())


# The roofed floor's cases: (name, values, the floor's truth, whether it reads as the floor without
# the distance). The dome's samples look as far as its own distance (dome_rayDistanceMode 2) or
# without end (0): beyond the GI distance, the roof hides the dome from both or from neither.
ROOF_CASES = [
    ("a GI distance below the roof", {"distance": DISTANCE}, 0.0, True),
    ("no roof, a GI distance", {"distance": DISTANCE, "roof": False}, 0.5, False),
    ("the dome's samples short of the roof", {"distance": DISTANCE, "dome_mode": 2}, 0.5, False),
]
