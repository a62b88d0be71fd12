"""The demo scene through the NewGI engine's preview against the bucket renderer's image: the mirror
pyramid shows what it reflects and the glass sphere what it refracts, as in the bucket render."""
import math
import os
import unittest

import numpy

import demo_scene
import gi_box

W, H = 128, 96


def unit(v):
    return v / numpy.linalg.norm(v, axis=-1, keepdims=True)


def corner_rays(width, height):
    """The demo camera's position and the unit directions of its rays through the corners of every
    pixel ((height + 1) x (width + 1) x 3): a pinhole looking along its -z axis, x to the right, y
    up, the field of view across the image's width."""
    eye, target = (numpy.array(p, dtype=float) for p in demo_scene.CAMERA)
    forward = unit(target - eye)
    right = unit(numpy.cross(forward, (0.0, 0.0, 1.0)))
    up = numpy.cross(right, forward)
    size = 2.0 * math.tan(math.radians(demo_scene.FOV_DEGREES) * 0.5) / width
    x = (numpy.arange(width + 1) - width * 0.5) * size
    y = (height * 0.5 - numpy.arange(height + 1)) * size
    return eye, unit(x[None, :, None] * right + y[:, None, None] * up + forward)


def seen_whole(hits):
    """The pixels whose four corners all hit."""
    return hits[:-1, :-1] & hits[1:, :-1] & hits[:-1, 1:] & hits[1:, 1:]


def pyramid_hits(eye, d):
    vertices = numpy.array(demo_scene.PYRAMID[0], dtype=float) + demo_scene.PYRAMID_AT
    faces = numpy.array(demo_scene.PYRAMID[1]).reshape(-1, 3)
    hits = numpy.zeros(d.shape[:2], dtype=bool)
    for a, b, c in vertices[faces]:
        # Where the ray meets the triangle's plane, in the triangle's barycentric coordinates.
        e1, e2, s = b - a, c - a, eye - a
        p = numpy.cross(d, e2)
        det = p @ e1
        u = (p @ s) / det
        q = numpy.cross(s, e1)
        v = (d @ q) / det
        t = (q @ e2) / det
        hits |= (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 0)
    return hits


def sphere_hits(eye, d):
    centre, radius = demo_scene.SPHERE
    to_centre = numpy.array(centre, dtype=float) - eye
    along = d @ to_centre
    return (along > 0) & (to_centre @ to_centre - along * along < radius * radius)


def object_pixels(width, height):
    """The pixels inside the outlines of the mirror pyramid and of the glass sphere, which stands
    before the pyramid's left corner."""
    eye, d = corner_rays(width, height)
    sphere = sphere_hits(eye, d)
    return seen_whole(pyramid_hits(eye, d) & ~sphere), seen_whole(sphere)


def render(engine):
    def build(scene, width, height):
        demo_scene.build(scene, width, height)
        if engine:
            scene.plugin("NewGI")
    os.environ.pop("NYRA_NEWGI_MODE", None)
    pixels, _, _ = gi_box.render(W, H, builder=build)
    return pixels[..., :3]


class NewGIMirrorTest(unittest.TestCase):
    def test_the_mirror_and_the_glass_show_what_the_bucket_render_shows(self):
        preview, bucket = render(engine=True), render(engine=False)
        pyramid, sphere = object_pixels(W, H)
        # The preview's first hit saw the ray along the view direction a context starts with: the
        # mirror black (0 against 0.3 to 0.5 a channel), the glass the sky (0.35 against 0.64 in
        # red). Each object's mean in a channel differs by less than 0.2 per cent from the bucket
        # render's.
        for name, pixels in (("mirror pyramid", pyramid), ("glass sphere", sphere)):
            with self.subTest(name):
                self.assertGreater(int(pixels.sum()), 200)
                for c in range(3):
                    want, got = float(bucket[pixels, c].mean()), float(preview[pixels, c].mean())
                    self.assertGreater(want, 0.05)
                    self.assertLess(abs(got - want) / want, 0.02, (c, got, want))


if __name__ == "__main__":
    unittest.main()
