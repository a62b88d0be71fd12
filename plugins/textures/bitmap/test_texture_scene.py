"""A mesh plane rendered through PyNyra with image, ramp and blend textures on UVWGenChannel: each
render is divided by one of a white texture under the same light, which leaves the texture's
colour at every pixel."""
import math
import os
import tempfile
import unittest

import numpy as np
import OpenImageIO as oiio

import demo_scene
from demo_scene import N, PyNyra, kelvan, translation, vec
from image_files import read_pixels

W, H = 32, 24
FOV = 1.0

# A 4 x 2 image: the top row red, green, blue, white; the bottom row grey, yellow, cyan, magenta.
TEXELS = [[(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1)],
          [(0.4, 0.4, 0.4), (1, 1, 0), (0, 1, 1), (1, 0, 1)]]
RAMP = ((0.2, 0.4, 0.8), (1.0, 0.6, 0.0))


def write_png(path, rows):
    spec = oiio.ImageSpec(len(rows[0]), len(rows), 4, oiio.UINT8)
    pixels = np.array([[list(c) + [1.0] for c in row] for row in rows], dtype=np.float32)
    out = oiio.ImageOutput.create(path)
    out.open(path, spec)
    out.write_image((pixels * 255 + 0.5).astype(np.uint8))
    out.close()


def pixel_uv():
    """The plane's (u, v) at each pixel centre: the plane z = -5, x and y from -3 to 3, u = (x + 3) / 3
    and v = (y + 3) / 6."""
    scale = 2 * math.tan(FOV / 2) / W
    c = np.arange(W) + 0.5 - W / 2
    r = H / 2 - (np.arange(H) + 0.5)
    x, y = np.meshgrid(c * scale * 5, r * scale * 5)
    return (x + 3) / 3, (y + 3) / 6, scale * 5 / 3


