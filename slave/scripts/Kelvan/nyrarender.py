"""The archive renderer a render slave builds its jobs with: its renderer loads the render plug-ins
once; each job's scene description (plug-in scene XML, see `scenexml`) becomes plug-in instances
with their parameters, and the job's end drops them."""
from Kelvan import kavtools, scenexml

_LIST_KINDS = {"paramtype_int": "integer", "paramtype_bool": "integer", "paramtype_float": "float",
               "paramtype_double": "float", "paramtype_vector": "vector", "paramtype_color": "color",
               "paramtype_acolor": "acolor", "paramtype_matrix": "matrix", "paramtype_transform": "transform"}


class _Values:
    """Turns the reader's plain values into PyNyra parameters of one scene."""

    def __init__(self, plugins_by_id, files):
        import PyNyra
        self.P = PyNyra
        self.N = PyNyra.NUtils
        self.plugins = plugins_by_id
        self.files = files

    def vector(self, v):
        return self.N.Vector(*v)

    def color(self, c):
        return self.N.Color(*c)

    def acolor(self, c):
        return self.N.AColor(*c)

    def matrix(self, m):
        return self.N.Matrix(*(self.vector(v) for v in m))

    def transform(self, t):
        return self.N.Transform(self.matrix(t[:3]), self.vector(t[3]))

    def string(self, text):
        """A file the client packed is read from its unpacked copy."""
        if text in self.files:
            return self.files[text]
        found = kavtools.FileFinder.find(text) if text else None
        return found or text

    def plugin(self, ref, where):
        try:
            return self.plugins[ref.id]
        except KeyError:
            raise scenexml.SceneError("%s refers to plug-in %d, which the scene does not hold" % (where, ref.id)) from None

    def element(self, type_name, value, where):
        if type_name == "paramtype_vector":
            return self.vector(value)
        if type_name == "paramtype_color":
            return self.color(value)
        if type_name == "paramtype_acolor":
            return self.acolor(value)
        if type_name == "paramtype_matrix":
            return self.matrix(value)
        if type_name == "paramtype_transform":
            return self.transform(value)
        return value

    def single(self, name, type_name, value, where):
        N = self.N
        if type_name in ("paramtype_int", "paramtype_bool"):
            return N.DefIntParam(name, value)
        if type_name in ("paramtype_float", "paramtype_double"):
            return N.DefRealParam(name, value)
        if type_name == "paramtype_string":
            return N.DefStringParam(name, self.string(value))
        if type_name in scenexml.REFERENCE_TYPES:
            return N.DefPluginParam(name, self.plugin(value, where))
        makers = {"paramtype_vector": N.DefVectorParam, "paramtype_color": N.DefColorParam,
                  "paramtype_acolor": N.DefAColorParam, "paramtype_matrix": N.DefMatrixParam,
                  "paramtype_transform": N.DefTransformParam}
        return makers[type_name](name, self.element(type_name, value, where))

    def animated(self, name, type_name, value):
        """An animated int, float or transform of its keys."""
        N = self.N
        kinds = {"paramtype_int": (N.AnimatedInteger, N.DefAnimatedIntParam, int),
                 "paramtype_float": (N.AnimatedFloat, N.DefAnimatedFloatParam, float),
                 "paramtype_transform": (N.AnimatedTransform, N.DefAnimatedTransformParam, self.transform)}
        make, param_class, convert = kinds[type_name]
        keyed = make(value.interpolating)
        for time, key in value.keys:
            keyed.SetValue(convert(key), time)
        return param_class(name, keyed)

    def typed_list(self, name, items, where):
        N = self.N
        if items.type == "paramtype_string":
            p = N.DefStringListParam(name)
            for text in items.items:
                p.addString(self.string(text))
            return p
        if items.type in scenexml.REFERENCE_TYPES:
            p = N.DefPluginListParam(name)
            p.setCount(len(items.items))
            for i, ref in enumerate(items.items):
                p.setPlugin(i, self.plugin(ref, where))
            return p
        kind = _LIST_KINDS[items.type]
        table = self.P.createListForType(kind, len(items.items))
        for i, item in enumerate(items.items):
            table[i] = self.element(items.type, item, where)
        return self.P.createListParam(name, kind, table)

    def generic_list(self, name, value, where, declared):
        """Lists of lists: rows of vectors, of floats or of references. Rows of whole numbers are
        references when the parameter is declared as one (`declared`: its type name or None)."""
        rows = value.items
        if all(isinstance(r, scenexml.List) for r in rows):
            kinds = {r.type for r in rows}
            if not rows:
                kinds = {declared}
            if kinds <= {"paramtype_vector"}:
                return self.P.createNestedListParam(name, "vector", [[self.vector(v) for v in r.items] for r in rows])
            if kinds <= {"paramtype_int"} | scenexml.REFERENCE_TYPES and declared in scenexml.REFERENCE_TYPES:
                return self.P.createNestedListParam(
                    name, "plugin", [[self.plugin(scenexml.Ref(v), where) for v in r.items] for r in rows])
            if kinds <= {"paramtype_float", "paramtype_int", "paramtype_double", None}:
                return self.P.createNestedListParam(name, "float", [[float(v) for v in r.items] for r in rows])
        raise scenexml.SceneError("%s: a list of this form cannot be rebuilt" % where)

    def param(self, param, where, declared=None):
        where = "%s, parameter %s" % (where, param.name)
        value = param.value
        if value is None:
            return None  # a null reference: the plug-in's default
        if param.type == "paramtype_list":
            return self.generic_list(param.name, value, where, declared)
        if isinstance(value, scenexml.Animated):
            return self.animated(param.name, param.type, value)
        if isinstance(value, scenexml.List):
            return self.typed_list(param.name, value, where)
        return self.single(param.name, param.type, value, where)


