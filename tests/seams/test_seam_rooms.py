"""Seams where surfaces meet (seam_rooms.py): every kind of geometry sealed as a room and resting
on a plane lets no light in, nor do a turned cube of one-triangle meshes and instances whose faces
touch; a roof beyond a GI ray distance hides a dome from the GI rays as from the dome's samples; a
camera standing in a wall's plane sees the room."""
import unittest

import numpy as np

import seam_rooms as rooms

WIDTH, HEIGHT = 96, 72


class SealedRoomsTest(unittest.TestCase):
    def assertBlack(self, add, what, width=WIDTH, height=HEIGHT, on_plane=False):
        brightest, lit = rooms.room_light(add, width, height, on_plane)
        self.assertLess(brightest, rooms.BLACK, "%s: %d pixels lit, the brightest %.4f" % (what, lit, brightest))

    def test_every_kind_of_geometry_sealed_as_a_room_lets_no_light_in(self):
        # Rays leaving dynamic meshes, proxies, smoothed and displaced meshes and boxes started 1e-4
        # past their surface and passed through the walls at its edges: 97 pixels of up to 0.084
        # inside (the smoothed mesh 15 of 0.009; a 2D-displaced mesh, later, 97 of 0.084); a ray
        # leaving a sphere's facet left the sphere.
        for name, add in rooms.KINDS.items():
            with self.subTest(name):
                self.assertBlack(add, name)

    def test_moving_geometry_sealed_as_a_room_lets_no_light_in(self):
        # A moving dynamic mesh's hits lay where its search left them, a hair off the face the
        # rays leaving it start from (a pixel of 0.0136, at the edge of two walls). Under a large
        # turn its interval's box, blended in world space, missed the faces the search met in the
        # object space of the blended inverse transforms (78 pixels of up to 0.03).
        for name, add in rooms.MOVING.items():
            with self.subTest(name):
                self.assertBlack(add, name, 160, 120)

    def test_every_kind_of_geometry_resting_on_a_plane_lets_no_light_in(self):
        # The plane's hits lay 1e-8 off it (single precision), and its rays started 1e-4 past it:
        # a box mesh resting on it lit 7 pixels, up to 0.003 (17 at 160 x 120, up to 0.03), the
        # other kinds up to 69. Later, a 2D-displaced mesh's rays kept the 1e-4 offset (61 pixels
        # of up to 0.084), and so did rays leaving hair: from a strand's underside, a hair above the
        # floor, they started below it (a pixel of 0.0025).
        for name, add in rooms.KINDS.items():
            if name == "infinite planes":
                continue
            with self.subTest(name):
                self.assertBlack(add, name + " on a plane", on_plane=True)
        for name, add in rooms.ON_THE_FLOOR.items():
            with self.subTest(name):
                self.assertBlack(add, name, on_plane=True)

    def test_turned_triangles_and_touching_instances_let_no_light_in(self):
        # The turned cube's rays passed between two triangles at an edge, or started from a hit a
        # hair beyond its triangle, outside the wall across the edge (a pixel of 0.003); so did the
        # static instances' (a pixel of 0.0025); the second of two dynamic cubes side by side hid
        # the first's walls from rays that crossed its box only a hair deep (185 pixels). The turned
        # dynamic cube's hits lay off their faces, from its direction turned in floats (a pixel of
        # 0.0028).
        for name, add in rooms.SEAMS.items():
            with self.subTest(name):
                self.assertBlack(add, name, 160, 120)

    def test_every_kind_of_geometry_sealed_as_a_room_lets_no_lights_samples_in(self):
        # An area light's shadow rays started from the shading point rounded to single precision,
        # which put points by an edge onto or past the wall across it: a dome around a room of
        # separate quads lit dotted lines along its seams (158 pixels of up to 0.022 at 640 x 360).
        for light_name, light in rooms.OUTSIDE_LIGHTS.items():
            for name, add in rooms.KINDS.items():
                with self.subTest(name, light=light_name):
                    brightest, lit = rooms.room_light(add, WIDTH, HEIGHT, light=light)
                    self.assertLess(brightest, rooms.BLACK,
                                    "%s under the %s: %d pixels lit, the brightest %.4f" % (name, light_name, lit,
                                                                                          brightest))

    def assertBlackAtWidths(self, table):
        for name, on_plane, width in table:
            with self.subTest(name, on_plane=on_plane, width=width):
                self.assertBlack(rooms.KINDS[name], name, width, width * 3 // 4, on_plane)

    def test_rooms_at_the_widths_where_their_seams_showed(self):
        # The sphere lit a pixel (0.0025) at 256 wide, the static meshes resting on a plane one
        # (0.0028).
        self.assertBlackAtWidths(rooms.AT_WIDTHS)

    def test_smoothed_mesh_rooms_at_the_widths_where_their_seams_showed(self):
        # Rays leaving a face passed through the crack to the next face: 4 pixels up to 0.0031 at
        # 256 wide, resting on a plane 0.0025.
        self.assertBlackAtWidths(rooms.SMOOTHED_AT_WIDTHS)

    def test_proxy_rooms_at_the_widths_where_their_seams_showed(self):
        # A ray onto an edge between two faces of a wall met neither: a pixel of 0.0031 at 160
        # wide, 0.0028 at 256.
        self.assertBlackAtWidths(rooms.PROXY_AT_WIDTHS)


class DomeBeyondARayDistanceTest(unittest.TestCase):
    def test_a_roof_beyond_the_gi_distance_hides_the_dome_from_gi_rays_as_from_its_samples(self):
        # GI rays met the dome at their distance through the roof its samples stopped at: the
        # roofed floor read 0.299 under a GI distance of 1, 0 without it.
        without = rooms.roofed_floor()
        self.assertLess(without, 0.002)
        for name, values, truth, same in rooms.ROOF_CASES:
            with self.subTest(name):
                floor = rooms.roofed_floor(**values)
                self.assertLess(abs(floor - truth), 0.02, "%s: the floor reads %.4f, not %.2f" % (name, floor, truth))
                if same:
                    self.assertLess(abs(floor - without), 0.002, (name, floor, without))

class CameraInAWallTest(unittest.TestCase):
    def test_a_camera_standing_in_a_walls_plane_sees_the_room_as_from_in_front_of_it(self):
        # Its rays met the wall at their origin (or within its rounding) in every direction: the
        # image was the wall at depth 0, black here, for the static meshes, particles, spheres and,
        # from the other camera, every kind of geometry.
        for name, add in rooms.KINDS.items():
            for eye, target in rooms.CAMERAS_IN_THE_WALL:
                if name == "sphere" and abs(sum(c * c for c in eye) - 1.0) > 1e-12:
                    continue  # outside the sphere: not in its surface
                with self.subTest(name, eye=eye):
                    on = rooms.room_seen_from(add, eye, target)
                    front = rooms.room_seen_from(add, (eye[0] + rooms.IN_FRONT, eye[1], eye[2]), target)
                    self.assertGreater(front.mean(), 0.1)
                    # The hair's step moves a pixel or two across an edge.
                    off = np.abs(on - front).max(axis=2) > 0.05 * front.max(axis=2) + 1e-3
                    self.assertLessEqual(int(off.sum()), 2, "%d pixels of %d differ" % (off.sum(), off.size))
                    self.assertAlmostEqual(on.mean() / front.mean(), 1.0, delta=0.01)


if __name__ == "__main__":
    unittest.main()
