"""The sweep's rows of the textures: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
import os
import struct
import tempfile
import zlib

import numpy
import OpenImageIO as oiio

from reasons import *  # noqa: F401,F403
from rows.brdfs import when

# What the parameters every colour texture shares need to show. The inversion chooses the alpha's
# and the rules' part. A mapped texture's sector is a quarter of the square in place mode, whose
# corner the jitter moves, the generator's 0 to 2 running past it into the tiles and the points
# outside it without uvw coordinates (the other placements tried against it); the uv noise is on and
# animated, with a phase (animation tried off).
PLACED = {"placement_type": 2, "w": 0.5, "h": 0.5}
UV_NOISE = {"uv_noise_on": 1, "uv_noise_animate": 1, "un_noise_phase": 0.3}
COMMON = {"invert_alpha": {"invert": 1}, "compatibility_with": {"invert": 1}}
MAPPED = dict(COMMON, **{name: PLACED for name in (
    "nouvw_color", "u", "v", "w", "h", "jitter", "tile_u", "tile_v", "placement_type")}, **{name: UV_NOISE for name in (
        "uv_noise_amount", "uv_noise_levels", "uv_noise_size", "uv_noise_animate", "un_noise_phase")})
MAPPED_VALUES = {"placement_type": [0, 1], "uv_noise_animate": [0]}


# With 3D mapping on (these types' default) the point is the hit's in object space: the generator
# gives only the footprint, and the object's unit square does not reach the tiles.
FLAT = {"use_3d_mapping": 0}
MAPPED_3D = dict(MAPPED, uvwgen=FLAT, tile_u=dict(PLACED, **FLAT), tile_v=dict(PLACED, **FLAT))


def pattern(s):
    """An input that varies over the square: an orange and a half-transparent blue checker."""
    scale = N.Matrix(vec(3, 0, 0), vec(0, 3, 0), vec(0, 0, 3))
    uvw = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(scale, vec(0, 0, 0)))
    return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(0.9, 0.6, 0.2, 1.0),
                    black_color=N.AColor(0.1, 0.3, 0.7, 0.5))


def image_file(name="sweep_image.png", flipped=False, width=8, height=8):
    """A small image whose colour and alpha vary, written once into the sweep's folder."""
    path = os.path.abspath(name)
    if not os.path.exists(path):
        x, y = numpy.meshgrid(numpy.linspace(0.0, 1.0, width), numpy.linspace(0.0, 1.0, height))
        if flipped:
            x, y = y, 1.0 - x
        pixels = numpy.stack([x, y, 1.0 - x * y, 0.5 + 0.5 * x], axis=-1).astype(numpy.float32)
        out = oiio.ImageOutput.create(path)
        out.open(path, oiio.ImageSpec(width, height, 4, oiio.UINT8))
        out.write_image(pixels)
        out.close()
    return path


def ptex_file(name="sweep_face.ptx", size_log2=3):
    """A Ptex file of one quad face of 2^size_log2 texels a side, four 8-bit channels (the last the
    alpha) that vary over it (the first not linearly, which the cubic filters tell apart), written
    once into the sweep's folder (level 0, zipped)."""
    path = os.path.abspath(name)
    if os.path.exists(path):
        return path
    n = 1 << size_log2
    x, y = numpy.meshgrid(numpy.linspace(0.0, 1.0, n), numpy.linspace(0.0, 1.0, n))
    channels = [x * x, y, 1.0 - x * y, 0.4 + 0.6 * y]
    planes = b"".join(numpy.round(c * 255).astype(numpy.uint8).tobytes() for c in channels)
    info = zlib.compress(struct.pack("<BBBB4i", size_log2, size_log2, 0, 0, -1, -1, -1, -1))
    constants = zlib.compress(bytes(int(round(float(c.mean()) * 255)) for c in channels))
    block = zlib.compress(planes)
    headers = zlib.compress(struct.pack("<I", len(block) | (2 << 30)))
    level = len(headers) + len(block)
    head = struct.pack("<IIIIiHHIIIIIIQII", 0x78657450, 1, 1, 0, 3, 4, 1, 1, 40, len(info), len(constants), 16, 0,
                       level, 0, 0)
    with open(path, "wb") as f:
        f.write(head + bytes(40) + info + constants + struct.pack("<QII", level, len(headers), 1) + headers + block)
    return path


