// The plug-in scene XML read back: a small XML parser bounded in depth, the records of the
// format's elements, and the scene's loading of a text (every instance and parameter value made
// and checked before the scene changes).
#include "core/scene_xml.h"

#include <charconv>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/command_queue.h"
#include "core/renderer.h"
#include "core/scene_changes.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// An element read whole, as the reader takes the elements of one value (a number, a vector, a
// transform): the character data directly inside it and its child elements.
struct Element {
  std::string name;
  std::string text;
  std::vector<Element> children;
  int line = 0;
};

// Scene, Plugin, Param, list, value (a row), entry, vector, x: the format's elements go eight
// deep; a little room beyond for the errors to say what is wrong.
constexpr int kMaxDepth = 12;
// The elements below one value element that is read whole: a transform has 16.
constexpr int kMaxValueElements = 64;
// Tags with more attributes than this are checked for repeats through a hash table.
constexpr size_t kFewAttributes = 8;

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

enum class Entity { replaced, noCharacter, unknown };

// The text an entity (its name between '&' and ';') stands for, appended to out (when not null).
Entity replaceEntity(std::string_view entity, std::string* out) {
  char plain = 0;
  if (entity == "lt") {
    plain = '<';
  } else if (entity == "gt") {
    plain = '>';
  } else if (entity == "amp") {
    plain = '&';
  } else if (entity == "quot") {
    plain = '"';
  } else if (entity == "apos") {
    plain = '\'';
  } else if (entity.size() > 1 && entity[0] == '#') {
    const bool hex = entity[1] == 'x';
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    uint32_t code = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || code == 0 ||
        code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return Entity::noCharacter;
    if (out) appendUtf8(*out, code);
    return Entity::replaced;
  } else {
    return Entity::unknown;
  }
  if (out) *out += plain;
  return Entity::replaced;
}

// The start tag of an element the reader walks through: its name, where it stands, and its
// attributes as they stand in the text, checked as the tag was read. A value is decoded only when
// asked for, so that a tag costs no more than its text whatever its number of attributes.
struct Tag {
  std::string name;
  std::string_view attributes;  // from the end of the name to the tag's '>' or "/>"
  bool empty = false;           // <name ... />
  int line = 0;
  int depth = 0;

  // The value of the attribute, entities replaced; none when the tag has no attribute of the name.
  std::optional<std::string> attribute(std::string_view n) const {
    std::string_view rest = attributes, key, raw;
    while (next(rest, key, raw)) {
      if (key != n) continue;
      std::string value;
      for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
          value += raw[i++];
          continue;
        }
        const size_t end = raw.find(';', i);
        replaceEntity(raw.substr(i + 1, end - i - 1), &value);
        i = end + 1;
      }
      return value;
    }
    return std::nullopt;
  }

 private:
  // The next of the checked attributes: its name and its value as it stands between the quotes.
  static bool next(std::string_view& rest, std::string_view& key, std::string_view& raw) {
    size_t i = 0;
    while (i < rest.size() && isSpace(rest[i])) i++;
    if (i == rest.size()) return false;
    const size_t start = i;
    while (i < rest.size() && isNameChar(rest[i])) i++;
    key = rest.substr(start, i - start);
    i = rest.find_first_of("\"'", i);  // past the blanks and the '='
    const size_t end = rest.find(rest[i], i + 1);
    raw = rest.substr(i + 1, end - i - 1);
    rest.remove_prefix(end + 1);
    return true;
  }
};

// The names of one tag's attributes by their place in the text, in an open-addressing table of
// at least twice as many slots: a repeat is found in constant time, at 16 bytes at most per name.
class NameTable {
 public:
  explicit NameTable(std::string_view text) : text(text) {}

  void clear() {
    slots = {};
    count = 0;
  }
  // False when the name (a view into the text) is in already; otherwise it goes in.
  bool insert(std::string_view name) {
    if (2 * (count + 1) > slots.size()) grow();
    size_t& slot = find(name);
    if (slot) return false;
    slot = size_t(name.data() - text.data()) + 1;
    count++;
    return true;
  }

