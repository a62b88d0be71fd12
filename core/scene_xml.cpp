// The plug-in scene XML read back: a small XML parser bounded in depth, the records of the
// format's elements, and the scene's loading of a text (every instance and parameter value made
// and checked before the scene changes).
#include "core/scene_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/command_queue.h"
#include "core/renderer.h"
#include "core/scene_changes.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/animated_params.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// Scene, Plugin, Param, list, value (a row), entry, vector, x: the format's elements go eight
// deep; a little room beyond for the errors to say what is wrong.
constexpr int kMaxDepth = 12;
// The elements below one value element that is read whole: a transform has 16.
constexpr int kMaxValueElements = 64;
// Tags with more attributes than this are checked for repeats through a hash table.
constexpr size_t kFewAttributes = 8;
// The depth of a parameter's value element: Scene, Plugin, Param, value.
constexpr int kValueDepth = 4;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The pieces put one after the other, in a string of exactly their length: a message that names
// a long name costs that name once.
template <class... Pieces>
std::string joined(const Pieces&... pieces) {
  const std::string_view views[] = {std::string_view(pieces)...};
  size_t size = 0;
  for (std::string_view v : views) size += v.size();
  std::string out;
  out.reserve(size);
  for (std::string_view v : views) out.append(v);
  return out;
}

// The UTF-8 bytes of one character an entity stands for.
struct EntityText {
  char bytes[4];
  size_t size = 0;
  void add(uint32_t c) { bytes[size++] = char(c); }
  std::string_view view() const { return std::string_view(bytes, size); }
};

void appendUtf8(EntityText& out, uint32_t c) {
  if (c < 0x80) {
    out.add(c);
  } else if (c < 0x800) {
    out.add(0xC0 | (c >> 6));
    out.add(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out.add(0xE0 | (c >> 12));
    out.add(0x80 | ((c >> 6) & 0x3F));
    out.add(0x80 | (c & 0x3F));
  } else {
    out.add(0xF0 | (c >> 18));
    out.add(0x80 | ((c >> 12) & 0x3F));
    out.add(0x80 | ((c >> 6) & 0x3F));
    out.add(0x80 | (c & 0x3F));
  }
}

enum class Entity { replaced, noCharacter, unknown };

// The character an entity (its name between '&' and ';') stands for.
Entity replaceEntity(std::string_view entity, EntityText& out) {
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
    appendUtf8(out, code);
    return Entity::replaced;
  } else {
    return Entity::unknown;
  }
  out.add(uint8_t(plain));
  return Entity::replaced;
}

// What keeps a text from being UTF-8 (RFC 3629: no overlong form, no surrogate, nothing beyond
// U+10FFFF), with the place of its first byte; null for a text that is UTF-8 throughout.
const char* utf8Fault(std::string_view text, size_t& at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Eight plain ASCII bytes at a time.
    uint64_t eight;
    if (n - i >= 8 && (std::memcpy(&eight, bytes + i, 8), (eight & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      i++;
      continue;
    }
    at = i;
    size_t length = 0;
    uint32_t code = 0, least = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return "a byte that begins no character";
    }
    if (n - i < length) return "a character cut short";
    for (size_t k = 1; k < length; k++) {
      if ((bytes[i + k] & 0xC0) != 0x80) return "a character cut short";
      code = code << 6 | (bytes[i + k] & 0x3Fu);
    }
    if (code < least) return "an overlong form";
    if (code >= 0xD800 && code <= 0xDFFF) return "a surrogate";
    if (code > 0x10FFFF) return "a character beyond U+10FFFF";
    i += length;
  }
  return nullptr;
}

// Character data as it is gathered: a view of the text while it is one plain run of it, a copy of
// its own once an entity, a section or a comment breaks the run.
class CharData {
 public:
  void clear() {
    run = {};
    copy.clear();
    copied = false;
  }
  // A piece of the text as it stands.
  void append(std::string_view piece) {
    if (piece.empty()) return;
    if (copied) {
      copy.append(piece);
    } else if (run.empty()) {
      run = piece;
    } else if (run.data() + run.size() == piece.data()) {
      run = std::string_view(run.data(), run.size() + piece.size());
    } else {
      copy.assign(run);
      copy.append(piece);
      copied = true;
    }
  }
  // Characters the text does not hold as they are (an entity's).
  void appendOwn(std::string_view characters) {
    if (!copied) {
      copy.assign(run);
      copied = true;
    }
    copy.append(characters);
  }
  std::string_view view() const { return copied ? std::string_view(copy) : run; }

 private:
  std::string_view run;
  std::string copy;
  bool copied = false;
};

// The start tag of an element the reader walks through: its name, where it stands, and its
// attributes as they stand in the text, checked as the tag was read.
struct Tag {
  std::string_view name;
  std::string_view attributes;  // from the end of the name to the tag's '>' or "/>"
  size_t start = 0;             // the place of its '<'
  bool empty = false;           // <name ... />
  int line = 0;
  int depth = 0;

