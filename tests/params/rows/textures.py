"""The sweep's rows of the textures: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

# What the parameters every colour texture shares need to show. The inversion chooses the alpha's
# and the rules' part. A mapped texture's sector is a quarter of the square in place mode, whose
# corner the jitter moves, the generator's 0 to 2 running past it into the tiles and the points
# outside it without uvw coordinates; the uv noise is on for its settings, animated for its phase.
PLACED = {"placement_type": 2, "w": 0.5, "h": 0.5}
UV_NOISE = {"uv_noise_on": 1}
COMMON = {"invert_alpha": {"invert": 1}, "compatibility_with": {"invert": 1}}
MAPPED = dict(COMMON, **{
    "nouvw_color": PLACED, "u": PLACED, "v": PLACED, "w": PLACED, "h": PLACED, "jitter": PLACED,
    "tile_u": PLACED, "tile_v": PLACED, "placement_type": {"w": 0.5, "h": 0.5},
    "uv_noise_amount": UV_NOISE, "uv_noise_levels": UV_NOISE, "uv_noise_size": UV_NOISE,
    "uv_noise_animate": dict(UV_NOISE, un_noise_phase=0.3), "un_noise_phase": dict(UV_NOISE, uv_noise_animate=1),
})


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


def common(**entry):
    """The row of a CommonTexture: what its shared parameters need, and the entry's own."""
    return dict(entry, needs=dict(COMMON, **entry.get("needs", {})))


def mapped(**entry):
    """The row of a MappedTexture."""
    return dict(entry, needs=dict(MAPPED, **entry.get("needs", {})))


def mapped_3d(**entry):
    """The row of a MappedTexture with 3D mapping."""
    return dict(entry, needs=dict(MAPPED_3D, **entry.get("needs", {})))


def wrapped_3d(**entry):
    """The row of a MappedTexture with 3D mapping and wrap, which holds only the generator's points."""
    return dict(entry, needs=dict(MAPPED_3D, wrap=FLAT, **entry.get("needs", {})))


TYPES = {
    "BitmapBuffer": {"family": "textures", "unseen": {"*": PART}},
}
TYPES.update({name: common() for name in (
    "TexCompMax", "TexFalloff", "TexLayered", "TexLayeredMax", "TexMix", "TexNormalMapFlip", "TexOutput", "TexStencil",
    "TexXSIColorCorrection", "TexXSIColorMix", "TexXSIIntensity", "TexXSILayered")})
TYPES.update({name: mapped() for name in (
    "MayaProjectionTex", "TexBillboardParticle", "TexBitmap", "TexBulge", "TexChecker", "TexCloth", "TexColor8Mix",
    "TexCustomBitmap", "TexGradRamp", "TexGradient", "TexGrid", "TexLeather", "TexParticleShape", "TexRamp",
    "TexSwirl", "TexTiles", "TexXSIBitmap", "TexXSICell", "TexXSIFabric", "TexXSIFlagstone", "TexXSIGradient",
    "TexXSINormalMap", "TexXSIRipple", "TexXSIRock", "TexXSIScalar2Color", "TexXSISnow", "TexXSIVein", "TexXSIWood",
    "texXSIColor2Alpha", "texXSIColor2Vector")})
TYPES.update({name: wrapped_3d() for name in ("TexGranite", "TexMarble", "TexRock", "TexSnow", "TexWood")})
# A blend of a colour and transparent black has the alpha of its intensity until a colour is tinted.
TINTED = {"color1": N.AColor(0.9, 0.2, 0.05, 1.0)}
TYPES.update({name: mapped_3d(needs={"alpha_from_intensity": TINTED}) for name in (
    "TexMarbleMax", "TexNoiseMax", "TexSmoke", "TexSpeckle", "TexSplat", "TexStucco")})
TYPES.update({
    # Points near enough to be seen in the square (the default density leaves most cells empty).
    "TexCellular": mapped_3d(setup={"density": 2.0, "size": 0.4},
                             needs={"fractal_iterations": {"fractal": 1}, "fractal_roughness": {"fractal": 1}}),
})


def stage(on, names, **more):
    """The same needs for a stage's parameters: the stage switched on, and more."""
    return {name: dict({on: 1}, **more) for name in names}


