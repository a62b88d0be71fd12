"""Why a case of the scene-offset sweep (offset.py) cannot render alike with the render view's scene
offset on and off: by type, the parameter whose values' case cannot ("default" for the type's
default, "*" for every case of the type)."""

# The reasons.
IN_PLANE = ("the light's own plane through the floor (the turned and scaled transform keeps the origin): whether a "
            "floor point is lit is decided by the rounding of its distance to that plane")
STEP = ("a contrast of 1 or more makes the correction a step at the middle grey (its slope 1e5 there): it "
        "magnifies the rounding of the input's few pixels that lie at the step")
CELL_EDGE = ("faces of the toon's cube and squares lie on cell edges of the checker its texture takes (their "
             "bounding boxes' sides, and a 300-square checker's edges too): rounding picks the colour there")
HORIZON = ("a view of 180 degrees sees the checker floor out to its horizon, where a pixel's cells lie closer than "
           "the rounding of its hits: a camera moved by 1e-6 changes the top rows by up to 0.14")

ROWS = {
    "RenderView": {"fov": HORIZON},
    "LightDirectMax": {"transform": IN_PLANE},
    "TexXSIColorCorrection": {"contrast": STEP},
    "MtlToon": {name: CELL_EDGE for name in ("default", "lineWidthTex", "lineWidthTexMult", "opacityTex",
                                             "opacityTexMult", "lineColorTexMult", "distortTex", "distortTexMult")},
}


def row_of(type_name, parameter):
    """The row a case of the type falls under (its key) and its reason (None without one)."""
    rows = ROWS.get(type_name, {})
    key = "*" if "*" in rows else parameter or "default"
    return key, rows.get(key)
