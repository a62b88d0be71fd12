"""PySceneXml: material and option files to XML, wrong extensions, other and damaged files."""
import os
import re
import shutil
import struct
import tempfile
import unittest

import PySceneXml

TESTDATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testdata")


def testdata(*parts):
    return os.path.join(TESTDATA, *parts)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def fresh_layered_record():
    return (struct.pack("<IIiiii", 4 << 16, 0, 1, 0, 1, 1) + struct.pack("<II", 2 << 16, 15) + b"DefaultMaterial"
            + struct.pack("<Ii", 0, 0))


class Files(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class KavmatXml(Files):
    def test_fresh_layered_material_file(self):
        expected = read_text(testdata("materials", "fresh_layered.xml"))
        self.assertEqual(PySceneXml.getKavmatXml(testdata("materials", "fresh_layered.kavmat")), expected)
        self.assertEqual(len(expected.splitlines()), 21)
        copy = self.write("Upper.KAVMAT", read_bytes(testdata("materials", "fresh_layered.kavmat")))
        self.assertEqual(PySceneXml.getKavmatXml(copy), expected)

    def test_older_versions_load(self):
        expected = read_text(testdata("materials", "fresh_layered.xml"))
        record = struct.pack("<i", 1) + fresh_layered_record()
        for version in (1, 2):
            path = self.write("v%d.kavmat" % version, struct.pack("<II", version << 16, 1) + record)
            self.assertEqual(PySceneXml.getKavmatXml(path), expected, version)

    def test_wrong_extension_raises_error(self):
        self.assertTrue(issubclass(PySceneXml.error, Exception))
        self.assertEqual(PySceneXml.error.__module__ + "." + PySceneXml.error.__name__, "PySceneXml.error")
        folder = os.path.join(self.folder, "dir.kavmat")
        os.mkdir(folder)
        for path in ("nodot", os.path.join(folder, "file"), "a.kavmatx", "a.kavopt", ""):
            with self.assertRaises(PySceneXml.error, msg=path):
                PySceneXml.getKavmatXml(path)

    def test_arguments(self):
        for args in ((), (b"a.kavmat",), ("a.kavmat", "b.kavmat"), (None,), (3,)):
            with self.assertRaises(TypeError, msg=repr(args)):
                PySceneXml.getKavmatXml(*args)

    def test_missing_text_and_damaged_files(self):
        self.assertEqual(PySceneXml.getKavmatXml(os.path.join(self.folder, "missing.kavmat")), "")
        self.assertEqual(PySceneXml.getKavmatXml(self.folder + "/nul\0.kavmat"), "")
        folder = os.path.join(self.folder, "folder.kavmat")
        os.mkdir(folder)
        with self.assertRaisesRegex(PySceneXml.error, "getKavmatXml: \"%s\" cannot be read: not a regular file"
                                    % re.escape(folder)):
            PySceneXml.getKavmatXml(folder)
        text = "<kavmat>\n  <Assets>\u00e4\u20ac</Assets>\n</kavmat>\n"
        self.assertEqual(PySceneXml.getKavmatXml(self.write("text.kavmat", text.encode("utf-8"))), text)
        self.assertEqual(PySceneXml.getKavmatXml(self.write("cut.kavmat", b"AB\0CD")), "AB")
        self.assertEqual(PySceneXml.getKavmatXml(self.write("latin.kavmat", b"caf\xe9")), "caf\u00e9")
        self.assertEqual(PySceneXml.getKavmatXml(self.write("empty.kavmat", b"")), "")

        # A material file that is there but does not load, and is no text, raises the error naming it.
        good = read_bytes(testdata("materials", "fresh_layered.kavmat"))
        # Cut to its first one or two bytes, zeros, it has no text before its first zero either.
        damaged = [good[:n] for n in (1, 2, 3, 8, 11, 12, 40, 100, 4107)]
        damaged.append(good[:4] + b"\0\0\0\0" + good[8:])  # no materials
        damaged.append(good[:8] + struct.pack("<I", 0x7FFFFFFF) + good[12:])  # block count past the end
        damaged.append(good[:12] + struct.pack("<i", 15) + good[16:])  # unknown type id
        damaged.append(good[:8] + struct.pack("<I", 2) + good[12:])  # two blocks announced, one there
        damaged.append(good[:4] + struct.pack("<I", 100000) + good[8:])  # more materials than bytes
        for i, data in enumerate(damaged):
            path = self.write("d%d.kavmat" % i, data)
            with self.assertRaisesRegex(PySceneXml.error, "getKavmatXml: \"%s\" is no whole material file: it is cut "
                                        "or damaged" % re.escape(path), msg=i):
                PySceneXml.getKavmatXml(path)


class KavoptXml(Files):
    def test_saved_default_options_give_the_options_document(self):
        options = os.path.join(TESTDATA, "..", "options", "testdata")
        xml = read_text(os.path.join(options, "default.kavopt.xml"))
        self.assertEqual(PySceneXml.getKavoptXml(os.path.join(options, "default.kavopt")), xml)
        copy = self.write("Default.KavOpt", read_bytes(os.path.join(options, "default.kavopt")))
        self.assertEqual(PySceneXml.getKavoptXml(copy), xml)
        self.assertEqual(xml.count("<Assets>"), 21)

    def test_wrong_extension_and_arguments(self):
        for path in ("nodot", "a.kavmat", "x.kavoptx"):
            with self.assertRaises(PySceneXml.error, msg=path):
                PySceneXml.getKavoptXml(path)
        with self.assertRaises(TypeError):
            PySceneXml.getKavoptXml(b"a.kavopt")

    def test_missing_text_and_damaged_files(self):
        self.assertEqual(PySceneXml.getKavoptXml(os.path.join(self.folder, "missing.kavopt")), "")
        text = "<kavopt>\n</kavopt>\n"
        self.assertEqual(PySceneXml.getKavoptXml(self.write("text.KAVOPT", text.encode("utf-8"))), text)
        options = read_bytes(os.path.join(TESTDATA, "..", "options", "testdata", "default.kavopt"))
        self.assertEqual(PySceneXml.getKavoptXml(self.write("empty.kavopt", b"")), "")
        pipe = os.path.join(self.folder, "pipe.kavopt")
        os.mkfifo(pipe)
        with self.assertRaisesRegex(PySceneXml.error, "getKavoptXml: \"%s\" cannot be read: not a regular file"
                                    % re.escape(pipe)):
            PySceneXml.getKavoptXml(pipe)
        damaged = [b"\x01\x00\x17\x00" + b"\xff" * 50, b"\xff" * 4 + options[4:], b"\x00\xff\xfe", b"\x00"]
        # Cut anywhere before the record's end (1626), its last values among them.
        damaged += [options[:n] for n in list(range(1, 1024, 97)) + [1257, 1400, 1625]]
        for i, data in enumerate(damaged):
            path = self.write("d%d.kavopt" % i, data)
            with self.assertRaisesRegex(PySceneXml.error, "getKavoptXml: \"%s\" is no whole options file: it is cut "
                                        "or damaged" % re.escape(path), msg=i):
                PySceneXml.getKavoptXml(path)

if __name__ == "__main__":
    unittest.main()
