// The library nyra_SettingsRenderChannels: the render-settings plug-in through which the host
// chooses the frame buffer's extra channels by name.
//
// The callbacks of the named channels belong to one render: the instances of a render share one
// set of them (so a second instance's z-depth range is the first one's too), made when the first
// instance writes its settings into the sequence and freed when the last one's render ends.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/channels/callbacks/channel_callbacks.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/utils/progress.h"

namespace nyra_SettingsRenderChannels {
using namespace NUtils;

namespace {

// Folds A to Z only and ignores the locale; other bytes, such as those of UTF-8 sequences, pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Byte order after folding ASCII letters to lower case.
struct CaseLess {
  // "Alpha" and "ALPHA" are each not less than the other, so sets and maps using this order hold
  // them as one key. When one name is a prefix of the other, the shorter sorts first.
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
      // Compared as unsigned, so that bytes above 127 sort after ASCII even where char is signed.
      const unsigned char x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[i]));
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// Selects the callback class that ChannelTable creates for a row.
enum Kind { kColorElement, kVelocity, kRenderID, kZDepth, kNormals, kAlpha, kRGB };

struct Row {
  const char* name;
  Kind kind;
  // Applied only to kColorElement rows; the other kinds are constructed without it.
  int alias;
};

// A row's position is also the position of its callback in ChannelTable::callbacks. Names must
// differ by more than case, because the lookup map keeps only the first of two equal keys.
constexpr Row kRows[] = {
    {"Atmosphere", kColorElement, 100},        {"Diffuse", kColorElement, 101},
    {"Reflection", kColorElement, 102},        {"Refraction", kColorElement, 103},
    {"Self-illumination", kColorElement, 104}, {"Shadow", kColorElement, 105},
    {"Specular", kColorElement, 106},          {"Lighting", kColorElement, 107},
    {"GI", kColorElement, 108},                {"Caustics", kColorElement, 109},
    {"Raw GI", kColorElement, 110},            {"Raw Light", kColorElement, 111},
    {"Raw Shadow", kColorElement, 112},        {"Velocity", kVelocity, 113},
    {"RenderID", kRenderID, 114},              {"Material ID", kColorElement, 115},
    {"Node ID", kColorElement, 116},           {"ZDepth", kZDepth, 117},
    {"Reflection Filter", kColorElement, 118}, {"Raw Reflection", kColorElement, 119},
    {"Refraction Filter", kColorElement, 120}, {"Raw Refraction", kColorElement, 121},
    {"Real Color", kColorElement, 122},        {"Normals", kNormals, 123},
    {"Background", kColorElement, 124},        {"Alpha", kAlpha, 125},
    {"RGB color", kRGB, 126},                  {"Wire Color", kColorElement, 127},
    {"Matte Shadow", kColorElement, 128},      {"Total Light", kColorElement, 129},
    {"Raw Total Light", kColorElement, 130},   {"Bump Normal", kColorElement, 131},
    {"Sample Rate", kColorElement, 132},       {"SSS2", kColorElement, 133},
};
constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));

// The row of each name, built once.
const std::map<std::string, int, CaseLess>& rowsByName() {
  // Initialisation of a local static is thread-safe, so renders starting at the same time still
  // build the map once.
  static const std::map<std::string, int, CaseLess> rows = [] {
    std::map<std::string, int, CaseLess> m;
    for (int i = 0; i < kRowCount; i++) m.emplace(kRows[i].name, i);
    return m;
  }();
  return rows;
}

// One render's callbacks, one per row.
struct ChannelTable {
  // Parallel to kRows. Holding the callbacks by unique_ptr keeps their addresses fixed while the
  // vector grows, which zdepth and the pointers handed to the sequence rely on.
  std::vector<std::unique_ptr<RegionChannelCallback>> callbacks;
  // Points into callbacks without owning; writeSettings sets the depth range through it.
  ZDepthChannelCallback* zdepth = nullptr;
  ChannelTable() {
    for (const Row& row : kRows) {
      // Each case must push exactly one callback, otherwise find() would return the wrong one for
      // the rows after it.
      switch (row.kind) {
        case kColorElement: {
          auto cb = std::make_unique<ColorElementChannelCallback>();
          cb->setName(row.name);
          cb->alias = row.alias;
          callbacks.push_back(std::move(cb));
          break;
        }
        case kVelocity: callbacks.push_back(std::make_unique<VelocityChannelCallback>()); break;
        case kRenderID: callbacks.push_back(std::make_unique<RenderIDChannelCallback>()); break;
        case kZDepth: {
          auto cb = std::make_unique<ZDepthChannelCallback>();
          // Taken before the move, which leaves cb empty.
          zdepth = cb.get();
          callbacks.push_back(std::move(cb));
          break;
        }
        case kNormals: callbacks.push_back(std::make_unique<NormalChannelCallback>()); break;
        case kAlpha: callbacks.push_back(std::make_unique<AlphaChannelCallback>()); break;
        case kRGB: callbacks.push_back(std::make_unique<RGBChannelCallback>()); break;
      }
    }
  }
  // Ignores case and gives null for an unknown name. The table keeps ownership of the result.
  RegionChannelCallback* find(const std::string& name) const {
    const auto& rows = rowsByName();
    const auto it = rows.find(name);
    return it == rows.end() ? nullptr : callbacks[size_t(it->second)].get();
  }
};

