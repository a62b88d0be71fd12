// The reader of the plug-in scene XML (what AdvancedPluginManager::export_plugman_as_xml writes):
// the text read into records, which NyraScene::loadSceneText builds instances from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

// A parameter's value as the text gives it.
struct SceneXmlValue {
  enum Form {
    single,  // one value of the parameter's type
    list,    // the entries of a list of the parameter's type
    rows,    // a list of lists: items, each a list of vectors (type vector) or of scalars (texts)
  };
  Form form = single;
  // The element type code; in a row of scalars -1 (their texts are read by the declared type).
  int type = -1;
  // The numbers of the elements in order, as many per element as the type has components (int,
  // bool, float, double 1; vector, colour 3; acolor 4; matrix 9; transform 12, the offset last).
  std::vector<double> numbers;
  // The texts of string elements, and of the scalars of a row.
  std::vector<std::string> texts;
  // The instance ids of reference elements (a single null reference is no parameter at all).
  std::vector<uint64_t> references;
  std::vector<SceneXmlValue> items;  // rows
};

struct SceneXmlParam {
  std::string name;
  int type = -1;  // the type code its type name gives
  SceneXmlValue value;
  int line = 0;
};

struct SceneXmlPlugin {
  std::string type;
  uint64_t id = 0;
  std::vector<SceneXmlParam> params;
  int line = 0;
};

// The plug-ins of the text in document order, with the parameters that carry a value. False, with
// the reason ("line N: ...") and nothing in out, for text that is not plug-in scene XML: not
// well-formed, nested deeper than the format goes, a type name the format does not have, a value
// of the wrong form (naming the plug-in, the parameter and the type), a number that does not
// read, two plug-ins with one instance id. The text is read in one pass, without a tree of it.
NYRA_API bool parseSceneXml(std::string_view text, std::vector<SceneXmlPlugin>& out, std::string& error);

}  // namespace NUtils