TYPES.update({
    # Each stage corrects only while it is on; the clamps hold only a colour brightened past them and
    # normalise only a range that is not already 0 to 1; unmultiplying needs an alpha below 1.
    "ColorCorrect": {"setup": {"texture_map": pattern}, "needs": dict(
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
    "ColorCorrection": {"setup": {"texture_map": pattern}, "needs": dict(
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
    "TexSky": {"transform": UNEXAMINED, "target_transform": UNEXAMINED, "horiz_illum": UNEXAMINED},
    "TexXSIMulti": {"textures": UNEXAMINED, "ids_list": UNEXAMINED},
    "TexXSIIntensity": {"color_mult": UNEXAMINED, "nouvw_color": UNEXAMINED, "factor": UNEXAMINED},
    "TexXSINormalMap": {
        "alpha_mult": UNEXAMINED, "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED, "dir_tex": UNEXAMINED,
    },
    "TexXSISnow": {
        "alpha_from_intensity": UNEXAMINED, "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "snow_col": UNEXAMINED, "depth_decay": UNEXAMINED,
        "thickness": UNEXAMINED, "randomness": UNEXAMINED, "rand_freq": UNEXAMINED,
    },
    "TexXSIFalloff": {"curve_falloff": UNEXAMINED, "perp_refl": UNEXAMINED, "black_color": UNEXAMINED},
    "TexXSIColorMix": {
        "color_mult": UNEXAMINED, "nouvw_color": UNEXAMINED, "xsi_scale": UNEXAMINED, "use_alpha": UNEXAMINED,
        "xsi_invert": UNEXAMINED, "fix_alpha_to_1": UNEXAMINED,
    },
    "TexXSIRipple": {
        "use_3d_mapping": UNEXAMINED, "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED,
        "v": UNEXAMINED, "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED,
        "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "Amplitude": UNEXAMINED, "Origin": UNEXAMINED, "Time": UNEXAMINED, "Frequency": UNEXAMINED,
        "Decay": UNEXAMINED, "Phase_Velocity": UNEXAMINED, "Spread_Rate": UNEXAMINED,
    },
    "texXSIColor2Vector": {
        "color_mult": UNEXAMINED, "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "texXSIColor2Alpha": {
        "color_mult": UNEXAMINED, "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexXSIScalar2Color": {
        "color_mult": UNEXAMINED, "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED,
    },
    "TexColor2Scalar": {"mult": UNEXAMINED, "use_alpha": UNEXAMINED},
    "TexBillboardParticle": {
        "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "clr_txt": UNEXAMINED, "NormalType": UNEXAMINED, "Direction": UNEXAMINED, "TextureSpace": UNEXAMINED,
        "Shape": UNEXAMINED, "FollowVelocity": UNEXAMINED, "SelfShadow": UNEXAMINED, "UseShading": UNEXAMINED,
        "AmbientType": UNEXAMINED, "AmbienceClr": UNEXAMINED, "AmbientClr": UNEXAMINED, "AmbientPart": UNEXAMINED,
        "SpecularType": UNEXAMINED, "SpecularClr": UNEXAMINED, "SpecularPart": UNEXAMINED, "SpecularCoeff": UNEXAMINED,
        "IrradianceType": UNEXAMINED, "IrradianceClr": UNEXAMINED, "IrradiancePart": UNEXAMINED,
        "RadianceType": UNEXAMINED, "RadianceClr": UNEXAMINED, "RadiancePart": UNEXAMINED, "ColourBurn": UNEXAMINED,
    },
    "TexXSIColorCorrection": {
        "color_mult": UNEXAMINED, "nouvw_color": UNEXAMINED, "gamma": UNEXAMINED, "contrast": UNEXAMINED,
        "hue": UNEXAMINED, "saturation": UNEXAMINED,
    },
    "TexParticleShape": {
        "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED, "w": UNEXAMINED,
        "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED, "uv_noise_on": UNEXAMINED,
        "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED,
        "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "FalloffX": UNEXAMINED, "FalloffY": UNEXAMINED,
        "FalloffRGB": UNEXAMINED, "FalloffAlpha": UNEXAMINED, "FalloffRGBInvert": UNEXAMINED,
        "FalloffStart": UNEXAMINED, "FalloffEnd": UNEXAMINED, "Exponent": UNEXAMINED, "GaussRate": UNEXAMINED,
        "ShapeX": UNEXAMINED, "ShapeY": UNEXAMINED, "ShapeRGB": UNEXAMINED, "ShapeAlpha": UNEXAMINED,
        "ShapeRGBInvert": UNEXAMINED, "StepWidth": UNEXAMINED, "SineScale": UNEXAMINED, "StarBranches": UNEXAMINED,
        "BeamWidth": UNEXAMINED, "SymmetryWidth": UNEXAMINED, "NoiseTime": UNEXAMINED, "NoiseScale": UNEXAMINED,
        "TurbTime": UNEXAMINED, "TurbScale": UNEXAMINED, "TurbLoFreq": UNEXAMINED, "TurbHiFreq": UNEXAMINED,
        "FracTime": UNEXAMINED, "FracScale": UNEXAMINED, "FracWeight": UNEXAMINED, "FracGranular": UNEXAMINED,
        "FracOctave": UNEXAMINED,
    },
    "TexXSIFabric": {"use_3d_mapping": UNEXAMINED, "bright_variation": UNEXAMINED},
    "TexXSIVein": {"use_3d_mapping": UNEXAMINED},
    "TexScalarMathBasic": {"op": UNEXAMINED},
    "TexXSILayered": {
        "color_mult": UNEXAMINED, "nouvw_color": UNEXAMINED, "mask_textures": UNEXAMINED, "mask_modes": UNEXAMINED,
        "blend_modes": UNEXAMINED, "weights": UNEXAMINED, "maskthresholds": UNEXAMINED,
    },
    "TexXSIBitmap": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "tile": UNEXAMINED,
        "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "bitmap": UNEXAMINED,
        "hue": UNEXAMINED, "saturation": UNEXAMINED, "gain": UNEXAMINED, "brightness": UNEXAMINED,
        "rgba_to_grayscl": UNEXAMINED, "flip_u": UNEXAMINED, "flip_v": UNEXAMINED, "enable_effects": UNEXAMINED,
        "exposure": UNEXAMINED,
    },
    "TexXSIGradient": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "uvwgen": UNEXAMINED,
        "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "color3": UNEXAMINED,
        "color4": UNEXAMINED, "color5": UNEXAMINED, "color6": UNEXAMINED, "color7": UNEXAMINED, "color8": UNEXAMINED,
        "pos_color1": UNEXAMINED, "pos_color2": UNEXAMINED, "pos_color3": UNEXAMINED, "pos_color4": UNEXAMINED,
        "pos_color5": UNEXAMINED, "pos_color6": UNEXAMINED, "pos_color7": UNEXAMINED, "pos_color8": UNEXAMINED,
        "gradient_type": UNEXAMINED, "invert_direction": UNEXAMINED, "clip": UNEXAMINED, "alpha_output": UNEXAMINED,
        "alpha_factor": UNEXAMINED, "input": UNEXAMINED,
    },
    "TexXSIWood": {
        "wobbly_struct": UNEXAMINED, "ratio": UNEXAMINED, "complexity": UNEXAMINED, "frequency": UNEXAMINED,
        "absolute": UNEXAMINED,
    },
    "TexSurfIncidence": {"inc_mode": UNEXAMINED, "bias": UNEXAMINED, "gain": UNEXAMINED, "custom_vector": UNEXAMINED},
    "TexXSIRock": {"use_3d_mapping": UNEXAMINED},
    "TexColor8Mix": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "uvwgen": UNEXAMINED,
        "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "color1": UNEXAMINED,
        "mode1": UNEXAMINED, "weight1": UNEXAMINED, "alpha1": UNEXAMINED, "inuse1": UNEXAMINED, "color2": UNEXAMINED,
        "mode2": UNEXAMINED, "weight2": UNEXAMINED, "alpha2": UNEXAMINED, "inuse2": UNEXAMINED, "color3": UNEXAMINED,
        "mode3": UNEXAMINED, "weight3": UNEXAMINED, "alpha3": UNEXAMINED, "inuse3": UNEXAMINED, "color4": UNEXAMINED,
        "mode4": UNEXAMINED, "weight4": UNEXAMINED, "alpha4": UNEXAMINED, "inuse4": UNEXAMINED, "color5": UNEXAMINED,
        "mode5": UNEXAMINED, "weight5": UNEXAMINED, "alpha5": UNEXAMINED, "inuse5": UNEXAMINED, "color6": UNEXAMINED,
        "mode6": UNEXAMINED, "weight6": UNEXAMINED, "alpha6": UNEXAMINED, "inuse6": UNEXAMINED, "color7": UNEXAMINED,
        "mode7": UNEXAMINED, "weight7": UNEXAMINED, "alpha7": UNEXAMINED, "inuse7": UNEXAMINED,
    },
    "TexWood": {
        "ratio": UNEXAMINED, "ripples_x": UNEXAMINED, "ripples_y": UNEXAMINED, "ripples_z": UNEXAMINED,
        "depth_min": UNEXAMINED, "depth_max": UNEXAMINED,
    },
    "TexWater": {
        "uvwgen": UNEXAMINED, "height_mult": UNEXAMINED, "use_3d_mapping": UNEXAMINED, "wind_direction": UNEXAMINED,
        "wind_direction_mult": UNEXAMINED, "choppy_mult": UNEXAMINED, "movement_rate": UNEXAMINED, "seed": UNEXAMINED,
        "resolution": UNEXAMINED, "patch_size": UNEXAMINED,
    },
    "TexSwitchInt": {"nodes": UNEXAMINED, "values": UNEXAMINED, "default": UNEXAMINED},
    "TexSwitchTransform": {"nodes": UNEXAMINED, "textures": UNEXAMINED, "default_texture": UNEXAMINED},
    "TexSwitchMatrix": {"nodes": UNEXAMINED, "textures": UNEXAMINED, "default_texture": UNEXAMINED},
    "TexSwitchFloat": {"nodes": UNEXAMINED, "textures": UNEXAMINED},
    "TexSwitch": {"nodes": UNEXAMINED, "textures": UNEXAMINED},
    "TexSnow": {
        "use_3d_mapping": UNEXAMINED, "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED,
        "uv_noise_amount": UNEXAMINED, "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED,
        "un_noise_phase": UNEXAMINED, "snow_tex": UNEXAMINED, "threshold": UNEXAMINED, "depth_decay": UNEXAMINED,
        "thickness": UNEXAMINED,
    },
    "TexAColorOp": {"color_b": UNEXAMINED, "mult_a": UNEXAMINED, "mult_b": UNEXAMINED, "mode": UNEXAMINED},
    "TexFloatOp": {"float_a": UNEXAMINED, "float_b": UNEXAMINED},
    "TexVectorOp": {"vector_a": UNEXAMINED, "vector_b": UNEXAMINED, "mult_a": UNEXAMINED, "mult_b": UNEXAMINED},
    "TexRemap": {
        "type": UNEXAMINED, "input_value": UNEXAMINED, "input_color": UNEXAMINED, "input_bias": UNEXAMINED,
        "input_min": UNEXAMINED, "input_max": UNEXAMINED, "float_positions": UNEXAMINED, "float_values": UNEXAMINED,
        "float_types": UNEXAMINED, "color_positions": UNEXAMINED, "color_colors": UNEXAMINED,
        "color_types": UNEXAMINED, "red_positions": UNEXAMINED, "red_values": UNEXAMINED, "red_types": UNEXAMINED,
        "green_positions": UNEXAMINED, "green_values": UNEXAMINED, "green_types": UNEXAMINED,
        "blue_positions": UNEXAMINED, "blue_values": UNEXAMINED, "blue_types": UNEXAMINED, "hue_positions": UNEXAMINED,
        "hue_values": UNEXAMINED, "hue_types": UNEXAMINED, "saturation_positions": UNEXAMINED,
        "saturation_values": UNEXAMINED, "saturation_types": UNEXAMINED, "value_positions": UNEXAMINED,
        "value_values": UNEXAMINED, "value_types": UNEXAMINED,
    },
    "TexRamp": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "uvwgen": UNEXAMINED,
        "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "positions": UNEXAMINED, "colors": UNEXAMINED, "type": UNEXAMINED, "interpolation": UNEXAMINED,
        "u_wave": UNEXAMINED, "v_wave": UNEXAMINED, "noise_amount": UNEXAMINED, "noise_frequency": UNEXAMINED,
        "hue_noise_amount": UNEXAMINED, "hue_noise_frequency": UNEXAMINED, "saturation_noise_amount": UNEXAMINED,
        "saturation_noise_frequency": UNEXAMINED, "value_noise_frequency": UNEXAMINED,
    },
    "TexPtex": {
        "ptex_file": FILE, "filter_type": UNEXAMINED, "width": UNEXAMINED, "blur": UNEXAMINED, "sharpness": UNEXAMINED,
        "lerp": UNEXAMINED, "reverse_vertices": UNEXAMINED, "r_channel": UNEXAMINED, "g_channel": UNEXAMINED,
        "b_channel": UNEXAMINED, "a_channel": UNEXAMINED, "auto_color": UNEXAMINED, "auto_alpha": UNEXAMINED,
        "alpha_type": UNEXAMINED, "vertices": UNEXAMINED, "origFaces": UNEXAMINED, "faces": UNEXAMINED,
        "origFacesDegree": UNEXAMINED,
    },
    "TexNoise": {
        "uvwgen": UNEXAMINED, "persistence": UNEXAMINED, "amplitude_ratio": UNEXAMINED, "frequency_ratio": UNEXAMINED,
        "frequency1": UNEXAMINED, "octaves": UNEXAMINED, "inflection": UNEXAMINED, "color1_tex_mult": UNEXAMINED,
        "color2_tex_mult": UNEXAMINED,
    },
    "MayaMultiplyDivide": {"operation": UNEXAMINED},
    "MayaGamma": {"input": UNEXAMINED, "gamma": UNEXAMINED},
    "TexSetRange": {"value": UNEXAMINED, "oldMin": UNEXAMINED, "oldMax": UNEXAMINED, "newMax": UNEXAMINED},
    "TexVectorProduct": {
        "operation": UNEXAMINED, "input1": UNEXAMINED, "input2": UNEXAMINED, "transform": UNEXAMINED,
        "normalize": UNEXAMINED,
    },
    "TexDistanceBetween": {
        "point1": UNEXAMINED, "point2": UNEXAMINED, "transform1": UNEXAMINED, "transform2": UNEXAMINED,
    },
    "TexPlusMinusAverage": {
        "operation": UNEXAMINED, "input1D": UNEXAMINED, "input2D": UNEXAMINED, "input3D": UNEXAMINED,
    },
    "FloatToTex": {"input": UNEXAMINED},
    "TransformToTex": {"input": UNEXAMINED},
    "TexCondition2": {"color_if_false": UNEXAMINED},
    "TexUVWGenToTexture": {"input": UNEXAMINED},
    "TexMayaContrast": {"contrast": UNEXAMINED, "bias": UNEXAMINED},
    "TexLuminance": {"input": UNEXAMINED},
    "TexMayaConversion": {"input": UNEXAMINED, "conversion_factor": UNEXAMINED},
    "TexTemperatureToColor": {"temperature": UNEXAMINED},
    "MayaMtlMatte": {
        "mode": UNEXAMINED, "base_mtl": UNEXAMINED, "matte_opacity": UNEXAMINED, "alpha_transparency": UNEXAMINED,
    },
    "TexVertexColorDirect": {"color_set_name": UNEXAMINED, "default_color": UNEXAMINED},
    "TexMeshVertexColorWithDefault": {"default_color": UNEXAMINED},
    "TexMeshVertexColorChannel": {"channelIndex": UNEXAMINED},
    "TexMeshVertexColor": {"colors": UNEXAMINED, "alphas": UNEXAMINED, "faces": UNEXAMINED},
    "TexStencil": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "nouvw_color": UNEXAMINED,
        "positive_key": UNEXAMINED, "color_key": UNEXAMINED, "hue_range": UNEXAMINED, "sat_range": UNEXAMINED,
        "val_range": UNEXAMINED, "default_color": UNEXAMINED, "uvwgen": UNEXAMINED,
    },
    "MayaProjectionTex": {
        "wrap": UNEXAMINED, "uvwgen": UNEXAMINED, "placement_type": UNEXAMINED, "u": UNEXAMINED, "v": UNEXAMINED,
        "w": UNEXAMINED, "h": UNEXAMINED, "jitter": UNEXAMINED, "tile_u": UNEXAMINED, "tile_v": UNEXAMINED,
        "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexMayaFluidCombined": {"tex1": UNEXAMINED, "tex2": UNEXAMINED},
    "TexMayaFluidTransformed": {
        "object_to_world": UNEXAMINED, "fluid_tex": UNEXAMINED, "fluid_value_scale": UNEXAMINED,
        "noise_tex_on": UNEXAMINED, "noise_tex": UNEXAMINED, "noise_gain": UNEXAMINED, "noise_size_x": UNEXAMINED,
        "noise_size_y": UNEXAMINED, "noise_size_z": UNEXAMINED,
    },
    "TexMayaFluidProcedural": {"type": UNEXAMINED, "edge_fade_out": UNEXAMINED},
    "TexMayaFluid": {
        "size_x": UNEXAMINED, "size_y": UNEXAMINED, "size_z": UNEXAMINED, "values": UNEXAMINED,
        "color_values": UNEXAMINED, "interpolation_type": UNEXAMINED,
    },
    "TexCompMax": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED,
        "nouvw_color": UNEXAMINED, "operator": UNEXAMINED,
    },
    "TexRGBMultiplyMax": {"alpha_mode": UNEXAMINED},
    "TexCombineColorLightMtl": {"color": UNEXAMINED},
    "TexCombineColor": {"color": UNEXAMINED},
    "TexCombineFloat": {"value": UNEXAMINED, "texture_multiplier": UNEXAMINED, "texture_clamp": UNEXAMINED},
    "TexBezierCurve": {
        "points": UNEXAMINED, "types": UNEXAMINED, "num_bezier_points": UNEXAMINED, "use_end_tangents": UNEXAMINED,
    },
    "TexNormalMapFlip": {
        "nouvw_color": UNEXAMINED, "flip_red": UNEXAMINED, "flip_green": UNEXAMINED, "swap_redgreen": UNEXAMINED,
    },
    "TexOutput": {"alpha_from_intensity": UNEXAMINED, "nouvw_color": UNEXAMINED, "bump_amount": UNEXAMINED},
    "TexGradient": {
        "has_textures": UNEXAMINED, "noise_size": UNEXAMINED, "noise_type": UNEXAMINED, "noise_iterations": UNEXAMINED,
        "noise_phase": UNEXAMINED, "noise_low": UNEXAMINED, "noise_high": UNEXAMINED, "noise_smooth": UNEXAMINED,
    },
    "TexFalloff": {
        "alpha_from_intensity": UNEXAMINED, "nouvw_color": UNEXAMINED, "color2": UNEXAMINED, "fresnel_ior": UNEXAMINED,
        "dist_extrapolate": UNEXAMINED, "dist_near": UNEXAMINED, "dist_far": UNEXAMINED, "explicit_dir": UNEXAMINED,
        "use_blend_input": UNEXAMINED, "blend_input": UNEXAMINED, "angle_start": UNEXAMINED, "angle_stop": UNEXAMINED,
    },
    "TexMix": {
        "compatibility_with": UNEXAMINED, "alpha_from_intensity": UNEXAMINED, "invert": UNEXAMINED,
        "invert_alpha": UNEXAMINED, "nouvw_color": UNEXAMINED, "mix_amount": UNEXAMINED,
        "transition_upper": UNEXAMINED, "transition_lower": UNEXAMINED, "use_curve": UNEXAMINED,
    },
    "TexSwirl": {"alpha_from_intensity": UNEXAMINED},
    "TexTiles": {
        "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "color_mortar": UNEXAMINED, "horizontal_count": UNEXAMINED, "vertical_count": UNEXAMINED,
        "horizontal_gap": UNEXAMINED, "vertical_gap": UNEXAMINED, "pattern_type": UNEXAMINED, "line_shift": UNEXAMINED,
        "random_shift": UNEXAMINED, "edge_roughness": UNEXAMINED, "random_seed": UNEXAMINED, "row_modify": UNEXAMINED,
        "column_modify": UNEXAMINED, "per_row": UNEXAMINED, "row_change": UNEXAMINED, "per_column": UNEXAMINED,
        "column_change": UNEXAMINED,
    },
    "TexLayeredMax": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED,
        "nouvw_color": UNEXAMINED, "masks": UNEXAMINED, "blend_modes": UNEXAMINED, "opacities": UNEXAMINED,
        "alpha": UNEXAMINED,
    },
    "TexGradRamp": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "uvwgen": UNEXAMINED,
        "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
        "positions": UNEXAMINED, "colors": UNEXAMINED, "texture_map": UNEXAMINED, "gradient_type": UNEXAMINED,
        "interpolation": UNEXAMINED, "noise_amount": UNEXAMINED, "noise_type": UNEXAMINED, "noise_size": UNEXAMINED,
        "noise_phase": UNEXAMINED, "noise_levels": UNEXAMINED, "noise_treshold_low": UNEXAMINED,
        "noise_treshold_high": UNEXAMINED, "noise_smooth": UNEXAMINED,
    },
    "ColorTextureToMono": {"value": UNEXAMINED, "color_texture": UNEXAMINED},
    "TexLeather": {
        "alpha_from_intensity": UNEXAMINED, "cell_color_tex_mult": UNEXAMINED, "crease_color_tex_mult": UNEXAMINED,
    },
    "TexLayered": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED,
        "nouvw_color": UNEXAMINED, "blend_modes": UNEXAMINED, "alpha": UNEXAMINED,
    },
    "TexDirt": {
        "black_color": UNEXAMINED, "radius": UNEXAMINED, "distribution": UNEXAMINED, "falloff": UNEXAMINED,
        "subdivs": UNEXAMINED, "bias_x": UNEXAMINED, "bias_y": UNEXAMINED, "bias_z": UNEXAMINED,
        "ignore_for_gi": UNEXAMINED, "consider_same_object_only": UNEXAMINED, "invert_normal": UNEXAMINED,
        "double_sided": UNEXAMINED, "work_with_transparency": UNEXAMINED, "ignore_self_occlusion": UNEXAMINED,
        "render_nodes": UNEXAMINED, "affect_result_nodes": UNEXAMINED, "affect_result_nodes_inclusive": UNEXAMINED,
        "mode": UNEXAMINED, "affect_reflection_elements": UNEXAMINED, "glossiness": UNEXAMINED,
    },
    "TexCustomBitmap": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "tile": UNEXAMINED,
        "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED,
    },
    "TexCondition": {"operation": UNEXAMINED, "op_a": UNEXAMINED, "op_b": UNEXAMINED, "result_false": UNEXAMINED},
    "TexClamp": {"min_color": UNEXAMINED, "max_color": UNEXAMINED},
    "TexChecker": {"alpha_from_intensity": UNEXAMINED},
    "TexBlendBumpNormal": {
        "normalMapWeight1": UNEXAMINED, "normalMapWeight2": UNEXAMINED, "bumpMap1": UNEXAMINED,
        "bumpMapWeight1": UNEXAMINED, "bumpMap2": UNEXAMINED, "bumpMapWeight2": UNEXAMINED,
    },
    "TexBlend": {"color_b": UNEXAMINED, "composite": UNEXAMINED},
    "TexBitmap": {
        "alpha_from_intensity": UNEXAMINED, "color_mult": UNEXAMINED, "alpha_mult": UNEXAMINED, "tile": UNEXAMINED,
        "uvwgen": UNEXAMINED, "uv_noise_on": UNEXAMINED, "uv_noise_animate": UNEXAMINED, "uv_noise_amount": UNEXAMINED,
        "uv_noise_levels": UNEXAMINED, "uv_noise_size": UNEXAMINED, "un_noise_phase": UNEXAMINED, "bitmap": UNEXAMINED,
    },
}
