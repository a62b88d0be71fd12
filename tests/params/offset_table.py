"""Why a case of the scene-offset sweep (offset.py) cannot render alike with the render view's scene
offset on and off: by type, the parameter whose values' case cannot ("default" for the type's
default, "*" for every case of the type)."""

# The reasons.
IN_PLANE = ("the light's own plane through the floor (the turned and scaled transform keeps the origin): whether a "
            "floor point is lit is decided by the rounding of its distance to that plane")
STEP = ("a contrast of 1 or more makes the correction a step at the middle grey (its slope 1e5 there): it "
        "magnifies the rounding of the input's few pixels that lie at the step")
FOLD = ("the pixels whose rays meet the valley's fold, the edge of its two triangles, exactly: which face, and so "
        "which normal, they take is decided by rounding")
BOX_SIDE = ("the toon's lines on the cube's front face and on the squares, which lie on their own bounding boxes' "
            "sides: a box-mapped checker has a cell edge there, and rounding picks its colour")
FINE_GRADIENT = ("the lines' distortion follows a checker of 300 squares over a small part of a pixel: whether that "
                 "step crosses a cell edge is decided by rounding")

ROWS = {
    "LightDirectMax": {"transform": IN_PLANE},
    "TexXSIColorCorrection": {"contrast": STEP},
    "TexDirt": {"*": FOLD},
    "MtlToon": dict({name: BOX_SIDE for name in ("default", "lineWidthTex", "lineWidthTexMult", "opacityTex",
                                                 "opacityTexMult", "lineColorTexMult")},
                    distortTex=FINE_GRADIENT, distortTexMult=FINE_GRADIENT),
}


def row_of(type_name, parameter):
    """The row a case of the type falls under (its key) and its reason (None without one)."""
    rows = ROWS.get(type_name, {})
    key = "*" if "*" in rows else parameter or "default"
    return key, rows.get(key)
