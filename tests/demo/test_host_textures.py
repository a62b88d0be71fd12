"""The procedural textures of host scenes rendered through PyNyra: a square seen from above whose
diffuse colour is a checker, then a grid, on the object bounding-box uvw generator. The square spans
the unit square of its object space, so its uvw is its point scaled by the generator's transform."""
import tempfile
import unittest

import numpy as np

import demo_scene
from demo_scene import N, kelvan, translation, vec
from image_files import read_pixels

SIZE = 16


def square_with(texture_type, scale, **texture_values):
    """The unit square under an orthographic camera one unit wide, lit by an omni light, its
    diffuse colour the texture on uvw = scale x the object point over black (where the texture is
    transparent the BRDF's own colour shows)."""
    def build(s, width, height):
        s.plugin("SettingsOutput", img_width=width, img_height=height)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
        s.plugin("SettingsRaycaster")
        s.plugin("SettingsEnvironment", use_bg=True, bg_color=N.Color(0.0, 0.0, 0.0), bg_mult=1.0)
        s.plugin("RenderView", transform=translation(0.5, 0.5, 10.0), orthographic=True, orthographicWidth=1.0)
        s.plugin("LightOmni", transform=translation(0.5, 0.5, 2.0), intensity=4.0, decay=2.0, shadowRadius=0.0)
        uvwgen = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(N.Matrix(vec(scale, 0, 0), vec(0, scale, 0), vec(0, 0, scale)), vec(0, 0, 0)))
        texture = s.plugin(texture_type, uvwgen=uvwgen, **texture_values)
        square = s.plugin("GeomStaticMesh", vertices=("vector", [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
                          faces=("integer", [0, 1, 2, 0, 2, 3]))
        s.plugin("Node", geometry=square, material=kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0), color_tex=texture)),
                 transform=translation(0, 0, 0))
    return build


def render(builder):
    with tempfile.TemporaryDirectory(prefix="nyra_host_textures_") as out:
        files, _, _ = demo_scene.render(out, width=SIZE, height=SIZE, quiet=True, builder=builder)
        return read_pixels(files[1])


def brightness(pixels):
    return pixels[:, :, :3].sum(axis=2)


class HostTexturesTest(unittest.TestCase):
    def test_a_checker_shows_alternating_squares(self):
        # uvw = 2 x the point: squares of a quarter of the view, four pixels on a side; white
        # where floor(4 x) + floor(4 y) is even, transparent black elsewhere.
        light = brightness(render(square_with("TexChecker", 2.0)))
        self.assertEqual(light.shape, (SIZE, SIZE))
        white, black = [], []
        for row in range(SIZE):
            for col in range(SIZE):
                if col % 4 in (0, 3) or row % 4 in (0, 3):
                    continue  # pixels at a square's edge are filtered over both colours
                x, y = (col + 0.5) / SIZE, 1.0 - (row + 0.5) / SIZE
                (white if (int(4 * x) + int(4 * y)) % 2 == 0 else black).append(light[row, col])
        self.assertEqual((len(white), len(black)), (32, 32))
        self.assertGreater(min(white), 0.05)
        self.assertLess(max(black), 1e-4)

    def test_a_grid_shows_its_lines(self):
        # uvw = 2 x the point with lines half a cell wide: white bands of four pixels around x, y = 0.5
        # (and two at the borders) over black fill.
        light = brightness(render(square_with("TexGrid", 2.0, u_width=0.5, v_width=0.5)))
        line = [light[r, c] for r in range(SIZE) for c in range(SIZE) if r in (7, 8) or c in (7, 8)]
        fill = [light[r, c] for r in (3, 4, 11, 12) for c in (3, 4, 11, 12)]
        self.assertGreater(min(line), 0.05)
        self.assertLess(max(fill), 1e-4)


if __name__ == "__main__":
    unittest.main()