 private:
  // The slot that holds the name, or the empty one where it goes.
  size_t& find(std::string_view name) {
    const size_t mask = slots.size() - 1;
    for (size_t i = std::hash<std::string_view>()(name) & mask;; i = (i + 1) & mask) {
      if (!slots[i] || nameAt(slots[i] - 1) == name) return slots[i];
    }
  }
  std::string_view nameAt(size_t start) const {
    size_t end = start;
    while (end < text.size() && isNameChar(text[end])) end++;
    return text.substr(start, end - start);
  }
  void grow() {
    std::vector<size_t> old(std::max<size_t>(64, 2 * slots.size()), 0);
    old.swap(slots);
    for (size_t start : old)
      if (start) find(nameAt(start - 1)) = start;
  }

  std::string_view text;
  std::vector<size_t> slots;  // a name's place + 1; 0 for an empty slot
  size_t count = 0;
};

// A pull parser over the text: the reader asks for the content of an element one child at a
// time, so that what it keeps of the text is its records, never a tree of the document.
class XmlParser {
 public:
  explicit XmlParser(std::string_view s) : s(s), names(s) {}

  enum Step { kChild, kEnd, kFailed };

  // The prolog, after a UTF-8 byte-order mark if the text starts with one, and the start tag of
  // the document's element.
  bool begin(Tag& root) {
    if (startsWith("\xEF\xBB\xBF")) advance(3);
    return misc() && (at('<') || fail("no element")) && startTag(root, 1);
  }
  // What follows the document's element: blanks, comments and processing instructions only.
  bool finish() { return misc() && (pos == s.size() || fail("text after the document's element")); }

