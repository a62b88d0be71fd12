// The plug-in scene XML read back: a small XML parser bounded in depth, the records of the
// format's elements, and the scene's loading of a text (every instance and parameter value made
// and checked before the scene changes).
#include "core/scene_xml.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "core/command_queue.h"
#include "core/nyra_plugin.h"
#include "core/parameters.h"
#include "core/renderer.h"
#include "core/scene_changes.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// An element of the document: its attributes, the character data directly inside it and its
// child elements.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<Element> children;
  int line = 0;

  const std::string* attribute(std::string_view n) const {
    for (const auto& a : attributes)
      if (a.first == n) return &a.second;
    return nullptr;
  }
};

// Scene, Plugin, Param, list, value (a row), entry, vector, x: the format's elements go eight
// deep; a little room beyond for the errors to say what is wrong.
constexpr int kMaxDepth = 12;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

class XmlParser {
 public:
  explicit XmlParser(std::string_view s) : s(s) {}

  bool document(Element& root, std::string& why) {
    bool ok = misc() && (at('<') || fail("no element")) && element(root, 1) && misc() &&
              (pos == s.size() || fail("text after the document's element"));
    if (!ok) why = error;
    return ok;
  }

 private:
  bool fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  bool at(char c) const { return pos < s.size() && s[pos] == c; }
  bool startsWith(std::string_view t) const { return s.substr(pos, t.size()) == t; }
  void advance(size_t n) {
    for (size_t i = 0; i < n && pos < s.size(); ++i, ++pos)
      if (s[pos] == '\n') line++;
  }
  void skipSpace() {
    while (pos < s.size() && isSpace(s[pos])) advance(1);
  }
  // Past the next `end`; false when the text ends first.
  bool skipPast(std::string_view end) {
    const size_t found = s.find(end, pos);
    if (found == std::string_view::npos) return false;
    advance(found + end.size() - pos);
    return true;
  }
  // Blanks, comments and processing instructions (the declaration) outside the element.
  bool misc() {
    for (;;) {
      skipSpace();
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return fail("a comment is not closed");
      } else if (startsWith("<?")) {
        if (!skipPast("?>")) return fail("a declaration is not closed");
      } else if (startsWith("<!")) {
        return fail("document type declarations are not read");
      } else {
        return true;
      }
    }
  }
  bool name(std::string& out) {
    if (pos >= s.size() || !isNameStart(s[pos])) return fail("a name was expected");
    const size_t start = pos;
    while (pos < s.size() && isNameChar(s[pos])) pos++;
    out.assign(s.substr(start, pos - start));
    return true;
  }
  // Character data up to the next '<' (or the quote ending an attribute), entities replaced.
  bool characters(std::string& out, char stop) {
    while (pos < s.size() && s[pos] != '<' && s[pos] != stop) {
      if (s[pos] != '&') {
        out += s[pos];
        advance(1);
        continue;
      }
      const size_t end = s.find(';', pos);
      if (end == std::string_view::npos || end - pos > 12) return fail("an entity is not closed");
      const std::string_view entity = s.substr(pos + 1, end - pos - 1);
      if (entity == "lt") {
        out += '<';
      } else if (entity == "gt") {
        out += '>';
      } else if (entity == "amp") {
        out += '&';
      } else if (entity == "quot") {
        out += '"';
      } else if (entity == "apos") {
        out += '\'';
      } else if (entity.size() > 1 && entity[0] == '#') {
        const bool hex = entity[1] == 'x';
        const std::string_view digits = entity.substr(hex ? 2 : 1);
        uint32_t code = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || code == 0 ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
          return fail("the character reference &" + std::string(entity) + "; names no character");
        appendUtf8(out, code);
      } else {
        return fail("unknown entity &" + std::string(entity) + ";");
      }
      advance(end + 1 - pos);
    }
    return true;
  }
  bool element(Element& e, int depth) {
    if (depth > kMaxDepth) return fail("elements nested deeper than the scene format goes");
    e.line = line;
    advance(1);  // '<'
    if (!name(e.name)) return false;
    for (;;) {
      const size_t before = pos;
      skipSpace();
      if (startsWith("/>")) {
        advance(2);
        return true;
      }
      if (at('>')) {
        advance(1);
        break;
      }
      if (pos == before) return fail("a blank or the end of the tag was expected in <" + e.name + ">");
      std::string key, value;
      if (!name(key)) return false;
      skipSpace();
      if (!at('=')) return fail("attribute " + key + " has no value");
      advance(1);
      skipSpace();
      if (!at('"') && !at('\'')) return fail("attribute " + key + " is not quoted");
      const char quote = s[pos];
      advance(1);
      if (!characters(value, quote)) return false;
      if (!at(quote)) return fail("attribute " + key + " is not closed");
      advance(1);
      if (e.attribute(key)) return fail("attribute " + key + " is given twice");
      e.attributes.emplace_back(std::move(key), std::move(value));
    }
    for (;;) {
      if (pos >= s.size()) return fail("<" + e.name + "> is not closed");
      if (startsWith("</")) {
        advance(2);
        std::string closing;
        if (!name(closing)) return false;
        if (closing != e.name) return fail("</" + closing + "> closes <" + e.name + ">");
        skipSpace();
        if (!at('>')) return fail("the end tag of <" + e.name + "> is not closed");
        advance(1);
        return true;
      }
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return fail("a comment is not closed");
      } else if (startsWith("<![CDATA[")) {
        advance(9);
        const size_t end = s.find("]]>", pos);
        if (end == std::string_view::npos) return fail("a character data section is not closed");
        e.text.append(s.substr(pos, end - pos));
        advance(end + 3 - pos);
      } else if (startsWith("<?")) {
        if (!skipPast("?>")) return fail("a processing instruction is not closed");
      } else if (startsWith("<!")) {
        return fail("declarations are not read inside elements");
      } else if (at('<')) {
        e.children.emplace_back();
        if (!element(e.children.back(), depth + 1)) return false;
      } else if (!characters(e.text, '<')) {
        return false;
      }
    }
  }

  std::string_view s;
  size_t pos = 0;
  int line = 1;
  std::string error;
};