PTEX_SQUARE = {"vertices": ("vector", [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
               "origFaces": ("integer", [0, 1, 2, 3]), "origFacesDegree": ("integer", [4]),
               "faces": ("integer", [0, 1, 2, 0, 2, 3])}


def image(s):
    """A bitmap buffer of the image."""
    return s.plugin("BitmapBuffer", file=image_file())


def other_image(s):
    """A bitmap buffer of the image turned."""
    return s.plugin("BitmapBuffer", file=image_file("sweep_image_turned.png", flipped=True))


def ramp(s):
    """An input that varies smoothly over the square: a black, grey and white gradient."""
    uvw = s.plugin("UVWGenObjectBBox")
    return s.plugin("TexGradient", uvwgen=uvw)


def bumpy(s):
    """An input whose bump shows on the square: a noise on the world's plane."""
    uvw = s.plugin("UVWGenPlanarWorld", uvw_transform=N.Transform(N.Matrix(vec(3, 0, 0), vec(0, 3, 0), vec(0, 0, 3)),
                                                                   vec(0, 0, 0)))
    return s.plugin("TexNoiseMax", uvwgen=uvw, use_3d_mapping=0, size=0.3)


def common(**entry):
    """The row of a CommonTexture: what its shared parameters need, and the entry's own."""
    return dict(entry, beside=dict(COMMON, **entry.get("beside", {})))


def mapped(base=MAPPED, **entry):
    """The row of a MappedTexture (base: what its mapping parameters need)."""
    return dict(entry, beside=dict(base, **entry.get("beside", {})),
                values=dict(MAPPED_VALUES, **entry.get("values", {})))


def mapped_3d(**entry):
    """The row of a MappedTexture with 3D mapping."""
    return mapped(MAPPED_3D, **entry)


def wrapped_3d(**entry):
    """The row of a MappedTexture with 3D mapping and wrap, which holds only the generator's points."""
    return mapped(dict(MAPPED_3D, wrap=FLAT), **entry)


def stage(on, names, **more):
    """The same needs for a stage's parameters: the stage switched on, and more."""
    return {name: dict({on: 1}, **more) for name in names}


TYPES = {
    # The image of a bitmap texture, of another image turned; its filters over the texture's footprint.
    "BitmapBuffer": {"family": "textures", "scene": "bitmap_parts", "setup": {"file": lambda s: image_file()},
                     "values": {"file": [lambda s: image_file("sweep_image_turned.png", flipped=True)]}},
}
# The mapped textures whose own parameters show in the family's scene as they are.
TYPES.update({name: mapped() for name in ("TexBulge", "TexCloth", "TexGrid", "TexXSICell", "TexXSIFlagstone")})
TYPES.update({name: wrapped_3d() for name in ("TexGranite", "TexMarble", "TexRock")})
# A blend of a colour and transparent black has the alpha of its intensity until a colour is tinted.
TINTED = {"color1": N.AColor(0.9, 0.2, 0.05, 1.0)}
TYPES.update({name: mapped_3d(beside={"alpha_from_intensity": TINTED}) for name in (
    "TexMarbleMax", "TexNoiseMax", "TexSmoke", "TexSpeckle", "TexSplat", "TexStucco")})
TYPES.update({
    # Points near enough to be seen in the square (the default density leaves most cells empty).
    "TexCellular": mapped_3d(setup={"density": 2.0, "size": 0.4},
                             beside={"fractal_iterations": {"fractal": 1}, "fractal_roughness": {"fractal": 1}}),
})


KEYS = {"colors": ("color", [(0.9, 0.2, 0.05), (0.1, 0.3, 0.8), (0.9, 0.9, 0.2)]),
        "positions": ("float", [0.0, 0.5, 1.0])}
OTHER_KEYS = [("color", [(0.1, 0.8, 0.3), (0.9, 0.9, 0.2), (0.1, 0.3, 0.8)])]
TYPES.update({
    # The mono value scales the input's intensity: both need the other. Its instances answer only as
    # a float texture.
    "ColorTextureToMono": {"scene": "float_textures",
                           "beside": {"value": {"color_texture": pattern}, "color_texture": {"value": 1.0}}},
    # The colour shows where the texture is transparent, the value where the texture weighs less than
    # 1; the clamp holds a texture above 1.
    "TexCombineColor": {"beside": {"color": {"texture": pattern}}},
    "TexCombineColorLightMtl": {"beside": {"color": {"texture": pattern}}},
    "TexCombineFloat": {"beside": {"value": {"texture_multiplier": 0.5}, "texture_multiplier": {"texture": pattern},
                                  "texture_clamp": {"texture": N.AColor(2.0, 1.5, 1.0, 1.0)}}},
    # Two sources the operators tell apart; an unknown operator has no uvw coordinates.
    "TexCompMax": common(setup={"sourceA": pattern, "sourceB": N.AColor(0.3, 0.5, 0.2, 0.8)},
                         beside={"nouvw_color": {"operator": 99}}),
    # Alphas the modes tell apart.
    "TexRGBMultiplyMax": {"setup": {"color_a": pattern, "color_b": N.AColor(0.6, 0.6, 0.6, 0.3)}},
    # A mix map that varies (without one the amount counts), through the curve for its transition.
    "TexMix": common(setup={"mix_map": pattern}, unseen={"nouvw_color": ALWAYS_VALID},
                     beside={"alpha_from_intensity": TINTED, "mix_amount": {"mix_map": None},
                            "transition_upper": {"use_curve": 1}, "transition_lower": {"use_curve": 1}}),
    # A normal map that varies: the flips of the constant (0.5, 0.5, 1) are itself.
    "TexNormalMapFlip": common(setup={"texmap": pattern}, unseen={"nouvw_color": ALWAYS_VALID}),
    # The bump amount scales the texture's bump only.
    "TexOutput": common(scene="bumped_textures", setup={"texmap": pattern}, unseen={"nouvw_color": ALWAYS_VALID},
                        beside={"bump_amount": {"texmap": bumpy}}),
})

TYPES.update({
    # The falloff of a square seen straight is 0 in the view's direction: color2 shows towards the
    # world's x; each type has its own settings, the distance's extrapolation a distance outside its
    # range; the blend input counts only when used.
    "TexFalloff": common(setup={"color1": pattern}, unseen={"nouvw_color": ALWAYS_VALID}, beside={
        "alpha_from_intensity": TINTED, "color2": {"direction_type": 7}, "fresnel_ior": {"type": 2},
        "dist_near": {"type": 4}, "dist_far": {"type": 4},
        "dist_extrapolate": {"type": 4, "dist_near": 20.0, "dist_far": 30.0}, "explicit_dir": {"direction_type": 3},
        "use_blend_input": {"blend_input": 0.3}, "blend_input": {"use_blend_input": 1},
        "angle_start": {"type": 5, "direction_type": 7}, "angle_stop": {"type": 5, "direction_type": 7}}),
    # The noise distorts only with an amount, its octaves only fractal; whether the colours are textures
    # changes the bump alone.
    "TexGradient": mapped(scene="bumped_textures", beside=dict(
        stage("noise_amount", ("noise_size", "noise_type", "noise_phase", "noise_low", "noise_high", "noise_smooth"),
              **{"noise_amount": 0.5}),
        noise_iterations={"noise_amount": 0.5, "noise_type": 1})),
    # Three keys; the map only for the mapped type; the noise as the gradient's, its thresholds and
    # their smoothing apart.
    "TexGradRamp": mapped(
        setup=KEYS, values={"colors": OTHER_KEYS},
        beside=dict(
            {"texture_map": {"gradient_type": 5}},
            **stage("noise_amount", ("noise_type", "noise_size", "noise_phase", "noise_treshold_low",
                                     "noise_treshold_high"), **{"noise_amount": 0.3}),
            noise_levels={"noise_amount": 0.3, "noise_type": 1},
            noise_smooth={"noise_amount": 0.3, "noise_treshold_low": 0.3, "noise_treshold_high": 0.7})),
    # Two layers; the first layer's mode counts as over.
    "TexLayeredMax": common(
        setup={"textures": lambda s: [pattern(s), ramp(s)]}, unseen={"nouvw_color": ALWAYS_VALID},
        values={"blend_modes": [("integer", [1, 3])], "opacities": [("float", [1.0, 0.5])]}),
    "TexSwirl": mapped(beside={"alpha_from_intensity": TINTED}),
    # Three by three tiles a unit (at four a pixel falls on each half tile) with mortar between them;
    # the seed of the colour variance, the rows' and columns' own sizes where they are changed. The
    # uv noise and the rough edges move the edges past a pixel only at larger amounts.
    "TexTiles": mapped(
        setup={"horizontal_count": 3.0, "vertical_count": 3.0, "horizontal_gap": 5.0, "vertical_gap": 5.0},
        beside=dict({"uv_noise_on": {"uv_noise_amount": 4.0}, "random_seed": {"color_variance": 0.5}},
                   **{name: dict(UV_NOISE, uv_noise_amount=4.0) for name in (
                       "uv_noise_levels", "uv_noise_size", "uv_noise_animate", "un_noise_phase")},
                   **{name: {"row_modify": 1, "row_change": 0.5} for name in ("row_modify", "per_row", "row_change")},
                   **{name: {"column_modify": 1, "column_change": 0.5}
                      for name in ("column_modify", "per_column", "column_change")}),
        values={"edge_roughness": [20.0, 100.0], "row_modify": [0], "column_modify": [0]}),
    # A curve of two Bezier points between the input's values, past which the end tangents lead.
    "TexBezierCurve": {
        "setup": {"input_float": lambda s: s.plugin("TexColorToFloat", input=ramp(s)),
                  "points": ("float", [0.3, 0.2, -0.1, -0.1, 0.2, 0.4, 0.7, 0.9, -0.2, -0.3, 0.1, 0.1]),
                  "types": ("integer", [1, 1])},
        "values": {"points": [("float", [0.2, 0.8, 0.0, 0.0, 0.3, -0.3, 0.8, 0.1, -0.2, 0.1, 0.0, 0.0])],
                   "types": [("integer", [0, 0])]}},
})

TYPES.update({
    # An image to look up; the effects change it only while on.
    "TexBitmap": mapped(setup={"bitmap": image}, values={"bitmap": [other_image]}),
    # The image its node names, under the temporary folder.
    "TexCustomBitmap": mapped(scene_values={"Node": {"user_attributes": lambda s: "bmpname=%s;" % os.path.relpath(
        image_file(), tempfile.gettempdir())}}),
    "TexXSIBitmap": mapped(setup={"bitmap": image}, values={"bitmap": [other_image]}, unseen={
        "rgba_to_grayscl": NO_EFFECT}, beside=dict(enable_effects={"gain": 50.0}, **stage(
            "enable_effects", ("hue", "saturation", "gain", "brightness")))),
})
TYPES.update({
    # The first colour the outputs take, the second where the output mode uses it.
    "TexAColorOp": {"setup": {"color_a": pattern}, "beside": {"color_b": {"mode": 3}, "mult_b": {"mode": 3,
                                                                                                  "color_b": ramp}}},
    # Plug-ins of outputs only, seen through their sum (the vectors' scaled).
    "TexFloatOp": {"outputs": ("sum",)},
    "TexVectorOp": {"outputs": ("sum",), "setup": {"vector_a": vec(0.3, 0.5, 0.7), "vector_b": vec(0.2, 0.1, 0.4)}},
})
TYPES.update({
    # The sun's direction is the transform's z axis, which a turn about z keeps; the horizon's
    # illuminance sets the CIE skies.
    "TexSky": {"values": {"transform": [N.Transform(N.Matrix(vec(1, 0, 0), vec(0, 0.77, 0.64), vec(0, -0.64, 0.77)),
                                                    vec(0, 0, 0))]},
               "beside": {"horiz_illum": {"sky_model": 1}}, "unseen": {"target_transform": NO_EFFECT}},
})
TYPES.update({
    # Float textures whose descriptors take colour textures; a factor scales an input.
    "FloatToTex": {"scene": "float_textures"},
    "TexLuminance": {"scene": "float_textures"},
    "TexMayaConversion": {"scene": "float_textures", "beside": {"conversion_factor": {"input": 0.5}}},
    "TexDistanceBetween": {"scene": "float_textures"},
    # A transform texture: the uvw transform of the checker's generator.
    "TransformToTex": {"scene": "transform_textures"},
    # Plug-ins of outputs only; an input that the operations tell from white.
    "MayaGamma": {"outputs": ("color",), "setup": {"input": pattern}},
    "MayaMultiplyDivide": {"outputs": ("color",), "setup": {"color1": pattern, "color2": N.AColor(0.5, 0.6, 0.7, 1.0)}},
    "TexPlusMinusAverage": {"outputs": ("output3D", "output2D", "output1D"), "setup": {
        "input3D": lambda s: [pattern(s), ramp(s)], "input2D": lambda s: [ramp(s), pattern(s)],
        "input1D": lambda s: [s.plugin("TexColorToFloat", input=pattern(s)),
                              s.plugin("TexColorToFloat", input=ramp(s))]}},
    # The terms are equal (0 and 0) until one is set.
    "TexCondition2": {"beside": {"color_if_false": {"first_term": 0.5}}},
    "TexMayaContrast": {"setup": {"value": pattern}},
    # The range maps the input from its old range to the new; each bound counts with the others set.
    "TexSetRange": {"setup": {"value": pattern, "oldMax": N.AColor(1.0, 1.0, 1.0, 1.0),
                              "newMin": N.AColor(0.2, 0.1, 0.0, 1.0), "newMax": N.AColor(0.8, 0.9, 1.0, 1.0)}},
    # The input's intensity times the scale is a temperature (from 1000 K): scales of thousands.
    "TexTemperatureToColor": {"setup": {"input": pattern}, "values": {"temperature": [5000.0, 12000.0]}},
    # A generator to read, the checker is none.
    "TexUVWGenToTexture": {"values": {"input": [lambda s: s.plugin(
        "UVWGenObjectBBox", uvw_transform=N.Transform(N.Matrix(1), vec(0.3, 0, 0)))]}},
    # Two vectors (as colours); the transform for the operations that transform the first.
    "TexVectorProduct": {"setup": {"input1": pattern, "input2": ramp},
                         "beside": {"transform": {"operation": 4}, "normalize": {"operation": 2}}},
})
TYPES.update({
    # The base texture is looked up as it is: the placement and the generator decide only where it
    # shows, the generator's points beyond 1 without wrap.
    "MayaProjectionTex": mapped(setup={"base_texture": pattern}, beside={"uvwgen": {"wrap": 0}}, unseen={
        name: NOT_BY_UVW for name in ("uv_noise_on", "uv_noise_animate", "uv_noise_amount", "uv_noise_levels",
                                      "uv_noise_size", "un_noise_phase")}),
    # The image over the default colour: the generator counts only at blended edges, no uvw only where
    # a cropping generator leaves the tile; the key masks the image's colours within its ranges, each
    # range with the other two open.
    "TexStencil": common(setup={"image": pattern}, unseen={"compatibility_with": NO_EFFECT}, beside={
        "uvwgen": {"edge_blend": 0.3},
        "nouvw_color": {"uvwgen": lambda s: s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(
            N.Matrix(vec(2, 0, 0), vec(0, 2, 0), vec(0, 0, 2)), vec(0, 0, 0)), crop_u=1, crop_v=1)},
        "default_color": {"mask": 0.5}, "positive_key": {"key_masking": 1},
        "key_masking": {"hue_range": 0.1, "sat_range": 1.0, "val_range": 1.0},
        "color_key": {"key_masking": 1, "hue_range": 0.1, "sat_range": 1.0, "val_range": 1.0},
        "hue_range": {"key_masking": 1, "color_key": N.AColor(0.9, 0.3, 0.2, 1.0), "sat_range": 1.0, "val_range": 1.0},
        "sat_range": {"key_masking": 1, "color_key": N.AColor(0.9, 0.9, 0.9, 1.0), "hue_range": 1.0, "val_range": 1.0},
        "val_range": {"key_masking": 1, "color_key": N.AColor(0.45, 0.3, 0.1, 1.0), "hue_range": 1.0,
                      "sat_range": 1.0}}),
    # A material, swept as one.
    "MayaMtlMatte": {"scene": "materials", "setup": {"base_mtl": material()},
                     "unseen": {"alpha_transparency": FRAGMENT}},
})
XSI_CONVERSIONS = {name: NOT_BY_UVW for name in (
    "uvwgen", "uv_noise_on", "uv_noise_animate", "uv_noise_amount", "uv_noise_levels", "uv_noise_size",
    "un_noise_phase")}
SHAPES = {"StepWidth": 1, "SineScale": 2, "StarBranches": 3, "BeamWidth": 4, "SymmetryWidth": 5, "NoiseTime": 6,
          "NoiseScale": 6, "TurbTime": 7, "TurbScale": 7, "TurbLoFreq": 7, "TurbHiFreq": 7, "FracTime": 8,
          "FracScale": 8, "FracWeight": 8, "FracGranular": 8, "FracOctave": 8}
TYPES.update({
    # The XSI conversions read their inputs at the shading point, never their uvw.
    "TexXSIScalar2Color": mapped(setup={"clr_txt": pattern}, unseen=XSI_CONVERSIONS,
                                 beside={"float_txt": {"clr_txt": None}}),
    # Its colour is its alpha in every channel: its intensity too.
    "texXSIColor2Alpha": mapped(setup={"clr_txt": pattern},
                                unseen=dict(XSI_CONVERSIONS, alpha_from_intensity=ALPHA_IS_INTENSITY)),
    "texXSIColor2Vector": mapped(setup={"clr_txt": pattern}, unseen=XSI_CONVERSIONS),
    # The normal map's alpha is 0, and its vector leans along a tangent only with one.
    "TexXSINormalMap": mapped(setup={"xsi_color": ramp}, beside={"dir_tex": {"tangents": pattern}},
                              unseen=dict(XSI_CONVERSIONS, alpha_mult=ZERO_ALPHA)),
    # Layers over the base where they are in use, each tried out of use (the base and layers are
    # looked up at the point).
    "TexColor8Mix": mapped(setup={"base_color": ramp}, unseen=XSI_CONVERSIONS, values={
        "inuse%d" % i: [0] for i in range(1, 8)}, beside={
        "%s%d" % (part, i): {"inuse%d" % i: 1, "color%d" % i: pattern}
        for i in range(1, 8) for part in ("color", "inuse", "mode", "weight", "alpha")}),
    # Two stops, an orange and a half-transparent blue, on the generator's 0 to 2 (which the clip
    # cuts); each further stop counts with its position and its colour; the alpha factor with the
    # alpha's output.
    "TexXSIGradient": mapped(
        setup={"color1": N.AColor(0.9, 0.6, 0.2, 1.0), "color2": N.AColor(0.1, 0.3, 0.7, 0.5)},
        beside=dict({"%s%d" % (part, i): {"pos_color%d" % i: 0.5, "color%d" % i: N.AColor(0.2, 0.8, 0.3, 1.0)}
                    for i in range(3, 9) for part in ("color", "pos_color")}, alpha_factor={"alpha_output": 1}),
        values={"pos_color%d" % i: [0.7] for i in range(3, 9)}),
    # Rings around a centre in the square (the default centre is a unit away); the 3D mapping is never
    # bound.
    "TexXSIRipple": mapped(setup={"Origin": vec(0.5, 0.5, 0.0)}, unseen={"use_3d_mapping": NO_EFFECT}),
    "TexXSIRock": mapped(unseen={"use_3d_mapping": NO_EFFECT}),
    "TexXSIVein": mapped(unseen={"use_3d_mapping": NO_EFFECT}),
    # The brightness noise is on or off by whether its value is 0.
    "TexXSIFabric": mapped(unseen={"use_3d_mapping": NO_EFFECT}, values={"bright_variation": [0.0]}),
    # Snow where the normal's y passes 1 - threshold: the square's y is 0.
    "TexXSISnow": mapped(setup={"threshold": 1.5}),
    # The rings wobble only with an amplitude, octave after octave by the ratio.
    "TexXSIWood": mapped(beside=dict(stage("u_amp", ("wobbly_struct", "complexity", "frequency", "absolute"),
                                          u_amp=0.3), ratio={"u_amp": 0.3, "complexity": 2.5})),
    # A falloff and a star over the square; each shape's settings with its shape, each curve's with
    # its curve, an inversion where its factor applies; the fractal's octaves at one point while
    # its granularity is 1.
    "TexParticleShape": mapped(setup={"Falloff": 1, "Shape": 3}, beside=dict(
        {name: {"Shape": shape} for name, shape in SHAPES.items()},
        Exponent={"Falloff": 4}, GaussRate={"Falloff": 6}, FalloffRGBInvert={"FalloffRGB": 1},
        ShapeRGBInvert={"ShapeRGB": 1}, FracWeight={"Shape": 8, "FracGranular": 2.0},
        FracOctave={"Shape": 8, "FracGranular": 2.0})),
    # A constant colour whatever its parameters and point.
    "TexBillboardParticle": mapped(unseen=dict(XSI_CONVERSIONS, **{name: NO_EFFECT for name in (
        "clr_txt", "NormalType", "Direction", "TextureSpace", "Shape", "FollowVelocity", "SelfShadow", "UseShading",
        "AmbientType", "AmbienceClr", "AmbientClr", "AmbientPart", "SpecularType", "SpecularClr", "SpecularPart",
        "SpecularCoeff", "IrradianceType", "IrradianceClr", "IrradiancePart", "RadianceType", "RadianceClr",
        "RadiancePart", "ColourBurn")})),
    # Colour textures of an input.
    "TexXSIColorCorrection": common(setup={"xsi_color": pattern}, unseen={"nouvw_color": ALWAYS_VALID}),
    "TexXSIColorMix": common(setup={"xsi_color": pattern}, unseen={"nouvw_color": ALWAYS_VALID}),
    "TexXSIIntensity": common(setup={"xsi_color": pattern}, unseen={"nouvw_color": ALWAYS_VALID}),
    # Two layers, each of its own mask mode and threshold.
    "TexXSILayered": common(setup={"textures": lambda s: [pattern(s), ramp(s)]}, unseen={"nouvw_color": ALWAYS_VALID},
                            values={"blend_modes": [("integer", [1, 3])], "mask_modes": [("integer", [0, 8])],
                                    "weights": [("float", [1.0, 0.5])], "maskthresholds": [("float", [0.0, 0.3])],
                                    "mask_textures": [lambda s: [s.plugin("TexColorToFloat", input=ramp(s))] * 2]},
                            beside={"maskthresholds": {"mask_modes": ("integer", [0, 16])},
                                   "mask_textures": {"mask_modes": ("integer", [0, 2])}}),
    # The float texture of the square's material id (0).
    "TexXSIMulti": {"setup": {"textures": lambda s: [s.plugin("TexColorToFloat", input=pattern(s))],
                              "ids_list": ("integer", [0])}, "values": {"ids_list": [("integer", [5])]}},
    "TexColor2Scalar": {"setup": {"clr_txt": pattern}},
    "TexScalarMathBasic": {"setup": {"input1": 0.3, "input2": 0.6}},
    # What turns with the normal: the ball's.
    "TexXSIFalloff": {"scene": "ball_textures", "beside": {"perp_refl": {"black_color": N.AColor(0.2, 0.4, 0.8, 1.0)}}},
    "TexSurfIncidence": {"scene": "ball_textures", "beside": {"custom_vector": {"inc_mode": 7}}},
})
CURVES = ("float", "red", "green", "blue", "hue", "saturation", "value")


def curves(points):
    """Every curve of the remap with the same points (position, value, type)."""
    positions, values, types = zip(*points)
    setup = {"color_positions": ("float", list(positions)), "color_types": ("integer", list(types)),
             "color_colors": ("color", [(v, 1.0 - v, 0.5) for v in values])}
    for curve in CURVES:
        setup.update({curve + "_positions": ("float", list(positions)), curve + "_values": ("float", list(values)),
                      curve + "_types": ("integer", list(types))})
    return setup


TYPES.update({
    # The value and the colour through curves of two points (out_value beside the colour); the colour's
    # curve by type: the value's colours (0), the channels' (1), the hue's, saturation's and value's (2).
    "TexRemap": {
        "outputs": ("out_color", "out_value"),
        "setup": dict(curves([(0.1, 0.2, 1), (0.9, 0.9, 1)]), input_color=pattern,
                      input_value=lambda s: N.DefPluginParam("input_value", ramp(s), "out_intensity")),
        "values": {name: [value] for name, value in curves([(0.0, 0.8, 0), (0.6, 0.1, 3)]).items()},
        "beside": dict({"input_color": {"type": 1}},
                      **{"%s_%s" % (curve, part): {"type": 1 if curve in ("red", "green", "blue") else 2}
                         for curve in ("red", "green", "blue", "hue", "saturation", "value")
                         for part in ("positions", "values", "types")})},
})
# The square tilted (its corners at x = 1 raised by 0.5), so that its points have a z; the fluid's
# container is the cube of 0.5 around the origin, which holds the square's quarter at the origin.
TILTED = {"GeomStaticMesh": {"vertices": ("vector", [(0, 0, 0), (1, 0, 0.5), (1, 1, 0.5), (0, 1, 0)])}}
GRID = [(x, y, z) for z in (0, 1) for y in (0, 1) for x in (0, 1)]


def fluid_source(kind):
    return lambda s: s.plugin("TexMayaFluidProcedural", type=kind)


TYPES.update({
    # A grid of two voxels a side, its values seen as the float, its colours beside them.
    "TexMayaFluid": {"scene": "float_textures", "scene_values": TILTED, "setup": {
        "size_x": 2, "size_y": 2, "size_z": 2,
        "values": ("float", [0.1 + 0.1 * (x + 2 * y + 4 * z) for x, y, z in GRID]),
        "color_values": ("color", [(0.2 + 0.6 * x, 0.2 + 0.6 * y, 0.2 + 0.6 * z) for x, y, z in GRID])},
        "values": {"values": [("float", [0.9 - 0.1 * (x + 2 * y + 4 * z) for x, y, z in GRID])],
                   "color_values": [("color", [(0.8 - 0.6 * z, 0.3, 0.2 + 0.6 * x) for x, y, z in GRID])]}},
    # Fluid sources, through a transformed fluid texture; the cube's fade for the cube.
    "TexMayaFluidProcedural": {"scene": "fluid_sources", "scene_values": TILTED, "beside": {"edge_fade_out": {"type": 9}}},
    "TexMayaFluidCombined": {"scene": "fluid_sources", "setup": {"tex1": fluid_source(4), "tex2": fluid_source(1)},
                             "values": {"tex1": [fluid_source(8)], "tex2": [fluid_source(2)]}},
    # A source's value, scaled and blended with a noise where the noise is on with a gain; the noise's
    # point is the object point scaled by the sizes. The object transform holds only where the hit's
    # instance has no object space of its own, which the square's node has.
    "TexMayaFluidTransformed": {
        "scene": "float_textures", "scene_values": TILTED, "setup": {"fluid_tex": fluid_source(4)},
        "values": {"fluid_tex": [fluid_source(8)]}, "unseen": {"object_to_world": OBJECT_SPACE},
        "beside": dict(noise_tex_on={"noise_tex": pattern, "noise_gain": 0.5},
                      noise_tex={"noise_tex_on": 1, "noise_gain": 0.5},
                      **stage("noise_tex_on", ("noise_gain", "noise_size_x", "noise_size_y", "noise_size_z"),
                              noise_tex=lambda s: s.plugin("TexNoiseMax", size=0.2), noise_gain=0.5))},
})
def vertex_colors(faces):
    """A mesh vertex colour of four corner colours with alphas, on the square's two triangles (an index
    past the colours leaves a corner without one)."""
    return {"colors": ("color", [(0.9, 0.2, 0.1), (0.1, 0.8, 0.2), (0.2, 0.3, 0.9), (0.9, 0.9, 0.2)]),
            "alphas": ("float", [1.0, 0.5, 0.8, 0.3]), "faces": ("integer", faces)}


TYPES.update({
    "TexMeshVertexColor": {"setup": vertex_colors([0, 1, 2, 0, 2, 3]), "values": {
        "colors": [("color", [(0.2, 0.7, 0.7), (0.8, 0.1, 0.6), (0.5, 0.5, 0.1), (0.1, 0.1, 0.9)])],
        "alphas": [("float", [0.2, 1.0, 0.4, 0.9])], "faces": [("integer", [3, 2, 0, 1, 1, 0])]}},
    # The default fills the corners without a colour.
    "TexMeshVertexColorWithDefault": {"setup": {"vertex_color": lambda s: s.plugin(
        "TexMeshVertexColor", **vertex_colors([0, 1, 7, 0, 7, 3]))}},
    "TexVertexColorDirect": {"unseen": {"color_set_name": COLOR_SETS, "default_color": COLOR_SETS}},
})
TYPES.update({
    # A normal of the map's (0, 0, 1), sharpened, weighs nothing; a bump map leans the normal only with
    # a gradient.
    "TexBlendBumpNormal": {"values": {"bumpMap1": [bumpy], "bumpMap2": [bumpy]}, "beside": {
        "normalMapWeight1": {"normalMap1": pattern}, "normalMapWeight2": {"normalMap2": pattern},
        "bumpMapWeight1": {"bumpMap1": bumpy}, "bumpMapWeight2": {"bumpMap2": bumpy}}},
})
def transform_texture(s, scale):
    """A transform texture of a scale (half of it along v) and a shift."""
    return s.plugin("TransformToTex", input=N.Transform(N.Matrix(vec(scale, 0, 0), vec(0, scale / 2, 0), vec(0, 0, 1)),
                                                        vec(0.2, 0, 0)))


def switched(default="default_texture", **entry):
    """The row of a switch: the square's node listed (tried with a node of its own instead), with the
    entry's own values for it; the default holds for the nodes not listed."""
    return dict(entry, setup=dict({"nodes": lambda s: [s.square_node()]}, **entry.get("setup", {})),
                values=dict({"nodes": [lambda s: [s.plugin("Node")]]}, **entry.get("values", {})),
                beside={default: {"nodes": []}})


TYPES.update({
    # The square's node picks its texture (or value).
    "TexSwitch": switched(setup={"textures": lambda s: [pattern(s)]}),
    "TexSwitchFloat": switched(setup={"textures": lambda s: [s.plugin("TexColorToFloat", input=pattern(s))]}),
    "TexSwitchInt": switched(default="default", scene="int_textures", setup={"values": ("integer", [2])},
                             values={"values": [("integer", [1])]}),
    "TexSwitchTransform": switched(scene="transform_textures", setup={"textures": lambda s: [transform_texture(s, 3)]},
                                   values={"textures": [lambda s: [transform_texture(s, 5)]]}),
    # A matrix texture: no plug-in of the system reads one.
    "TexSwitchMatrix": {"unseen": {"nodes": NO_READER, "textures": NO_READER, "default_texture": NO_READER}},
})
def occluder(s):
    """A half-transparent box over the square's middle, which occludes the square around it. Its
    bottom lies a little above the valley's seam: on it, the camera rays of the pixels along the seam
    met the bottom and the seam at one distance, and the rounding chose which they hit first."""
    box = s.plugin("GeomBox", size_x=0.3, size_y=0.3, size_z=0.3)
    glass = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.3, 0.6, 0.3),
                                          transparency=N.Color(0.5, 0.5, 0.5)))
    s.plugin("Node", geometry=box, material=glass, transform=translation(0.5, 0.5, 0.16))


