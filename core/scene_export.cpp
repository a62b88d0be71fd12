// The scene exporter: every plug-in instance of a plug-in manager with every parameter value, as
// text (format in core/README.md).
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/plugman/plugin_manager.h"

namespace NUtils {

namespace {

// The type number is the index into the table, so 3 gives "bool" and the order of the names must
// follow the numbers of the types. The output texture types share one word, and a number outside
// both ranges gives "unspecified".
const char* typeName(int type) {
  static const char* const names[] = {"int",     "float",        "double",      "bool",          "vector",
                                      "color",   "acolor",       "matrix",      "transform",     "string",
                                      "plugin",  "texture",      "list",        "texturefloat",  "textureint",
                                      "texturevector", "texturematrix", "texturetransform"};
  if (type >= 0 && type <= 17) return names[type];
  if (type >= paramtype_output_texture && type <= paramtype_output_texture_transform) return "output";
  return "unspecified";
}

// Shortest text that reads back to the same value, independent of the locale.
std::string number(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // to_chars writes no terminating zero, so the string is cut at the end pointer it returns.
  return std::string(buffer, result.ptr);
}
// A float needs its own overload: 0.1f gives "0.1" here, but widened to double it would give
// "0.10000000149011612".
std::string number(float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// A null pointer gives the bare word null, which stays distinct from the text "null" because that
// one keeps its quotes. Bytes without an escape here pass through unchanged.
std::string quoted(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char* c = text; *c; c++) {
    switch (*c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += *c;
    }
  }
  return out + "\"";
}

std::string triple(const Vector& v) { return "(" + number(v.x) + " " + number(v.y) + " " + number(v.z) + ")"; }
std::string triple(const Color& c) { return "(" + number(c.r) + " " + number(c.g) + " " + number(c.b) + ")"; }

// Formats values and writes lines to a stream it neither opens nor closes. The id map is held by
// reference, so it must outlive the writer.
class Writer {
public:
  Writer(FILE* out, const std::map<PluginBase*, InstanceID>& ids) : out(out), ids(ids) {}

  void line(const std::string& text) {
    // Write results are not looked at here; the stream keeps its error flag, which exportScene
    // reads at the end.
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
  }

  std::string reference(PluginBase* object, const char* output) {
    if (!object) return "null";
    auto it = ids.find(object);
    // An object that was not enumerated has no block in the file, so it becomes null instead of an
    // id that nothing defines. A known one with id 12 and output "out" gives @12:"out".
    if (it == ids.end()) return "null";
    std::string text = "@" + std::to_string(it->second);
    if (output && *output) text += ":" + quoted(output);
    return text;
  }

  std::string element(NyraPluginParameter* p, int type, int i, double t) {
    switch (type) {
      case paramtype_int: return std::to_string(p->getInt(i, t));
      case paramtype_bool: return std::to_string(p->getBool(i, t));
      case paramtype_float: return number(p->getFloat(i, t));
      case paramtype_double: return number(p->getDouble(i, t));
      case paramtype_vector: return triple(p->getVector(i, t));
      case paramtype_color: return triple(p->getColor(i, t));
      case paramtype_acolor: {
        const AColor c = p->getAColor(i, t);
        return "(" + number(c.color.r) + " " + number(c.color.g) + " " + number(c.color.b) + " " + number(c.alpha) + ")";
      }
      case paramtype_matrix: {
        const Matrix m = p->getMatrix(i, t);
        return "(" + triple(m[0]) + " " + triple(m[1]) + " " + triple(m[2]) + ")";
      }
      case paramtype_transform: {
        const TraceTransform x = p->getTransform(i, t);
        return "(" + triple(x.m[0]) + " " + triple(x.m[1]) + " " + triple(x.m[2]) + " (" + number(x.offs.x) + " " +
               number(x.offs.y) + " " + number(x.offs.z) + "))";
      }
      case paramtype_string: return quoted(p->getString(i, t));
      case paramtype_list: {
        // Bounds the recursion between element and values: 64 lists can be open at once, and one
        // nested deeper is written as empty.
        if (depth >= kMaxDepth) return "[]";
        depth++;
        // Between openList and closeList the same parameter object answers for the nested list, so
        // values can read it with the same calls. The handle must be closed before the outer loop
        // asks for its next element.
        const int handle = p->openList(i);
        std::string text = values(p, t, true);
        p->closeList(handle);
        depth--;
        return text;
      }
      default:
        if (type == paramtype_object || (type >= paramtype_texture && type <= paramtype_texture_transform && type != paramtype_list)) {
          // Stays null unless getObject names an output, and reference then leaves out the suffix.
          const char* output = nullptr;
          PluginBase* object = p->getObject(i, t, &output);
          return reference(object, output);
        }
        return "null";
    }
  }

