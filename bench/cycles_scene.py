"""Run inside Blender (blender -b --factory-startup --python cycles_scene.py -- SCENE W H SAMPLES OUT):
builds the GI box of examples/gi_box.py or the demo scene of examples/demo_scene.py with the same
geometry, materials, lights and camera, renders it with Cycles on all cores (no adaptive sampling,
no denoising) into OUT (EXR, linear) and prints "render seconds: S"."""
import math
import sys
import time

import bpy
from mathutils import Vector


def clear():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def diffuse(name, colour):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes = m.node_tree.nodes
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    d = nodes.new("ShaderNodeBsdfDiffuse")
    d.inputs["Color"].default_value = (*colour, 1.0)
    d.inputs["Roughness"].default_value = 0.0
    m.node_tree.links.new(d.outputs["BSDF"], out.inputs["Surface"])
    return m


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


def mesh(name, vertices, faces, material):
    me = bpy.data.meshes.new(name)
    me.from_pydata(vertices, [], faces)
    me.update()
    ob = bpy.data.objects.new(name, me)
    ob.data.materials.append(material)
    bpy.context.scene.collection.objects.link(ob)
    return ob


def aim(ob, eye, target):
    ob.location = eye
    ob.rotation_euler = (Vector(target) - Vector(eye)).to_track_quat("-Z", "Y").to_euler()


def camera(eye, target, fov):
    cam = bpy.data.cameras.new("camera")
    cam.sensor_fit = "HORIZONTAL"
    cam.angle = fov
    ob = bpy.data.objects.new("camera", cam)
    bpy.context.scene.collection.objects.link(ob)
    aim(ob, eye, target)
    bpy.context.scene.camera = ob


# What lights a white diffuse surface facing the light at unit distance to 1: ours light it to
# their intensity, Cycles' sun strength is in W/m^2 (radiance strength / pi) and its point power in
# watts over the sphere (radiance power / (4 pi^2)). The world's colour needs no factor.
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
    aim(ob, eye, target)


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


def demo():
    grey, gold = diffuse("grey", (0.6, 0.6, 0.6)), diffuse("gold", (0.8, 0.6, 0.15))
    mirror = shader("mirror", "ShaderNodeBsdfGlossy", (0.85, 0.85, 0.85), Roughness=0.0)
    # Our refraction BRDF refracts all the light, with no Fresnel reflection.
    glass = shader("glass", "ShaderNodeBsdfRefraction", (1.0, 1.0, 1.0), Roughness=0.0, IOR=1.5)
    # Our floor is an infinite plane: this one reaches to within a hundredth of a pixel of the horizon.
    s = 2.0e4
    mesh("floor", [(-s, -s, 0), (s, -s, 0), (s, s, 0), (-s, s, 0)], [(0, 1, 2, 3)], grey)
    bpy.ops.mesh.primitive_cube_add(size=1.6, location=(-2.0, 0.8, 0.8))
    bpy.context.object.data.materials.append(gold)
    bpy.ops.mesh.primitive_uv_sphere_add(radius=1.0, location=(0.0, -0.6, 1.0), segments=96, ring_count=48)
    bpy.ops.object.shade_smooth()
    bpy.context.object.data.materials.append(glass)
    p = [(-1 + 2.1, -1 + 1.0, 0), (1 + 2.1, -1 + 1.0, 0), (1 + 2.1, 1 + 1.0, 0), (-1 + 2.1, 1 + 1.0, 0),
         (2.1, 1.0, 1.8)]
    mesh("pyramid", p, [(0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4), (0, 2, 1), (0, 3, 2)], mirror)
    camera((0.0, -6.5, 2.6), (0.0, 0.0, 0.7), math.radians(55.0))
    # The omni light: 60 at unit distance with inverse-square decay.
    light("POINT", "omni", (2.5, -3.0, 6.0), (2.5, -3.0, 0.0), 60.0, (1.0, 0.95, 0.9))
    light("SUN", "direct", (-4.0, -2.0, 8.0), (0.0, 0.0, 0.0), 0.6, (0.8, 0.85, 1.0))
    world((0.35, 0.45, 0.6))


def main():
    argv = sys.argv[sys.argv.index("--") + 1:]
    name, width, height, samples, out = argv[0], int(argv[1]), int(argv[2]), int(argv[3]), argv[4]
    clear()
    {"box": box, "demo": demo}[name]()
    sc = bpy.context.scene
    sc.render.engine = "CYCLES"
    sc.cycles.device = "CPU"
    sc.cycles.samples = samples
    sc.cycles.use_adaptive_sampling = False
    sc.cycles.use_denoising = False
    sc.cycles.max_bounces = 8
    sc.cycles.diffuse_bounces = 8
    sc.cycles.glossy_bounces = 8
    sc.cycles.transmission_bounces = 8
    sc.cycles.caustics_reflective = False
    sc.cycles.caustics_refractive = True
    sc.cycles.seed = 0
    sc.render.threads_mode = "AUTO"
    sc.render.resolution_x, sc.render.resolution_y = width, height
    sc.render.resolution_percentage = 100
    sc.render.film_transparent = False
    sc.view_settings.view_transform = "Standard"
    sc.render.image_settings.file_format = "OPEN_EXR"
    sc.render.image_settings.color_depth = "32"
    sc.render.filepath = out
    start = time.monotonic()
    bpy.ops.render.render(write_still=True)
    print("render seconds: %.4f" % (time.monotonic() - start))


main()
