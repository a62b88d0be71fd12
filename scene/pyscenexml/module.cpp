// Module PySceneXml: getKavmatXml and getKavoptXml turn a material or option file into its XML
// text; a path without the file kind's extension, a folder, pipe or device in a file's place, and a
// file that is there but cut or damaged raise PySceneXml.error.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "scene/input_file.h"
#include "scene/materials/kavmat_file.h"
#include "scene/options/kavopt_file.h"

namespace py = pybind11;

namespace {

// PySceneXml.error; the module holds one reference, this one is its own and is never released.
PyObject* errorClass = nullptr;

// The single positional argument, which must be a str (bytes raise TypeError).
std::wstring pathArgument(const py::object& path, const char* function) {
    if (!PyUnicode_Check(path.ptr())) throw py::type_error(std::string(function) + "() argument must be str");
    Py_ssize_t size = 0;
    wchar_t* text = PyUnicode_AsWideCharString(path.ptr(), &size);
    if (!text) throw py::error_already_set();
    std::wstring out(text, static_cast<std::size_t>(size));
    PyMem_Free(text);
    return out;
}

py::str convert(const py::object& path, const char* function, const char* extension,
                std::optional<std::wstring> (*toXml)(const std::wstring&)) {
    std::optional<std::wstring> text;
    try {
        text = toXml(pathArgument(path, function));
    } catch (const KelNyraCore::files::FileError& e) {
        PyErr_Format(errorClass, "%s: %s", function, e.what());
        throw py::error_already_set();
    }
    if (!text) {
        PyErr_Format(errorClass, "%s: the file name does not end in \".%s\"", function, extension);
        throw py::error_already_set();
    }
    return py::cast(*text);
}

} // namespace

PYBIND11_MODULE(PySceneXml, m) {
    errorClass = PyErr_NewException("PySceneXml.error", nullptr, nullptr);
    if (!errorClass) throw py::error_already_set();
    Py_INCREF(errorClass);
    if (PyModule_AddObject(m.ptr(), "error", errorClass) < 0) {
        Py_DECREF(errorClass);
        throw py::error_already_set();
    }
    m.def(
        "getKavmatXml",
        [](const py::object& path) {
            return convert(path, "getKavmatXml", "kavmat", &KelNyraCore::getKavmatXml);
        },
        "Gets the xml from a kavmat file.");
    m.def(
        "getKavoptXml",
        [](const py::object& path) {
            return convert(path, "getKavoptXml", "kavopt", &KelNyraCore::getKavoptXml);
        },
        "Gets the xml from a kavopt file.");
}
