// The fog's light lists, the light choice of a piece and the merge of a ray's gizmo intervals.
#include <algorithm>
#include <cstring>

#include "core/shading/interfaces.h"
#include "plugins/volumes/envfog/envfog.h"

namespace nyra_EnvironmentFog {

void fillLightList(NyraPluginParameter* lights, NyraPluginList& list) {
  list.clear();
  const int n = lights ? lights->getCount(0.0) : 0;
  for (int i = 0; i < n; ++i) {
    PluginBase* p = lights->getObject(i, 0.0, nullptr);
    list.append(p && p->newInterface(EXT_LIGHT) ? p : nullptr);
  }
}

namespace {

bool holds(const NyraPluginList& list, PluginBase* p) {
  for (int i = 0; i < list.count(); ++i)
    if (list[i] == p) return true;
  return false;
}

bool before(const GizmoInterval& a, const GizmoInterval& b) {
  return a.tIn < b.tIn || (a.tIn == b.tIn && a.tOut < b.tOut);
}

bool shorter(const GizmoInterval& r) { return r.tOut - r.tIn < 1e-6; }

}  // namespace

bool sameLights(const NyraPluginList* a, const NyraPluginList* b) {
  if (!a || !b) return a == b;
  if (a->count() != b->count()) return false;
  for (int i = 0; i < a->count(); ++i)
    if (!holds(*b, (*a)[i])) return false;
  return true;
}

FogShadeData* selectLights(int lightMode, FogShadeData& own, const NyraPluginList* ownList, NyraPluginList* pieceList,
                           bool fromGizmo, FogShadeData& scratch) {
  if (lightMode == 0 || lightMode == 2) return &own;
  if (!pieceList) return fromGizmo && lightMode == 1 ? nullptr : &own;
  if (lightMode == 1 || !ownList) {
    scratch.setList(pieceList, false);
    return &scratch;
  }
  auto* combined = new NyraPluginList;
  if (lightMode == 3) {
    for (int i = 0; i < ownList->count(); ++i)
      if (holds(*pieceList, (*ownList)[i])) combined->append((*ownList)[i]);
  } else if (lightMode == 4) {
    *combined = *pieceList;
    for (int i = 0; i < ownList->count(); ++i)
      if (!holds(*pieceList, (*ownList)[i])) combined->append((*ownList)[i]);
  }
  scratch.setList(combined, true);
  return &scratch;
}

int mergeIntervals(GizmoInterval* r, int n, int lightMode) {
  if (n < 2) return n;
  std::sort(r, r + n, before);
  int i = 0, j = 1;
  while (j < n) {
    if (shorter(r[j])) {
      ++j;
      continue;
    }
    if (r[i].group == 0) r[i].group = i + 1;
    if (!(r[i].tOut > r[j].tIn)) {
      if (j != i + 1) r[i + 1] = r[j];
      ++i;
      ++j;
      continue;
    }
    EnvFogGizmoInterface* gi = r[i].gizmo;
    EnvFogGizmoInterface* gj = r[j].gizmo;
    const bool merge = gi == gj || lightMode == 0 || lightMode == 2 ||
                       (gi && gj && sameLights(gi->getLights(), gj->getLights()));
    if (merge) {
      if (!(r[i].tOut > r[j].tOut)) r[i].tOut = r[j].tOut;
      ++j;
      continue;
    }
    if (!(r[i].tOut > r[j].tOut)) {
      // j starts inside i and ends after it: the overlap goes to the record opened later, by group.
      if (r[j].group > r[i].group) {
        r[i].tOut = r[j].tIn;
      } else {
        r[j].tIn = r[i].tOut;
        // Its start moved on: keep the rest of the input in order.
        for (int k = j; k + 1 < n && before(r[k + 1], r[k]); ++k) std::swap(r[k], r[k + 1]);
      }
      continue;
    }
    // j lies strictly inside i: i stops at j, then j, then the rest of i, each with its own lights.
    if (j - i <= 1) {
      if (n >= kMaxIntervals) {
        // No record is free: i ends where j starts and j keeps its stretch; the rest of i after j
        // is left unfogged.
        r[i].tOut = r[j].tIn;
        continue;
      }
      std::memmove(static_cast<void*>(r + j + 1), r + j, sizeof(GizmoInterval) * size_t(n - j));
      ++j;
      ++n;
    }
    const GizmoInterval outer = r[i], inner = r[j];
    r[i].tOut = inner.tIn;
    r[i + 1] = inner;
    r[i + 1].tIn = inner.tIn + 1e-8;
    r[i + 2] = outer;
    r[i + 2].tIn = inner.tOut + 1e-8;
    r[i + 2].tOut = outer.tOut;
    r[i + 2].group = outer.group;
    // Records between i + 2 and j were consumed: close the gap so the rest of the input follows.
    if (j > i + 2) {
      std::memmove(static_cast<void*>(r + i + 3), r + j + 1, sizeof(GizmoInterval) * size_t(n - j - 1));
      n -= j - (i + 2);
    }
    ++i;
    j = i + 1;
    std::sort(r + i, r + n, before);
  }
  return i + 1;
}

}  // namespace nyra_EnvironmentFog
