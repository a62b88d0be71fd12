"""Run inside Blender: builds the GI box of examples/gi_box.py, the demo scene of
examples/demo_scene.py or the room of examples/cornell_room.py with the same geometry, materials,
lights and camera, and renders it with Cycles on the CPU (no adaptive sampling, no denoising, no
clamping or glossy blur, paths of BOUNCES bounces after the camera hit, every sample through its
pixel's centre as our camera rays are) into EXR files (linear).

    blender -b --factory-startup --python cycles_scene.py -- SCENE W H BOUNCES THREADS [SAMPLES SEED OUT]

With SAMPLES, SEED and OUT it renders once. Without them it builds the scene once and then reads
lines "SAMPLES SEED OUT" from its standard input, rendering each. After each render it prints
"render seconds: S" (the render alone, from the start of Cycles' scene update to the finished
image; not the file's writing). THREADS 0 takes every processor the process may run on."""
import math
import os
import sys
import time

import bpy
import numpy
from mathutils import Matrix, Vector

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples"))
import cornell_room_data  # noqa: E402


def clear():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def shader(name, kind, colour, **inputs):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes = m.node_tree.nodes
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    s = nodes.new(kind)
    s.inputs["Color"].default_value = (*colour, 1.0)
    for k, v in inputs.items():
        s.inputs[k].default_value = v
    m.node_tree.links.new(s.outputs["BSDF"], out.inputs["Surface"])
    return m


def diffuse(name, colour):
    return shader(name, "ShaderNodeBsdfDiffuse", colour, Roughness=0.0)


def clear_glass(name, ior):
    """Our refraction BRDF: it refracts all the light, with no Fresnel reflection, and reflects it
    all where it cannot leave (total internal reflection, where Fresnel's reflectance is 1); Cycles'
    refraction BSDF is black there."""
    m = shader(name, "ShaderNodeBsdfRefraction", (1.0, 1.0, 1.0), Roughness=0.0, IOR=ior)
    nodes, links = m.node_tree.nodes, m.node_tree.links
    out, refraction = nodes["Material Output"], nodes["Refraction BSDF"]
    mirror = nodes.new("ShaderNodeBsdfGlossy")
    mirror.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    mirror.inputs["Roughness"].default_value = 0.0
    fresnel = nodes.new("ShaderNodeFresnel")
    fresnel.inputs["IOR"].default_value = ior
    total = nodes.new("ShaderNodeMath")
    total.operation = "GREATER_THAN"
    total.inputs[1].default_value = 0.99999
    mix = nodes.new("ShaderNodeMixShader")
    links.new(fresnel.outputs["Fac"], total.inputs[0])
    links.new(total.outputs["Value"], mix.inputs["Fac"])
    links.new(refraction.outputs["BSDF"], mix.inputs[1])
    links.new(mirror.outputs["BSDF"], mix.inputs[2])
    links.new(mix.outputs["Shader"], out.inputs["Surface"])
    return m


def mesh(name, vertices, faces, material):
    me = bpy.data.meshes.new(name)
    me.from_pydata(vertices, [], faces)
    me.update()
    ob = bpy.data.objects.new(name, me)
    ob.data.materials.append(material)
    bpy.context.scene.collection.objects.link(ob)
    return ob


def look(ob, eye, target, up=(0.0, 0.0, 1.0)):
    """Places ob at eye with its -z axis towards target and its y axis up (as demo_scene.look_at
    places our camera)."""
    f = (Vector(target) - Vector(eye)).normalized()
    x = f.cross(Vector(up))
    if x.length < 1e-9:
        # Looking along up (a light straight above its target): any x across f will do.
        x = f.cross(Vector((0.0, 1.0, 0.0)) if abs(f[1]) < 0.9 else Vector((1.0, 0.0, 0.0)))
    x.normalize()
    y = x.cross(f)
    ob.matrix_world = Matrix(((x[0], y[0], -f[0], eye[0]), (x[1], y[1], -f[1], eye[1]),
                              (x[2], y[2], -f[2], eye[2]), (0.0, 0.0, 0.0, 1.0)))


