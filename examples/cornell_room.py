"""A Cornell-like room: a floor, a ceiling, a back wall, a red left and a green right wall (the front
is open to the camera), two white boxes, and one small square light just under the ceiling that
shines down. The numbers (colours, sizes, the light's radiance, the camera) are the classic box's as
physically based renderers publish it: y is up, the room spans -1 ... 1 on every axis, the camera
stands at (0, 0, 3.9) looking at the origin.

    python3 cornell_room.py [--engine brute|cache] [--out FILE] [--width W --height H]

render(...) answers the image as rows of RGBA floats (a numpy array) and the render's log lines,
as examples/gi_box.py's does.
"""
import argparse
import math
import os

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils

WHITE = (0.885809, 0.698859, 0.666422)
GREEN = (0.105421, 0.37798, 0.076425)
RED = (0.570068, 0.0430135, 0.0443706)
RADIANCE = (18.387, 13.9873, 6.75357)
EYE, TARGET, UP = (0.0, 0.0, 3.9), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)
FOV_DEGREES = 39.3077
# The light: a rectangle at y = 0.99 spanning x -0.23 ... 0.23 and z -0.18 ... 0.2, facing down.
LIGHT = ((-0.23, 0.99, -0.18), (0.23, 0.99, -0.18), (0.23, 0.99, 0.2), (-0.23, 0.99, 0.2))
# The boxes: centre, half sizes (x, y, z) and turn about y in degrees.
BOXES = (((0.335, -0.7, 0.38), (0.3, 0.3, 0.3), -17.0), ((-0.33, -0.4, -0.28), (0.3, 0.61, 0.3), 18.25))


def box_corners(centre, half, degrees):
    """The 8 corners of a box turned about y: bit 0 of the index is +x, bit 1 +y, bit 2 +z."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    corners = []
    for i in range(8):
        x = half[0] * (1 if i & 1 else -1)
        y = half[1] * (1 if i & 2 else -1)
        z = half[2] * (1 if i & 4 else -1)
        corners.append((centre[0] + c * x + s * z, centre[1] + y, centre[2] - s * x + c * z))
    return corners


# The faces of a box of box_corners, each turning counter-clockwise seen from outside.
BOX_FACES = (gi_box.quad(0, 4, 6, 2) + gi_box.quad(1, 3, 7, 5) + gi_box.quad(0, 1, 5, 4) + gi_box.quad(2, 6, 7, 3) +
             gi_box.quad(0, 2, 3, 1) + gi_box.quad(4, 5, 7, 6))


def build(scene, width, height, gi=None, light_cache=None, dmc_gi=None, dmc=None, sampler=None, light=None):
    """The room; gi, light_cache, dmc_gi and dmc are the values of SettingsGI, SettingsLightCache,
    SettingsDMCGI and SettingsDMCSampler (None leaves that plug-in out), sampler those of
    SettingsImageSampler, light more parameters of the light."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", **(sampler or {"type": 0, "fixed_subdivs": 1}))
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    for name, values in (("SettingsGI", gi), ("SettingsDMCGI", dmc_gi), ("SettingsDMCSampler", dmc),
                         ("SettingsLightCache", light_cache)):
        if values is not None:
            s.plugin(name, **values)
    s.plugin("RenderView", transform=demo_scene.look_at(EYE, TARGET, UP), fov=math.radians(FOV_DEGREES),
             use_scene_offset=False)
    origin = demo_scene.translation(0, 0, 0)
    s.plugin("LightMesh", geometry=gi_box.mesh(s, LIGHT, gi_box.quad(0, 1, 2, 3)), transform=origin,
             intensity=1.0, color=N.Color(*RADIANCE), **(light or {}))

    def diffuse(colour):
        return demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(*colour)))

    white, red, green = diffuse(WHITE), diffuse(RED), diffuse(GREEN)
    room = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
    # Every surface faces into the room: the floor, the ceiling, the back wall, then the sides.
    whites = gi_box.quad(4, 5, 1, 0) + gi_box.quad(3, 2, 6, 7) + gi_box.quad(0, 1, 2, 3)
    s.plugin("Node", geometry=gi_box.mesh(s, room, whites), material=white, transform=origin)
    s.plugin("Node", geometry=gi_box.mesh(s, room, gi_box.quad(0, 3, 7, 4)), material=red, transform=origin)
    s.plugin("Node", geometry=gi_box.mesh(s, room, gi_box.quad(1, 5, 6, 2)), material=green, transform=origin)
    for centre, half, degrees in BOXES:
        s.plugin("Node", geometry=gi_box.mesh(s, box_corners(centre, half, degrees), BOX_FACES), material=white,
                 transform=origin)


def render(width=64, height=64, **settings):
    """The room rendered as gi_box.render renders its box: (pixels, seconds, log lines)."""
    return gi_box.render(width=width, height=height, builder=build, **settings)


# Paths of up to 8 segments: the camera ray and 7 bounces.
BRUTE = {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 2}, "dmc_gi": {"subdivs": 8, "depth": 7}}
CACHE = {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 3}, "dmc_gi": {"subdivs": 8},
         "light_cache": {"subdivs": 500, "sample_size": 0.02, "num_passes": 4, "depth": 7}}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", choices=("brute", "cache"), default="cache")
    parser.add_argument("--out", default="room.png")
    parser.add_argument("--width", type=int, default=256)
    parser.add_argument("--height", type=int, default=256)
    args = parser.parse_args()
    _, seconds, _ = render(args.width, args.height, out=args.out, **{"brute": BRUTE, "cache": CACHE}[args.engine])
    print("Rendered the room (%s) in %.2f s; the image is at %s" % (args.engine, seconds, os.path.abspath(args.out)))


if __name__ == "__main__":
    main()
