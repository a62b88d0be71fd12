"""A closed diffuse room lit through one window in a wall, with or without light portals in it.

The room spans x and y from -1 to 1 and z from 0 to 2, every surface of albedo 0.6 facing in; its
wall at x = 1 has a square window of WINDOW x WINDOW about (1, 0, WINDOW_Z). The camera stands
near the window and looks away from it, at the far wall and the floor, which the window lights
through the sky it shows and the light its sunlit patch on the floor sends round the room.

What lies beyond the window (SKIES): a sun and its sky (SunLight with TexSky as the GI
environment), the same sky without its sun, a dome of a small sun-like patch (64 x 32 texels,
drawn by importance), a dome of a broad bright patch, a white dome. The sun and the patches stand
in SUN, so that the sun falls through the window onto the floor.

Portals (build's `portals`): (kind, x) pairs, "rect" (LightRectangle) or "mesh" (LightMesh), each
a square as large as the window in the plane x, facing into the room.
"""
import math
import os
import sys

import numpy as np
import PyNyra

import demo_scene
import gi_box

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lights"))
import test_light_portals as light_portals  # noqa: E402

N = PyNyra.NUtils
WINDOW = 0.6
WINDOW_Z = 1.2
SUN = (1.0, 0.0, 0.75)  # towards the sun, through the window onto the floor
CAMERA = ((0.8, 0.0, 1.3), (-1.0, 0.0, 0.5))
ALBEDO = 0.6
# Every sample taken: renders compare at equal sampling.
FIXED = {"adaptive_amount": 0.0, "adaptive_threshold": 0.0}


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def patch_sky(path, **values):
    """A lat-long image of the sky of the portal tests' kind (tests/lights), its patch about SUN."""
    # SUN lies in the x-z plane: its angle from the zenith towards +x.
    light_portals.patch_sky(path, zenith=math.atan2(SUN[0], SUN[2]), **values)


# The sky textures the domes take: (file name, patch_sky's values).
TEXTURES = {
    "small patch": ("small_patch.exr", {"radius": 0.06, "bright": 300.0, "rest": 0.2, "width": 64, "height": 32}),
    "broad patch": ("broad_patch.exr", {"radius": 0.35, "bright": 10.0, "rest": 0.5}),
}
SKIES = ("sun and sky", "sky without its sun", "small-patch dome", "broad-patch dome", "white dome")


def write_textures(folder):
    """Writes the domes' images into the folder; answers {name: path}."""
    paths = {}
    for name, (file_name, values) in TEXTURES.items():
        paths[name] = os.path.join(folder, file_name)
        patch_sky(paths[name], **values)
    return paths


def toward(direction):
    """A transform whose -z axis points along -direction (a light shining from direction)."""
    d = unit(direction)
    return demo_scene.look_at(tuple(10.0 * c for c in d), (0.0, 0.0, 0.0), up=(0, 1, 0) if abs(d[1]) < 0.9 else (1, 0, 0))


def quad_facing(scene, corners, inward):
    """A mesh of the four corners (in order round the quad) whose front faces along `inward`."""
    a, b, c = (np.array(corners[i], dtype=float) for i in range(3))
    faces = gi_box.quad(0, 1, 2, 3) if np.dot(np.cross(b - a, c - a), inward) > 0 else gi_box.quad(0, 3, 2, 1)
    return gi_box.mesh(scene, corners, faces)


def window_square(scene, x):
    """The window's square in the plane x, facing into the room (along -x)."""
    h, z = WINDOW / 2, WINDOW_Z
    return quad_facing(scene, [(x, -h, z - h), (x, h, z - h), (x, h, z + h), (x, -h, z + h)], (-1, 0, 0))


def add_sky(scene, sky, textures, environment, dome_subdivs=8):
    """Puts what lies beyond the window into the scene; the GI environment into `environment`."""
    origin = demo_scene.translation(0, 0, 0)
    if sky in ("sun and sky", "sky without its sun"):
        sun = scene.plugin("SunLight", transform=toward(SUN), enabled=sky == "sun and sky")
        environment["gi_tex"] = scene.plugin("TexSky", sun=sun)
    elif sky == "white dome":
        scene.plugin("LightDome", transform=origin, intensity=1.0, color=N.Color(1.0, 1.0, 1.0), subdivs=8)
    else:
        buffer = scene.plugin("BitmapBuffer", file=textures[sky.split("-")[0] + " patch"])
        texture = scene.plugin("TexBitmap", bitmap=buffer, uvwgen=scene.plugin("UVWGenEnvironment"))
        scene.plugin("LightDome", transform=origin, intensity=1.0, subdivs=dome_subdivs, dome_tex=texture, use_dome_tex=True,
                     tex_resolution=64)


