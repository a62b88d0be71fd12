"""The archive renderer the slave program drives.

Scene files are XML: <scene><plugin type=".." name=".."><param name=".." kind="int|float|color"
value=".."/></plugin></scene>; a distributed-rendering scene wraps several in <DRScene>.
$KELVAN_TEST_MODE picks a failure for the slave program's tests: "raise" (getInstance raises),
"none" (getInstance answers None), "badrenderer" (nyra_renderer is not a renderer),
"noclass" (the module has no NyraArchiveRenderer)."""
import os
import xml.etree.ElementTree as ET

from Kelvan import kavtools


def _param(N, element):
    name, kind, value = element.get("name"), element.get("kind"), element.get("value")
    if kind == "int":
        return N.DefIntParam(name, int(value))
    if kind == "float":
        return N.DefRealParam(name, float(value))
    if kind == "color":
        r, g, b = (float(v) for v in value.split())
        return N.DefColorParam(name, N.Color(r, g, b))
    raise ValueError("unknown parameter kind " + repr(kind))


def build_scene(renderer, document):
    """Creates the plug-ins a scene document names; answers the parameters, which must outlive
    the render."""
    import PyNyra
    params = []
    for plugin in document.iter("plugin"):
        instance = renderer.new_plugin(plugin.get("type"), plugin.get("name"))
        if instance is None:
            raise RuntimeError("no plug-in of type " + plugin.get("type"))
        for element in plugin.iter("param"):
            p = _param(PyNyra.NUtils, element)
            instance.setParameter(p)
            params.append(p)
    return params


class _NyraArchiveRenderer:
    _instance = None

    @classmethod
    def getInstance(cls):
        mode = os.environ.get("KELVAN_TEST_MODE", "")
        if mode == "raise":
            raise RuntimeError("no archive renderer in this test")
        if mode == "none":
            return None
        if cls._instance is None:
            cls._instance = cls()
        return cls._instance

    def __init__(self):
        self.nyra_renderer = None
        self.params = []

    def initRenderer(self, mask):
        kavtools._record("initRenderer", mask)
        if os.environ.get("KELVAN_TEST_MODE") == "badrenderer":
            self.nyra_renderer = object()
            return
        import PyNyra
        self.nyra_renderer = PyNyra.BasicNyraRenderer()
        extra = os.environ.get("KELVAN_TEST_PLUGINS")
        self.nyra_renderer.load_library(extra if extra else mask)

    def setupDRRenderFromArchive(self, path):
        with open(path, "rb") as f:
            text = f.read()
        kavtools._record("setupDRRenderFromArchive", path, len(text))
        self.params = build_scene(self.nyra_renderer, ET.fromstring(text))

    def cleanup(self):
        kavtools._record("cleanup")


if os.environ.get("KELVAN_TEST_MODE") != "noclass":
    NyraArchiveRenderer = _NyraArchiveRenderer