  // The value of the attribute as it stands between its quotes; none when the tag has no
  // attribute of the name.
  std::optional<std::string_view> attribute(std::string_view n) const {
    std::string_view rest = attributes, key, raw;
    while (next(rest, key, raw))
      if (key == n) return raw;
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

// The names of one tag's attributes by their place after the tag's start, in an open-addressing
// table of twice as many slots as the tag has attributes, sized before the first goes in: a repeat
// is found in constant time, at two slots per name. Slot is wide enough for the places of the tag.
template <class Slot>
class NameTable {
 public:
  void reset(std::string_view text, size_t tagStart, size_t names) {
    base = text.substr(tagStart);
    slots.assign(2 * names + 1, 0);
  }
  void clear() { slots = std::vector<Slot>(); }
  // False when the name (a view into the text) is in already; otherwise it goes in.
  bool insert(std::string_view name) {
    Slot& slot = find(name);
    if (slot) return false;
    slot = Slot(name.data() - base.data()) + 1;
    return true;
  }

 private:
  // The slot that holds the name, or the empty one where it goes.
  Slot& find(std::string_view name) {
    const size_t n = slots.size();
    const uint64_t hash = std::hash<std::string_view>()(name);
    for (size_t i = size_t(hash % n);; i = i + 1 == n ? 0 : i + 1) {
      if (!slots[i] || nameAt(size_t(slots[i] - 1)) == name) return slots[i];
    }
  }
  std::string_view nameAt(size_t start) const {
    size_t end = start;
    while (end < base.size() && isNameChar(base[end])) end++;
    return base.substr(start, end - start);
  }

  std::string_view base;
  std::vector<Slot> slots;  // a name's place + 1; 0 for an empty slot
};

// Instance ids (never 0) in an open-addressing table that grows by doubling when three quarters
// full: constant time per id, 11 to 32 bytes per id.
class IdSet {
 public:
  // False when the id is in already; otherwise it goes in.
  bool insert(uint64_t id) {
    if (4 * (count + 1) > 3 * slots.size()) grow();
    uint64_t& slot = find(id);
    if (slot) return false;
    slot = id;
    count++;
    return true;
  }

 private:
  uint64_t& find(uint64_t id) {
    const size_t mask = slots.size() - 1;
    for (size_t i = size_t((id * 0x9E3779B97F4A7C15ull) >> shift) & mask;; i = (i + 1) & mask)
      if (!slots[i] || slots[i] == id) return slots[i];
  }
  void grow() {
    std::vector<uint64_t> old(std::max<size_t>(16, 2 * slots.size()), 0);
    old.swap(slots);
    shift = 64;
    for (size_t n = slots.size(); n > 1; n >>= 1) shift--;
    for (uint64_t id : old)
      if (id) find(id) = id;
  }

  std::vector<uint64_t> slots;
  size_t count = 0;
  int shift = 64;
};

// The records in a deque as they are read, then moved into a vector of their number, the deque's
// blocks let go as they empty: no growth of the vector holds its records twice.
template <class T>
void moveInto(std::deque<T>& from, std::vector<T>& to) {
  to.reserve(to.size() + from.size());
  while (!from.empty()) {
    to.push_back(std::move(from.front()));
    from.pop_front();
  }
}

// A pull parser over the text: the reader asks for the content of an element one child at a
// time, so that what it keeps of the text is its records, never a tree of the document.
class XmlParser {
 public:
  explicit XmlParser(std::string_view s) : s(s) {}

  enum Step { kChild, kEnd, kFailed };

  // An element read whole, as the reader takes the elements of one value (a number, a vector, a
  // transform): the character data directly inside it and its child elements. Read into again
  // and again, it keeps its children and their buffers.
  class Element {
   public:
    std::string_view name;
    CharData text;
    int line = 0;

    void reset(const Tag& tag) {
      name = tag.name;
      line = tag.line;
      text.clear();
      count = 0;
    }
    size_t size() const { return count; }
    const Element& operator[](size_t i) const { return children[i]; }
    Element& add() {
      if (count == children.size()) children.emplace_back();
      return children[count++];
    }

   private:
    std::vector<Element> children;  // the first count are this element's
    size_t count = 0;
  };

  // The parser at the start of another text, its first line numbered line.
  void restart(std::string_view text, int first) {
    s = text;
    pos = 0;
    line = first;
    error.clear();
  }
  std::string_view text() const { return s; }
  size_t position() const { return pos; }

  // The prolog, after a UTF-8 byte-order mark if the text starts with one, and the start tag of
  // the document's element.
  bool begin(Tag& root) {
    if (startsWith("\xEF\xBB\xBF")) advance(3);
    return misc() && (at('<') || fail("no element")) && startTag(root, 1);
  }
  // What follows the document's element: blanks, comments and processing instructions only.
  bool finish() { return misc() && (pos == s.size() || fail("text after the document's element")); }
  // The start tag the parser stands at, of an element at the depth.
  bool element(Tag& tag, int depth) { return (at('<') || fail("no element")) && startTag(tag, depth); }

  // The content of the open element up to its next child, whose start tag goes into child, or up
  // to its end tag; the character data on the way is appended to text.
  Step content(const Tag& parent, CharData& text, Tag& child) {
    if (parent.empty) return kEnd;
    for (;;) {
      if (pos >= s.size()) return failed(joined("<", parent.name, "> is not closed"));
      if (startsWith("</")) {
        advance(2);
        std::string_view closing;
        if (!name(closing)) return kFailed;
        if (closing != parent.name) return failed(joined("</", closing, "> closes <", parent.name, ">"));
        skipSpace();
        if (!at('>')) return failed(joined("the end tag of <", parent.name, "> is not closed"));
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
    e.reset(tag);
    Tag child;
    for (;;) {
      switch (content(tag, e.text, child)) {
        case kFailed: return false;
        case kEnd: return true;
        case kChild:
          if (--budget < 0) return fail(joined("<", child.name, "> is one element more than a value holds"));
          if (!whole(child, e.add(), budget)) return false;
      }
    }
  }

  // The first fault, "line N: what", at the line given (0: where the parser stands).
  bool fail(const std::string& what, int at = 0) {
    if (error.empty()) error = joined("line ", std::to_string(at ? at : line), ": ", what);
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
    n = std::min(n, s.size() - pos);
    line += int(std::count(s.data() + pos, s.data() + pos + n, '\n'));
    pos += n;
  }
  void skipSpace() {
    while (pos < s.size() && isSpace(s[pos])) {
      if (s[pos] == '\n') line++;
      pos++;
    }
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
  bool characters(CharData* out, char stop) {
    while (pos < s.size()) {
      size_t end = pos;
      while (end < s.size() && s[end] != '<' && s[end] != '&' && s[end] != stop) end++;
      if (out) out->append(s.substr(pos, end - pos));
      advance(end - pos);
      if (pos == s.size() || s[pos] != '&') return true;
      end = s.find(';', pos);
      if (end == std::string_view::npos || end - pos > 12) return fail("an entity is not closed");
      const std::string_view entity = s.substr(pos + 1, end - pos - 1);
      EntityText replaced;
      switch (replaceEntity(entity, replaced)) {
        case Entity::replaced: break;
        case Entity::noCharacter: return fail(joined("the character reference &", entity, "; names no character"));
        case Entity::unknown: return fail(joined("unknown entity &", entity, ";"));
      }
      if (out) out->appendOwn(replaced.view());
      advance(end + 1 - pos);
    }
    return true;
  }
  // The attributes from the parser's place on as far as they are well-formed (each after a
  // blank, a name, '=' and a quoted value without '<'), counted without a step of the parser.
  size_t countAttributes() const {
    size_t n = 0;
    for (size_t i = pos;;) {
      const size_t before = i;
      while (i < s.size() && isSpace(s[i])) i++;
      if (i == before || i == s.size() || !isNameStart(s[i])) return n;
      while (i < s.size() && isNameChar(s[i])) i++;
      while (i < s.size() && isSpace(s[i])) i++;
      if (i == s.size() || s[i] != '=') return n;
      i++;
      while (i < s.size() && isSpace(s[i])) i++;
      if (i == s.size() || (s[i] != '"' && s[i] != '\'')) return n;
      const char quote = s[i];
      const char stops[] = {quote, '<', 0};
      const size_t end = s.find_first_of(stops, i + 1);
      if (end == std::string_view::npos || s[end] != quote) return n;
      i = end + 1;
      n++;
    }
  }
  // A start tag, up to and with its '>' (or "/>"); its attributes are checked, not kept.
  bool startTag(Tag& t, int depth) {
    if (depth > kMaxDepth) return fail("elements nested deeper than the scene format goes");
    t.line = line;
    t.depth = depth;
    t.empty = false;
    t.start = pos;
    advance(1);  // '<'
    if (!name(t.name)) return false;
    const size_t attributesStart = pos;
    std::string_view few[kFewAttributes];
    size_t count = 0;
    // The table of names goes with the tag that needed it; its slots are the narrow ones unless
    // the text from the tag on is longer than they count.
    const bool narrow = s.size() - t.start < UINT32_MAX;
    struct Clear {
      XmlParser& parser;
      ~Clear() {
        parser.narrowNames.clear();
        parser.wideNames.clear();
      }
    } clear{*this};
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
      if (pos == before) return fail(joined("a blank or the end of the tag was expected in <", t.name, ">"));
      std::string_view key;
      if (!name(key)) return false;
      skipSpace();
      if (!at('=')) return fail(joined("attribute ", key, " has no value"));
      advance(1);
      skipSpace();
      if (!at('"') && !at('\'')) return fail(joined("attribute ", key, " is not quoted"));
      const char quote = s[pos];
      advance(1);
      if (!characters(nullptr, quote)) return false;
      if (!at(quote)) return fail(joined("attribute ", key, " is not closed"));
      advance(1);
      bool repeated = false;
      if (count < kFewAttributes) {
        repeated = std::find(few, few + count, key) != few + count;
        few[count] = key;
      } else {
        if (count == kFewAttributes) {
          const size_t names = kFewAttributes + 1 + countAttributes();
          if (narrow) {
            narrowNames.reset(s, t.start, names);
          } else {
            wideNames.reset(s, t.start, names);
          }
          for (std::string_view f : few) narrow ? narrowNames.insert(f) : wideNames.insert(f);
        }
        repeated = !(narrow ? narrowNames.insert(key) : wideNames.insert(key));
      }
      if (repeated) return fail(joined("attribute ", key, " is given twice"));
      count++;
    }
  }

  std::string_view s;
  size_t pos = 0;
  int line = 1;
  NameTable<uint32_t> narrowNames;
  NameTable<uint64_t> wideNames;
};

using Element = XmlParser::Element;

// The type names the writer gives the type codes 0 to 17.
const char* const kTypeNames[] = {
    "paramtype_int",       "paramtype_float",          "paramtype_double",       "paramtype_bool",
    "paramtype_vector",    "paramtype_color",          "paramtype_acolor",       "paramtype_matrix",
    "paramtype_transform", "paramtype_string",         "paramtype_object",       "paramtype_texture",
    "paramtype_list",      "paramtype_texture_float",  "paramtype_texture_int",  "paramtype_texture_vector",
    "paramtype_texture_matrix", "paramtype_texture_transform"};
// What the writer names the types it writes no value of.
constexpr std::string_view kNoValueType = "unknown (or an output one that we do not look for...)";

int typeCode(std::string_view name) {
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

// The text of an attribute the parser checked, its entities replaced.
std::string attributeText(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    const size_t amp = raw.find('&', i);
    value.append(raw.substr(i, amp - i));
    if (amp == std::string_view::npos) break;
    const size_t end = raw.find(';', amp);
    EntityText replaced;
    replaceEntity(raw.substr(amp + 1, end - amp - 1), replaced);
    value.append(replaced.view());
    i = end + 1;
  }
  return value;
}

// Whether the attribute's text is the name: as it stands when it has no entity.
bool attributeIs(std::string_view raw, std::string_view name) {
  return raw.find('&') == std::string_view::npos ? raw == name : attributeText(raw) == name;
}

// The whole text as an instance id (or any unsigned number).
bool readUnsigned(std::string_view text, uint64_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The whole text as a number of type T.
template <class T>
bool readNumber(std::string_view text, T& out) {
  // from_chars reads no leading '+', which a hand-written file may have.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// What a value is, as its reading finds it.
struct ValueShape {
  SceneXmlParam::Form form = SceneXmlParam::single;
  uint32_t count = 0;
  bool rowsOfVectors = false;
  bool rowsOfScalars = false;
};

// What the reader gives of a value when it only checks it: nothing.
struct NoValue {
  bool key(double) { return true; }
  bool number(double) { return true; }
  bool text(std::string_view) { return true; }
  bool reference(uint64_t) { return true; }
  bool row() { return true; }
};

// Reads the records of the format's elements as the parser walks the text; the first fault ends
// the reading. A value's elements go to an output (Out: number, text, reference and row, each false
// to stop the reading), which is none as the text is read and the parameter's object as the load
// reads the value again.
class SceneReader {
 public:
  explicit SceneReader(std::string_view text) : xml(text) {}

  bool scene(std::vector<SceneXmlPlugin>& out) {
    Tag root;
    if (!xml.begin(root)) return false;
    if (root.name != "Scene") return fail(root.line, joined("the document is <", root.name, ">, not <Scene>"));
    IdSet ids;
    std::deque<SceneXmlPlugin> plugins;
    CharData text;
    Tag e;
    for (;;) {
      const XmlParser::Step step = xml.content(root, text, e);
      text.clear();
      if (step == XmlParser::kFailed) return false;
      if (step == XmlParser::kEnd) break;
      if (e.name != "Plugin") return fail(e.line, joined("<", e.name, "> in the scene, where only <Plugin> may stand"));
      SceneXmlPlugin plugin;
      plugin.line = e.line;
      const std::optional<std::string_view> type = e.attribute("type");
      const std::optional<std::string_view> id = e.attribute("instanceid");
      if (!type || type->empty()) return fail(e.line, "a plug-in without a type");
      plugin.type = *type;
      const std::string idText = id ? attributeText(*id) : std::string();
      if (!id || !readUnsigned(idText, plugin.id) || plugin.id == 0)
        return fail(e.line, joined("plug-in ", attributeText(*type), " has no instance id"));
      if (!ids.insert(plugin.id)) return fail(e.line, "two plug-ins with instance id " + idText);
      if (!params(e, plugin)) return false;
      plugins.push_back(std::move(plugin));
    }
    if (!xml.finish()) return false;
    ids = IdSet();
    moveInto(plugins, out);
    return true;
  }

  // A parameter's value again, as the text was read (checked then): its elements to out. False
  // when out stops the reading.
  template <class Out>
  bool reread(const SceneXmlParam& p, Out& out) {
    xml.restart(p.value, p.line);
    Tag tag;
    ValueShape shape;
    if (!xml.element(tag, kValueDepth)) return false;
    return p.type == paramtype_list ? rows(tag, out, shape) : value(tag, p.type, out, shape);
  }

  // The keys of an animated value again: each key's time, then its value's elements, to out.
  template <class Out>
  bool rereadKeys(const SceneXmlParam& p, Out& out) {
    xml.restart(p.keys, p.keysLine);
    Tag tag;
    SceneXmlParam shape;
    return xml.element(tag, kValueDepth) && keys(tag, p.type, out, shape);
  }

  std::string& error() { return xml.error; }

 private:
  // The parameter whose value is being read, which a fault inside the value names.
  struct InValue {
    std::string_view plugin, name, type;
  };

  bool fail(int line, const std::string& what) {
    if (!inValue) return xml.fail(what, line);
    return xml.fail(joined(attributeText(inValue->plugin), " parameter ", attributeText(inValue->name), " (",
                           attributeText(inValue->type), "): ", what),
                    line);
  }
  bool fail(const Element& e, const std::string& what) { return fail(e.line, what); }

  static std::string_view trimmed(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) a++;
    while (b > a && isSpace(text[b - 1])) b--;
    return text.substr(a, b - a);
  }

  // A scalar element: character data only.
  bool scalarText(const Element& e, std::string_view& text) {
    if (e.size()) return fail(e, joined("<", e.name, "> holds elements where a number or text was expected"));
    text = trimmed(e.text.view());
    return true;
  }
  template <class Out>
  bool scalar(const Element& e, int type, Out& out) {
    std::string_view text;
    if (!scalarText(e, text)) return false;
    if (type == paramtype_int || type == paramtype_bool) {
      int value = 0;
      if (!readNumber(text, value)) return fail(e, joined("\"", text, "\" is not an integer"));
      return out.number(value);
    }
    if (type == paramtype_float) {
      float value = 0.0f;
      if (!readNumber(text, value)) return fail(e, joined("\"", text, "\" is not a number"));
      return out.number(value);
    }
    double value = 0.0;
    if (!readNumber(text, value)) return fail(e, joined("\"", text, "\" is not a number"));
    return out.number(value);
  }
  // The components of a vector or colour element, each once and in the format's order.
  template <class Out>
  bool components(const Element& e, const char* names, Out& out) {
    const size_t n = std::strlen(names);
    if (e.size() != n || !trimmed(e.text.view()).empty())
      return fail(e, joined("<", e.name, "> does not hold the components ", names));
    for (size_t i = 0; i < n; i++) {
      const std::string_view expected(names + i, 1);
      if (e[i].name != expected) return fail(e[i], joined("<", e[i].name, "> where <", expected, "> was expected"));
      if (!scalar(e[i], paramtype_float, out)) return false;
    }
    return true;
  }
  template <class Out>
  bool vectors(const Element& e, size_t count, int offsetType, Out& out) {
    if (e.size() != count || !trimmed(e.text.view()).empty())
      return fail(e, joined("<", e.name, "> does not hold ", std::to_string(count), " vectors"));
    for (size_t i = 0; i < count; i++) {
      const Element& c = e[i];
      if (c.name != "vector") return fail(c, joined("<", c.name, "> where <vector> was expected"));
      // The offset of a transform keeps its double precision.
      if (i == 3 && offsetType == paramtype_double) {
        if (c.size() != 3 || !trimmed(c.text.view()).empty()) return fail(c, "the offset does not hold x, y and z");
        for (size_t k = 0; k < 3; k++) {
          if (c[k].name != std::string_view("xyz" + k, 1)) return fail(c[k], joined("<", c[k].name, "> in the offset"));
          if (!scalar(c[k], paramtype_double, out)) return false;
        }
      } else if (!components(c, "xyz", out)) {
        return false;
      }
    }
    return true;
  }
  // One element of a value in the form of its type.
  template <class Out>
  bool element(const Element& e, int type, Out& out) {
    switch (type) {
      case paramtype_int:
      case paramtype_bool:
      case paramtype_float:
      case paramtype_double:
        return scalar(e, type, out);
      case paramtype_string: {
        if (e.size()) return fail(e, joined("<", e.name, "> holds elements where a text was expected"));
        // The writer puts one blank on each side of the text.
        std::string_view text = e.text.view();
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        size_t at = 0;
        if (const char* fault = utf8Fault(text, at))
          return fail(e, joined("the text is not UTF-8 (", fault, " at its byte ", std::to_string(at + 1), ")"));
        return out.text(text);
      }
      case paramtype_vector: return components(e, "xyz", out);
      case paramtype_color: return components(e, "rgb", out);
      case paramtype_acolor: return components(e, "rgba", out);
      case paramtype_matrix: return vectors(e, 3, paramtype_float, out);
      case paramtype_transform: return vectors(e, 4, paramtype_double, out);
      default: {
        std::string_view text;
        if (!scalarText(e, text)) return false;
        uint64_t id = 0;
        if (!readUnsigned(text, id) || id == 0) return fail(e, joined("\"", text, "\" is not an instance id"));
        return out.reference(id);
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
  template <class Out>
  bool value(const Tag& tag, int type, Out& out, ValueShape& shape) {
    single.reset(tag);
    Tag c;
    XmlParser::Step step = xml.content(tag, single.text, c);
    if (step == XmlParser::kFailed) return false;
    if (step == XmlParser::kChild && c.name == "entry") {
      shape.form = SceneXmlParam::list;
      for (;;) {
        if (!trimmed(single.text.view()).empty()) return fail(tag.line, "text between the entries of a list");
        single.text.clear();
        if (step == XmlParser::kEnd) return true;
        if (c.name != "entry") return fail(c.line, joined("<", c.name, "> among the entries of a list"));
        if (!whole(c, entry) || !element(entry, type, out)) return false;
        shape.count++;
        step = xml.content(tag, single.text, c);
        if (step == XmlParser::kFailed) return false;
      }
    }
    shape.count = 1;
    int budget = kMaxValueElements;
    while (step == XmlParser::kChild) {
      if (--budget < 0) return fail(c.line, joined("<", c.name, "> is one element more than a value holds"));
      if (!xml.whole(c, single.add(), budget)) return false;
      step = xml.content(tag, single.text, c);
    }
    return step != XmlParser::kFailed && element(single, type, out);
  }
  // A list of lists: each item a row of vectors or of scalars.
  template <class Out>
  bool rows(const Tag& list, Out& out, ValueShape& shape) {
    shape.form = SceneXmlParam::rows;
    CharData text;
    Tag item;
    for (;;) {
      const XmlParser::Step step = xml.content(list, text, item);
      if (step == XmlParser::kFailed) return false;
      if (!trimmed(text.view()).empty()) return fail(list.line, "text between the items of a list");
      text.clear();
      if (step == XmlParser::kEnd) return true;
      if (item.name == "list") return fail(item.line, "lists nested in the rows of a list are not read");
      if (item.name != "value") return fail(item.line, "a list of lists holds an item that is not a list");
      if (!out.row()) return false;
      shape.count++;
      // A row without entries is an empty one (written as a single value of its type).
      bool first = true, entries = false, vectorRow = false, scalars = false;
      CharData itemText;
      Tag c;
      for (;;) {
        const XmlParser::Step inner = xml.content(item, itemText, c);
        if (inner == XmlParser::kFailed) return false;
        if (inner == XmlParser::kEnd) break;
        if (!whole(c, entry)) return false;
        if (first) {
          entries = entry.name == "entry";
          vectorRow = entries && entry.size();
          first = false;
        }
        if (!entries) continue;
        if (entry.name != "entry") return fail(entry, joined("<", entry.name, "> among the entries of a row"));
        if (vectorRow) {
          if (!components(entry, "xyz", out)) return false;
        } else {
          std::string_view scalar;
          if (!scalarText(entry, scalar)) return false;
          if (!out.text(scalar)) return false;
          scalars = true;
        }
      }
      if (vectorRow) shape.rowsOfVectors = true;
      if (scalars) shape.rowsOfScalars = true;
    }
  }
  // The keys of an animated value: <key time="t"> elements, each holding a value of the type.
  template <class Out>
  bool keys(const Tag& tag, int type, Out& out, SceneXmlParam& shape) {
    shape.interpolating = true;
    if (const std::optional<std::string_view> flag = tag.attribute("interpolating")) {
      const std::string text = attributeText(*flag);
      if (text != "0" && text != "1") return fail(tag.line, joined("interpolating=\"", text, "\" is neither 0 nor 1"));
      shape.interpolating = text == "1";
    }
    shape.keyCount = 0;
    CharData text;
    Tag c;
    for (;;) {
      const XmlParser::Step step = xml.content(tag, text, c);
      if (step == XmlParser::kFailed) return false;
      if (!trimmed(text.view()).empty()) return fail(tag.line, "text between the keys");
      text.clear();
      if (step == XmlParser::kEnd) break;
      if (c.name != "key") return fail(c.line, joined("<", c.name, "> among the keys"));
      const std::optional<std::string_view> at = c.attribute("time");
      const std::string time = at ? attributeText(*at) : std::string();
      double t = 0.0;
      if (!readNumber(time, t) || !std::isfinite(t)) return fail(c.line, joined("a key whose time \"", time, "\" is not a number"));
      if (!out.key(t) || !whole(c, entry) || !element(entry, type, out)) return false;
      shape.keyCount++;
    }
    if (shape.keyCount == 0) return fail(tag.line, "<keys> without a key");
    return true;
  }
  // The parameters of a plug-in element.
  bool params(const Tag& plugin, SceneXmlPlugin& out) {
    CharData text;
    Tag p;
    for (;;) {
      const XmlParser::Step step = xml.content(plugin, text, p);
      text.clear();
      if (step == XmlParser::kFailed) return false;
      if (step == XmlParser::kEnd) break;
      if (p.name != "Param") return fail(p.line, joined("<", p.name, "> in a plug-in, where only <Param> may stand"));
      SceneXmlParam param;
      bool hasValue = false;
      if (!parameter(p, out.type, param, hasValue)) return false;
      if (hasValue) read.push_back(param);
    }
    moveInto(read, out.params);
    return true;
  }
  // A parameter's value element, read and checked; faults inside it name the plug-in, the
  // parameter and its type.
  bool checkValue(const Tag& v, const InValue& context, int type, ValueShape& shape) {
    inValue = &context;
    struct Leave {
      const InValue*& in;
      ~Leave() { in = nullptr; }
    } leave{inValue};
    NoValue none;
    if (type == paramtype_list) {
      if (v.name != "list") return fail(v.line, "a list of lists without its <list>");
      return rows(v, none, shape);
    }
    if (v.name != "value") return fail(v.line, joined("<", v.name, "> where the value was expected"));
    return value(v, type, none, shape);
  }
  bool parameter(const Tag& p, std::string_view plugin, SceneXmlParam& param, bool& hasValue) {
    param.line = p.line;
    const std::optional<std::string_view> name = p.attribute("name");
    const std::optional<std::string_view> type = p.attribute("type");
    if (!name || name->empty()) return fail(p.line, "a parameter without a name");
    param.name = *name;
    const auto named = [&](auto... what) { return joined(attributeText(plugin), " parameter ", attributeText(*name), what...); };
    const auto called = [&](auto... what) { return joined("parameter ", attributeText(*name), what...); };
    if (!type) return fail(p.line, named(" has no type"));
    const bool plainType = type->find('&') == std::string_view::npos;
    param.type = int8_t(plainType ? typeCode(*type) : typeCode(attributeText(*type)));
    // The writer names the types it writes no value of so; null references come without a value.
    const bool noValue = attributeIs(*type, kNoValueType);
    if (param.type < 0 && !noValue) return fail(p.line, named(" has the unknown type \"", attributeText(*type), "\""));
    CharData text;
    Tag v;
    XmlParser::Step step = xml.content(p, text, v);
    if (step == XmlParser::kFailed) return false;
    if (step == XmlParser::kEnd) {
      if (!trimmed(text.view()).empty()) return fail(p.line, called(" holds text outside its value"));
      if (param.type >= 0 && !isReference(param.type) && param.type != paramtype_list)
        return fail(p.line, called(" has no value"));
      return true;
    }
    if (noValue) return fail(v.line, named(" holds a value its type \"", attributeText(*type), "\" has not"));
    if (!trimmed(text.view()).empty()) return fail(p.line, called(" holds more than its value"));
    hasValue = true;
    ValueShape shape;
    if (!checkValue(v, InValue{plugin, *name, *type}, param.type, shape)) return false;
    param.value = xml.text().substr(v.start, xml.position() - v.start);
    param.form = shape.form;
    param.count = shape.count;
    param.rowsOfVectors = shape.rowsOfVectors;
    param.rowsOfScalars = shape.rowsOfScalars;
    text.clear();
    step = xml.content(p, text, v);
    if (step == XmlParser::kFailed) return false;
    if (step == XmlParser::kChild && v.name == "keys" && trimmed(text.view()).empty()) {
      if (param.form != SceneXmlParam::single ||
          (param.type != paramtype_int && param.type != paramtype_float && param.type != paramtype_transform))
        return fail(v.line, named(" has keys, which only a single int, float or transform has"));
      NoValue none;
      const InValue context{plugin, *name, *type};
      inValue = &context;
      const bool read = keys(v, param.type, none, param);
      inValue = nullptr;
      if (!read) return false;
      param.keys = xml.text().substr(v.start, xml.position() - v.start);
      param.keysLine = v.line;
      step = xml.content(p, text, v);
      if (step == XmlParser::kFailed) return false;
    }
    if (step == XmlParser::kChild || !trimmed(text.view()).empty()) return fail(p.line, called(" holds more than its value"));
    return true;
  }

  XmlParser xml;
  const InValue* inValue = nullptr;
  // The elements a value is read into, again for each.
  Element single, entry;
  // The parameters of the plug-in being read.
  std::deque<SceneXmlParam> read;
};

}  // namespace

std::string sceneXmlAttribute(std::string_view raw) { return attributeText(raw); }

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

// The places of a text's records by their instance ids: an open-addressing table of twice as many
// slots as records, made once they are all read.
class IdIndex {
 public:
  void build(const std::vector<SceneXmlPlugin>& records) {
    plugins = &records;
    slots.assign(2 * records.size() + 1, 0);
    for (size_t i = 0; i < records.size(); i++) slots[place(records[i].id)] = i + 1;
  }
  void clear() { slots = std::vector<size_t>(); }
  // The record of the id, or none.
  std::optional<size_t> find(uint64_t id) const {
    const size_t slot = slots.empty() ? 0 : slots[place(id)];
    if (!slot) return std::nullopt;
    return slot - 1;
  }

 private:
  // The slot of the id, or the empty one where it goes.
  size_t place(uint64_t id) const {
    const size_t n = slots.size();
    for (size_t i = size_t((id * 0x9E3779B97F4A7C15ull) % n);; i = i + 1 == n ? 0 : i + 1)
      if (!slots[i] || (*plugins)[slots[i] - 1].id == id) return i;
  }

  const std::vector<SceneXmlPlugin>* plugins = nullptr;
  std::vector<size_t> slots;  // a record's place + 1; 0 for an empty slot
};

// The scene's instances a load found (named by the text, or referred to), each once: repeated
// references are dropped as the list fills, so that it holds no more than twice the instances.
class FoundInstances {
 public:
  void add(uint64_t id, Plugin* plugin) {
    if (!list.empty() && list.back().first == id) return;
    if (list.size() == list.capacity() && list.size() >= 16) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      if (list.size() > list.capacity() / 2) list.reserve(2 * list.capacity());
    }
    list.emplace_back(id, plugin);
  }
  void reserve(size_t n) { list.reserve(n); }
  const std::vector<std::pair<uint64_t, Plugin*>>& all() const { return list; }

 private:
  std::vector<std::pair<uint64_t, Plugin*>> list;
};

// The instances a text names, by their records' places: the parameter interface, the type's
// declarations, and whether the load made it.
struct Part {
  Plugin* plugin = nullptr;
  NyraPluginInterface* part = nullptr;
  NyraParameterListDesc* declarations = nullptr;
  bool made = false;
};

// The parameter objects a text gives the instances of a scene, made before any is set, each as its
// value is read again from the text. The scene's instances they refer to are noted in found.
class SceneBuild {
 public:
  // lookUp answers the scene's instance of an id (null for none).
  using LookUp = std::function<Plugin*(uint64_t)>;
  SceneBuild(LookUp lookUp, const IdIndex& index, const std::vector<Part>& parts, FoundInstances& found)
      : lookUp(std::move(lookUp)), index(index), parts(parts), found(found) {}

  std::unique_ptr<NyraPluginParameter> make(const SceneXmlParam& p, const std::string& name, int declared) {
    param = &p;
    paramName = &name;
    if (p.form == SceneXmlParam::rows) return rows(declared);
    if (!p.keys.empty()) return animated(name.c_str());
    if (p.form == SceneXmlParam::single) return single(name.c_str());
    switch (p.type) {
      case paramtype_int:
      case paramtype_bool: return typed<DefIntListParam, 1>(name.c_str(), [](const double* d) { return int(d[0]); });
      case paramtype_float:
      case paramtype_double: return typed<DefFloatListParam, 1>(name.c_str(), [](const double* d) { return float(d[0]); });
      case paramtype_vector: return typed<DefVectorListParam, 3>(name.c_str(), vector);
      case paramtype_color: return typed<DefColorListParam, 3>(name.c_str(), color);
      case paramtype_acolor: return typed<DefAColorListParam, 4>(name.c_str(), acolor);
      case paramtype_matrix: return typed<DefMatrixListParam, 9>(name.c_str(), matrix);
      case paramtype_transform: return typed<DefTransformListParam, 12>(name.c_str(), transform);
      case paramtype_string: {
        auto list = std::make_unique<DefStringListParam>(name.c_str());
        list->reserve(int(p.count));
        struct Strings : Elements {
          DefStringListParam& list;
          explicit Strings(DefStringListParam& list) : list(list) {}
          bool text(std::string_view t) {
            list.addString(std::string(t).c_str());
            return true;
          }
        } strings(*list);
        return reread(strings) ? std::move(list) : nullptr;
      }
      default: {
        auto list = std::make_unique<DefPluginListParam>(name.c_str());
        list->reserve(int(p.count));
        struct References : Elements {
          SceneBuild& build;
          DefPluginListParam& list;
          References(SceneBuild& build, DefPluginListParam& list) : build(build), list(list) {}
          bool reference(uint64_t id) {
            PluginBase* target = build.reference(id);
            if (target) list.addPlugin(target);
            return target;
          }
        } references(*this, *list);
        return reread(references) ? std::move(list) : nullptr;
      }
    }
  }

  std::string error;

 private:
  // What a value's reading gives that an output takes no note of.
  using Elements = NoValue;
  // The elements of a single value.
  struct Single : Elements {
    double numbers[12];
    size_t count = 0;
    std::string string;
    uint64_t id = 0;
    bool number(double v) {
      if (count < 12) numbers[count++] = v;
      return true;
    }
    bool text(std::string_view t) {
      string.assign(t);
      return true;
    }
    bool reference(uint64_t r) {
      id = r;
      return true;
    }
  };

  template <class Out>
  bool reread(Out& out) {
    if (decoder.reread(*param, out)) return true;
    if (error.empty()) error = std::move(decoder.error());
    return false;
  }
  std::unique_ptr<NyraPluginParameter> single(const char* name) {
    Single v;
    if (!reread(v)) return nullptr;
    const double* n = v.numbers;
    switch (param->type) {
      case paramtype_int:
      case paramtype_bool: return std::make_unique<DefIntParam>(name, int(n[0]));
      case paramtype_float:
      case paramtype_double: return std::make_unique<DefRealParam>(name, n[0]);
      case paramtype_vector: return std::make_unique<DefVectorParam>(name, vector(n));
      case paramtype_color: return std::make_unique<DefColorParam>(name, color(n));
      case paramtype_acolor: return std::make_unique<DefAColorParam>(name, acolor(n));
      case paramtype_matrix: return std::make_unique<DefMatrixParam>(name, matrix(n));
      case paramtype_transform: return std::make_unique<DefTransformParam>(name, transform(n));
      case paramtype_string: return std::make_unique<DefStringParam>(name, v.string.c_str());
      default: {
        PluginBase* target = reference(v.id);
        return target ? std::make_unique<DefPluginParam>(name, target) : nullptr;
      }
    }
  }

  // An animated int, float or transform of the value's keys.
  std::unique_ptr<NyraPluginParameter> animated(const char* name) {
    struct Keys : Elements {
      std::vector<double> times, numbers;
      bool key(double t) {
        times.push_back(t);
        return true;
      }
      bool number(double v) {
        numbers.push_back(v);
        return true;
      }
    } keys;
    keys.times.reserve(param->keyCount);
    if (!decoder.rereadKeys(*param, keys)) {
      if (error.empty()) error = std::move(decoder.error());
      return nullptr;
    }
    const size_t per = param->type == paramtype_transform ? 12 : 1;
    if (keys.numbers.size() != per * keys.times.size()) return nullptr;
    const auto fill = [&](auto value, auto get) {
      for (size_t i = 0; i < keys.times.size(); i++) value.SetValue(get(&keys.numbers[per * i]), keys.times[i]);
      return value;
    };
    switch (param->type) {
      case paramtype_int:
        return std::make_unique<DefAnimatedIntParam>(
            name, fill(AnimatedInteger(param->interpolating), [](const double* d) { return int(d[0]); }));
      case paramtype_float:
        return std::make_unique<DefAnimatedFloatParam>(
            name, fill(AnimatedFloat(param->interpolating), [](const double* d) { return float(d[0]); }));
      default:
        return std::make_unique<DefAnimatedTransformParam>(
            name, fill(AnimatedTransform(param->interpolating), [](const double* d) { return transform(d).toTransform(); }));
    }
  }

  PluginBase* reference(uint64_t id) {
    if (const std::optional<size_t> i = index.find(id)) return parts[*i].plugin;
    Plugin* target = lookUp(id);
    if (target) found.add(id, target);
    if (!target && error.empty())
      error = joined("line ", std::to_string(param->line), ": parameter ", *paramName, " refers to instance ",
                     std::to_string(id), ", which neither the text nor the scene holds");
    return target;
  }
  bool failed(const std::string& what) {
    if (error.empty()) error = joined("line ", std::to_string(param->line), ": parameter ", *paramName, " ", what);
    return false;
  }
  static Vector vector(const double* d) { return Vector(float(d[0]), float(d[1]), float(d[2])); }
  static Color color(const double* d) { return Color(float(d[0]), float(d[1]), float(d[2])); }
  static AColor acolor(const double* d) { return AColor(color(d), float(d[3])); }
  static Matrix matrix(const double* d) { return Matrix(vector(d), vector(d + 3), vector(d + 6)); }
  static TraceTransform transform(const double* d) {
    TraceTransform t;
    t.m = matrix(d);
    t.offs = TracePoint(d[9], d[10], d[11]);
    return t;
  }
  // A list of the value's count of entries, each of Per numbers, filled as they are read.
  template <class List, size_t Per, class Get>
  std::unique_ptr<NyraPluginParameter> typed(const char* name, Get get) {
    auto list = std::make_unique<List>(name);
    list->setCount(int(param->count));
    struct Entries : Elements {
      List& list;
      Get get;
      double entry[Per];
      size_t have = 0;
      int next = 0;
      Entries(List& list, Get get) : list(list), get(get) {}
      bool number(double v) {
        entry[have++] = v;
        if (have == Per) {
          if (next < list.count()) list[next++] = get(entry);
          have = 0;
        }
        return true;
      }
    } entries(*list, get);
    return reread(entries) ? std::move(list) : nullptr;
  }
  // Rows of vectors, of plug-ins (for a parameter declared as a reference) or of floats.
  std::unique_ptr<NyraPluginParameter> rows(int declared) {
    const bool vectors = param->rowsOfVectors, scalars = param->rowsOfScalars;
    if (vectors && scalars) {
      failed("mixes rows of vectors and of numbers, which no parameter holds");
      return nullptr;
    }
    const char* name = paramName->c_str();
    if (vectors || (!scalars && declared == paramtype_vector)) {
      auto grid = std::make_unique<DefVectorGridParam>(name);
      grid->rows.reserve(param->count);
      struct Vectors : Elements {
        std::vector<std::vector<Vector>>& rows;
        double entry[3];
        size_t have = 0;
        explicit Vectors(std::vector<std::vector<Vector>>& rows) : rows(rows) {}
        bool row() {
          rows.emplace_back();
          return true;
        }
        bool number(double v) {
          entry[have++] = v;
          if (have == 3) {
            rows.back().push_back(vector(entry));
            have = 0;
          }
          return true;
        }
      } out(grid->rows);
      return reread(out) ? std::move(grid) : nullptr;
    }
    if (isReference(declared)) {
      auto grid = std::make_unique<DefPluginGridParam>(name);
      grid->rows.reserve(param->count);
      struct Plugins : Elements {
        SceneBuild& build;
        std::vector<std::vector<PluginBase*>>& rows;
        Plugins(SceneBuild& build, std::vector<std::vector<PluginBase*>>& rows) : build(build), rows(rows) {}
        bool row() {
          rows.emplace_back();
          return true;
        }
        bool text(std::string_view text) {
          uint64_t id = 0;
          if (!readUnsigned(text, id) || id == 0)
            return build.failed(joined("holds \"", text, "\" where an instance id was expected"));
          PluginBase* target = build.reference(id);
          if (target) rows.back().push_back(target);
          return target;
        }
      } out(*this, grid->rows);
      return reread(out) ? std::move(grid) : nullptr;
    }
    auto grid = std::make_unique<DefFloatGridParam>(name);
    grid->rows.reserve(param->count);
    struct Floats : Elements {
      SceneBuild& build;
      std::vector<std::vector<float>>& rows;
      Floats(SceneBuild& build, std::vector<std::vector<float>>& rows) : build(build), rows(rows) {}
      bool row() {
        rows.emplace_back();
        return true;
      }
      bool text(std::string_view text) {
        float value = 0.0f;
        if (!readNumber(text, value))
          return build.failed(joined("holds \"", text, "\" where a number was expected"));
        rows.back().push_back(value);
        return true;
      }
    } out(*this, grid->rows);
    return reread(out) ? std::move(grid) : nullptr;
  }

  LookUp lookUp;
  const IdIndex& index;
  const std::vector<Part>& parts;
  FoundInstances& found;
  // The parameter being made, its name, and the reader of its value.
  const SceneXmlParam* param = nullptr;
  const std::string* paramName = nullptr;
  SceneReader decoder{std::string_view()};
};

NyraPluginInterface* pluginPart(Plugin* p) {
  return p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
}

// The parameter declarations of an instance's type.
NyraParameterListDesc* declarations(NyraPluginInterface* part) {
  const NyraPluginDesc* desc = part ? part->getNyraPluginDesc() : nullptr;
  return desc ? desc->paramListDesc : nullptr;
}

// The place of a parameter among its type's declarations, or -1 when they declare none.
int declaration(NyraParameterListDesc* params, const std::string& name) {
  return params ? params->findParam(name.c_str()) : -1;
}

// The loads of texts whose loading was recorded that the scene keeps for the engine (which
// applies them in order, soon after).
constexpr size_t kKeptReadyTexts = 4;

std::string atLine(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

// A text's load in its steps: the text read; every instance it names found in the scene (of its
// type) or made, outside the manager, with its entry of the manager's table; every value checked
// against its declaration and made into a parameter object, those of the made instances set on
// them and kept in a table of the load's own; and only then, in commit, the made instances' entries
// and kept values moved into the manager's and the scene's tables and the scene's instances'
// values set. A step that fails says why in error; what was made and not committed is deleted
// with the load. Every instance of the scene the load finds is held until the load goes, so that
// a render's end (which deletes the scene on its own thread) deletes none under it; commit sets
// nothing when one of them has left the scene meanwhile.
class NyraScene::TextLoad {
 public:
  // A load made while edits are recorded also sees the instances the texts recorded before it
  // made, which reach the scene before it does.
  TextLoad(NyraScene& scene, bool afterRecorded) : scene(scene), manager(*scene.manager), afterRecorded(afterRecorded) {}
  // The made instances go before the values they have taken.
  ~TextLoad() {
    const auto drop = [](Plugin* p) {
      if (PluginDesc* desc = p->getPluginDesc()) desc->deletePlugin(p);
    };
    made.forEach(drop);
    for (Plugin* p : pending) drop(p);
  }
  TextLoad(const TextLoad&) = delete;
  TextLoad& operator=(const TextLoad&) = delete;

  bool read(std::string_view text) { return parseSceneXml(text, plugins, error); }

  // The scene's instances must be of the text's type; the others are made now. What the load
  // needs of a scene's instance is read while it is held (a render's end may delete the scene
  // meanwhile); later steps read only its type's declarations, until commit.
  bool findOrMake() {
    std::unordered_map<std::string, PluginDesc*> descs;
    index.build(plugins);
    parts.resize(plugins.size());
    size_t existing = 0;
    for (size_t i = 0; i < plugins.size(); i++) {
      const SceneXmlPlugin& p = plugins[i];
      const std::string type = attributeText(p.type);
      const std::string where = atLine(p.line);
      if (Plugin* existingPlugin = lookUp(p.id)) {
        const char* its = existingPlugin->getPluginTypeName();
        if (!its || type != its)
          return fail(joined(where, "instance ", std::to_string(p.id), " is a ", its ? its : "plug-in",
                             " in the scene, not a ", type));
        NyraPluginInterface* part = pluginPart(existingPlugin);
        if (!part) return fail(where + "instance " + std::to_string(p.id) + " takes no parameters");
        parts[i] = Part{existingPlugin, part, declarations(part), false};
        existing++;
        continue;
      }
      auto desc = descs.find(type);
      PluginDesc* pluginDesc = desc != descs.end() ? desc->second : manager.getPluginDesc(type.c_str());
      if (!pluginDesc) return fail(joined(where, "no plug-in type ", type, " is loaded"));
      if (desc == descs.end()) descs.emplace(type, pluginDesc);
      Plugin* plugin = pluginDesc->newPlugin(scene.pluginHost);
      if (!plugin) return fail(joined(where, "an instance of ", type, " cannot be made"));
      plugin->setInstanceID(p.id);
      pending.push_back(plugin);
      plugin->setName(joined("/", type, "@", std::to_string(p.id)).c_str());
      NyraPluginInterface* part = pluginPart(plugin);
      if (!part) return fail(joined(where, type, " takes no parameters"));
      parts[i] = Part{plugin, part, declarations(part), true};
    }
    // The table's entries are made in a run of their own, side by side in memory, so that the
    // walks of the table after the commit step through them in order.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (!made.add(*it)) {
        const std::string id = std::to_string((*it)->getInstanceID());
        pending.erase(pending.begin(), it);
        return fail("an instance under the id " + id + " cannot be made twice");
      }
    }
    pending.clear();
    found.reserve(existing);
    for (size_t i = 0; i < plugins.size(); i++)
      if (!parts[i].made) found.add(plugins[i].id, parts[i].plugin);
    made.seal();
    return true;
  }

  // Each value's type against its parameter's declaration, and its parameter object. The records
  // go as their values are made. The scene's table of kept values gets room for those of the made
  // instances, which commit moves into it.
  bool build() {
    size_t values = 0;
    for (size_t i = 0; i < plugins.size(); i++)
      if (!parts[i].made) values += plugins[i].params.size();
    settings.reserve(values);
    SceneBuild objects([this](uint64_t id) { return lookUp(id); }, index, parts, found);
    for (size_t i = 0; i < plugins.size(); i++) {
      SceneXmlPlugin& p = plugins[i];
      const Part& part = parts[i];
      for (const SceneXmlParam& param : p.params) {
        const std::string name = attributeText(param.name);
        const int place = declaration(part.declarations, name);
        if (place < 0) return fail(joined(atLine(param.line), attributeText(p.type), " has no parameter ", name));
        const int declared = part.declarations->getParamDecl(place).type;
        if (!takes(declared, param.type))
          return fail(joined(atLine(param.line), attributeText(p.type), " parameter ", name, " is declared ",
                             typeName(declared), " and takes no value of ", typeName(param.type)));
        std::unique_ptr<NyraPluginParameter> value = objects.make(param, name, declared);
        if (!value) return fail(std::move(objects.error));
        // An instance made for the text, which nothing else sees yet, takes its values now and
        // the load keeps them as the scene does; one the instance refuses is not kept, as for the
        // scene's instances.
        if (!part.made) {
          settings.push_back(Setting{p.id, part.part, std::move(value)});
        } else if (part.part->setParameter(value.get())) {
          keepParam(keptValues, p.id, std::move(value));
        }
      }
      // An empty vector, not {}, which would keep the room: a recorded load waits with what it
      // keeps for the engine.
      p.params = std::vector<SceneXmlParam>();
    }
    plugins = std::vector<SceneXmlPlugin>();
    parts = std::vector<Part>();
    index.clear();
    std::lock_guard<std::mutex> lock(scene.paramsLock);
    scene.ownedParams.reserve(scene.ownedParams.size() + keptValues.size());
    return true;
  }

  // The made instances join the manager and their values the scene's table; the scene's
  // instances take theirs, and the scene keeps them. Nothing changes (false) when an instance the
  // load found has left the scene under its id meanwhile (edits applied since a recorded load was
  // made, a render's end, a deletion on another thread) or one of the ids it makes has been taken:
  // both are checked, and the instances added, in one step.
  bool commit() {
    if (scene.holding) {
      auto table = scene.holding->lockTable();
      for (const auto& [id, plugin] : found.all())
        if (!scene.holding->mapsLocked(plugin) || plugin->getInstanceID() != id)
          return fail("instance " + std::to_string(id) + " left the scene before the text's values were set");
      // A later text found instances this one makes: they are held as long as that text's load is.
      std::vector<Plugin*> making;
      if (shared) made.forEach([&](Plugin* p) { making.push_back(p); });
      if (!scene.holding->addInstancesLocked(made)) return fail("an instance id of the text was taken meanwhile");
      for (Plugin* p : making) scene.holding->holdLocked(holds, p);
    } else {
      for (const auto& [id, plugin] : found.all())
        if (scene.findPlugin(id) != plugin)
          return fail("instance " + std::to_string(id) + " left the scene before the text's values were set");
      if (!manager.addInstances(made)) return fail("an instance id of the text was taken meanwhile");
    }
    std::lock_guard<std::mutex> lock(scene.paramsLock);
    scene.adoptParams(keptValues);
    for (Setting& s : settings) scene.setOwnedParam(s.id, s.part, std::move(s.param));
    settings.clear();
    return true;
  }

  // The instance a text recorded before this one makes under the id, or null. readyTextsLock held.
  Plugin* makes(uint64_t id) const { return made.find(id); }

  std::string error;
  // A load made after this one was recorded found one of its instances. readyTextsLock held.
  bool shared = false;

 private:
  // The scene's instance of the id, held until the load goes, or null. While edits are recorded:
  // else the one the latest text recorded before made (that load is kept as long as this one),
  // looked up with the scene's in one step, as the engine's load of a recorded text takes it and
  // adds its instances to the scene in one step.
  Plugin* lookUp(uint64_t id) {
    if (!scene.holding) return manager.findPlugin(id);
    if (!afterRecorded) return scene.holding->holdInto(holds, id);
    std::lock_guard<std::mutex> lock(scene.readyTextsLock);
    if (Plugin* p = scene.holding->holdInto(holds, id)) return p;
    for (auto ready = scene.readyTexts.rbegin(); ready != scene.readyTexts.rend(); ++ready) {
      Plugin* p = ready->load ? ready->load->makes(id) : nullptr;
      if (!p) continue;
      ready->load->shared = true;
      if (std::find(earlier.begin(), earlier.end(), ready->load) == earlier.end()) earlier.push_back(ready->load);
      return p;
    }
    return nullptr;
  }
  // A value of one of the scene's instances, set in commit.
  struct Setting {
    InstanceID id;
    NyraPluginInterface* part;
    std::unique_ptr<NyraPluginParameter> param;
  };
  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }

  // Let go of last, after what refers to the instances.
  PluginHolds holds;
  std::vector<std::shared_ptr<TextLoad>> earlier;
  NyraScene& scene;
  PluginManager& manager;
  const bool afterRecorded;
  std::vector<SceneXmlPlugin> plugins;
  // Every instance the text names, by its record's place, until its values are made.
  std::vector<Part> parts;
  IdIndex index;
  // The scene's instances the text names or refers to, and the instances made for it with their
  // entries of the manager's table.
  FoundInstances found;
  PreparedInstances made;
  // Instances made and not yet in made.
  std::vector<Plugin*> pending;
  // The values the made instances took, kept as the scene keeps its own; the values of the
  // scene's instances.
  KeptParams keptValues;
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

std::shared_ptr<NyraScene::TextLoad> NyraScene::prepareSceneText(std::string_view text, bool recorded,
                                                                  std::string& why) {
  auto load = std::make_shared<TextLoad>(*this, recorded);
  if (!load->read(text)) {
    why = std::move(load->error);
    return nullptr;
  }
  if (!manager) {
    why = "the scene has no plug-in manager";
    return nullptr;
  }
  if (!load->findOrMake() || !load->build()) {
    why = std::move(load->error);
    return nullptr;
  }
  return load;
}

bool NyraScene::recordReadyText(const char* text, size_t size, std::shared_ptr<TextLoad> load) {
  ReadyText dropped;  // let go after the lock
  std::lock_guard<std::mutex> lock(readyTextsLock);
  int record = 0;
  if (!commandQueue->record(kSceneChangeLoadText, 0, 0, text, size + 1, false, &record)) return false;
  if (readyTexts.size() >= kKeptReadyTexts) {
    dropped = std::move(readyTexts.front());
    readyTexts.erase(readyTexts.begin());
  }
  readyTexts.push_back(ReadyText{record, std::move(load)});
  return true;
}

std::shared_ptr<NyraScene::TextLoad> NyraScene::takeReadyText(std::string_view text) {
  if (!commandQueue) return nullptr;
  for (auto it = readyTexts.begin(); it != readyTexts.end(); ++it) {
    if (!commandQueue->holdsText(it->record, text)) continue;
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
    std::shared_ptr<TextLoad> load = prepareSceneText(whole, true, why);
    if (!load) return refuseSceneText(progress, why);
    return recordReadyText(text, whole.size(), std::move(load)) ? 1
                                                               : refuseSceneText(progress, "it cannot be recorded");
  }
  // The load made as this very text's loading was recorded, unless the edits applied since took
  // away an instance it found in the scene or an id it made: then the text is loaded anew. Taken
  // and committed in one step against a later text's look-up of what it makes; let go of after
  // the lock, since letting go of its holds may delete instances.
  std::shared_ptr<TextLoad> load;
  {
    std::lock_guard<std::mutex> lock(readyTextsLock);
    load = takeReadyText(whole);
    if (load && load->commit()) return 1;
  }
  load.reset();
  load = prepareSceneText(whole, false, why);
  if (!load) return refuseSceneText(progress, why);
  return load->commit() ? 1 : refuseSceneText(progress, load->error);
}

}  // namespace NUtils