def build(scene, width, height, sky="white dome", textures=None, portals=(), portal_subdivs=8, frame=0, gi=True,
          gi_subdivs=8, depth=8, sampler=None, dmc=None, dome_subdivs=8, engines=(2, 2), background=0.0,
          walls_face_out=False, glossy_floor=False, pane=False):
    """The room under `sky` (textures: write_textures' paths) with the portals; frame seeds the
    pixels' sample sequences (the camera rays stay: one a pixel, through its centre). engines: GI's
    primary and secondary engines (brute force both by default); background: the grey of the
    background colour; walls_face_out: the fronts of the walls, floor and ceiling face out of the
    room (the material is double-sided); glossy_floor: the floor a white glossy reflector in place
    of the walls' diffuse; pane: a black sheet of transparency 0.5 just inside the window."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height, frame_start=frame)
    s.plugin("SettingsImageSampler", **(sampler or {"type": 0, "fixed_subdivs": 1}))
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsDMCSampler", **(dmc if dmc is not None else FIXED))
    if gi:
        s.plugin("SettingsGI", on=True, primary_engine=engines[0], secondary_engine=engines[1])
        s.plugin("SettingsDMCGI", subdivs=gi_subdivs, depth=depth)
    s.plugin("RenderView", transform=demo_scene.look_at(*CAMERA), fov=1.4, use_scene_offset=False)
    environment = {"bg_color": N.Color(background, background, background)}
    add_sky(s, sky, textures, environment, dome_subdivs)
    s.plugin("SettingsEnvironment", **environment)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(ALBEDO, ALBEDO, ALBEDO)))
    origin = demo_scene.translation(0, 0, 0)

    floor = white
    if glossy_floor:
        floor = demo_scene.kelvan(s, s.plugin("BRDFReflection", color=N.Color(ALBEDO, ALBEDO, ALBEDO),
                                              transparency=N.Color(1.0, 1.0, 1.0), reflectionGlossiness=0.85,
                                              hilightGlossiness=0.85, subdivs=4))

    def wall(corners, inward, material=white):
        front = tuple(-c for c in inward) if walls_face_out else inward
        s.plugin("Node", geometry=quad_facing(s, corners, front), material=material, transform=origin)

    wall([(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)], (0, 0, 1), floor)
    wall([(-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2)], (0, 0, -1))
    wall([(-1, -1, 0), (-1, 1, 0), (-1, 1, 2), (-1, -1, 2)], (1, 0, 0))
    wall([(-1, -1, 0), (1, -1, 0), (1, -1, 2), (-1, -1, 2)], (0, 1, 0))
    wall([(-1, 1, 0), (1, 1, 0), (1, 1, 2), (-1, 1, 2)], (0, -1, 0))
    # The wall at x = 1 round the window, in four pieces.
    h, z = WINDOW / 2, WINDOW_Z
    for y0, y1, z0, z1 in ((-1, 1, 0, z - h), (-1, 1, z + h, 2), (-1, -h, z - h, z + h), (h, 1, z - h, z + h)):
        wall([(1, y0, z0), (1, y1, z0), (1, y1, z1), (1, y0, z1)], (-1, 0, 0))
    if pane:
        sheet = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0),
                                               transparency=N.Color(0.5, 0.5, 0.5)))
        corners = [(0.9, -h - 0.1, z - h - 0.1), (0.9, h + 0.1, z - h - 0.1), (0.9, h + 0.1, z + h + 0.1),
                   (0.9, -h - 0.1, z + h + 0.1)]
        s.plugin("Node", geometry=quad_facing(s, corners, (-1, 0, 0)), material=sheet, transform=origin)
    for kind, x in portals:
        if kind == "rect":
            # Its front is the side away from its z axis: z along +x faces the room.
            frame_ = N.Transform(N.Matrix(demo_scene.vec(0, 1, 0), demo_scene.vec(0, 0, 1), demo_scene.vec(1, 0, 0)),
                                 demo_scene.vec(x, 0, z))
            s.plugin("LightRectangle", transform=frame_, u_size=h, v_size=h, lightPortal=1, subdivs=portal_subdivs)
        else:
            s.plugin("LightMesh", geometry=window_square(s, x), transform=origin, lightPortal=1,
                     subdivs=portal_subdivs)


def render(width=48, height=36, threads=0, **scene):
    """(pixels as rows of RGB floats, seconds, log lines) of the room."""
    pixels, seconds, lines = gi_box.render(width=width, height=height, threads=threads,
                                           builder=lambda s, w, h: build(s, w, h, **scene))
    return np.asarray(pixels)[..., :3].astype(float), seconds, lines
