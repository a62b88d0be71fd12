"""What each plug-in type needs for its parameters to show in the sweep, and why a parameter cannot
show: the one table of the sweep (sweep.py renders it; README.md says how to read it), gathered
from its rows by family in rows/.

- family_of: the scene a type is swept in, by the interfaces its descriptor supports and its name.
- TYPES: per type, the values it is set up with in its scene ("setup"), plug-ins its scene needs
  besides ("extras"), values of its scene's environment settings ("environment": a sky, a volume
  around the scene), the outputs a plug-in of outputs only is seen through ("outputs": the first
  on the square, the others beside it), another family's scene ("scene"), the values a parameter is
  swept at where the ones chosen by its declaration cannot show it ("values"), values the type is
  set to while one parameter is swept, its default rendered with them too ("beside": name ->
  values; what a parameter needs set to show, such as the switch a value acts only with, or what
  would hide it, such as a texture that replaces the value under it; parameters given equal values
  share their default's renders), values the plug-ins its scene makes take ("scene_values": type
  name -> {name: value}), why a parameter cannot show in the type's scene ("unseen": name ->
  reason; "*" for every parameter of the type) and, for a reason that names a limit of the scene
  (a reasons.Limit, rendered in the scene that lifts it too), what the parameter takes beside it
  there ("lifted": name -> values; "*" for every such parameter of the type).
"""
import importlib

from reasons import *  # noqa: F401,F403

FAMILIES = ("lights", "brdfs", "materials", "textures", "uvw", "geometry", "volumes", "settings", "channels")

TYPES, UNSEEN = {}, {}
for _family in FAMILIES:
    _rows = importlib.import_module("rows." + _family)
    for _mine, _theirs in ((TYPES, _rows.TYPES), (UNSEEN, _rows.UNSEEN)):
        _twice = set(_mine) & set(_theirs)
        assert not _twice, "types with rows in two families: %s" % sorted(_twice)
        _mine.update(_theirs)


def family_of(name, interfaces):
    """The family whose scene the type is swept in."""
    if name in TYPES and "family" in TYPES[name]:
        return TYPES[name]["family"]
    if "EXT_LIGHT" in interfaces:
        return "lights"
    if "EXT_BSDF" in interfaces:
        return "brdfs"
    if "EXT_MATERIAL" in interfaces or name.startswith("Mtl"):
        return "materials"
    if "EXT_RENDER_CHANNEL" in interfaces:
        return "channels"
    if "EXT_VOLUMETRIC" in interfaces:
        return "volumes"
    if "EXT_STATIC_GEOM_SOURCE" in interfaces or "EXT_GEOM_GEN" in interfaces:
        return "geometry"
    if name.lower().startswith(("uvwgen", "xsiuvwgen")):
        return "uvw"
    if any(i.startswith("EXT_TEXTURE") for i in interfaces) or name.lower().startswith(("tex", "maya")):
        return "textures"
    if "EXT_RENDER_SETTINGS" in interfaces or "EXT_RENDER_VIEW" in interfaces:
        return "settings"
    return None


def _entry(name):
    return TYPES.get(name, {})


def setup_of(name):
    return _entry(name).get("setup", {})


def extras_of(name):
    return _entry(name).get("extras")


def outputs_of(name):
    return _entry(name).get("outputs", ())


def scene_of(plugin_type):
    return _entry(plugin_type.name).get("scene", plugin_type.family)


def environment_of(name):
    return _entry(name).get("environment", {})


def values_for(name, param):
    return _entry(name).get("values", {}).get(param)


def beside_of(name, param):
    """The values of the type that the parameter's renders take, its default's too."""
    return _entry(name).get("beside", {}).get(param, {})


def lifted_beside_of(name, param):
    """The values of the type that the parameter's renders take in the scene that lifts its reason's
    limit, beside those of beside_of: the type's for every parameter ("*") and the parameter's, but
    the parameter's own."""
    lifted = _entry(name).get("lifted", {})
    values = dict(lifted.get("*", {}), **lifted.get(param, {}))
    values.pop(param, None)
    return values


def scene_values_of(name, plugin_type):
    return dict(_entry(name).get("scene_values", {}).get(plugin_type, {}))


def type_reason(name):
    return _entry(name).get("unseen", {}).get("*")


def reason_of(plugin_type, d):
    if d.output:
        return OUTPUT
    return _entry(plugin_type.name).get("unseen", {}).get(d.name) or UNSEEN.get(plugin_type.name, {}).get(d.name)