  // The content of the open element up to its next child, whose start tag goes into child, or up
  // to its end tag; the character data on the way is appended to text.
  Step content(const Tag& parent, std::string& text, Tag& child) {
    if (parent.empty) return kEnd;
    for (;;) {
      if (pos >= s.size()) return failed("<" + parent.name + "> is not closed");
      if (startsWith("</")) {
        advance(2);
        std::string_view closing;
        if (!name(closing)) return kFailed;
        if (closing != parent.name) return failed("</" + std::string(closing) + "> closes <" + parent.name + ">");
        skipSpace();
        if (!at('>')) return failed("the end tag of <" + parent.name + "> is not closed");
        advance(1);
        return kEnd;
      }
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return failed("a comment is not closed");
      } else if (startsWith("<![CDATA[")) {
        advance(9);
        const size_t end = s.find("]]>", pos);
        if (end == std::string_view::npos) return failed("a character data section is not closed");
        text.append(s.substr(pos, end - pos));
        advance(end + 3 - pos);
      } else if (startsWith("<?")) {
        if (!skipPast("?>")) return failed("a processing instruction is not closed");
      } else if (startsWith("<!")) {
        return failed("declarations are not read inside elements");
      } else if (at('<')) {
        return startTag(child, parent.depth + 1) ? kChild : kFailed;
      } else if (!characters(&text, '<')) {
        return kFailed;
      }
    }
  }

  // The rest of an element whose start tag was read, whole, with at most budget elements below.
  bool whole(const Tag& tag, Element& e, int& budget) {
    e.name = tag.name;
    e.line = tag.line;
    Tag child;
    for (;;) {
      switch (content(tag, e.text, child)) {
        case kFailed: return false;
        case kEnd: return true;
        case kChild:
          if (--budget < 0) return fail("<" + child.name + "> is one element more than a value holds");
          e.children.emplace_back();
          if (!whole(child, e.children.back(), budget)) return false;
      }
    }
  }

  // The first fault, "line N: what", at the line given (0: where the parser stands).
  bool fail(const std::string& what, int at = 0) {
    if (error.empty()) error = "line " + std::to_string(at ? at : line) + ": " + what;
    return false;
  }

  std::string error;

 private:
  Step failed(const std::string& what) {
    fail(what);
    return kFailed;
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
  bool name(std::string_view& out) {
    if (pos >= s.size() || !isNameStart(s[pos])) return fail("a name was expected");
    const size_t start = pos;
    while (pos < s.size() && isNameChar(s[pos])) pos++;
    out = s.substr(start, pos - start);
    return true;
  }
  // Character data up to the next '<' (or the quote ending an attribute), entities replaced,
  // appended to out (checked only without out).
  bool characters(std::string* out, char stop) {
    while (pos < s.size() && s[pos] != '<' && s[pos] != stop) {
      if (s[pos] != '&') {
        if (out) *out += s[pos];
        advance(1);
        continue;
      }
      const size_t end = s.find(';', pos);
      if (end == std::string_view::npos || end - pos > 12) return fail("an entity is not closed");
      const std::string_view entity = s.substr(pos + 1, end - pos - 1);
      switch (replaceEntity(entity, out)) {
        case Entity::replaced: break;
        case Entity::noCharacter: return fail("the character reference &" + std::string(entity) + "; names no character");
        case Entity::unknown: return fail("unknown entity &" + std::string(entity) + ";");
      }
      advance(end + 1 - pos);
    }
    return true;
  }
  // A start tag, up to and with its '>' (or "/>"); its attributes are checked, not kept.
  bool startTag(Tag& t, int depth) {
    if (depth > kMaxDepth) return fail("elements nested deeper than the scene format goes");
    t.line = line;
    t.depth = depth;
    t.empty = false;
    advance(1);  // '<'
    std::string_view tagName;
    if (!name(tagName)) return false;
    t.name.assign(tagName);
    const size_t attributesStart = pos;
    std::string_view few[kFewAttributes];
    size_t count = 0;
    // The table of names goes with the tag that needed it.
    struct Clear {
      NameTable& names;
      ~Clear() { names.clear(); }
    } clear{names};
    for (;;) {
      const size_t before = pos;
      skipSpace();
      const bool closes = startsWith("/>");
      if (closes || at('>')) {
        t.attributes = s.substr(attributesStart, pos - attributesStart);
        t.empty = closes;
        advance(closes ? 2 : 1);
        return true;
      }
      if (pos == before) return fail("a blank or the end of the tag was expected in <" + t.name + ">");
      std::string_view key;
      if (!name(key)) return false;
      skipSpace();
      if (!at('=')) return fail("attribute " + std::string(key) + " has no value");
      advance(1);
      skipSpace();
      if (!at('"') && !at('\'')) return fail("attribute " + std::string(key) + " is not quoted");
      const char quote = s[pos];
      advance(1);
      if (!characters(nullptr, quote)) return false;
      if (!at(quote)) return fail("attribute " + std::string(key) + " is not closed");
      advance(1);
      bool repeated = false;
      if (count < kFewAttributes) {
        repeated = std::find(few, few + count, key) != few + count;
        few[count] = key;
      } else {
        if (count == kFewAttributes)
          for (std::string_view f : few) names.insert(f);
        repeated = !names.insert(key);
      }
      if (repeated) return fail("attribute " + std::string(key) + " is given twice");
      count++;
    }
  }

  std::string_view s;
  size_t pos = 0;
  int line = 1;
  NameTable names;
};

// The type names the writer gives the type codes 0 to 17.
const char* const kTypeNames[] = {
    "paramtype_int",       "paramtype_float",          "paramtype_double",       "paramtype_bool",
    "paramtype_vector",    "paramtype_color",          "paramtype_acolor",       "paramtype_matrix",
    "paramtype_transform", "paramtype_string",         "paramtype_object",       "paramtype_texture",
    "paramtype_list",      "paramtype_texture_float",  "paramtype_texture_int",  "paramtype_texture_vector",
    "paramtype_texture_matrix", "paramtype_texture_transform"};
// What the writer names the types it writes no value of.
constexpr std::string_view kNoValueType = "unknown (or an output one that we do not look for...)";