// The type names the writer gives the type codes 0 to 17.
int typeCode(const std::string& name) {
  static const char* const names[] = {
      "paramtype_int",       "paramtype_float",          "paramtype_double",       "paramtype_bool",
      "paramtype_vector",    "paramtype_color",          "paramtype_acolor",       "paramtype_matrix",
      "paramtype_transform", "paramtype_string",         "paramtype_object",       "paramtype_texture",
      "paramtype_list",      "paramtype_texture_float",  "paramtype_texture_int",  "paramtype_texture_vector",
      "paramtype_texture_matrix", "paramtype_texture_transform"};
  for (int i = 0; i < 18; i++)
    if (name == names[i]) return i;
  return -1;
}

bool isReference(int type) {
  return type == paramtype_object || type == paramtype_texture || (type >= paramtype_texture_float && type <= 17);
}

// Reads the records of the format's elements; the first fault ends the reading.
class SceneReader {
 public:
  bool scene(const Element& root, std::vector<SceneXmlPlugin>& out) {
    if (root.name != "Scene") return fail(root, "the document is <" + root.name + ">, not <Scene>");
    std::set<uint64_t> ids;
    for (const Element& e : root.children) {
      if (e.name != "Plugin") return fail(e, "<" + e.name + "> in the scene, where only <Plugin> may stand");
      SceneXmlPlugin plugin;
      plugin.line = e.line;
      const std::string* type = e.attribute("type");
      const std::string* id = e.attribute("instanceid");
      if (!type || type->empty()) return fail(e, "a plug-in without a type");
      plugin.type = *type;
      if (!id || !unsignedNumber(*id, plugin.id) || plugin.id == 0)
        return fail(e, "plug-in " + *type + " has no instance id");
      if (!ids.insert(plugin.id).second) return fail(e, "two plug-ins with instance id " + *id);
      for (const Element& p : e.children) {
        if (p.name != "Param") return fail(p, "<" + p.name + "> in a plug-in, where only <Param> may stand");
        SceneXmlParam param;
        bool hasValue = false;
        if (!parameter(p, param, hasValue)) return false;
        if (hasValue) plugin.params.push_back(std::move(param));
      }
      out.push_back(std::move(plugin));
    }
    return true;
  }

  std::string error;

 private:
  bool fail(const Element& e, const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(e.line) + ": " + what;
    return false;
  }

