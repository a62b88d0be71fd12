"""The closed room's numbers and geometry, which examples/cornell_room.py builds for our renderer
and bench/cycles_scene.py for Blender's Cycles: plain Python that any interpreter reads. y is up,
the room spans -1 ... 1 on every axis and is open at the front (+z)."""
import math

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

# The room's corners and its faces, each quad turning counter-clockwise seen from inside the room:
# the floor, the ceiling and the back wall are white, then the left and the right wall.
CORNERS = ((-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1))
WHITE_QUADS = ((4, 5, 1, 0), (3, 2, 6, 7), (0, 1, 2, 3))
RED_QUADS = ((0, 3, 7, 4),)
GREEN_QUADS = ((1, 5, 6, 2),)
# The faces of a box of box_corners, each quad turning counter-clockwise seen from outside.
BOX_QUADS = ((0, 4, 6, 2), (1, 3, 7, 5), (0, 1, 5, 4), (2, 6, 7, 3), (0, 2, 3, 1), (4, 5, 7, 6))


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
