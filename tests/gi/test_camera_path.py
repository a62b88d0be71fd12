"""The camera path (multiple_views, "Use camera path") of the irradiance map and the light cache over
two frames of examples/gi_box.py whose camera turns between them: from the middle of the box frame 0
looks at the back wall, frame 1 at the red left wall, which frame 0's camera does not see."""
import os
import struct
import tempfile
import unittest

import PyNyra

import demo_scene
import test_gi_box as box

N = PyNyra.NUtils
FRAMES = [0, 1]
EYE = (0.0, 0.0, 1.0)


def turning_camera():
    """Frame 0 (time 0) looks along +y, frame 1 (time 1/30) along -x; still within each frame."""
    keys = N.AnimatedTransform(False)
    keys.SetValue(demo_scene.look_at(EYE, (0.0, 1.0, 1.0)), 0.0)
    keys.SetValue(demo_scene.look_at(EYE, (-1.0, 0.0, 1.0)), 1.0 / 30.0)
    return N.DefAnimatedTransformParam("transform", keys)


def map_positions(path):
    """The positions of the samples of a saved irradiance map (24-byte header, 96-byte samples)."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<Q", data, 16)[0]
    return [struct.unpack_from("<3f", data, 24 + 96 * i) for i in range(count)]


def cache_points(path):
    """The positions and outgoing sample counts of a saved light cache (60-byte header, 72-byte
    points)."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<Q", data, 48)[0]
    points = []
    for i in range(count):
        at = 60 + 72 * i
        points.append((struct.unpack_from("<3d", data, at), struct.unpack_from("<I", data, at + 52)[0]))
    return points


def on_back_wall(position):
    """On the back wall (y = 1), away from the corner that frame 1 takes in."""
    return abs(position[1] - 1.0) < 0.02 and position[0] > -0.5


def on_left_wall(position):
    """On the front half of the left wall (x = -1), which frame 0's camera does not see."""
    return abs(position[0] + 1.0) < 0.02 and position[1] < 0.0


class CameraPathTest(unittest.TestCase):
    def test_each_frames_map_covers_what_the_other_frames_camera_sees(self):
        with tempfile.TemporaryDirectory(prefix="nyra_path_") as folder:
            walls = {}
            for camera_path in (False, True):
                out = os.path.join(folder, "map%d.nyimap" % camera_path)
                maps = []

                # Each frame's map as it is saved.
                def keep(renderer, line, out=out, maps=maps):
                    if line.startswith("Irradiance map:") and "saved to" in line:
                        maps.append(map_positions(out))

                box.render(box.imap_settings(multiple_views=camera_path, auto_save=True, auto_save_file=out),
                           frames=FRAMES, camera=turning_camera(), watch=keep)
                self.assertEqual(len(maps), 2)
                walls[camera_path] = [[sum(1 for p in m if on(p)) for on in (on_back_wall, on_left_wall)]
                                      for m in maps]
        # Frame 0 sees the back wall, frame 1 the left wall.
        (back0, left0), (back1, left1) = walls[False]
        self.assertGreater(back0, 0)
        self.assertEqual(left0, 0)
        self.assertEqual(back1, 0)
        self.assertGreater(left1, 0)
        # Along the camera path each frame's map holds both walls' samples.
        for frame, (back, left) in enumerate(walls[True]):
            self.assertGreater(back, 0, frame)
            self.assertGreater(left, 0, frame)

    def test_the_light_cache_shares_its_paths_between_the_frames_views(self):
        with tempfile.TemporaryDirectory(prefix="nyra_path_") as folder:
            back = {}
            for camera_path in (False, True):
                out = os.path.join(folder, "cache%d.nylc" % camera_path)
                s = box.cache_settings(depth=1, auto_save=True, auto_save_file=out, multiple_views=camera_path)
                _, lines = box.render(s, frames=FRAMES, camera=turning_camera())
                self.assertIn("Light cache: tracing 14400 paths in 4 pass(es)", [l.strip() for l in lines])
                # Frame 1's cache: the samples its paths left on the back wall.
                back[camera_path] = sum(n for p, n in cache_points(out) if on_back_wall(p))
        # Half the paths start from frame 0's camera, whose first hits lie on the back wall.
        self.assertGreater(back[True], 2 * back[False], back)


if __name__ == "__main__":
    unittest.main()
