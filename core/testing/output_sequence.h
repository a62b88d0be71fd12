// A sequence record with output options, as the render control gives one: for tests and fuzz
// targets that render without a render control.
#pragma once

#include "core/records.h"

namespace NUtils::testing {

class OutputSequence : public NyraSequenceData {
 public:
  struct Options : SequenceDataOutputOptions {
    PluginBase* getPlugin() override { return nullptr; }
  } options;
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_SDATA_OUTPUT_OPTIONS) return &options;
    return NyraSequenceData::newInterface(id);
  }
};

}  // namespace NUtils::testing
