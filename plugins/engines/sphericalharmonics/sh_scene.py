"""The plane and the box of the spherical-harmonics tests: a 6 x 6 plane at z = 0 and a box floating
over its middle, each a node with a static mesh and a "nodeID" user attribute, and the bake's and
the render's helpers."""
import os
import struct
import time

import demo_scene
from demo_scene import N, PyNyra, kelvan, translation

Y00 = 0.28209478
HALF = 3.0  # the plane spans x and y from -3 to 3 at z = 0
CELLS = 6


def plane_mesh():
    """A grid of (CELLS + 1)^2 vertices, row after row from (-3, -3); its faces face +z."""
    n = CELLS + 1
    vertices = [(-HALF + 2 * HALF * i / CELLS, -HALF + 2 * HALF * j / CELLS, 0.0) for j in range(n) for i in range(n)]
    faces = []
    for j in range(CELLS):
        for i in range(CELLS):
            a = j * n + i
            faces += [a, a + 1, a + n + 1, a, a + n + 1, a + n]
    return vertices, faces


def box_mesh(lo, hi):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    v = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1), (x1, y1, z1),
         (x0, y1, z1)]
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    faces = []
    for a, b, c, d in quads:
        faces += [a, b, c, a, c, d]
    return v, faces


CENTRE = (CELLS // 2) * (CELLS + 1) + CELLS // 2  # the plane vertex at (0, 0), under the box
CORNER = (CELLS + 1) * (CELLS + 1) - 1  # the vertex at (3, 3)


class Log(PyNyra.SimplifiedProgressCallback):
    def __init__(self):
        PyNyra.SimplifiedProgressCallback.__init__(self)
        self.lines = []

    def WriteLine(self, text):
        self.lines.append(text)


def read_nrsh(path):
    """(header words, [(index, numFunctions, floats)], trailing byte count)."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack_from("<f9i", data, 0)
    bands, channels = header[5], header[8]
    pos, objects = 40, []
    for _ in range(header[4]):
        index, count = struct.unpack_from("<2i", data, pos)
        pos += 8
        n = count * bands * bands * channels
        objects.append((index, count, struct.unpack_from("<%df" % n, data, pos)))
        pos += 4 * n
    return header, objects, len(data) - pos



def new_renderer():
    PyNyra.init_nyra("")
    renderer = PyNyra.BasicNyraRenderer()
    if not renderer.load_library(os.path.join(os.environ["NYRA_PLUGIN_DIR"], "nyra_*.so")):
        raise RuntimeError("no plug-in library found")
    return renderer, demo_scene.Scene(renderer)


def add_nodes(s, box_colour=(0.9, 0.05, 0.05), plane_attributes="nodeID=7;other=1", box_attributes="nodeID=3"):
    """The plane (nodeID 7) and the box (nodeID 3); answers the two nodes by name."""
    white = kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
    box = kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(*box_colour)))
    made = {}
    for name, (verts, faces), material, attrs in (
            ("plane", plane_mesh(), white, plane_attributes),
            ("box", box_mesh((-0.5, -0.5, 0.5), (0.5, 0.5, 1.5)), box, box_attributes)):
        mesh = s.plugin("GeomStaticMesh", vertices=("vector", verts), faces=("integer", faces))
        made[name] = s.plugin("Node", geometry=mesh, material=material, transform=translation(0, 0, 0),
                              user_attributes=attrs)
    return made


def run(renderer, threads):
    """Renders with the thread count; answers the log."""
    os.environ["NYRA_RENDER_THREADS"] = str(threads)
    log = Log()
    renderer.set_progress_callback(log)
    renderer.render()
    while not renderer.is_render_finished():
        time.sleep(0.01)
    return log.lines


def bake(base, threads=2, nodes=True, select=None, **settings):
    """Bakes the scene into base + ".nrsh" and ".xml" with the exporter's settings (select names
    the node, "plane" or "box", for the node parameter); answers the log."""
    renderer, s = new_renderer()
    s.plugin("SettingsOutput", img_width=8, img_height=8)
    s.plugin("RenderView", transform=translation(0, 0, 10), fov=1.0)
    made = add_nodes(s) if nodes else {}
    values = dict(bands=3, subdivs=16, file_name=base, file_format=2)
    values.update(settings)
    if select:
        values["node"] = made[select]
    s.plugin("SphericalHarmonicsExporter", **values)
    return run(renderer, threads)
