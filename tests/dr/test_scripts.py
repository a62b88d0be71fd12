"""The shipped scripts of distributed rendering: a scene rebuilt from its plug-in scene XML, scene
texts that cannot be read or built, and the asset pack from the client's scene to a slave's
folder."""
import io
import json
import os
import shutil
import tarfile
import tempfile
import unittest

import PyNyra
from Kelvan import kavtools, nyrarender, scenexml

N = PyNyra.NUtils
PARAMS_PLUGINS = os.path.join(os.environ["NYRA_PARAMS_PLUGIN_DIR"], "nyra_*.so")


def renderer():
    r = PyNyra.BasicNyraRenderer()
    assert r.load_library(PARAMS_PLUGINS)
    return r


def table(kind, items):
    t = PyNyra.createListForType(kind, len(items))
    for i, item in enumerate(items):
        t[i] = item
    return t


def exported(r, folder, name):
    path = os.path.join(folder, name)
    assert r.export_plugman_as_xml(path)
    with open(path, "rb") as f:
        return f.read()


def joined(*files):
    """The files as a slave receives them (the client's full scene file)."""
    return b"<DRScene>\n" + b"".join(files) + b"</DRScene>\n"


def plugin_xml(body, type_name="TestParams", instance="1"):
    return ('<?xml version="1.0"?>\n<Scene>\n<Plugin type="%s" instanceid="%s">\n%s</Plugin>\n</Scene>\n'
            % (type_name, instance, body)).encode()


class ScriptsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="nyra_dr_scripts_")

    def tearDown(self):
        shutil.rmtree(self.temp, ignore_errors=True)

    def test_a_scene_rebuilt_from_its_xml_exports_the_same_xml(self):
        source = renderer()
        keep = []

        def put(instance, param):
            instance.setParameter(param)
            keep.append(param)

        target = source.new_plugin("TestParams", "/target")
        p = source.new_plugin("TestParams", "/all")
        rotation = N.Matrix(N.Vector(1, 0, 0), N.Vector(0, 0.70710677, 0.70710677), N.Vector(0, -0.70710677, 0.70710677))
        for param in (N.DefIntParam("int", -7), N.DefRealParam("float", 0.1), N.DefColorParam("color", N.Color(0.3, 0.6, 0.9)),
                      N.DefAColorParam("acolor", N.AColor(0.1, 0.2, 0.3, 0.4)),
                      # Values that six significant digits would not keep.
                      N.DefVectorParam("vector", N.Vector(1e-7, -2.5, 1234567.0)),
                      N.DefMatrixParam("matrix", N.Matrix(N.Vector(1, 2, 3), N.Vector(4, 5, 6), N.Vector(7, 8, 9.5))),
                      N.DefTransformParam("transform", N.Transform(rotation, N.Vector(0.1, 0.2, 1e6))),
                      N.DefStringParam("string", 'a<b & "c" > d'), N.DefPluginParam("plugin", target),
                      PyNyra.createListParam("ints", "integer", table("integer", [1, -2, 3])),
                      PyNyra.createListParam("floats", "float", table("float", [0.5, 0.1])),
                      PyNyra.createListParam("colors", "color", table("color", [N.Color(1, 0, 0.25)])),
                      PyNyra.createListParam("acolors", "acolor", table("acolor", [N.AColor(1, 2, 3, 4)])),
                      PyNyra.createListParam("vectors", "vector", table("vector", [N.Vector(1, 2, 3), N.Vector(4, 5, 6)])),
                      PyNyra.createListParam("matrices", "matrix", table("matrix", [rotation])),
                      PyNyra.createListParam("transforms", "transform",
                                             table("transform", [N.Transform(rotation, N.Vector(1, 2, 3))]))):
            put(p, param)
        strings = N.DefStringListParam("strings")
        strings.addString("x")
        strings.addString(" y z ")
        put(p, strings)
        # A forward reference: the list names the instance after it.
        plugins = N.DefPluginListParam("plugins")
        later = source.new_plugin("TestParams", "/later")
        plugins.setCount(2)
        plugins.setPlugin(0, later)
        plugins.setPlugin(1, target)
        put(target, plugins)
        put(later, N.DefIntParam("int", 3))
        first = exported(source, self.temp, "first.xml")
        self.assertEqual(first.count(b"<Param "), 19, first.decode())

        # Two files as one received scene: the second holds one more instance.
        extra = renderer()
        put(extra.new_plugin("TestParams", "/extra"), N.DefRealParam("float", 2.5))
        second = exported(extra, self.temp, "second.xml").replace(b'instanceid="1"', b'instanceid="9"')

        rebuilt = renderer()
        read = scenexml.read(joined(first, second))
        self.assertEqual([(x.type, x.id) for x in read], [("TestParams", i) for i in (1, 2, 3, 9)])
        params = nyrarender.build_scene(rebuilt, read)
        self.assertEqual(len(params), 20)
        again = exported(rebuilt, self.temp, "again.xml")
        self.assertEqual(again.decode(), (first[:-len(b"</Scene>\n")] + second.split(b"<Scene>\n", 1)[1])
                         .replace(b'instanceid="9"', b'instanceid="4"').decode())

    def test_animated_values_rebuilt_from_their_xml_keep_their_keys(self):
        source = renderer()
        p = source.new_plugin("TestParams", "/moving")
        moving = N.AnimatedTransform(True)
        for t in (-1.0, 0.0, 0.75):
            moving.SetValue(N.Transform(N.Matrix(N.Vector(1, 0, 0), N.Vector(0, 1, 0), N.Vector(0, 0, 1)),
                                        N.Vector(1.5 + 0.6 * t, 0.2, 1.0 / 3.0)), t)
        steps = N.AnimatedInteger(False)
        steps.SetValue(3, 0.0)
        steps.SetValue(9, 1.0)
        ramp = N.AnimatedFloat(True)
        ramp.SetValue(0.1, 0.25)
        keep = [N.DefAnimatedTransformParam("transform", moving), N.DefAnimatedIntParam("int", steps),
                N.DefAnimatedFloatParam("float", ramp)]
        for param in keep:
            p.setParameter(param)
        first = exported(source, self.temp, "first.xml")

        rebuilt = renderer()
        params = nyrarender.build_scene(rebuilt, scenexml.read(joined(first)))
        self.assertEqual(sorted(type(x).__name__ for x in params),
                         ["DefAnimatedFloatParam", "DefAnimatedIntParam", "DefAnimatedTransformParam"])
        self.assertEqual(exported(rebuilt, self.temp, "again.xml").decode(), first.decode())
        made = {type(x).__name__: x for x in params}
        # Blended between the transform's keys; the int held between its keys.
        self.assertAlmostEqual(made["DefAnimatedTransformParam"].getTransform(0, -0.5).offs.x, 1.2, places=5)
        self.assertEqual(made["DefAnimatedIntParam"].getNumKeyFrames(), 2)
        self.assertEqual(made["DefAnimatedIntParam"].isIncremental(), 0)

    def test_lists_of_lists_rebuilt_from_their_xml_export_the_same_xml(self):
        def nurbs_renderer():
            r = PyNyra.BasicNyraRenderer()
            self.assertTrue(r.load_library(os.path.join(os.environ["NYRA_PLUGIN_DIR"], "nyra_GeomStaticNurbs.so")))
            return r

        source = nurbs_renderer()
        surface = source.new_plugin("GeomStaticNURBS", "/surface")
        region = source.new_plugin("TrimmingRegion", "/region")
        hole = source.new_plugin("NURBSCurve", "/hole")  # referred to before it is made on a slave
        edge = source.new_plugin("NURBSCurve", "/edge")
        # Every kind of row list, empty rows among them; whole-number weights read like references
        # and the parameters' declared types tell them apart.
        grids = (("vector", surface, "cvs", [[N.Vector(1e-7, -2.5, 1234567.0)], [],
                                             [N.Vector(1, 2, 3), N.Vector(4, 5, 6)]]),
                 ("float", surface, "weights", [[1.0, 0.1], [], [2.0, 1.0, 3.0]]),
                 ("plugin", region, "innerCurves", [[hole, edge], [edge]]))
        keep = []
        for kind, instance, name, rows in grids:
            keep.append(PyNyra.createNestedListParam(name, kind, rows))
            instance.setParameter(keep[-1])
        first = exported(source, self.temp, "first.xml")

        rebuilt = nurbs_renderer()
        params = nyrarender.build_scene(rebuilt, scenexml.read(joined(first)))
        self.assertEqual(sorted(type(p).__name__ for p in params),
                         ["DefFloatGridParam", "DefPluginGridParam", "DefVectorGridParam"])
        self.assertEqual(exported(rebuilt, self.temp, "again.xml").decode(), first.decode())
        self.assertIn(b"<entry> 0.1 </entry>", first)
        self.assertIn(b"<z> 1.234567e+06 </z>", first)

    def test_scenes_that_cannot_be_read_or_built_raise_a_scene_error(self):
        vector = '<Param name="vector" type="paramtype_vector">\n<value> \n<x> 1 </x>\n<y> 2 </y>\n</value>\n</Param>\n'
        cases = (
            ("not XML", b"<DRScene>\n<Scene><Plugin", "not well-formed XML"),
            ("no instance id", b'<Scene><Plugin type="TestParams"></Plugin></Scene>', "without a type or instance id"),
            ("a word for a number", plugin_xml('<Param name="int" type="paramtype_int">\n<value> many </value>\n</Param>\n'),
             "plug-in TestParams 1, parameter int: 'many' is not a number"),
            ("a vector without z", plugin_xml(vector), "parameter vector: no <z> component"),
            ("a value missing", plugin_xml('<Param name="int" type="paramtype_int">\n</Param>\n'), "parameter int: no value"),
            ("a reference to no instance", plugin_xml('<Param name="plugin" type="paramtype_object">\n<value> 5 </value>\n'
                                                      '</Param>\n'),
             "parameter plugin refers to plug-in 5, which the scene does not hold"),
            ("a type no library holds", plugin_xml("", "NoSuchPlugin"), "no plug-in of type NoSuchPlugin is loaded"),
            # A list of lists whose rows were written without their items.
            ("rows without items", plugin_xml('<Param name="channels" type="paramtype_list">\n'
                                              '<list type="paramtype_list">\n<value>\n</value>\n</list>\n</Param>\n'),
             "parameter channels: a nested list was written without its items"),
            ("one id twice", joined(plugin_xml(""), plugin_xml("")), "two plug-ins with instance id 1"),
            ("a key without a time", plugin_xml('<Param name="int" type="paramtype_int">\n<value> 1 </value>\n'
                                                '<keys interpolating="1">\n<key> 2 </key>\n</keys>\n</Param>\n'),
             "parameter int: a key whose time None is not a number"),
            ("keys of a colour", plugin_xml('<Param name="color" type="paramtype_color">\n<value> \n<r> 1 </r>\n'
                                            '<g> 1 </g>\n<b> 1 </b>\n</value>\n<keys>\n</keys>\n</Param>\n'),
             "parameter color: keys, which only a single int, float or transform has"),
        )
        for name, text, message in cases:
            with self.subTest(name):
                r = renderer()
                with self.assertRaises(scenexml.SceneError) as raised:
                    nyrarender.build_scene(r, scenexml.read(text))
                self.assertIn(message, str(raised.exception))

    def write_client_scene(self, *names):
        body = "".join('<Param name="string" type="paramtype_string">\n<value> %s </value>\n</Param>\n' % n for n in names)
        with open(os.path.join(kavtools.getTempDir(), "FullScene.xml"), "wb") as f:
            f.write(joined(plugin_xml(body)))

    def test_a_pack_carries_the_files_the_scene_names_to_the_slave(self):
        client = os.path.join(self.temp, "client")
        assets = os.path.join(self.temp, "assets")
        os.makedirs(client)
        os.makedirs(assets)
        texture = os.path.join(client, "wood.png")
        with open(texture, "wb") as f:
            f.write(b"w" * 70000)
        with open(os.path.join(assets, "sky.hdr"), "wb") as f:
            f.write(b"sky")
        os.environ["NYRA_ASSET_PATH"] = assets
        try:
            # A file named as it is, one the asset path finds, one that is nowhere, and no file.
            self.write_client_scene(texture, "maps/sky.hdr", "/nowhere/gone.png", "just text")
            pack = kavtools.buildPackFile()
        finally:
            del os.environ["NYRA_ASSET_PATH"]
        self.assertEqual(kavtools.checkAssetCollType(), 1)
        slave = os.path.join(self.temp, "slave")
        os.makedirs(slave)
        kavtools.extractPackFileTo(pack, slave)
        files = kavtools.packed_files(slave)
        self.assertEqual(sorted(files), sorted([texture, "maps/sky.hdr"]))
        for name, content in ((texture, b"w" * 70000), ("maps/sky.hdr", b"sky")):
            self.assertTrue(files[name].startswith(os.path.realpath(slave) + os.sep))
            with open(files[name], "rb") as f:
                self.assertEqual(f.read(), content)

        # The slave's scene reads the unpacked copy.
        r = renderer()
        plugin = scenexml.read(plugin_xml('<Param name="string" type="paramtype_string">\n<value> %s </value>\n</Param>\n'
                                          % texture))
        nyrarender.build_scene(r, plugin, files)
        self.assertIn(("<value> %s </value>" % files[texture]).encode(), exported(r, self.temp, "slave.xml"))

        # The job's end forgets the pack; a scene that names no file packs nothing.
        kavtools.forget_pack(slave)
        self.assertEqual(kavtools.packed_files(slave), {})
        self.write_client_scene("just text")
        self.assertEqual(kavtools.buildPackFile(), "")
        self.assertFalse(os.path.exists(pack), "the earlier job's pack is gone")

    def test_a_jobs_end_removes_the_temporary_folder_with_what_it_holds(self):
        folder = kavtools.getTempDir()
        os.makedirs(os.path.join(folder, "assets", "0"))
        with open(os.path.join(folder, "assets", "0", "wood.png"), "wb") as f:
            f.write(b"w")
        archive = nyrarender.NyraArchiveRenderer()
        archive.cleanup()
        self.assertFalse(os.path.exists(folder))
        # The next job has a folder of its own.
        again = kavtools.getTempDir()
        self.assertNotEqual(again, folder)
        self.assertEqual(os.listdir(again), [])
        archive.cleanup()
        self.assertFalse(os.path.exists(again))

    def test_a_hostile_pack_puts_nothing_outside_the_slaves_folder(self):
        pack = os.path.join(self.temp, "hostile.tar")
        manifest = json.dumps({"a": "../outside.txt", "b": "/etc/hostname", "c": "assets/0/ok.txt", "d": 5}).encode()
        with tarfile.open(pack, "w", format=tarfile.GNU_FORMAT) as t:
            for name, data in (("../outside.txt", b"x"), ("/abs.txt", b"x"), ("assets/../../up.txt", b"x"),
                               ("assets/0/ok.txt", b"ok"), ("assets/manifest.json", manifest)):
                info = tarfile.TarInfo(name)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            link = tarfile.TarInfo("assets/link")
            link.type = tarfile.SYMTYPE
            link.linkname = "/etc"
            t.addfile(link)
        slave = os.path.join(self.temp, "deep", "slave")
        os.makedirs(slave)
        kavtools.extractPackFileTo(pack, slave)
        found = sorted(os.path.relpath(os.path.join(d, f), self.temp) for d, _, fs in os.walk(self.temp) for f in fs)
        self.assertEqual(found, ["deep/slave/assets/0/ok.txt", "deep/slave/assets/manifest.json",
                                 "hostile.tar"])
        self.assertFalse(os.path.lexists(os.path.join(slave, "assets", "link")))
        self.assertEqual(kavtools.packed_files(slave), {"c": os.path.join(os.path.realpath(slave), "assets/0/ok.txt")})

    def test_a_compressed_pack_is_refused_and_unpacks_nothing(self):
        # Packs travel as plain tar files; a compressed one could unpack to far more than it holds.
        pack = os.path.join(self.temp, "packed.tar.xz")
        with tarfile.open(pack, "w:xz") as t:
            info = tarfile.TarInfo("assets/0/big.bin")
            info.size = 1 << 20
            t.addfile(info, io.BytesIO(bytes(info.size)))
        slave = os.path.join(self.temp, "slave")
        os.makedirs(slave)
        with self.assertRaises(tarfile.ReadError):
            kavtools.extractPackFileTo(pack, slave)
        self.assertEqual(os.listdir(slave), [])


if __name__ == "__main__":
    unittest.main()