  static std::string_view trimmed(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) a++;
    while (b > a && isSpace(text[b - 1])) b--;
    return std::string_view(text).substr(a, b - a);
  }
  static bool unsignedNumber(std::string_view text, uint64_t& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
  }
  template <class T>
  static bool number(std::string_view text, T& out) {
    // from_chars reads no leading '+', which a hand-written file may have.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
  }

  // A scalar element: character data only.
  bool scalarText(const Element& e, std::string_view& text) {
    if (!e.children.empty()) return fail(e, "<" + e.name + "> holds elements where a number or text was expected");
    text = trimmed(e.text);
    return true;
  }
  bool scalar(const Element& e, int type, SceneXmlValue& v) {
    std::string_view text;
    if (!scalarText(e, text)) return false;
    if (type == paramtype_int || type == paramtype_bool) {
      int value = 0;
      if (!number(text, value)) return fail(e, "\"" + std::string(text) + "\" is not an integer");
      v.numbers.push_back(value);
    } else if (type == paramtype_float) {
      float value = 0.0f;
      if (!number(text, value)) return fail(e, "\"" + std::string(text) + "\" is not a number");
      v.numbers.push_back(value);
    } else {
      double value = 0.0;
      if (!number(text, value)) return fail(e, "\"" + std::string(text) + "\" is not a number");
      v.numbers.push_back(value);
    }
    return true;
  }
  // The components of a vector or colour element, each once and in the format's order.
  bool components(const Element& e, const char* names, SceneXmlValue& v) {
    const size_t n = std::strlen(names);
    if (e.children.size() != n || !trimmed(e.text).empty())
      return fail(e, "<" + e.name + "> does not hold the components " + names);
    for (size_t i = 0; i < n; i++) {
      if (e.children[i].name != std::string(1, names[i]))
        return fail(e.children[i], "<" + e.children[i].name + "> where <" + std::string(1, names[i]) + "> was expected");
      if (!scalar(e.children[i], paramtype_float, v)) return false;
    }
    return true;
  }
  bool vectors(const Element& e, size_t count, int offsetType, SceneXmlValue& v) {
    if (e.children.size() != count || !trimmed(e.text).empty())
      return fail(e, "<" + e.name + "> does not hold " + std::to_string(count) + " vectors");
    for (size_t i = 0; i < count; i++) {
      const Element& c = e.children[i];
      if (c.name != "vector") return fail(c, "<" + c.name + "> where <vector> was expected");
      // The offset of a transform keeps its double precision.
      if (i == 3 && offsetType == paramtype_double) {
        if (c.children.size() != 3 || !trimmed(c.text).empty()) return fail(c, "the offset does not hold x, y and z");
        for (int k = 0; k < 3; k++) {
          if (c.children[size_t(k)].name != std::string(1, "xyz"[k]))
            return fail(c.children[size_t(k)], "<" + c.children[size_t(k)].name + "> in the offset");
          if (!scalar(c.children[size_t(k)], paramtype_double, v)) return false;
        }
      } else if (!components(c, "xyz", v)) {
        return false;
      }
    }
    return true;
  }
  // One element of a value in the form of its type.
  bool element(const Element& e, int type, SceneXmlValue& v) {
    switch (type) {
      case paramtype_int:
      case paramtype_bool:
      case paramtype_float:
      case paramtype_double:
        return scalar(e, type, v);
      case paramtype_string: {
        if (!e.children.empty()) return fail(e, "<" + e.name + "> holds elements where a text was expected");
        // The writer puts one blank on each side of the text.
        std::string_view text = e.text;
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        v.texts.emplace_back(text);
        return true;
      }
      case paramtype_vector: return components(e, "xyz", v);
      case paramtype_color: return components(e, "rgb", v);
      case paramtype_acolor: return components(e, "rgba", v);
      case paramtype_matrix: return vectors(e, 3, paramtype_float, v);
      case paramtype_transform: return vectors(e, 4, paramtype_double, v);
      default: {
        std::string_view text;
        if (!scalarText(e, text)) return false;
        uint64_t id = 0;
        if (!unsignedNumber(text, id) || id == 0)
          return fail(e, "\"" + std::string(text) + "\" is not an instance id");
        v.references.push_back(id);
        return true;
      }
    }
  }
  // The entries of a value element, or the value element as a single value.
  bool value(const Element& e, int type, SceneXmlValue& v) {
    v.type = type;
    const bool entries = !e.children.empty() && e.children[0].name == "entry";
    if (!entries) return element(e, type, v);
    v.form = SceneXmlValue::list;
    if (!trimmed(e.text).empty()) return fail(e, "text between the entries of a list");
    for (const Element& c : e.children) {
      if (c.name != "entry") return fail(c, "<" + c.name + "> among the entries of a list");
      if (!element(c, type, v)) return false;
    }
    return true;
  }
  // A list of lists: each item a row of vectors or of scalars.
  bool rows(const Element& list, SceneXmlValue& v) {
    v.form = SceneXmlValue::rows;
    v.type = paramtype_list;
    if (!trimmed(list.text).empty()) return fail(list, "text between the items of a list");
    for (const Element& item : list.children) {
      if (item.name == "list") return fail(item, "lists nested in the rows of a list are not read");
      if (item.name != "value") return fail(item, "a list of lists holds an item that is not a list");
      SceneXmlValue row;
      row.form = SceneXmlValue::list;
      const bool entries = !item.children.empty() && item.children[0].name == "entry";
      // A row without entries is an empty one (written as a single value of its type).
      if (entries) {
        const bool vectorRow = !item.children[0].children.empty();
        row.type = vectorRow ? paramtype_vector : -1;
        for (const Element& c : item.children) {
          if (c.name != "entry") return fail(c, "<" + c.name + "> among the entries of a row");
          if (vectorRow) {
            if (!components(c, "xyz", row)) return false;
          } else {
            std::string_view text;
            if (!scalarText(c, text)) return false;
            row.texts.emplace_back(text);
          }
        }
      }
      v.items.push_back(std::move(row));
    }
    return true;
  }
  bool parameter(const Element& p, SceneXmlParam& param, bool& hasValue) {
    param.line = p.line;
    const std::string* name = p.attribute("name");
    const std::string* type = p.attribute("type");
    if (!name || name->empty()) return fail(p, "a parameter without a name");
    param.name = *name;
    param.type = type ? typeCode(*type) : -1;
    // A type the writer does not write values of, and null references, come without a value.
    if (param.type < 0 || p.children.empty()) {
      if (!trimmed(p.text).empty()) return fail(p, "parameter " + *name + " holds text outside its value");
      if (param.type >= 0 && !isReference(param.type) && param.type != paramtype_list)
        return fail(p, "parameter " + *name + " has no value");
      return true;
    }
    if (p.children.size() != 1 || !trimmed(p.text).empty())
      return fail(p, "parameter " + *name + " holds more than its value");
    const Element& v = p.children[0];
    hasValue = true;
    if (param.type == paramtype_list) {
      if (v.name != "list") return fail(v, "parameter " + *name + " is a list of lists without its <list>");
      return rows(v, param.value);
    }
    if (v.name != "value") return fail(v, "<" + v.name + "> where the value of " + *name + " was expected");
    return value(v, param.type, param.value);
  }
};

}  // namespace