def camera(eye, target, fov, up=(0.0, 0.0, 1.0)):
    """A camera of fov radians across the image's width, as our render view's."""
    cam = bpy.data.cameras.new("camera")
    cam.sensor_fit = "HORIZONTAL"
    cam.angle = fov
    # Ours see as far as the scene reaches (the demo's floor to its horizon).
    cam.clip_end = 1.0e6
    ob = bpy.data.objects.new("camera", cam)
    bpy.context.scene.collection.objects.link(ob)
    look(ob, eye, target, up)
    bpy.context.scene.camera = ob


# What lights a white diffuse surface facing the light at unit distance to 1: ours light it to
# their intensity, Cycles' sun strength is in W/m^2 (radiance strength / pi) and its point power in
# watts over the sphere (radiance power / (4 pi^2)). An area light of power P and area A is seen
# with radiance P / (4 A): its factor is 4 A. The world's colour needs no factor.
WATTS = {"SUN": math.pi, "POINT": 4.0 * math.pi ** 2}


def light(kind, name, eye, target, intensity, colour=(1.0, 1.0, 1.0)):
    """A light of our intensity, in Cycles' units."""
    l = bpy.data.lights.new(name, kind)
    l.energy = intensity * WATTS[kind]
    l.color = colour
    if kind == "SUN":
        l.angle = 0.0
    else:
        l.shadow_soft_size = 0.0
    ob = bpy.data.objects.new(name, l)
    bpy.context.scene.collection.objects.link(ob)
    look(ob, eye, target)


def world(colour):
    w = bpy.data.worlds.new("world")
    w.use_nodes = True
    w.node_tree.nodes["Background"].inputs["Color"].default_value = (*colour, 1.0)
    bpy.context.scene.world = w


def box():
    white, red = diffuse("white", (0.6, 0.6, 0.6)), diffuse("red", (0.7, 0.08, 0.06))
    c = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0), (-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2)]
    mesh("walls", c, [(0, 1, 2, 3), (5, 6, 2, 1), (6, 7, 3, 2), (4, 5, 1, 0)], white)
    mesh("left", [(-1, -1, 0), (-1, 1, 0), (-1, 1, 2), (-1, -1, 2)], [(0, 1, 2, 3)], red)
    h = 0.4
    ceiling = [(-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2), (-h, -h, 2), (h, -h, 2), (h, h, 2), (-h, h, 2)]
    mesh("ceiling", ceiling, [(4, 5, 1, 0), (5, 6, 2, 1), (6, 7, 3, 2), (7, 4, 0, 3)], white)
    camera((0.0, -0.9, 1.5), (0.0, 0.8, 0.3), 1.6)
    light("SUN", "sun", (0.4, 0.2, 6.0), (0.0, 0.0, 0.0), 3.0)
    world((0.0, 0.0, 0.0))


