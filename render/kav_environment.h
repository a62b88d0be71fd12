// The integration's environment selection: rays of a kind see their own environment only when
// that record is set up for it, the background otherwise.
#pragma once

#include "core/records.h"

constexpr InterfaceID EXT_KAV_SEQUENCE_ENV = 200701291038ULL;

class KavSequenceDataEnvironment : public NUtils::SequenceDataBgMap {
public:
  InterfaceID getInterfaceID() override { return EXT_KAV_SEQUENCE_ENV; }
  const char* getInterfaceName() override { return "EXT_KAV_SEQUENCE_ENV"; }
  // GI rays: the GI record; camera rays: the background; refracted and reflected rays their
  // record when it has a texture (refraction first), else the background.
  __attribute__((visibility("default"))) NUtils::Color computeEnvironment(const NUtils::NyraContext& rc) const override;
};