int typeCode(const std::string& name) {
  for (int i = 0; i < 18; i++)
    if (name == kTypeNames[i]) return i;
  return -1;
}

const char* typeName(int code) { return code >= 0 && code < 18 ? kTypeNames[code] : "a type of no value"; }

bool isReference(int type) {
  return type == paramtype_object || type == paramtype_texture || (type >= paramtype_texture_float && type <= 17);
}

// Whether a parameter declared with a fixed type (no texture, no list of lists) takes a value of
// the given type: the numbers read as each other, a colour with or without alpha, references to
// any instance; texture declarations take constants of every kind and references alike.
bool takes(int declared, int given) {
  const auto number = [](int t) { return t >= paramtype_int && t <= paramtype_bool; };
  const auto colour = [](int t) { return t == paramtype_color || t == paramtype_acolor; };
  if (given == paramtype_list) return true;  // rows are built by the declaration
  switch (declared) {
    case paramtype_int:
    case paramtype_float:
    case paramtype_double:
    case paramtype_bool: return number(given);
    case paramtype_color:
    case paramtype_acolor: return colour(given);
    case paramtype_vector:
    case paramtype_matrix:
    case paramtype_transform:
    case paramtype_string: return given == declared;
    case paramtype_object: return isReference(given);
    default: return true;
  }
}

// Reads the records of the format's elements as the parser walks the text; the first fault ends
// the reading.
class SceneReader {
 public:
  explicit SceneReader(std::string_view text) : xml(text) {}

  bool scene(std::vector<SceneXmlPlugin>& out) {
    Tag root;
    if (!xml.begin(root)) return false;
    if (root.name != "Scene") return fail(root.line, "the document is <" + root.name + ">, not <Scene>");
    std::unordered_set<uint64_t> ids;
    std::string text;
    Tag e;
    for (;;) {
      const XmlParser::Step step = xml.content(root, text, e);
      text.clear();
      if (step == XmlParser::kFailed) return false;
      if (step == XmlParser::kEnd) break;
      if (e.name != "Plugin") return fail(e.line, "<" + e.name + "> in the scene, where only <Plugin> may stand");
      SceneXmlPlugin plugin;
      plugin.line = e.line;
      const std::optional<std::string> type = e.attribute("type");
      const std::optional<std::string> id = e.attribute("instanceid");
      if (!type || type->empty()) return fail(e.line, "a plug-in without a type");
      plugin.type = *type;
      if (!id || !unsignedNumber(*id, plugin.id) || plugin.id == 0)
        return fail(e.line, "plug-in " + *type + " has no instance id");
      if (!ids.insert(plugin.id).second) return fail(e.line, "two plug-ins with instance id " + *id);
      if (!params(e, plugin)) return false;
      out.push_back(std::move(plugin));
    }
    return xml.finish();
  }

  std::string& error() { return xml.error; }

 private:
  bool fail(int line, const std::string& what) { return xml.fail(where + what, line); }
  bool fail(const Element& e, const std::string& what) { return fail(e.line, what); }