// The tables of the renders under way, by sequence record.
std::mutex g_tablesLock;
// Weak pointers, so that the map keeps no table alive; the plug-in instances own them.
std::map<NyraSequenceData*, std::weak_ptr<ChannelTable>>& tables() {
  static std::map<NyraSequenceData*, std::weak_ptr<ChannelTable>> m;
  return m;
}

// The first instance of a render finds no live table and creates one; a second instance with the
// same sequence gets that same table. The lock covers both lookup and creation, so two instances
// cannot each make their own.
std::shared_ptr<ChannelTable> tableOf(NyraSequenceData* sequence) {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  auto& all = tables();
  // Drops the entries of finished renders, which would otherwise pile up in the map.
  for (auto it = all.begin(); it != all.end();) it = it->second.expired() ? all.erase(it) : std::next(it);
  std::shared_ptr<ChannelTable> table = all[sequence].lock();
  if (!table) {
    table = std::make_shared<ChannelTable>();
    all[sequence] = table;
  }
  return table;
}

}  // namespace

class SettingsRenderChannels : public NyraRenderSettings {
 public:
  static constexpr const char* typeName = "SettingsRenderChannels";
  static constexpr PluginID pluginID = 200909121303ull;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsRenderChannels>& p) {
    // Bound to no field: writeSettings fetches the list through getParameter instead.
    p.addParamString("channel_names", nullptr, nullptr, 0,
                     "A list of strings that represent render channel names. There are too many to list here - see "
                     "pixelbuffer for the list of RegionChannelAlias items that are available for the nfb");
    p.addParamFloat("zdepth_black", &SettingsRenderChannels::zdepth_black, 0.001f, -1,
                    "Where the black color starts in zdepth");
    p.addParamFloat("zdepth_white", &SettingsRenderChannels::zdepth_white, 1500.0f, -1,
                    "Where the white color starts in zdepth");
    p.addParamBool("zdepth_clamp", &SettingsRenderChannels::zdepth_clamp, false, -1,
                   "whether we should clamp between near and far or allow outliers");
  }
  explicit SettingsRenderChannels(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  // Turns the list of names into callbacks appended to the sequence's output channels. The table
  // is kept as a member because the sequence receives raw pointers into it, which must stay valid
  // until renderEnd.
  void writeSettings(NyraSequenceData* sequence) override {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    channels = sequence ? static_cast<SequenceDataOutputChannels*>(sequence->newInterface(EXT_SDATA_OUTPUT_CHANNELS))
                        : nullptr;
    if (!channels) {
      if (sequence && sequence->progress)
        sequence->progress->logWarning("%s",
                                       "Missing Render Channel interface-  NFB render channels will not be available");
      return;
    }
    NyraPluginParameter* list = getParameter("channel_names");
    if (!list) return;
    // Removes duplicates that differ only in case and fixes the order of the remaining channels,
    // whatever order the host listed them in.
    std::set<std::string, CaseLess> names;
    const int n = list->getCount(0.0);
    for (int i = 0; i < n; i++)
      if (const char* s = list->getString(i, 0.0)) names.insert(s);
    table = tableOf(sequence);
    // These three go first in this fixed order, and each is erased so that the second loop does
    // not append it again. "zdepth", "Diffuse", "alpha" registers Alpha, ZDepth, Diffuse.
    for (const char* first : {"RGB color", "Alpha", "ZDepth"}) {
      const auto it = names.find(first);
      if (it == names.end()) continue;
      // Only an instance that asks for ZDepth sets the shared range, and the last one to do so
      // wins.
      if (std::string(first) == "ZDepth") {
        table->zdepth->blackDistance = zdepth_black;
        table->zdepth->whiteDistance = zdepth_white;
        table->zdepth->clamp = zdepth_clamp;
        table->zdepth->filtering = 1;
      }
      if (RegionChannelCallback* cb = table->find(first)) channels->append(cb);
      names.erase(it);
    }
    // Names without a row are skipped silently.
    for (const std::string& name : names)
      if (RegionChannelCallback* cb = table->find(name)) channels->append(cb);
  }

  // The render is over: the table of channels is emptied and this render's callbacks let go.
  void renderEnd(NyraRenderer*) override {
    // Cleared before the table is released, since the elements point at callbacks that the reset
    // may free. The first instance to end empties the list for all instances of the render.
    if (channels) channels->count = 0;
    channels = nullptr;
    table.reset();
  }

  float zdepth_black = 0.0f, zdepth_white = 0.0f;
  int zdepth_clamp = 0;

 private:
  SequenceDataOutputChannels* channels = nullptr;
  std::shared_ptr<ChannelTable> table;
};

}  // namespace nyra_SettingsRenderChannels

NYRA_PLUGIN_LIBRARY(nyra_SettingsRenderChannels::SettingsRenderChannels,
                    "This plugin will let you specify which render channels to utilize")
