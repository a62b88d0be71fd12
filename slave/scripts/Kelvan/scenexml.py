"""Reader of the plug-in scene XML that `AdvancedPluginManager.export_plugman_as_xml` writes, alone
or several such files joined into one `<DRScene>` document.

`read(data)` answers the plug-ins in document order as `Plugin` records whose parameter values are
plain Python values:

| parameter type | value |
|---|---|
| int, bool | int |
| float, double | float |
| string | str |
| vector, color | tuple of 3 floats |
| acolor | tuple of 4 floats (r, g, b, alpha) |
| matrix | tuple of 3 vectors |
| transform | tuple of 4 vectors: the matrix's 3 and the offset |
| object and texture references | `Ref(instance id)`, or None for no reference |
| a list of any of these | `List(type name, [values])` |
| a generic list | `List("paramtype_list", [items])`, nested lists as `List` again |
| an animated int, float or transform | `Animated(interpolating, [(time, value)])`, its keys |

The rows of a list of lists carry no type: a row of numbers that are all written as integers reads
as "paramtype_int" (a row of references, or of floats that happen to be whole numbers); the
parameter's declared type tells them apart (see `nyrarender`).
"""
import re
import xml.etree.ElementTree as ET
from collections import namedtuple

Plugin = namedtuple("Plugin", "type id params")
Param = namedtuple("Param", "name type value")
Ref = namedtuple("Ref", "id")
List = namedtuple("List", "type items")
Animated = namedtuple("Animated", "interpolating keys")

REFERENCE_TYPES = frozenset(("paramtype_object", "paramtype_texture", "paramtype_texture_float",
                             "paramtype_texture_int", "paramtype_texture_vector", "paramtype_texture_matrix",
                             "paramtype_texture_transform"))
SCALAR_TYPES = {"paramtype_int": int, "paramtype_bool": int, "paramtype_float": float,
                "paramtype_double": float}
VALUE_TYPES = frozenset(("paramtype_string", "paramtype_vector", "paramtype_color", "paramtype_acolor",
                         "paramtype_matrix", "paramtype_transform", "paramtype_list")) | REFERENCE_TYPES | set(SCALAR_TYPES)

# Each exported file starts with its own declaration, which may not stand inside a document.
_DECLARATION = re.compile(rb"<\?xml[^>]*\?>")


class SceneError(ValueError):
    """A scene text that is not plug-in scene XML; the message says where."""


def _text(element):
    """A scalar's text: the writer puts one blank on each side of the value."""
    text = element.text or ""
    if text.startswith(" "):
        text = text[1:]
    if text.endswith(" "):
        text = text[:-1]
    return text


def _number(element, kind, where):
    try:
        return kind(_text(element).strip())
    except ValueError:
        raise SceneError("%s: %r is not a number" % (where, _text(element))) from None


def _components(element, names, where):
    values = []
    for name in names:
        child = element.find(name)
        if child is None:
            raise SceneError("%s: no <%s> component" % (where, name))
        values.append(_number(child, float, where))
    return tuple(values)


def _vectors(element, count, where):
    vectors = element.findall("vector")
    if len(vectors) != count:
        raise SceneError("%s: %d vectors instead of %d" % (where, len(vectors), count))
    return tuple(_components(v, "xyz", where) for v in vectors)


def _element(element, type_name, where):
    """One element (a single value or a list entry) in the form of its type."""
    if type_name in SCALAR_TYPES:
        return _number(element, SCALAR_TYPES[type_name], where)
    if type_name == "paramtype_string":
        return _text(element)
    if type_name in REFERENCE_TYPES:
        return Ref(_number(element, int, where))
    if type_name in ("paramtype_vector", "paramtype_color"):
        return _components(element, "xyz" if type_name == "paramtype_vector" else "rgb", where)
    if type_name == "paramtype_acolor":
        return _components(element, "rgba", where)
    if type_name == "paramtype_matrix":
        return _vectors(element, 3, where)
    if type_name == "paramtype_transform":
        return _vectors(element, 4, where)
    raise SceneError("%s: no value of type %s can be read" % (where, type_name))


_INTEGER = re.compile(r"[-+]?[0-9]+")


def _inferred_type(element, more=()):
    """The type of an element whose list does not name it, from its form; a number is an int when
    it and every one of `more` (the other entries of its row) is written as one."""
    names = [child.tag for child in element]
    if names == ["x", "y", "z"]:
        return "paramtype_vector"
    if names == ["r", "g", "b"]:
        return "paramtype_color"
    if names == ["r", "g", "b", "a"]:
        return "paramtype_acolor"
    if names == ["vector"] * 3:
        return "paramtype_matrix"
    if names == ["vector"] * 4:
        return "paramtype_transform"
    integers = all(_INTEGER.fullmatch(_text(e).strip()) for e in (element,) + tuple(more))
    return "paramtype_int" if integers else "paramtype_float"