# The square folded along its diagonal into a valley, whose halves occlude each other, and seen from
# behind (its faces turned), where a double-sided dirt turns the normal.
VALLEY = {"GeomStaticMesh": {"vertices": ("vector", [(0, 0, 0), (1, 0, 0.3), (1, 1, 0), (0, 1, 0.3)]),
                             "faces": ("integer", [0, 2, 1, 0, 3, 2])}}

def valley_facing_the_camera(s):
    """The valley's faces turned to the camera, whose light then reaches the image: under GI each half
    lights the other with the dirt's colour."""
    s.set(s.made["GeomStaticMesh"][-1], "faces", ("integer", [0, 1, 2, 0, 2, 3]))


TYPES.update({
    # Enough samples for what they see to stand out of their noise; radii the box lies beyond, the
    # falloff within one; a bias along the normal leans it only beside one across; the gloss of the
    # reflection modes; the square itself listed.
    "TexDirt": {"extras": lambda s: (occluder(s), when({}, valley_facing_the_camera, lift=GI)(s)), "scene_values": VALLEY, "setup": {"subdivs": 40},
                "values": {"radius": [0.1], "render_nodes": [lambda s: [s.square_node()]],
                           "affect_result_nodes": [lambda s: [s.square_node()]]},
                "beside": {"falloff": {"radius": 0.3}, "bias_z": {"bias_x": 0.5}, "glossiness": {"mode": 1},
                          "affect_result_nodes_inclusive": {"affect_result_nodes": lambda s: [s.square_node()]}},
                "unseen": {"subdivs": SAMPLES, "affect_reflection_elements": CHANNEL_VALUE, "ignore_for_gi": GI_RAYS},
                # The reflection channels take the occlusion of the reflection modes.
                "lifted": {"affect_reflection_elements": {"mode": 1}}},
})
TYPES.update({
    # A file of one face for the square's one polygon, the mesh's lists moved and turned (its cut only
    # tells where a quad's frame starts, which matters where the quad is not a parallelogram); the footprint
    # counts in the filters that are not points, reaching a coarser level only when wide; the channels
    # by index without automatic selection, the alpha's from the file's alpha; the sharpness of the
    # bicubic filter.
    "TexPtex": {
        "setup": dict(PTEX_SQUARE, ptex_file=lambda s: ptex_file()),
        "values": {"ptex_file": [lambda s: ptex_file("sweep_face_small.ptx", size_log2=1)],
                   "vertices": [("vector", [(0.2, 0, 0), (1, 0.1, 0), (0.9, 1, 0), (0, 0.8, 0)])],
                   "origFaces": [("integer", [1, 2, 3, 0])], "origFacesDegree": [("integer", [3])],
                   "faces": [("integer", [0, 1, 2, 0, 1, 2])]},
        "beside": dict({"width": {"filter_type": 2}, "blur": {"filter_type": 2},
                       "lerp": {"filter_type": 2, "width": 3.0},
                       "auto_color": {"r_channel": 1}, "auto_alpha": {"alpha_type": 1, "a_channel": 0},
                       "faces": {"vertices": ("vector", [(0, 0, 0), (1, 0, 0), (1.2, 1, 0), (0, 1, 0)])},
                       "a_channel": {"alpha_type": 1, "auto_alpha": 0}, "sharpness": {"filter_type": 4}},
                      **stage("auto_color", ("r_channel", "g_channel", "b_channel"), auto_color=0))},
})
TYPES.update({
    # A white and a transparent black have the alpha of their intensity.
    "TexChecker": mapped(beside={"alpha_from_intensity": {"white_color": N.AColor(0.9, 0.2, 0.05, 1.0)}}),
    "TexLeather": mapped(beside={"alpha_from_intensity": {"cell_color": N.Color(0.9, 0.2, 0.05)},
                                "cell_color_tex_mult": {"cell_color_tex": pattern},
                                "crease_color_tex_mult": {"crease_color_tex": pattern}}),
    # The octaves of the Perlin types; the generator without 3D mapping; a colour's texture multiplier
    # with its texture.
    "TexNoise": {"beside": dict(
        stage("noiseType", ("persistence", "amplitude_ratio", "frequency_ratio", "frequency1", "octaves",
                            "inflection")),
        uvwgen=FLAT, color1_tex_mult={"color1_tex": pattern}, color2_tex_mult={"color2_tex": pattern})},
    # Waves need wind, their direction a weight of it; the generator without 3D mapping.
    "TexWater": {"setup": {"wind_magnitude": 20.0},
                 "beside": {"uvwgen": FLAT, "wind_direction": {"wind_direction_mult": 1.0}},
                 "unseen": {"movement_rate": ANIMATION}},
    # Snow covers a surface whose normal leans along y beyond the threshold: the square's leans by 0.
    "TexSnow": wrapped_3d(setup={"threshold": -0.5}, unseen={
        "uvwgen": NOT_BY_UVW, "use_3d_mapping": NOT_BY_UVW, **{name: NOT_BY_UVW for name in (
            "uv_noise_on", "uv_noise_animate", "uv_noise_amount", "uv_noise_levels", "uv_noise_size",
            "un_noise_phase")}}),
    # The noise term needs an amplitude, its ripples along w a w: the square's is 0.
    "TexWood": wrapped_3d(beside=dict(
        stage("amplitude_x", ("ratio", "ripples_x", "ripples_y", "depth_min", "depth_max"), amplitude_x=0.5),
        ripples_z={"amplitude_x": 0.5, "use_3d_mapping": 0, "uvwgen": lambda s: s.plugin(
            "UVWGenObjectBBox", uvw_transform=N.Transform(N.Matrix(vec(2, 0, 0), vec(0, 2, 0), vec(0, 0, 2)),
                                                          vec(0, 0, 0.3)))})),
    # The second colour shows where it weighs, the composite where it is transparent.
    "TexBlend": {"beside": {"color_b": {"blend_amount": 0.5}, "composite": {"blend_amount": 0.5, "color_b": pattern}}},
    "TexClamp": {"setup": {"texture": pattern}},
    # A result for the condition that holds (0 equals 0), another for the one that does not.
    "TexCondition": {"setup": {"result_true": pattern}, "beside": {"result_false": {"operation": 1}}},
    # Two layers; the first layer's mode counts as over.
    "TexLayered": common(setup={"textures": lambda s: [pattern(s), ramp(s)]}, unseen={"nouvw_color": ALWAYS_VALID},
                         values={"blend_modes": [("integer", [1, 3])]}),
    # Three keys; each noise's frequency with its amount; the wave along u in a ramp along u.
    "TexRamp": mapped(setup=KEYS, values={"colors": OTHER_KEYS}, beside={"u_wave": {"type": 1},
        "noise_frequency": {"noise_amount": 0.3}, "hue_noise_frequency": {"hue_noise_amount": 0.3},
        "saturation_noise_frequency": {"saturation_noise_amount": 0.3},
        "value_noise_frequency": {"value_noise_amount": 0.3}}),
})

