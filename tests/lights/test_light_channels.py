"""What a light writes into the render channels its four lists name: `channels` its whole light,
`channels_raw` the light on the surface times the cosine (before any BRDF), `channels_diffuse` and
`channels_specular` its diffuse and specular light through the BRDF. Each light alone over a floor
and a ball, seen from above, every list naming a colour channel of the alias 1000 (the default,
which is no channel's index in the image's channel table): each channel holds its own part. And
what the lights' own surfaces give the id channels: the object id of an area or dome light is its
`objectID`, as a node's is its own."""
import glob
import math
import os
import tempfile
import unittest

import numpy
import PyNyra

import demo_scene
import gi_box
from image_files import read_pixels

N = PyNyra.NUtils
W = H = 24
KINDS = ("channels", "channels_raw", "channels_diffuse", "channels_specular")


def color(v):
    return N.Color(v, v, v)


def aimed(at, target=(0.0, 0.0, 0.0)):
    """A light's transform at `at` whose -z axis points at the target."""
    return demo_scene.look_at(at, target, up=(0, 0, 1))


def square(s, centre, a):
    """A square mesh of half side a around the centre, facing down."""
    x, y, z = centre
    corners = [(x - a, y - a, z), (x + a, y - a, z), (x + a, y + a, z), (x - a, y + a, z)]
    return gi_box.mesh(s, corners, gi_box.quad(0, 3, 2, 1))


def write_even_profile(path, candela):
    """A photometric profile of the same candela in every direction."""
    with open(path, "w") as f:
        f.write("IESNA:LM-63-2002\n[TEST] even\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 100\n0 90 180\n0\n"
                "%.6f %.6f %.6f\n" % (candela, candela, candela))


# Each light beside the view (a square of 2 x 2 on the floor seen straight down), lighting the
# floor and the ball. The area lights are not seen in reflections: their highlights are their
# samples' whole (what the BRDF's rays would bring of them is no part of the light's channels).
SIDE = (1.8, -0.6, 2.0)
AREA = {"subdivs": 4, "cutoffThreshold": 0.0, "affectReflections": False}
LIGHTS = {
    "LightOmni": lambda s, folder: ("LightOmni", dict(transform=demo_scene.translation(*SIDE), intensity=8.0,
                                                      decay=2.0, shadowRadius=0.2)),
    "LightSpot": lambda s, folder: ("LightSpot", dict(transform=aimed(SIDE), intensity=8.0, coneAngle=1.6,
                                                      decay=2.0, shadowRadius=0.2)),
    "LightDirect": lambda s, folder: ("LightDirect", dict(transform=aimed(SIDE), intensity=1.0, shadowRadius=0.1)),
    "LightIES": lambda s, folder: ("LightIES", dict(transform=aimed(SIDE), ies_file=ies_profile(folder),
                                                    cutoffThreshold=0.0)),
    "LightOmniMax": lambda s, folder: ("LightOmniMax", dict(transform=demo_scene.translation(*SIDE), intensity=1.5,
                                                            shadowRadius=0.2, shadowShape=1)),
    "LightSpotMax": lambda s, folder: ("LightSpotMax", dict(transform=aimed(SIDE), intensity=1.5, fallsize=1.6,
                                                            hotspot=1.2)),
    "MayaLightDirect": lambda s, folder: ("MayaLightDirect", dict(transform=aimed(SIDE), intensity=1.0,
                                                                  shadowRadius=0.1)),
    "LightSphere": lambda s, folder: ("LightSphere", dict(transform=demo_scene.translation(*SIDE), radius=0.3,
                                                          intensity=4.0, **AREA)),
    "LightRectangle": lambda s, folder: ("LightRectangle", dict(transform=aimed(SIDE), u_size=0.3, v_size=0.3,
                                                                intensity=4.0, **AREA)),
    "LightMesh": lambda s, folder: ("LightMesh", dict(geometry=square(s, (1.8, 0.0, 2.0), 0.3),
                                                      transform=demo_scene.translation(0, 0, 0), intensity=4.0, **AREA)),
    "LightDome": lambda s, folder: ("LightDome", dict(transform=demo_scene.translation(0, 0, 0), intensity=0.5, **AREA)),
}


