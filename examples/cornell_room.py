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
from cornell_room_data import (BOX_QUADS, BOXES, CORNERS, EYE, FOV_DEGREES, GREEN, GREEN_QUADS, LIGHT, RADIANCE, RED,
                               RED_QUADS, TARGET, UP, WHITE, WHITE_QUADS, box_corners)

N = PyNyra.NUtils


def triangles(quads):
    return [i for q in quads for i in gi_box.quad(*q)]


BOX_FACES = triangles(BOX_QUADS)


def build(scene, width, height, gi=None, light_cache=None, dmc_gi=None, dmc=None, sampler=None, light=None,
          floor=None, boxes=None):
    """The room; gi, light_cache, dmc_gi and dmc are the values of SettingsGI, SettingsLightCache,
    SettingsDMCGI and SettingsDMCSampler (None leaves that plug-in out), sampler those of
    SettingsImageSampler, light more parameters of the light; floor(scene), when given, makes the
    floor's material (else it is white as the ceiling and the back wall), boxes(scene) the boxes' (else
    white)."""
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
    walls = ((white, WHITE_QUADS), (red, RED_QUADS), (green, GREEN_QUADS))
    if floor is not None:
        walls = ((floor(s), WHITE_QUADS[:1]), (white, WHITE_QUADS[1:])) + walls[1:]
    for material, quads in walls:
        s.plugin("Node", geometry=gi_box.mesh(s, CORNERS, triangles(quads)), material=material, transform=origin)
    box_material = boxes(s) if boxes is not None else white
    for centre, half, degrees in BOXES:
        s.plugin("Node", geometry=gi_box.mesh(s, box_corners(centre, half, degrees), BOX_FACES),
                 material=box_material, transform=origin)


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
