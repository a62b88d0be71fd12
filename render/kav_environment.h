// The integration's environment selection: rays of a kind see their own environment only when
// that record is set up for it, the background otherwise.
#pragma once

#include "core/records.h"
#include "sdk/interfaces/context.h"

constexpr InterfaceID EXT_KAV_SEQUENCE_ENV = 200701291038ULL;

class KavSequenceDataEnvironment : public NUtils::SequenceDataBgMap {
public:
  InterfaceID getInterfaceID() override { return EXT_KAV_SEQUENCE_ENV; }
  const char* getInterfaceName() override { return "EXT_KAV_SEQUENCE_ENV"; }
  // GI rays: the GI record when it is set (else the background); camera rays: the background; refracted and reflected rays their
  // record when it has a texture (refraction first), else the background. Inline: plug-in
  // libraries that derive from this class carry it themselves.
  NUtils::Color computeEnvironment(const NUtils::NyraContext& rc) const override {
    const int flags = rc.rayFlags;
    if (flags & NUtils::rayFlagGI) return evaluate(giRecordSet() ? kGI : kBackground, rc);
    if (!(flags & (NUtils::rayFlagReflection | NUtils::rayFlagRefraction))) return evaluate(kBackground, rc);
    if ((flags & NUtils::rayFlagRefraction) && records[kRefraction].texture) return evaluate(kRefraction, rc);
    if ((flags & NUtils::rayFlagReflection) && records[kReflection].texture) return evaluate(kReflection, rc);
    return evaluate(kBackground, rc);
  }
};