  static std::string_view trimmed(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) a++;
    while (b > a && isSpace(text[b - 1])) b--;
    return text.substr(a, b - a);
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
  // The rest of an element whose start tag was read, whole.
  bool whole(const Tag& tag, Element& e) {
    int budget = kMaxValueElements;
    return xml.whole(tag, e, budget);
  }
  // A value element: its entries, each read whole in turn, or the element read whole as a single
  // value.
  bool value(const Tag& tag, int type, SceneXmlValue& v) {
    v.type = type;
    std::string text;
    Tag c;
    XmlParser::Step step = xml.content(tag, text, c);
    if (step == XmlParser::kFailed) return false;
    if (step == XmlParser::kChild && c.name == "entry") {
      v.form = SceneXmlValue::list;
      for (;;) {
        if (!trimmed(text).empty()) return fail(tag.line, "text between the entries of a list");
        text.clear();
        if (step == XmlParser::kEnd) return true;
        if (c.name != "entry") return fail(c.line, "<" + c.name + "> among the entries of a list");
        Element entry;
        if (!whole(c, entry) || !element(entry, type, v)) return false;
        step = xml.content(tag, text, c);
        if (step == XmlParser::kFailed) return false;
      }
    }
    Element single;
    single.name = tag.name;
    single.line = tag.line;
    single.text = std::move(text);
    int budget = kMaxValueElements;
    while (step == XmlParser::kChild) {
      if (--budget < 0) return fail(c.line, "<" + c.name + "> is one element more than a value holds");
      single.children.emplace_back();
      if (!xml.whole(c, single.children.back(), budget)) return false;
      step = xml.content(tag, single.text, c);
    }
    return step != XmlParser::kFailed && element(single, type, v);
  }
  // A list of lists: each item a row of vectors or of scalars.
  bool rows(const Tag& list, SceneXmlValue& v) {
    v.form = SceneXmlValue::rows;
    v.type = paramtype_list;
    std::string text;
    Tag item;
    for (;;) {
      const XmlParser::Step step = xml.content(list, text, item);
      if (step == XmlParser::kFailed) return false;
      if (!trimmed(text).empty()) return fail(list.line, "text between the items of a list");
      text.clear();
      if (step == XmlParser::kEnd) return true;
      if (item.name == "list") return fail(item.line, "lists nested in the rows of a list are not read");
      if (item.name != "value") return fail(item.line, "a list of lists holds an item that is not a list");
      SceneXmlValue row;
      row.form = SceneXmlValue::list;
      // A row without entries is an empty one (written as a single value of its type).
      bool first = true, entries = false;
      std::string itemText;
      Tag c;
      for (;;) {
        const XmlParser::Step inner = xml.content(item, itemText, c);
        if (inner == XmlParser::kFailed) return false;
        if (inner == XmlParser::kEnd) break;
        Element entry;
        if (!whole(c, entry)) return false;
        if (first) {
          entries = entry.name == "entry";
          row.type = entries && !entry.children.empty() ? paramtype_vector : -1;
          first = false;
        }
        if (!entries) continue;
        if (entry.name != "entry") return fail(entry, "<" + entry.name + "> among the entries of a row");
        if (row.type == paramtype_vector) {
          if (!components(entry, "xyz", row)) return false;
        } else {
          std::string_view scalar;
          if (!scalarText(entry, scalar)) return false;
          row.texts.emplace_back(scalar);
        }
      }
      v.items.push_back(std::move(row));
    }
  }
  // The parameters of a plug-in element.
  bool params(const Tag& plugin, SceneXmlPlugin& out) {
    std::string text;
    Tag p;
    for (;;) {
      const XmlParser::Step step = xml.content(plugin, text, p);
      text.clear();
      if (step == XmlParser::kFailed) return false;
      if (step == XmlParser::kEnd) return true;
      if (p.name != "Param") return fail(p.line, "<" + p.name + "> in a plug-in, where only <Param> may stand");
      SceneXmlParam param;
      bool hasValue = false;
      if (!parameter(p, out.type, param, hasValue)) return false;
      if (hasValue) out.params.push_back(std::move(param));
    }
  }
  bool parameter(const Tag& p, const std::string& plugin, SceneXmlParam& param, bool& hasValue) {
    param.line = p.line;
    const std::optional<std::string> name = p.attribute("name");
    const std::optional<std::string> type = p.attribute("type");
    if (!name || name->empty()) return fail(p.line, "a parameter without a name");
    param.name = *name;
    if (!type) return fail(p.line, plugin + " parameter " + *name + " has no type");
    param.type = typeCode(*type);
    // The writer names the types it writes no value of so; null references come without a value.
    const bool noValue = *type == kNoValueType;
    if (param.type < 0 && !noValue)
      return fail(p.line, plugin + " parameter " + *name + " has the unknown type \"" + *type + "\"");
    std::string text;
    Tag v;
    XmlParser::Step step = xml.content(p, text, v);
    if (step == XmlParser::kFailed) return false;
    if (step == XmlParser::kEnd) {
      if (!trimmed(text).empty()) return fail(p.line, "parameter " + *name + " holds text outside its value");
      if (param.type >= 0 && !isReference(param.type) && param.type != paramtype_list)
        return fail(p.line, "parameter " + *name + " has no value");
      return true;
    }
    if (noValue) return fail(v.line, plugin + " parameter " + *name + " holds a value its type \"" + *type + "\" has not");
    if (!trimmed(text).empty()) return fail(p.line, "parameter " + *name + " holds more than its value");
    hasValue = true;
    // Faults inside the value name the plug-in, the parameter and its type.
    where = plugin + " parameter " + *name + " (" + *type + "): ";
    bool read;
    if (param.type == paramtype_list) {
      if (v.name != "list") return fail(v.line, "a list of lists without its <list>");
      read = rows(v, param.value);
    } else {
      if (v.name != "value") return fail(v.line, "<" + v.name + "> where the value was expected");
      read = value(v, param.type, param.value);
    }
    where.clear();
    if (!read) return false;
    text.clear();
    step = xml.content(p, text, v);
    if (step == XmlParser::kFailed) return false;
    if (step == XmlParser::kChild || !trimmed(text).empty())
      return fail(p.line, "parameter " + *name + " holds more than its value");
    return true;
  }