TYPES.update({
    # Each stage corrects only while it is on; the clamps hold only a colour brightened past them and
    # normalise only a range that is not already 0 to 1; unmultiplying needs an alpha below 1.
    "ColorCorrect": {"setup": {"texture_map": pattern}, "beside": dict(
        source_color={"texture_map": None}, preprocess={"pre_brightness": 0.3}, postprocess={"post_invert": 1},
        post_clamp={"postprocess": 1, "preprocess": 1, "pre_brightness": 0.5},
        **stage("preprocess", ("pre_brightness", "pre_contrast", "pre_gamma", "pre_mono", "pre_invert",
                               "pre_unmult_alpha")),
        pre_clamp={"preprocess": 1, "pre_brightness": 0.5},
        **stage("preprocess", ("pre_clamp_min", "pre_clamp_max"), pre_clamp=1, pre_brightness=0.5),
        **stage("preprocess", ("pre_clamp_normalize",), pre_clamp=1, pre_clamp_min=0.2),
        **stage("hsl_on", ("hsl_hue_offset", "hsl_hue_gain", "hsl_saturation_offset", "hsl_saturation_gain",
                           "hsl_lightness_offset", "hsl_lightness_gain")),
        **stage("hsv_on", ("hsv_hue_offset", "hsv_hue_gain", "hsv_saturation_offset", "hsv_saturation_gain",
                           "hsv_value_offset", "hsv_value_gain")),
        **stage("rgba_on", ("red_channel", "red_offset", "red_gain", "green_channel", "green_offset", "green_gain",
                            "blue_channel", "blue_offset", "blue_gain", "alpha_channel", "alpha_offset", "alpha_gain",
                            "premultiply_new_alpha")),
        **stage("postprocess", ("post_mono", "post_invert")),
        **stage("postprocess", ("post_clamp_min", "post_clamp_max"), post_clamp=1),
        **stage("postprocess", ("post_clamp_normalize",), post_clamp=1, post_clamp_min=0.2))},
    # The advanced lightness replaces brightness and contrast; its base counts only under a contrast,
    # the per-channel values only for the channels switched on.
    "ColorCorrection": {"setup": {"texture_map": pattern}, "beside": dict(
        source_color={"texture_map": None}, lightness_mode={"brightness": 0.2}, hue_tint={"tint_strength": 0.5},
        **stage("lightness_mode", ("adv_brightness", "adv_contrast", "adv_offset")),
        adv_base={"lightness_mode": 1, "adv_contrast": 2.0},
        **stage("lightness_mode", ("adv_use_red", "adv_use_green", "adv_use_blue"),
                adv_rgb_brightness=N.Color(0.5, 0.5, 0.5)),
        **stage("lightness_mode", ("adv_rgb_brightness", "adv_rgb_contrast", "adv_rgb_offset"),
                adv_use_red=1, adv_use_green=1, adv_use_blue=1),
        adv_rgb_base={"lightness_mode": 1, "adv_use_red": 1, "adv_use_green": 1, "adv_use_blue": 1,
                      "adv_rgb_contrast": N.Color(2.0, 2.0, 2.0)})},
})

UNSEEN = {
}
