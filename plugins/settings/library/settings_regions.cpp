/*
 * Turns the bucket parameters into the sequence's layout fields and a pointer to one of six order
 * generators. The constructor makes the generators, writeSettings lends one to the sequence and
 * the destructor deletes them, so the pointer in the sequence is good only while this plug-in
 * lives.
 */
#include "plugins/settings/library/settings_regions.h"

#include "core/records.h"
#include "sdk/utils/progress.h"

namespace nyra_Settings {

void SettingsRegionsGenerator::parameters(ParamTable<SettingsRegionsGenerator>& p) {
  using S = SettingsRegionsGenerator;
  p.addParamInt("xc", &S::xc, 48, -1, "Max. width");
  p.addParamInt("yc", &S::yc, 48, -1, "Max. height");
  p.addParamInt("xymeans", &S::xymeans, 0, -1, "Size in pixels or number of regions",
                "displayName=(Size in pixels or number of regions); enum=(0: Size in pixels; 1: Number of regions)");
  p.addParamInt("seqtype", &S::seqtype, 4, -1, "Sequence type",
                "enum=(0: Top-Bottom; 1: Left-Right; 2: Checker; 3: Spiral; 4: Triangulation; 5: Hilbert curve)");
  p.addParamBool("reverse", &S::reverse, false, -1);
}

SettingsRegionsGenerator::SettingsRegionsGenerator(NyraPluginDesc* desc) : NyraRenderSettings(desc) {
  bindParameters(this);
  generators = {new TBRegsGen, new LRRegsGen, new TBCheckerRegsGen,
                new SpiralRegsGen, new TriangleRegsGen, new HilbertRegsGen};
}

SettingsRegionsGenerator::~SettingsRegionsGenerator() {
  for (auto it = generators.rbegin(); it != generators.rend(); ++it) delete *it;
}

void SettingsRegionsGenerator::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  // The members are refreshed before this test, so a call without a sequence still updates them.
  if (!sequence) return;
  // A size below 1 would divide by zero in the layout: the sequence keeps the order it had.
  if (xc < 1 || yc < 1) {
    if (sequence->progress)
      sequence->progress->logInfo("[SettingsRegionsGenerator] Invalid region size %i x %i; keeping the previous order.\n",
                                  xc, yc);
    return;
  }
  sequence->regionsSizeX = xc;
  sequence->regionsSizeY = yc;
  sequence->regionsMode = xymeans;
  sequence->regionsSeqType = seqtype;
  sequence->regionsReverse = reverse;
  // Cleared first, so that a seqtype no generator answers to, such as 7, leaves null here and not
  // the generator of an earlier call. The loop compares each generator's own type, not its place
  // in the vector.
  sequence->regionsGenerator = nullptr;
  for (auto it = generators.rbegin(); it != generators.rend(); ++it)
    if ((*it)->getSequenceType() == seqtype) {
      sequence->regionsGenerator = *it;
      break;
    }
}

}  // namespace nyra_Settings