def ies_profile(folder):
    path = os.path.join(folder, "even.ies")
    write_even_profile(path, 2000.0)
    return path


def build(s, folder, light, material, values, lists, every_sample):
    s.plugin("SettingsOutput", img_width=W, img_height=H)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=2)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsRenderChannels")
    # Every sample of every run: the renders of one light take the same samples. Else runs that end
    # early (a few first samples).
    if every_sample:
        s.plugin("SettingsDMCSampler", adaptive_amount=0.0, adaptive_threshold=0.0)
    else:
        s.plugin("SettingsDMCSampler", adaptive_amount=0.85, adaptive_threshold=0.01, adaptive_min_samples=4)
    s.plugin("SettingsEnvironment", bg_color=color(0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 3), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=2.0, use_scene_offset=False)
    if material == "glossy":
        # A highlight that traces no reflections over a diffuse base.
        surface = demo_scene.kelvan(s, s.plugin("BRDFBlinn", color=color(0.8), transparency=color(0.5),
                                                hilightGlossiness=0.6, trace_reflections=False),
                                    s.plugin("BRDFDiffuse", color=color(0.5)))
    else:
        surface = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(1.0)))
    plane = s.plugin("GeomInfinitePlane", origin=demo_scene.vec(0, 0, 0), normal=demo_scene.vec(0, 0, 1))
    ball = s.plugin("GeomSphere", radius=0.5, subdivs=32)
    s.plugin("Node", geometry=plane, material=surface, transform=demo_scene.translation(0, 0, 0))
    s.plugin("Node", geometry=ball, material=surface, transform=demo_scene.translation(-0.2, 0.1, 0.5))
    type_name, params = LIGHTS[light](s, folder)
    params.update(values)
    for kind in lists:
        params[kind] = [s.plugin("RenderChannelColor", name=kind, alias=1000)]
    s.plugin(type_name, **params)


def render(light, material="glossy", lists=KINDS, every_sample=True, **values):
    """The image's mean and each list's channel's mean."""
    with tempfile.TemporaryDirectory(prefix="nyra_channels_") as folder:
        files, _, _ = demo_scene.render(folder, width=W, height=H, quiet=True,
                                        builder=lambda s, w, h: build(s, folder, light, material, values, lists,
                                                                      every_sample))
        image = read_pixels(files[1])[..., :3]
        means = {"image": float(image.mean())}
        for kind in lists:
            found = glob.glob(os.path.join(folder, "demo.%s.exr" % kind))
            means[kind] = float(read_pixels(found[0])[..., :3].mean()) if found else None
        return means


class LightChannelsTest(unittest.TestCase):
    def close(self, seen, truth, what):
        self.assertIsNotNone(seen, what)
        self.assertGreater(truth, 1e-3, what)
        self.assertLess(abs(seen / truth - 1.0), 0.01, (what, seen, truth))

    def test_each_list_holds_its_part_of_the_light(self):
        # The lights added their parts at the channels' indices in the image's channel table to the
        # sample's channels, which are held by alias: a channel of the alias 1000 stayed black (and
        # one whose alias was its index took another's part); the area lights' samples, which the
        # core's light loop evaluates, wrote none at all.
        for light in LIGHTS:
            with self.subTest(light):
                every = render(light)
                # The whole light, its diffuse part (the light without its highlight), its highlight,
                # and the raw light (what a white Lambert surface shows of it).
                self.close(every["channels"], every["image"], "channels")
                self.close(every["channels_diffuse"], render(light, lists=(), affectSpecular=False)["image"],
                           "channels_diffuse")
                self.close(every["channels_specular"], render(light, lists=(), affectDiffuse=False)["image"],
                           "channels_specular")
                self.close(every["channels_raw"], render(light, material="white", lists=(), affectSpecular=False)["image"],
                           "channels_raw")

    def test_the_parts_follow_runs_that_end_early(self):
        # The core's light loop scales the parts' sums by its run's factors, as the BRDF's: the
        # diffuse and specular parts add up to the whole light, which is the image.
        for light in ("LightSphere", "LightRectangle", "LightDome"):
            with self.subTest(light):
                seen = render(light, every_sample=False, subdivs=16)
                self.close(seen["channels"], seen["image"], "channels")
                self.close(seen["channels_diffuse"] + seen["channels_specular"], seen["channels"], "diffuse + specular")