def sphere(radius, n, centre, material):
    """Our GeomSphere of n subdivisions, the very mesh: (n + 1)^2 vertices in rows of latitude (the
    poles' and the seam's kept apart), two triangles a cell, in single precision, and its vertex
    normals, each the sum of its triangles' unnormalised normals."""
    f = numpy.float32
    i, j = numpy.meshgrid(numpy.arange(n + 1, dtype=f), numpy.arange(n + 1, dtype=f), indexing="ij")
    phi = (f(2.0) * i / f(n) - f(1.0)) * f(3.1415927) * f(0.5)
    theta = (j / f(n)) * f(3.1415927) * f(2.0)
    cp, sp = numpy.cos(phi.astype(numpy.float64)).astype(f), numpy.sin(phi.astype(numpy.float64)).astype(f)
    ct, st = numpy.cos(theta.astype(numpy.float64)).astype(f), numpy.sin(theta.astype(numpy.float64)).astype(f)
    r = f(radius)
    v = numpy.stack([r * (cp * ct), r * (cp * st), r * sp], axis=-1).reshape(-1, 3)
    m = n + 1
    s = (m * numpy.arange(n)[:, None] + numpy.arange(n)[None, :]).ravel()
    faces = numpy.concatenate([numpy.stack([s, s + m + 1, s + m], 1), numpy.stack([s, s + 1, s + m + 1], 1)])
    e = numpy.cross(v[faces[:, 1]] - v[faces[:, 0]], v[faces[:, 2]] - v[faces[:, 0]])
    faces, e = faces[numpy.linalg.norm(e, axis=1) >= 1e-12], e[numpy.linalg.norm(e, axis=1) >= 1e-12]
    normals = numpy.zeros_like(v)
    for q in range(3):
        numpy.add.at(normals, faces[:, q], e)
    normals /= numpy.maximum(numpy.linalg.norm(normals, axis=1), 1e-30)[:, None]
    ob = mesh("sphere", [tuple(float(c) + o for c, o in zip(p, centre)) for p in v], faces.tolist(), material)
    me = ob.data
    me.polygons.foreach_set("use_smooth", [True] * len(me.polygons))
    me.use_auto_smooth = True
    me.auto_smooth_angle = math.pi
    me.normals_split_custom_set_from_vertices([tuple(float(c) for c in nv) for nv in normals])
    me.update()


def demo():
    grey, gold = diffuse("grey", (0.6, 0.6, 0.6)), diffuse("gold", (0.8, 0.6, 0.15))
    mirror = shader("mirror", "ShaderNodeBsdfGlossy", (0.85, 0.85, 0.85), Roughness=0.0)
    glass = clear_glass("glass", 1.5)
    # Our floor is an infinite plane: this one reaches to within a hundredth of a pixel of the horizon.
    s = 2.0e4
    mesh("floor", [(-s, -s, 0), (s, -s, 0), (s, s, 0), (-s, s, 0)], [(0, 1, 2, 3)], grey)
    bpy.ops.mesh.primitive_cube_add(size=1.6, location=(-2.0, 0.8, 0.8))
    bpy.context.object.data.materials.append(gold)
    sphere(1.0, 48, (0.0, -0.6, 1.0), glass)
    p = [(-1 + 2.1, -1 + 1.0, 0), (1 + 2.1, -1 + 1.0, 0), (1 + 2.1, 1 + 1.0, 0), (-1 + 2.1, 1 + 1.0, 0),
         (2.1, 1.0, 1.8)]
    mesh("pyramid", p, [(0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4), (0, 2, 1), (0, 3, 2)], mirror)
    camera((0.0, -6.5, 2.6), (0.0, 0.0, 0.7), math.radians(55.0))
    # The omni light: 60 at unit distance with inverse-square decay.
    light("POINT", "omni", (2.5, -3.0, 6.0), (2.5, -3.0, 0.0), 60.0, (1.0, 0.95, 0.9))
    light("SUN", "direct", (-4.0, -2.0, 8.0), (0.0, 0.0, 0.0), 0.6, (0.8, 0.85, 1.0))
    world((0.35, 0.45, 0.6))