  XmlParser xml;
  // What a fault is in, put before its text.
  std::string where;
};

}  // namespace

bool parseSceneXml(std::string_view text, std::vector<SceneXmlPlugin>& out, std::string& error) {
  out.clear();
  error.clear();
  SceneReader reader(text);
  if (!reader.scene(out)) {
    error = std::move(reader.error());
    out.clear();
    return false;
  }
  return true;
}

namespace {

// The parameter objects a text gives the instances of a scene, made before any is set. The scene's
// instances they refer to are noted in found.
class SceneBuild {
 public:
  SceneBuild(PluginManager& manager, const std::map<uint64_t, Plugin*>& instances,
             std::vector<std::pair<uint64_t, Plugin*>>& found)
      : manager(manager), instances(instances), found(found) {}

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
    if (it != instances.end()) return it->second;
    Plugin* target = manager.findPlugin(id);
    if (target) found.emplace_back(id, target);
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
  std::vector<std::pair<uint64_t, Plugin*>>& found;
};

NyraPluginInterface* pluginPart(Plugin* p) {
  return p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
}

// The parameter declarations of an instance's type.
NyraParameterListDesc* declarations(NyraPluginInterface* part) {
  const NyraPluginDesc* desc = part ? part->getNyraPluginDesc() : nullptr;
  return desc ? desc->paramListDesc : nullptr;
}

// The type code a type's declarations give a parameter, or -1 when they declare none.
int declaredType(NyraParameterListDesc* params, const std::string& name) {
  const int index = params ? params->findParam(name.c_str()) : -1;
  return index < 0 ? -1 : params->getParamDecl(index).type;
}

}  // namespace