  // A single value (count -1) or a bracketed list of its elements.
  std::string values(NyraPluginParameter* p, double t, bool inList) {
    const int n = p->getCount(t);
    if (n < 0) {
      const int type = p->getType(0, t);
      // Inside an opened list, a list type without a count is written as empty, not opened again.
      // At the top level inList is false, so such a parameter still goes through element and is
      // opened once.
      if (type == paramtype_list && inList) return "[]";
      return element(p, type, 0, t);
    }
    std::string text = "[";
    for (int i = 0; i < n; i++) {
      if (i) text += " ";
      // The type is asked for each element, so one list may mix types. A count of 0 skips the loop
      // and gives "[]".
      text += element(p, p->getType(i, t), i, t);
    }
    return text + "]";
  }

  void parameter(NyraPluginParameter* p) {
    // Values are sampled at time 0 only, so changes over time do not reach the file.
    const double t = 0.0;
    const int count = p->getCount(t);
    const int type = p->getType(0, t);
    // A negative count marks a single value, as in: param "n" int 5. Any other count, 0 included,
    // is labelled list, as in: param "n" list [1 2 3].
    const char* kind = count < 0 ? typeName(type) : "list";
    line("  param " + quoted(p->getName()) + " " + kind + " " + values(p, t, false));
  }

private:
  static constexpr int kMaxDepth = 64;
  FILE* out;
  const std::map<PluginBase*, InstanceID>& ids;
  int depth = 0;
};

class ParamWalk : public EnumParamsCallback {
public:
  explicit ParamWalk(Writer& writer) : writer(writer) {}
  int enumParam(NyraPluginParameter* param) override {
    if (param) writer.parameter(param);
    return 1;
  }

private:
  Writer& writer;
};

// Keeps the caller's info pointer without owning it, so that must stay valid until the export is
// done; the file name is copied.
class Exporter : public NyraPluginsExporterBase {
public:
  Exporter(SceneInfoWithPlugMan* info, const char* fileName) : info(info), fileName(fileName) {}

  int exportScene(int, double, double, double, int) override {
    // Mode "w" empties an existing file at once, so a later failure does not bring the old
    // contents back.
    FILE* out = std::fopen(fileName.c_str(), "w");
    if (!out) return 0;
    // All ids are gathered before the first line is written, because a parameter may refer to an
    // instance that is enumerated later. The raw pointers are used again below, so the instances
    // must live until the loop ends.
    struct Collect : EnumPluginCallback {
      std::map<PluginBase*, InstanceID> ids;
      std::vector<Plugin*> plugins;
      int enumPlugin(Plugin* plugin) override {
        ids[plugin] = plugin->getInstanceID();
        plugins.push_back(plugin);
        return 1;
      }
    } collect;
    // Without a manager the file holds just the header line, and the export can still succeed.
    if (info->manager) info->manager->enumPlugins(&collect);
    Writer writer(out, collect.ids);
    writer.line("nrscene 1");
    ParamWalk params(writer);
    for (Plugin* plugin : collect.plugins) {
      writer.line("plugin " + quoted(plugin->getPluginTypeName()) + " " + std::to_string(plugin->getInstanceID()) + " " +
                  quoted(plugin->getName()));
      auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
      // An instance without this interface or without a parameter list still gets its plugin and
      // end lines, so references to it resolve.
      if (part)
        if (NyraParameterList* list = part->getParameterList()) list->enumParams(&params);
      writer.line("end");
    }
    // The error flag must be read before fclose, which ends the stream. fclose also flushes
    // buffered text, so a full disk may show up only there.
    bool ok = !std::ferror(out);
    if (std::fclose(out) != 0) ok = false;
    return ok ? 1 : 0;
  }

private:
  SceneInfoWithPlugMan* info;
  std::string fileName;
};

}  // namespace

NyraPluginsExporterBase::~NyraPluginsExporterBase() = default;

NyraPluginsExporterBase* NyraPluginsExporterBase::newNyraPluginsExporter(SceneInfoWithPlugMan* info,
                                                                         const char* fileName, int) {
  // Refuses a null info or a null or empty name. The file is not opened until exportScene, so a
  // bad path shows up there as 0.
  if (!info || !fileName || !*fileName) return nullptr;
  return new Exporter(info, fileName);
}

// Counterpart of newNyraPluginsExporter, whose result the caller owns; null is accepted, since
// deleting it does nothing.
void NyraPluginsExporterBase::deleteNyraPluginsExporter(NyraPluginsExporterBase* exporter) { delete exporter; }

}  // namespace NUtils
