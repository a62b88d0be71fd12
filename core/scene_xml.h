// The reader of the plug-in scene XML (what AdvancedPluginManager::export_plugman_as_xml writes):
// the text read into records, which NyraScene::loadSceneText builds instances from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

// The records point into the text and are valid as long as it is. Names and types are kept as the
// text has them between their quotes (sceneXmlAttribute gives them with their entities replaced).
// A value is kept as its element: the reader reads and checks it with the rest of the text, and the
// load reads it again straight into the parameter's object.
struct SceneXmlParam {
  enum Form : uint8_t {
    single,  // one value of the parameter's type
    list,    // the entries of a list of the parameter's type
    rows,    // a list of lists: items, each a list of vectors (type vector) or of scalars (texts)
  };
  std::string_view name;
  // The <value> (or, for a list of lists, <list>) element whole, up to its end tag.
  std::string_view value;
  int line = 0;
  // The elements of the value: 1 for a single value, a list's entries, the rows of a list of lists.
  uint32_t count = 0;
  int8_t type = -1;  // the type code its type name gives
  Form form = single;
  // Rows: whether some row holds vectors, and whether some other row holds scalars.
  bool rowsOfVectors = false;
  bool rowsOfScalars = false;
  // An animated int, float or transform: its <keys> element whole after the value (empty for
  // none), the number of keys and whether values between them are blended.
  std::string_view keys;
  int keysLine = 0;
  uint32_t keyCount = 0;
  bool interpolating = true;
};

struct SceneXmlPlugin {
  std::string_view type;
  uint64_t id = 0;
  int line = 0;
  std::vector<SceneXmlParam> params;  // those that carry a value
};

// An attribute's text as a record keeps it, with its entities and character references replaced.
NYRA_API std::string sceneXmlAttribute(std::string_view raw);

// The plug-ins of the text in document order, with the parameters that carry a value. False, with
// the reason ("line N: ...") and nothing in out, for text that is not plug-in scene XML: not
// well-formed, nested deeper than the format goes, a type name the format does not have, a value
// of the wrong form (naming the plug-in, the parameter and the type), a number that does not
// read, two plug-ins with one instance id. The text is read in one pass, without a tree of it.
NYRA_API bool parseSceneXml(std::string_view text, std::vector<SceneXmlPlugin>& out, std::string& error);

}  // namespace NUtils