def id_scene(s, w, h, light):
    """The light (objectID 7) on the left of the view, seen from its emitting side; on the right a
    ball of object id 7 above one of object id 3. An object-id channel and a multi-matte whose red is
    id 7 and green id 3."""
    s.plugin("SettingsOutput", img_width=w, img_height=h)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsRenderChannels")
    s.plugin("SettingsEnvironment", bg_color=color(0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 5), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=4.0, use_scene_offset=False)
    s.plugin("RenderChannelNodeID", name="ids")
    s.plugin("RenderChannelMultiMatte", name="matte", red_id=7, green_id=3)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(0.5)))
    for y, object_id in ((0.5, 7), (-0.5, 3)):
        s.plugin("Node", geometry=s.plugin("GeomSphere", radius=0.4, subdivs=24), material=grey,
                 transform=demo_scene.translation(1.0, y, 0.0), objectID=object_id)
    values = dict(intensity=1.0, objectID=7)
    if light == "LightSphere":
        s.plugin(light, transform=demo_scene.translation(-1.0, 0.0, 0.0), radius=0.6, **values)
    elif light == "LightRectangle":
        s.plugin(light, transform=demo_scene.look_at((-1.0, 0.0, 0.0), (-1.0, 0.0, 5.0), up=(0, 1, 0)), u_size=0.6,
                 v_size=0.6, **values)
    elif light == "LightMesh":
        a = 0.6
        corners = [(-1 - a, -a, 0), (-1 + a, -a, 0), (-1 + a, a, 0), (-1 - a, a, 0)]
        s.plugin(light, geometry=gi_box.mesh(s, corners, gi_box.quad(0, 1, 2, 3)),
                 transform=demo_scene.translation(0, 0, 0), **values)
    else:
        # Every direction, the view's background among them.
        s.plugin(light, transform=demo_scene.translation(0, 0, 0), dome_spherical=True, **values)


class LightIdsTest(unittest.TestCase):
    def test_a_lights_surface_takes_its_object_id(self):
        # The sphere, rectangle and dome lights' hits carried no shade data: the object-id channel
        # read 0 at them and the multi-matte left them out (the mesh light's instance had its id).
        w, h = 32, 16
        light_pixel, ball7, ball3 = (8, 8), (24, 4), (24, 12)  # (x, y) of the light, the balls
        for light in ("LightSphere", "LightRectangle", "LightMesh", "LightDome"):
            with self.subTest(light):
                with tempfile.TemporaryDirectory(prefix="nyra_ids_") as folder:
                    files, _, _ = demo_scene.render(folder, width=w, height=h, quiet=True,
                                                    builder=lambda s, w, h: id_scene(s, w, h, light))
                    ids = read_pixels(os.path.join(folder, "demo.ids.exr"))[..., :3]
                    matte = read_pixels(os.path.join(folder, "demo.matte.exr"))[..., :3]
                at = lambda image, p: image[p[1], p[0]].tolist()
                # The id channel shows an id as a colour: the light's is the ball's of its id.
                self.assertEqual(at(ids, light_pixel), at(ids, ball7))
                self.assertNotEqual(at(ids, ball7), at(ids, ball3))
                self.assertNotEqual(at(ids, ball7), [0.0, 0.0, 0.0])
                self.assertEqual(at(matte, light_pixel), [1.0, 0.0, 0.0])
                self.assertEqual(at(matte, ball3), [0.0, 1.0, 0.0])


if __name__ == "__main__":
    unittest.main()
