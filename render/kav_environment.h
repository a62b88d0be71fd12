// The integration's sequence environment: rays of a kind see their own environment when that
// record is set (a texture or a colour other than black), the background otherwise.
#pragma once

#include "core/records.h"
#include "sdk/interfaces/context.h"

constexpr InterfaceID EXT_KAV_SEQUENCE_ENV = 200701291038ULL;

class KavSequenceDataEnvironment : public NUtils::SequenceDataBgMap {
public:
  InterfaceID getInterfaceID() override { return EXT_KAV_SEQUENCE_ENV; }
  const char* getInterfaceName() override { return "EXT_KAV_SEQUENCE_ENV"; }
  // The core's selection by ray kind (recordFor). Inline: plug-in libraries that derive from this
  // class carry it themselves.
  NUtils::Color computeEnvironment(const NUtils::NyraContext& rc) const override {
    return evaluate(recordFor(rc.rayFlags), rc);
  }
};