def _generic_list(element, where, depth=0):
    if depth > 64:
        raise SceneError("%s: lists nested too deep" % where)
    item_type = element.get("type", "")
    items = []
    for child in element:
        if child.tag == "list":
            items.append(_generic_list(child, where, depth + 1))
        elif child.tag == "value":
            # A nested list of one type; its type is written nowhere. An empty one is written as a
            # single value of its type (a row of references as nothing at all).
            if len(child) == 0 and not (child.text or "").strip():
                raise SceneError("%s: a nested list was written without its items" % where)
            entries = child.findall("entry")
            if entries:
                typed = _inferred_type(entries[0], entries[1:])
                items.append(_value(child, typed, where))
            else:
                items.append(List(_inferred_type(child), []))
        else:
            typed = item_type if item_type in VALUE_TYPES and item_type != "paramtype_list" else _inferred_type(child)
            items.append(_element(child, typed, where))
    return List("paramtype_list", items)


def _value(element, type_name, where):
    """The value element of a parameter: a list when it holds entries."""
    entries = element.findall("entry")
    if entries:
        return List(type_name, [_element(e, type_name, where) for e in entries])
    return _element(element, type_name, where)


def _param(element, where):
    name, type_name = element.get("name"), element.get("type", "")
    if name is None:
        raise SceneError("%s: a parameter without a name" % where)
    where = "%s, parameter %s" % (where, name)
    if type_name not in VALUE_TYPES:
        return None  # written without a value
    generic = element.find("list")
    if generic is not None:
        return Param(name, type_name, _generic_list(generic, where))
    value = element.find("value")
    if value is None:
        if type_name in REFERENCE_TYPES:
            return Param(name, type_name, None)  # a null reference
        raise SceneError("%s: no value" % where)
    read = _value(value, type_name, where)
    keys = element.find("keys")
    if keys is None:
        return Param(name, type_name, read)
    return Param(name, type_name, _keys(keys, type_name, isinstance(read, List), where))


_ANIMATED_TYPES = frozenset(("paramtype_int", "paramtype_float", "paramtype_transform"))


def _keys(element, type_name, is_list, where):
    """The keys of an animated value, which replace its value at time 0."""
    if is_list or type_name not in _ANIMATED_TYPES:
        raise SceneError("%s: keys, which only a single int, float or transform has" % where)
    interpolating = element.get("interpolating", "1")
    if interpolating not in ("0", "1"):
        raise SceneError("%s: interpolating=%r is neither 0 nor 1" % (where, interpolating))
    keys = []
    for key in element:
        if key.tag != "key":
            raise SceneError("%s: <%s> among the keys" % (where, key.tag))
        try:
            time = float(key.get("time", ""))
        except ValueError:
            raise SceneError("%s: a key whose time %r is not a number" % (where, key.get("time"))) from None
        keys.append((time, _element(key, type_name, where)))
    if not keys:
        raise SceneError("%s: <keys> without a key" % where)
    return Animated(interpolating == "1", keys)


def read(data):
    """The plug-ins of a scene text (bytes or str), in document order. Raises SceneError for text
    that is not plug-in scene XML."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    try:
        root = ET.fromstring(b"<Scenes>" + _DECLARATION.sub(b"", data) + b"</Scenes>")
    except ET.ParseError as e:
        raise SceneError("the scene is not well-formed XML: %s" % e) from None
    plugins = []
    for element in root.iter("Plugin"):
        type_name, id_text = element.get("type"), element.get("instanceid", "")
        if not type_name or not id_text.isdigit():
            raise SceneError("a plug-in without a type or instance id (type %r, id %r)" % (type_name, id_text))
        where = "plug-in %s %s" % (type_name, id_text)
        params = [p for p in (_param(e, where) for e in element.findall("Param")) if p is not None]
        plugins.append(Plugin(type_name, int(id_text), params))
    return plugins


def strings(plugins):
    """Every string value of the plug-ins, single or in lists, in order."""
    found = []

    def visit(value):
        if isinstance(value, str):
            found.append(value)
        elif isinstance(value, List):
            for item in value.items:
                visit(item)

    for plugin in plugins:
        for param in plugin.params:
            if param.type in ("paramtype_string", "paramtype_list"):
                visit(param.value)
    return found
