"""Two surfaces at one distance: a ray that continues past a transparent surface meets the surface
that touches it there, whichever of the two the ray met first, with the scene offset on and off.

Seen from above against a white background: a black opaque square in a tilted plane and, lying
exactly on it, a smaller square that lets half through and is black itself (or the bottom of such a
box standing on the opaque square, or a valley's seam under the box). Every pixel where they
overlap is black; one that lost the opaque surface behind the transparent one shows the
background through it (0.5, or 0.25 through the box's two sides)."""
import unittest

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
V = demo_scene.vec
WIDTH, HEIGHT = 64, 48
# The plane z = SLOPE_X x + SLOPE_Y y, whose points round differently for the two squares.
SLOPE_X, SLOPE_Y = 0.3, 0.1


def color(v):
    return N.Color(float(v), float(v), float(v))


def on_plane(x, y):
    return (x, y, SLOPE_X * x + SLOPE_Y * y)


def square(s, half, centre=(0.0, 0.0)):
    cx, cy = centre
    corners = [on_plane(cx - half, cy - half), on_plane(cx + half, cy - half), on_plane(cx + half, cy + half),
               on_plane(cx - half, cy + half)]
    return s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", gi_box.quad(0, 1, 2, 3)))


def squares(s, clear, black):
    s.plugin("Node", geometry=square(s, 1.0, (0.05, -0.03)), material=black,
             transform=demo_scene.translation(0, 0, 0))
    s.plugin("Node", geometry=square(s, 0.6), material=clear, transform=demo_scene.translation(0, 0, 0))


def box_on_a_square(s, clear, black):
    # The box's bottom in the plane z = 0 of a black square under it.
    floor = s.plugin("GeomStaticMesh", vertices=("vector", [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]),
                     faces=("integer", gi_box.quad(0, 1, 2, 3)))
    s.plugin("Node", geometry=floor, material=black, transform=demo_scene.translation(0, 0, 0))
    box = s.plugin("GeomBox", size_x=0.8, size_y=0.8, size_z=0.4)
    s.plugin("Node", geometry=box, material=clear, transform=demo_scene.translation(0.013, -0.021, 0.2))


def box_on_a_seam(s, clear, black):
    # A black valley folded along its diagonal, the box's bottom on the seam (the lowest line).
    valley = s.plugin("GeomStaticMesh", vertices=("vector", [(-1, -1, 0), (1, -1, 0.3), (1, 1, 0), (-1, 1, 0.3)]),
                      faces=("integer", [0, 2, 1, 0, 3, 2]))
    s.plugin("Node", geometry=valley, material=black, transform=demo_scene.translation(0, 0, 0))
    box = s.plugin("GeomBox", size_x=0.6, size_y=0.6, size_z=0.6)
    s.plugin("Node", geometry=box, material=clear, transform=demo_scene.translation(0, 0, 0.3))


CASES = {"a clear square on a black one": (squares, 0.6),
         "a clear box standing on a black square": (box_on_a_square, 0.4),
         "a clear box on a black valley's seam": (box_on_a_seam, 0.3)}


def build(s, width, height, add, offset):
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=2)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=color(1.0))
    # Looking down a little off the vertical, so that the rays meet the planes at one distance
    # along a slant.
    s.plugin("RenderView", transform=demo_scene.look_at((0.31, -0.47, 3.0), (0.0, 0.0, 0.0), up=(0, 1, 0)), fov=0.55,
             use_scene_offset=offset)
    clear = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(0.0), transparency=color(0.5)))
    black = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(0.0)))
    add(s, clear, black)


class TouchingSurfacesTest(unittest.TestCase):
    def test_a_ray_past_a_transparent_surface_meets_the_one_it_touches(self):
        for name, (add, half) in CASES.items():
            for offset in (False, True):
                with self.subTest(name, offset=offset):
                    pixels, _, _ = gi_box.render(WIDTH, HEIGHT, builder=lambda s, w, h: build(s, w, h, add, offset))
                    # The pixels well inside the clear surface's outline as the camera sees it.
                    grey = pixels[..., :3].max(axis=2)
                    inner = grey[HEIGHT // 2 - int(HEIGHT * half / 3):HEIGHT // 2 + int(HEIGHT * half / 3),
                                 WIDTH // 2 - int(WIDTH * half / 4):WIDTH // 2 + int(WIDTH * half / 4)]
                    lit = int((inner > 1e-3).sum())
                    self.assertEqual(lit, 0, "%s: %d of %d pixels show the background, the brightest %.3f" % (
                        name, lit, inner.size, float(inner.max())))


if __name__ == "__main__":
    unittest.main()
