"""Why a case of the scene-offset sweep (offset.py) cannot render alike with the render view's scene
offset on and off: by type, the parameter whose values' case cannot ("default" for the type's
default, "*" for every case of the type)."""

ROWS = {
}


def reason_of(type_name, parameter):
    rows = ROWS.get(type_name, {})
    return rows.get("*") or rows.get(parameter or "default")