bool parseSceneXml(std::string_view text, std::vector<SceneXmlPlugin>& out, std::string& error) {
  out.clear();
  error.clear();
  Element root;
  XmlParser parser(text);
  if (!parser.document(root, error)) return false;
  SceneReader reader;
  if (!reader.scene(root, out)) {
    error = reader.error;
    out.clear();
    return false;
  }
  return true;
}

namespace {

// The parameter objects a text gives the instances of a scene, made before any is set.
class SceneBuild {
 public:
  SceneBuild(PluginManager& manager, const std::map<uint64_t, Plugin*>& instances) : manager(manager), instances(instances) {}

  std::unique_ptr<NyraPluginParameter> make(const SceneXmlParam& p, int declared) {
    const char* name = p.name.c_str();
    const SceneXmlValue& v = p.value;
    const std::vector<double>& n = v.numbers;
    if (v.form == SceneXmlValue::rows) return rows(p, declared);
    if (v.form == SceneXmlValue::single) {
      switch (v.type) {
        case paramtype_int:
        case paramtype_bool: return std::make_unique<DefIntParam>(name, int(n[0]));
        case paramtype_float:
        case paramtype_double: return std::make_unique<DefRealParam>(name, n[0]);
        case paramtype_vector: return std::make_unique<DefVectorParam>(name, vector(n, 0));
        case paramtype_color: return std::make_unique<DefColorParam>(name, color(n, 0));
        case paramtype_acolor: return std::make_unique<DefAColorParam>(name, acolor(n, 0));
        case paramtype_matrix: return std::make_unique<DefMatrixParam>(name, matrix(n, 0));
        case paramtype_transform: return std::make_unique<DefTransformParam>(name, transform(n, 0));
        case paramtype_string: return std::make_unique<DefStringParam>(name, v.texts[0].c_str());
        default: {
          PluginBase* target = reference(p, v.references[0]);
          return target ? std::make_unique<DefPluginParam>(name, target) : nullptr;
        }
      }
    }
    switch (v.type) {
      case paramtype_int:
      case paramtype_bool: return typed<DefIntListParam>(name, n, 1, [](const std::vector<double>& d, size_t i) { return int(d[i]); });
      case paramtype_float:
      case paramtype_double:
        return typed<DefFloatListParam>(name, n, 1, [](const std::vector<double>& d, size_t i) { return float(d[i]); });
      case paramtype_vector: return typed<DefVectorListParam>(name, n, 3, vector);
      case paramtype_color: return typed<DefColorListParam>(name, n, 3, color);
      case paramtype_acolor: return typed<DefAColorListParam>(name, n, 4, acolor);
      case paramtype_matrix: return typed<DefMatrixListParam>(name, n, 9, matrix);
      case paramtype_transform: return typed<DefTransformListParam>(name, n, 12, transform);
      case paramtype_string: {
        auto list = std::make_unique<DefStringListParam>(name);
        for (const std::string& text : v.texts) list->addString(text.c_str());
        return list;
      }
      default: {
        auto list = std::make_unique<DefPluginListParam>(name);
        for (uint64_t id : v.references) {
          PluginBase* target = reference(p, id);
          if (!target) return nullptr;
          list->addPlugin(target);
        }
        return list;
      }
    }
  }

