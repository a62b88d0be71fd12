// The frame-buffer stamp option record: the stamp text and the values kept for the frame buffer.
#pragma once

#include "scene/options/options_base.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

// Version 2: the three integers, the text and the 60 bytes as a byte block (131 bytes with the
// default text). A read resets the record, then takes version 1 (60 bare bytes) or 2. The
// defaults: integers 0, the default text, the 60 bytes zero.
class KelvanNFBStampInfo : public OptionsPlugin<KelvanNFBStampInfo>, public NUtils::NyraNFBStampInfo {
public:
    static constexpr records::Layout layout{.version = 2, .plugin = L"NFBStampInfo"};
    // The stamp text with the keywords the frame buffer fills in.
    static constexpr const char* kDefaultText = "Nyra Core %nyracore | Render Time %rendertime |";

    KelvanNFBStampInfo() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
};

} // namespace KelNyraCore