class TextureScene(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="nyra_texture_scene_")
        cls.image = os.path.join(cls.dir.name, "texels.png")
        write_png(cls.image, TEXELS)
        cls.green_name = "nyra_texture_scene_%d.png" % os.getpid()
        cls.green = os.path.join(tempfile.gettempdir(), cls.green_name)
        write_png(cls.green, [[(0, 1, 0)] * 2] * 2)
        cls.white = cls.render(lambda s: s.plugin("TexBlend", blend_amount=1.0))

    @classmethod
    def tearDownClass(cls):
        os.remove(cls.green)
        cls.dir.cleanup()

    @classmethod
    def render(cls, texture, attributes=""):
        def build(s, width, height):
            s.plugin("SettingsOutput", img_width=width, img_height=height)
            s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
            s.plugin("SettingsRaycaster")
            s.plugin("SettingsEnvironment", bg_color=N.Color(0, 0, 0))
            s.plugin("RenderView", transform=translation(0, 0, 0), fov=FOV)
            s.plugin("LightOmni", transform=translation(0, 0, 0), intensity=30.0, decay=2.0, shadowRadius=0.0)
            corners = [(-3, -3, -5), (3, -3, -5), (3, 3, -5), (-3, 3, -5)]
            faces = [0, 1, 2, 0, 2, 3]
            mesh = s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", faces))
            channel = N.MapChannel()
            channel.idx = 1
            verts = N.VectorTable(4)
            for i, (x, y, _) in enumerate(corners):
                verts[i] = N.Vector((x + 3) / 3, (y + 3) / 6, 0)
            channel.verts = verts
            ids = N.IntTable(6)
            for i, f in enumerate(faces):
                ids[i] = f
            channel.faces = ids
            channels = N.MapChannelParam("map_channels")
            channels.addChannel(channel)
            mesh.setParameter(channels)
            s.params.append(channels)
            tex = texture(s)
            # Where the texture is transparent (alpha 0) the BRDF's own colour, black, shows.
            brdf = s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=tex)
            s.plugin("Node", geometry=mesh, material=kelvan(s, brdf), transform=translation(0, 0, 0),
                     user_attributes=attributes)

        # A folder of its own for each render: the image reader caches files by name.
        cls.renders = getattr(cls, "renders", 0) + 1
        files, _, _ = demo_scene.render(os.path.join(cls.dir.name, "out%d" % cls.renders), width=W, height=H,
                                        quiet=True, builder=build)
        return read_pixels(files[1])[:, :, :3]

    def colour(self, texture, attributes=""):
        lit = self.white[:, :, 0] > 1e-3
        self.assertGreater(lit.mean(), 0.99)
        return self.render(texture, attributes) / self.white

    def bitmap(self, s, tile=1):
        buffer = s.plugin("BitmapBuffer", file=self.image, filter_type=0)
        gen = s.plugin("UVWGenChannel")
        return s.plugin("TexBitmap", bitmap=buffer, uvwgen=gen, tile=tile)

    def ramp(self, s):
        gen = s.plugin("UVWGenChannel")
        ramp = s.plugin("TexRamp", uvwgen=gen, type=0, interpolation=1, u_wave=0.0, v_wave=0.0)
        colors = PyNyra.createListForType("acolor", 2)
        for i, c in enumerate(RAMP):
            colors[i] = N.AColor(c[0], c[1], c[2], 1.0)
        positions = PyNyra.createListForType("float", 2)
        positions[0], positions[1] = 0.0, 1.0
        for name, kind, table in (("colors", "acolor", colors), ("positions", "float", positions)):
            p = PyNyra.createListParam(name, kind, table)
            ramp.setParameter(p)
            s.params.append(p)
        return ramp

    def expected_bitmap(self, tile):
        u, v, step = pixel_uv()
        want = np.zeros((H, W, 3))
        judged = np.ones((H, W), dtype=bool)
        for j in range(H):
            for i in range(W):
                tu, tv = u[j, i] * 4, v[j, i] * 2
                # Pixels near a texel edge are not judged.
                if abs(tu - round(tu)) < 4 * step or abs(tv - round(tv)) < 2 * step:
                    judged[j, i] = False
                    continue
                if tile or u[j, i] < 1:
                    want[j, i] = TEXELS[0 if v[j, i] > 0.5 else 1][int(math.floor(tu)) % 4]
        return want, judged

    def test_the_bitmap_shows_its_texels_and_repeats_only_when_tiled(self):
        for tile in (1, 0):
            with self.subTest(tile=tile):
                got = self.colour(lambda s: self.bitmap(s, tile))
                want, judged = self.expected_bitmap(tile)
                self.assertGreater(judged.sum(), W * H / 4)
                np.testing.assert_allclose(got[judged], want[judged], atol=2e-3)

    def test_the_ramp_shows_its_gradient_and_the_blend_the_mix(self):
        _, v, _ = pixel_uv()
        a, b = np.array(RAMP[0]), np.array(RAMP[1])
        ramp = a * (1 - v[:, :, None]) + b * v[:, :, None]
        np.testing.assert_allclose(self.colour(self.ramp), ramp, atol=2e-3)
        blend = self.colour(lambda s: s.plugin("TexBlend", color_a=self.bitmap(s), color_b=self.ramp(s),
                                                blend_amount=0.25))
        want, judged = self.expected_bitmap(1)
        np.testing.assert_allclose(blend[judged], (0.75 * want + 0.25 * ramp)[judged], atol=2e-3)

    def test_the_custom_bitmap_takes_the_image_its_object_names(self):
        gen = lambda s: s.plugin("UVWGenChannel")
        got = self.colour(lambda s: s.plugin("TexCustomBitmap", uvwgen=gen(s)), "bmpname=%s;" % self.green_name)
        np.testing.assert_allclose(got, np.broadcast_to([0.0, 1.0, 0.0], got.shape), atol=2e-3)


if __name__ == "__main__":
    unittest.main()