  std::string error;

 private:
  PluginBase* reference(const SceneXmlParam& p, uint64_t id) {
    auto it = instances.find(id);
    Plugin* target = it != instances.end() ? it->second : manager.findPlugin(id);
    if (!target && error.empty())
      error = "line " + std::to_string(p.line) + ": parameter " + p.name + " refers to instance " + std::to_string(id) +
              ", which neither the text nor the scene holds";
    return target;
  }
  bool failed(const SceneXmlParam& p, const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(p.line) + ": parameter " + p.name + " " + what;
    return false;
  }
  static Vector vector(const std::vector<double>& d, size_t i) { return Vector(float(d[i]), float(d[i + 1]), float(d[i + 2])); }
  static Color color(const std::vector<double>& d, size_t i) { return Color(float(d[i]), float(d[i + 1]), float(d[i + 2])); }
  static AColor acolor(const std::vector<double>& d, size_t i) { return AColor(color(d, i), float(d[i + 3])); }
  static Matrix matrix(const std::vector<double>& d, size_t i) { return Matrix(vector(d, i), vector(d, i + 3), vector(d, i + 6)); }
  static TraceTransform transform(const std::vector<double>& d, size_t i) {
    TraceTransform t;
    t.m = matrix(d, i);
    t.offs = TracePoint(d[i + 9], d[i + 10], d[i + 11]);
    return t;
  }
  template <class List, class Get>
  static std::unique_ptr<NyraPluginParameter> typed(const char* name, const std::vector<double>& d, size_t per, Get get) {
    auto list = std::make_unique<List>(name);
    const size_t count = d.size() / per;
    list->setCount(int(count));
    for (size_t i = 0; i < count; i++) (*list)[int(i)] = get(d, i * per);
    return list;
  }
  // Rows of vectors, of plug-ins (for a parameter declared as a reference) or of floats.
  std::unique_ptr<NyraPluginParameter> rows(const SceneXmlParam& p, int declared) {
    bool vectors = false, scalars = false;
    for (const SceneXmlValue& row : p.value.items) {
      if (row.type == paramtype_vector) vectors = true;
      if (row.type != paramtype_vector && !row.texts.empty()) scalars = true;
    }
    if (vectors && scalars) {
      failed(p, "mixes rows of vectors and of numbers, which no parameter holds");
      return nullptr;
    }
    if (vectors || (!scalars && declared == paramtype_vector)) {
      auto grid = std::make_unique<DefVectorGridParam>(p.name.c_str());
      for (const SceneXmlValue& row : p.value.items) {
        grid->rows.emplace_back();
        for (size_t i = 0; i + 2 < row.numbers.size(); i += 3) grid->rows.back().push_back(vector(row.numbers, i));
      }
      return grid;
    }
    if (isReference(declared)) {
      auto grid = std::make_unique<DefPluginGridParam>(p.name.c_str());
      for (const SceneXmlValue& row : p.value.items) {
        grid->rows.emplace_back();
        for (const std::string& text : row.texts) {
          uint64_t id = 0;
          auto r = std::from_chars(text.data(), text.data() + text.size(), id);
          if (r.ec != std::errc() || r.ptr != text.data() + text.size() || id == 0) {
            failed(p, "holds \"" + text + "\" where an instance id was expected");
            return nullptr;
          }
          PluginBase* target = reference(p, id);
          if (!target) return nullptr;
          grid->rows.back().push_back(target);
        }
      }
      return grid;
    }
    auto grid = std::make_unique<DefFloatGridParam>(p.name.c_str());
    for (const SceneXmlValue& row : p.value.items) {
      grid->rows.emplace_back();
      for (const std::string& text : row.texts) {
        std::string_view t = text;
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        float value = 0.0f;
        auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
          failed(p, "holds \"" + text + "\" where a number was expected");
          return nullptr;
        }
        grid->rows.back().push_back(value);
      }
    }
    return grid;
  }

