// The environment fog library's shared parts: the gizmo interface and its interval record, the
// fog's light lists and the shade data that hands one to the core's lighting, and the interval
// merge of a ray's gizmo pieces.
#pragma once

#include "core/mapped_surface.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace nyra_EnvironmentFog {
using namespace NUtils;

constexpr InterfaceID EXT_ENVFOG_GIZMO = 2010030102;
// Records of a ray's interval table.
constexpr int kMaxIntervals = 256;

class EnvFogGizmoInterface;

// One stretch of a segment inside a gizmo: distances from the segment start along its unit
// direction, the gizmo that found it, and the fog's group word (set by the merge).
struct GizmoInterval {
  double tIn = 0.0;
  double tOut = 0.0;
  EnvFogGizmoInterface* gizmo = nullptr;
  int group = 0;
};

// What a gizmo answers the fog; every operation may run on many render threads at once.
class EnvFogGizmoInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_ENVFOG_GIZMO; }
  const char* getInterfaceName() override { return nullptr; }
  // The boundaries (entries and exits, always an even count) of the segment start -> end inside
  // the gizmo, at most maxCount taken from hits, written as intervals in increasing distance.
  virtual int getIntervals(const NyraContext& rc, const Vector& start, const Vector& end, GizmoInterval* intervals,
                           int maxCount) = 0;
  // distance: to the nearest face within r; r when none is but the box is; 2r when the gizmo has
  // no faces or the box is farther. Status 1 (2 behind the face) a face within r, 0 the box too
  // far, -1 otherwise.
  virtual int getDistance(const Vector& point, float r, float& distance) = 0;
  // The gizmo's lights, null when it names none.
  virtual NyraPluginList* getLights() = 0;
  virtual float getFadeOutRadius() = 0;
};

// A light list from a "lights" parameter: entry i is the i-th plug-in when it answers
// "EXT_LIGHT", else null, so positions are kept.
void fillLightList(NyraPluginParameter* lights, NyraPluginList& list);

// Two light lists light alike: both null, or of one length with every entry of a found in b.
bool sameLights(const NyraPluginList* a, const NyraPluginList* b);

// The shade data the fog lights its points through: it answers "EXT_LIGHT_LIST" with its list
// (null: the scene's lights), owned or not.
class FogShadeData : public NyraShadeData, public DefaultNyraShadeData, public LightListInterface {
 public:
  FogShadeData() = default;
  FogShadeData(const FogShadeData&) = delete;
  FogShadeData& operator=(const FogShadeData&) = delete;
  ~FogShadeData() override { setList(nullptr, false); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_DEFAULT_SHADE_DATA) return static_cast<DefaultNyraShadeData*>(this);
    if (id == EXT_LIGHT_LIST) return static_cast<LightListInterface*>(this);
    return NyraShadeData::newInterface(id);
  }
  NyraPluginList* getLightList() override { return list; }
  void setList(NyraPluginList* l, bool owned) {
    if (ownsList) delete list;
    list = l;
    ownsList = owned;
  }

 private:
  NyraPluginList* list = nullptr;
  bool ownsList = false;
};

// The light shade data of a piece under `lightMode` (0 none, 1 the piece's own lights, 2 the fog's,
// 3 the fog's that the piece's lights also hold, 4 the piece's and then the fog's others): the
// fog's own, or `scratch` set to the piece's list or to a combined one it owns, or null (mode 1 with
// a gizmo that names no lights). `fromGizmo`: an absent piece list keeps the fog's in every mode
// when false (a hit's shade data).
FogShadeData* selectLights(int lightMode, FogShadeData& own, const NyraPluginList* ownList,
                           NyraPluginList* pieceList, bool fromGizmo, FogShadeData& scratch);

// Sorts the first n records by tIn then tOut and merges them in place (light sets as the
// gizmos' lists under lightMode); answers the new count. The table holds kMaxIntervals records.
int mergeIntervals(GizmoInterval* records, int n, int lightMode);

}  // namespace nyra_EnvironmentFog