def _declared_type(instance, name):
    """The type name a plug-in declares for a parameter, or None."""
    declared = instance.getDeclaredParamType(name)
    return None if declared is None else declared.name


def build_scene(renderer, plugins, files=None):
    """Creates every plug-in of the scene in the renderer with its parameters, references between
    them included; answers the parameters. Raises SceneError (with the first fault) for a scene
    that cannot be built."""
    made = {}
    for plugin in plugins:
        if plugin.id in made:
            raise scenexml.SceneError("two plug-ins with instance id %d" % plugin.id)
        instance = renderer.new_plugin(plugin.type, "/%s@%d" % (plugin.type, plugin.id))
        if instance is None:
            raise scenexml.SceneError("no plug-in of type %s is loaded" % plugin.type)
        made[plugin.id] = instance
    values = _Values(made, files or {})
    params = []
    for plugin in plugins:
        where = "plug-in %s %d" % (plugin.type, plugin.id)
        for param in plugin.params:
            declared = _declared_type(made[plugin.id], param.name) if param.type == "paramtype_list" else None
            p = values.param(param, where, declared)
            if p is not None:
                made[plugin.id].setParameter(p)
                params.append(p)
    return params


class NyraArchiveRenderer:
    _instance = None

    @classmethod
    def getInstance(cls):
        if cls._instance is None:
            cls._instance = cls()
        return cls._instance

    def __init__(self):
        self.nyra_renderer = None
        self.params = []

    def initRenderer(self, mask):
        """Loads the render plug-ins by folder and mask; raises RuntimeError when none loads."""
        import PyNyra
        renderer = PyNyra.BasicNyraRenderer()
        if not renderer.load_library(mask):
            raise RuntimeError("no render plug-in library loaded from " + mask)
        self.nyra_renderer = renderer

    def setupDRRenderFromArchive(self, path):
        """Builds the job's scene from its description file."""
        with open(path, "rb") as f:
            plugins = scenexml.read(f.read())
        if not plugins:
            # Rendered, it would answer every bucket with an empty image.
            raise scenexml.SceneError("the scene holds no plug-ins")
        files = kavtools.packed_files(kavtools.getTempDir())
        self.params = build_scene(self.nyra_renderer, plugins, files)

    def cleanup(self):
        """The job is over: its parameters go (the slave then deletes the plug-ins) and so does the
        temporary folder, with its pack and everything unpacked from it."""
        self.params = []
        kavtools.removeTempDir()
