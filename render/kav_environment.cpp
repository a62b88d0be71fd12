/*
 * Picks the environment by ray flags: GI rays come first, then refraction before reflection, each
 * of those two only when its record has a texture; other rays get the background.
 */
#include "render/kav_environment.h"

using NUtils::NyraContext;
using NUtils::SequenceDataBgMap;

NUtils::Color KavSequenceDataEnvironment::computeEnvironment(const NyraContext& rc) const {
  const int flags = rc.rayFlags;
  if (flags & NUtils::rayFlagGI) return evaluate(kGI, rc);
  if (!(flags & (NUtils::rayFlagReflection | NUtils::rayFlagRefraction))) return evaluate(kBackground, rc);
  if ((flags & NUtils::rayFlagRefraction) && records[kRefraction].texture) return evaluate(kRefraction, rc);
  if ((flags & NUtils::rayFlagReflection) && records[kReflection].texture) return evaluate(kReflection, rc);
  return evaluate(kBackground, rc);
}
