// The plug-in scene as XML: every live instance with every parameter value.
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/animated_params.h"
#include "sdk/plugman/advanced_plugin_manager.h"

using NUtils::NyraPluginInterface;
using NUtils::NyraPluginParameter;

namespace {

const char* typeName(int type) {
  static const char* const names[] = {
      "paramtype_int",     "paramtype_float",         "paramtype_double",        "paramtype_bool",
      "paramtype_vector",  "paramtype_color",         "paramtype_acolor",        "paramtype_matrix",
      "paramtype_transform", "paramtype_string",      "paramtype_object",        "paramtype_texture",
      "paramtype_list",    "paramtype_texture_float", "paramtype_texture_int",   "paramtype_texture_vector",
      "paramtype_texture_matrix", "paramtype_texture_transform",
  };
  if (type >= 0 && type <= 17) return names[type];
  return "unknown (or an output one that we do not look for...)";
}

// Texts and attribute values: a raw '<', '&' or '"' would make the file unreadable.
std::string escape(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The shortest text that reads back as the same value (a float's as a float, a double's as a
// double), independent of the locale: a scene rebuilt from the file holds the values it was
// written from. Six significant digits would move an offset of 1234567 by 3 and a camera's
// rotation by a ray's width.
template <class T>
std::string number(T value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general);
  return std::string(buffer, result.ptr);
}

class XmlWriter {
public:
  XmlWriter(FILE* out, const std::map<PluginBase*, InstanceID>& ids) : out(out), ids(ids) {}

  void line(const std::string& text) {
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
  }

  // A tag's start and end; the start may carry attributes ("key time=\"0.5\"").
  static std::string open(const std::string& tag) { return "<" + tag + ">"; }
  static std::string close(const std::string& tag) { return "</" + tag.substr(0, tag.find(' ')) + ">"; }

  void scalar(const std::string& tag, const std::string& value) { line(open(tag) + " " + value + " " + close(tag)); }

  void vector(const std::string& tag, const NUtils::Vector& v) {
    line(open(tag) + " ");
    scalar("x", number(v.x));
    scalar("y", number(v.y));
    scalar("z", number(v.z));
    line(close(tag));
  }

  void color(const std::string& tag, const NUtils::Color& c) {
    line(open(tag) + " ");
    scalar("r", number(c.r));
    scalar("g", number(c.g));
    scalar("b", number(c.b));
    line(close(tag));
  }

  void acolor(const std::string& tag, const NUtils::AColor& c) {
    line(open(tag) + " ");
    scalar("r", number(c.color.r));
    scalar("g", number(c.color.g));
    scalar("b", number(c.color.b));
    scalar("a", number(c.alpha));
    line(close(tag));
  }

  void matrix(const std::string& tag, const NUtils::Matrix& m) {
    line(open(tag) + " ");
    for (int i = 0; i < 3; i++) vector("vector", m[i]);
    line(close(tag));
  }

  void transform(const std::string& tag, const NUtils::TraceTransform& t) {
    line(open(tag) + " ");
    for (int i = 0; i < 3; i++) vector("vector", t.m[i]);
    line("<vector> ");
    scalar("x", number(t.offs.x));
    scalar("y", number(t.offs.y));
    scalar("z", number(t.offs.z));
    line("</vector>");
    line(close(tag));
  }

  void reference(const std::string& tag, PluginBase* object) {
    if (!object) return;
    // Only instances of this scene have an id to write; anything else is written as no reference.
    auto it = ids.find(object);
    if (it != ids.end()) scalar(tag, std::to_string(it->second));
  }

  // One element of a value: element i of p written in the form of type code `type`.
  void element(NyraPluginParameter* p, int type, int i, const std::string& tag, double t) {
    switch (type) {
      case NUtils::paramtype_int: scalar(tag, std::to_string(p->getInt(i, t))); break;
      case NUtils::paramtype_float: scalar(tag, number(p->getFloat(i, t))); break;
      case NUtils::paramtype_double: scalar(tag, number(p->getDouble(i, t))); break;
      case NUtils::paramtype_bool: scalar(tag, std::to_string(p->getBool(i, t))); break;
      case NUtils::paramtype_string: scalar(tag, escape(p->getString(i, t))); break;
      case NUtils::paramtype_vector: vector(tag, p->getVector(i, t)); break;
      case NUtils::paramtype_color: color(tag, p->getColor(i, t)); break;
      case NUtils::paramtype_acolor: acolor(tag, p->getAColor(i, t)); break;
      case NUtils::paramtype_matrix: matrix(tag, p->getMatrix(i, t)); break;
      case NUtils::paramtype_transform: transform(tag, p->getTransform(i, t)); break;
      case NUtils::paramtype_object:
      case NUtils::paramtype_texture:
      case NUtils::paramtype_texture_float:
      case NUtils::paramtype_texture_int:
      case NUtils::paramtype_texture_vector:
      case NUtils::paramtype_texture_matrix:
      case NUtils::paramtype_texture_transform: reference(tag, p->getObject(i, t)); break;
      default: break;
    }
  }

  // The value of p for the type code of the index on top of the list-index stack.
  void value(NyraPluginParameter* p, int type) {
    const double t = 0.0;
    if (type == NUtils::paramtype_list) {
      list(p);
      return;
    }
    if (type < 0 || type > 17) return;
    int n = p->getCount(t);
    if (n <= 0) {
      element(p, type, 0, "value", t);
      return;
    }
    line("<value>");
    // The scalar kinds with a whole-list view read their elements from it; a view shorter than
    // the count ends the list early rather than reading past it.
    switch (type) {
      case NUtils::paramtype_int: {
        NUtils::IntRefList values = p->getIntList(t);
        for (int i = 0; i < n && i < values.size(); i++) scalar("entry", std::to_string(values[i]));
        break;
      }
      case NUtils::paramtype_float: {
        NUtils::FloatRefList values = p->getFloatList(t);
        for (int i = 0; i < n && i < values.size(); i++) scalar("entry", number(values[i]));
        break;
      }
      case NUtils::paramtype_vector: {
        NUtils::VectorRefList values = p->getVectorList(t);
        for (int i = 0; i < n && i < values.size(); i++) vector("entry", values[i]);
        break;
      }
      case NUtils::paramtype_color: {
        NUtils::ColorRefList values = p->getColorList(t);
        for (int i = 0; i < n && i < values.size(); i++) color("entry", values[i]);
        break;
      }
      default:
        for (int i = 0; i < n; i++) element(p, type, i, "entry", t);
    }
    line("</value>");
  }

  void list(NyraPluginParameter* p) {
    const double t = 0.0;
    if (stack.size() > kMaxDepth) return;
    int n = p->getCount(t);
    int top = stack.back();
    if (n < 0) {
      // A single value of the type at the current index; a list type again has no value.
      int type = p->getType(top, t);
      if (type != NUtils::paramtype_list) value(p, type);
      return;
    }
    line(std::string("<list type=\"") + escape(typeName(p->getType(top, t))) + "\">");
    for (int i = 0; i < n; i++) {
      int type = p->getType(i, t);
      if (type == NUtils::paramtype_list) {
        int handle = p->openList(i);
        stack.push_back(i);
        value(p, p->getType(stack.back(), t));
        stack.pop_back();
        p->closeList(handle);
      } else {
        element(p, type, i, "entry", t);
      }
    }
    line("</list>");
  }

  void parameter(NyraPluginParameter* p) {
    line(std::string("<Param name=\"") + escape(p->getName()) + "\" type=\"" + escape(typeName(p->getType(0, 0.0))) +
         "\">");
    stack.push_back(0);
    value(p, p->getType(stack.back(), 0.0));
    stack.pop_back();
    keys(p);
    line("</Param>");
  }

  // The key frames of an animated int, float or transform after its value at time 0: each key's
  // value in the element form of the type, at the key's time. A scene read back from the file
  // moves as the one written did.
  void keys(NyraPluginParameter* p) {
    auto* animated = static_cast<NUtils::MyInterpolatingInterface*>(p->newInterface(NUtils::EXT_INTERPOLATING));
    if (!animated || p->getCount(0.0) >= 0) return;
    const int type = p->getType(0, 0.0);
    if (type != NUtils::paramtype_int && type != NUtils::paramtype_float && type != NUtils::paramtype_transform) return;
    const int n = animated->getNumKeyFrames();
    if (n <= 0) return;
    line(std::string("<keys interpolating=\"") + (animated->isIncremental() ? "1" : "0") + "\">");
    for (int i = 0; i < n; i++) {
      const double t = animated->getKeyFrameTime(i);
      element(p, type, 0, "key time=\"" + number(t) + "\"", t);
    }
    line("</keys>");
  }

private:
  static constexpr size_t kMaxDepth = 64;
  FILE* out;
  const std::map<PluginBase*, InstanceID>& ids;
  std::vector<int> stack;
};

class MyEnumParamsCallback : public NUtils::EnumParamsCallback {
public:
  explicit MyEnumParamsCallback(XmlWriter& writer) : writer(writer) {}
  int enumParam(NyraPluginParameter* param) override {
    if (param) writer.parameter(param);
    return 1;
  }

private:
  XmlWriter& writer;
};

class MyEnumPluginCallback : public EnumPluginCallback {
public:
  explicit MyEnumPluginCallback(XmlWriter& writer) : writer(writer), params(writer) {}
  int enumPlugin(Plugin* plugin) override {
    auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    if (!part) return 1;
    Plugin* nyra = NUtils::NyraPlugin::fromInterface(part);
    const char* type = nyra->getPluginTypeName();
    writer.line(std::string("<Plugin type=\"") + escape(type) + "\" instanceid=\"" +
                std::to_string(nyra->getInstanceID()) + "\">");
    if (NUtils::NyraParameterList* list = part->getParameterList()) list->enumParams(&params);
    writer.line("</Plugin>");
    return 1;
  }

private:
  XmlWriter& writer;
  MyEnumParamsCallback params;
};

// The instance id of every live instance, by the address it is referred to with.
class CollectIds : public EnumPluginCallback {
public:
  int enumPlugin(Plugin* plugin) override {
    ids[plugin] = plugin->getInstanceID();
    return 1;
  }
  std::map<PluginBase*, InstanceID> ids;
};

}  // namespace

bool AdvancedPluginManager::export_plugman_as_xml(const char* fileName) {
  FILE* out = fileName ? std::fopen(fileName, "w") : nullptr;
  if (!out) return false;
  CollectIds collect;
  manager->enumPlugins(&collect);
  XmlWriter writer(out, collect.ids);
  writer.line("<?xml version=\"1.0\"?>");
  writer.line("<Scene>");
  MyEnumPluginCallback plugins(writer);
  manager->enumPlugins(&plugins);
  writer.line("</Scene>");
  bool ok = !std::ferror(out);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}