namespace {

// The loads of texts whose loading was recorded that the scene keeps for the engine (which
// applies them in order, soon after).
constexpr size_t kKeptReadyTexts = 4;

std::string atLine(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

// A text's load in its steps: the text read; every instance it names found in the scene (of its
// type) or made, outside the manager; every value checked against its declaration and made into
// a parameter object; and only then, in commit, the made instances given to the manager and the
// values set. A step that fails says why in error; what was made and not committed is deleted with
// the load.
class NyraScene::TextLoad {
 public:
  explicit TextLoad(NyraScene& scene) : scene(scene), manager(*scene.manager) {}
  // The made instances go before the values some of them have taken.
  ~TextLoad() {
    for (Plugin* p : made)
      if (PluginDesc* desc = p->getPluginDesc()) desc->deletePlugin(p);
  }
  TextLoad(const TextLoad&) = delete;
  TextLoad& operator=(const TextLoad&) = delete;

  bool read(std::string_view text) { return parseSceneXml(text, plugins, error); }

  // The scene's instances must be of the text's type; the others are made now. What the load
  // needs of a scene's instance is read while it is held (a render's end may delete the scene
  // meanwhile); later steps read only its type's declarations, until commit.
  bool findOrMake() {
    std::unordered_map<std::string, PluginDesc*> descs;
    for (const SceneXmlPlugin& p : plugins) {
      const std::string where = atLine(p.line);
      if (const HeldPlugin held = scene.holdPlugin(p.id); Plugin* existing = held.plugin) {
        const char* type = existing->getPluginTypeName();
        if (!type || p.type != type)
          return fail(where + "instance " + std::to_string(p.id) + " is a " + (type ? type : "plug-in") +
                      " in the scene, not a " + p.type);
        NyraPluginInterface* part = pluginPart(existing);
        if (!part) return fail(where + "instance " + std::to_string(p.id) + " takes no parameters");
        found.emplace_back(p.id, existing);
        instances[p.id] = existing;
        parts[p.id] = Part{part, declarations(part), false};
        continue;
      }
      auto desc = descs.try_emplace(p.type, nullptr).first;
      if (!desc->second) desc->second = manager.getPluginDesc(p.type.c_str());
      if (!desc->second) return fail(where + "no plug-in type " + p.type + " is loaded");
      Plugin* plugin = desc->second->newPlugin(scene.pluginHost);
      if (!plugin) return fail(where + "an instance of " + p.type + " cannot be made");
      made.push_back(plugin);
      plugin->setInstanceID(p.id);
      plugin->setName(("/" + p.type + "@" + std::to_string(p.id)).c_str());
      NyraPluginInterface* part = pluginPart(plugin);
      if (!part) return fail(where + p.type + " takes no parameters");
      instances[p.id] = plugin;
      parts[p.id] = Part{part, declarations(part), true};
    }
    return true;
  }

  // Each value's type against its parameter's declaration, and its parameter object. The records
  // go as their values are made.
  bool build() {
    SceneBuild values(manager, instances, found);
    for (SceneXmlPlugin& p : plugins) {
      const Part& part = parts[p.id];
      for (SceneXmlParam& param : p.params) {
        const int declared = declaredType(part.declarations, param.name);
        const std::string where = atLine(param.line);
        if (declared < 0) return fail(where + p.type + " has no parameter " + param.name);
        if (!takes(declared, param.type))
          return fail(where + p.type + " parameter " + param.name + " is declared " + typeName(declared) +
                      " and takes no value of " + typeName(param.type));
        std::unique_ptr<NyraPluginParameter> value = values.make(param, declared);
        if (!value) return fail(values.error);
        // An instance made for the text, which nothing else sees yet, takes its values now; one
        // the instance refuses is not kept, as for the scene's instances.
        const bool taken = part.made && part.part->setParameter(value.get());
        if (!part.made || taken) settings.push_back(Setting{p.id, part.part, std::move(value), taken});
        param.value = SceneXmlValue();  // made: the text's numbers are not held twice
      }
    }
    plugins = {};
    instances = {};
    parts = {};
    return true;
  }

  // Whether the instances the load found in the scene are still there under their ids: edits
  // applied since the load was made may have taken one away.
  bool stillFits() const {
    for (const auto& [id, plugin] : found)
      if (scene.findPlugin(id) != plugin) return false;
    return true;
  }

  // The made instances join the manager (false, and nothing changes, when one of their ids has
  // been taken meanwhile), the values go to their instances, and the scene keeps them.
  bool commit() {
    if (!made.empty() && !manager.addInstances(made.data(), made.size())) return fail("an instance id of the text was taken meanwhile");
    made.clear();
    std::lock_guard<std::mutex> lock(scene.paramsLock);
    for (Setting& s : settings) {
      if (s.taken) {
        scene.keepOwnedParam(s.id, std::move(s.param));
      } else {
        scene.setOwnedParam(s.id, s.part, std::move(s.param));
      }
    }
    settings.clear();
    return true;
  }

  std::string error;

 private:
  struct Setting {
    InstanceID id;
    NyraPluginInterface* part;
    std::unique_ptr<NyraPluginParameter> param;
    bool taken;  // by an instance made for the text
  };
  // An instance's parameter interface, its type's declarations, and whether it was made here.
  struct Part {
    NyraPluginInterface* part = nullptr;
    NyraParameterListDesc* declarations = nullptr;
    bool made = false;
  };
  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  NyraScene& scene;
  PluginManager& manager;
  std::vector<SceneXmlPlugin> plugins;
  // Every instance the text names, until its values are made.
  std::map<uint64_t, Plugin*> instances;
  std::unordered_map<uint64_t, Part> parts;
  // The scene's instances the text names or refers to, and the instances made for it.
  std::vector<std::pair<uint64_t, Plugin*>> found;
  std::vector<Plugin*> made;
  std::vector<Setting> settings;
};

int NyraScene::refuseSceneText(ProgressCallback* progress, const std::string& reason) {
  if (progress) {
    progress->logError("The scene text is not loaded: %s", reason.c_str());
  } else {
    debugPrintf("The scene text is not loaded: %s\n", reason.c_str());
  }
  return 0;
}

std::shared_ptr<NyraScene::TextLoad> NyraScene::prepareSceneText(std::string_view text, std::string& why) {
  auto load = std::make_shared<TextLoad>(*this);
  if (!load->read(text)) {
    why = load->error;
    return nullptr;
  }
  if (!manager) {
    why = "the scene has no plug-in manager";
    return nullptr;
  }
  if (!load->findOrMake() || !load->build()) {
    why = load->error;
    return nullptr;
  }
  return load;
}

void NyraScene::keepReadyText(std::string_view text, std::shared_ptr<TextLoad> load) {
  ReadyText dropped;  // let go after the lock
  std::lock_guard<std::mutex> lock(readyTextsLock);
  if (readyTexts.size() >= kKeptReadyTexts) {
    dropped = std::move(readyTexts.front());
    readyTexts.erase(readyTexts.begin());
  }
  readyTexts.push_back(ReadyText{std::string(text), std::move(load)});
}

std::shared_ptr<NyraScene::TextLoad> NyraScene::takeReadyText(std::string_view text) {
  std::lock_guard<std::mutex> lock(readyTextsLock);
  for (auto it = readyTexts.begin(); it != readyTexts.end(); ++it) {
    if (it->text != text) continue;
    std::shared_ptr<TextLoad> load = std::move(it->load);
    readyTexts.erase(it);
    return load;
  }
  return nullptr;
}

int NyraScene::loadSceneText(const char* text, ProgressCallback* progress, int) {
  if (!text) return refuseSceneText(progress, "there is no text");
  const std::string_view whole(text);
  std::string why;
  if (recordsEdits()) {
    // Read, checked and made now, while the render goes on: the engine's load of the record only
    // commits it.
    std::shared_ptr<TextLoad> load = prepareSceneText(whole, why);
    if (!load) return refuseSceneText(progress, why);
    if (!commandQueue->record(kSceneChangeLoadText, 0, 0, text, whole.size() + 1))
      return refuseSceneText(progress, "it cannot be recorded");
    keepReadyText(whole, std::move(load));
    return 1;
  }
  // The load made as this very text's loading was recorded, unless the edits applied since took
  // away an instance it found in the scene or an id it made: then the text is loaded anew.
  std::shared_ptr<TextLoad> load = takeReadyText(whole);
  if (load && load->stillFits() && load->commit()) return 1;
  load.reset();
  load = prepareSceneText(whole, why);
  if (!load) return refuseSceneText(progress, why);
  return load->commit() ? 1 : refuseSceneText(progress, load->error);
}

}  // namespace NUtils