def room():
    r = cornell_room_data
    white, red, green = diffuse("white", r.WHITE), diffuse("red", r.RED), diffuse("green", r.GREEN)
    mesh("whites", r.CORNERS, r.WHITE_QUADS, white)
    mesh("left", r.CORNERS, r.RED_QUADS, red)
    mesh("right", r.CORNERS, r.GREEN_QUADS, green)
    for i, (centre, half, degrees) in enumerate(r.BOXES):
        mesh("box%d" % i, r.box_corners(centre, half, degrees), r.BOX_QUADS, white)
    # The light's rectangle lies in a plane of constant y, its sides along x and z; it faces down.
    xs, ys, zs = zip(*r.LIGHT)
    centre = (sum(xs) / 4, ys[0], sum(zs) / 4)
    sx, sz = max(xs) - min(xs), max(zs) - min(zs)
    l = bpy.data.lights.new("light", "AREA")
    l.shape = "RECTANGLE"
    l.size, l.size_y = sx, sz
    top = max(r.RADIANCE)
    l.color = tuple(c / top for c in r.RADIANCE)
    l.energy = top * 4.0 * sx * sz
    ob = bpy.data.objects.new("light", l)
    bpy.context.scene.collection.objects.link(ob)
    # Its -z axis (the side it lights) down, its x axis along x (so its y axis along -z).
    ob.matrix_world = Matrix(((1.0, 0.0, 0.0, centre[0]), (0.0, 0.0, 1.0, centre[1]), (0.0, -1.0, 0.0, centre[2]),
                              (0.0, 0.0, 0.0, 1.0)))
    # Our light's surface is seen by camera rays, and it stops them (Cycles' lights are no
    # geometry: a ray would go on to the ceiling behind it). A black sheet a ten-thousandth above the
    # light stops what goes past it; the shadow rays to the light end before it.
    ob.visible_camera = True
    y = centre[1] + 1.0e-4
    x0, x1, z0, z1 = min(xs), max(xs), min(zs), max(zs)
    mesh("behind the light", [(x0, y, z0), (x1, y, z0), (x1, y, z1), (x0, y, z1)], [(0, 1, 2, 3)],
         diffuse("black", (0.0, 0.0, 0.0)))
    camera(r.EYE, r.TARGET, math.radians(r.FOV_DEGREES), r.UP)
    world((0.0, 0.0, 0.0))


def setup(name, width, height, bounces, threads):
    clear()
    {"box": box, "demo": demo, "room": room}[name]()
    sc = bpy.context.scene
    sc.render.engine = "CYCLES"
    c = sc.cycles
    c.device = "CPU"
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.max_bounces = c.diffuse_bounces = c.glossy_bounces = c.transmission_bounces = bounces
    c.caustics_reflective = False
    c.caustics_refractive = True
    # Unbiased estimates: no clamped samples, no blurred glossy bounces.
    c.sample_clamp_direct = c.sample_clamp_indirect = 0.0
    c.blur_glossy = 0.0
    # Our camera rays go through the pixel centres: a filter a hundredth of a pixel wide (the
    # narrowest Cycles takes) sends Cycles' there too. (Its box filter is a pixel wide whatever the
    # width says.)
    c.pixel_filter_type = "GAUSSIAN"
    c.filter_width = 0.01
    if threads:
        sc.render.threads_mode = "FIXED"
        sc.render.threads = threads
    else:
        sc.render.threads_mode = "AUTO"
    sc.render.resolution_x, sc.render.resolution_y = width, height
    sc.render.resolution_percentage = 100
    sc.render.film_transparent = False
    sc.view_settings.view_transform = "Standard"
    sc.render.image_settings.file_format = "OPEN_EXR"
    sc.render.image_settings.color_depth = "32"


def render(samples, seed, out):
    sc = bpy.context.scene
    sc.cycles.samples = samples
    sc.cycles.seed = seed
    start = time.monotonic()
    bpy.ops.render.render()
    seconds = time.monotonic() - start
    bpy.data.images["Render Result"].save_render(out)
    print("render seconds: %.4f" % seconds, flush=True)


def main():
    argv = sys.argv[sys.argv.index("--") + 1:]
    setup(argv[0], *(int(a) for a in argv[1:5]))
    if len(argv) > 5:
        render(int(argv[5]), int(argv[6]), argv[7])
        return
    for line in sys.stdin:
        if line.strip():
            samples, seed, out = line.split()
            render(int(samples), int(seed), out)


main()