  PluginManager& manager;
  const std::map<uint64_t, Plugin*>& instances;
};

NyraPluginInterface* pluginPart(Plugin* p) {
  return p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
}

// The type code the plug-in's type declares for a parameter, or -1 when it declares none.
int declaredType(NyraPluginInterface* part, const std::string& name) {
  const NyraPluginDesc* desc = part ? part->getNyraPluginDesc() : nullptr;
  const NyraParameterListDesc* params = desc ? desc->paramListDesc : nullptr;
  const int index = params ? params->findParam(name.c_str()) : -1;
  return index < 0 ? -1 : params->getParamDecl(index).type;
}

}  // namespace

int NyraScene::loadSceneText(const char* text, ProgressCallback* progress, int) {
  std::string why;
  const auto refuse = [&](const std::string& reason) {
    if (progress) {
      progress->logError("The scene text is not loaded: %s", reason.c_str());
    } else {
      debugPrintf("The scene text is not loaded: %s\n", reason.c_str());
    }
    return 0;
  };
  if (!text) return refuse("there is no text");
  std::vector<SceneXmlPlugin> plugins;
  if (!parseSceneXml(text, plugins, why)) return refuse(why);
  if (recordsEdits()) {
    return commandQueue->record(kSceneChangeLoadText, 0, 0, text, std::strlen(text) + 1) ? 1 : refuse("it cannot be recorded");
  }
  if (!manager) return refuse("the scene has no plug-in manager");

  // Every instance the text names: those of the scene must be of the text's type, the others are
  // made now and deleted again when the text turns out bad.
  std::map<uint64_t, Plugin*> instances;
  std::vector<Plugin*> made;
  const auto undo = [&](const std::string& reason) {
    for (Plugin* p : made) manager->deletePlugin(p);
    return refuse(reason);
  };
  for (const SceneXmlPlugin& p : plugins) {
    const std::string where = "line " + std::to_string(p.line) + ": ";
    if (Plugin* existing = findPlugin(p.id)) {
      const char* type = existing->getPluginTypeName();
      if (!type || p.type != type)
        return undo(where + "instance " + std::to_string(p.id) + " is a " + (type ? type : "plug-in") +
                    " in the scene, not a " + p.type);
      if (!pluginPart(existing)) return undo(where + "instance " + std::to_string(p.id) + " takes no parameters");
      instances[p.id] = existing;
      continue;
    }
    if (!manager->getPluginDesc(p.type.c_str())) return undo(where + "no plug-in type " + p.type + " is loaded");
    Plugin* plugin = manager->newPlugin(p.type.c_str(), pluginHost, p.id);
    if (!plugin) return undo(where + "an instance of " + p.type + " cannot be made");
    made.push_back(plugin);
    plugin->setName(("/" + p.type + "@" + std::to_string(p.id)).c_str());
    if (!pluginPart(plugin)) return undo(where + p.type + " takes no parameters");
    instances[p.id] = plugin;
  }
  struct Setting {
    InstanceID id;
    NyraPluginInterface* part;
    std::unique_ptr<NyraPluginParameter> param;
  };
  std::vector<Setting> settings;
  SceneBuild build(*manager, instances);
  for (const SceneXmlPlugin& p : plugins) {
    NyraPluginInterface* part = pluginPart(instances[p.id]);
    for (const SceneXmlParam& param : p.params) {
      const int declared = declaredType(part, param.name);
      if (declared < 0)
        return undo("line " + std::to_string(param.line) + ": " + p.type + " has no parameter " + param.name);
      std::unique_ptr<NyraPluginParameter> value = build.make(param, declared);
      if (!value) return undo(build.error);
      settings.push_back(Setting{p.id, part, std::move(value)});
    }
  }
  // The text is good: the values go to their instances, and the scene keeps them.
  std::lock_guard<std::mutex> lock(paramsLock);
  for (Setting& s : settings) setOwnedParam(s.id, s.part, std::move(s.param));
  return 1;
}

}  // namespace NUtils
