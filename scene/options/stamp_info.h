// The frame-buffer stamp option record: the stamp text and the values kept for the frame buffer.
#pragma once

#include "scene/options/options_base.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

class KelvanNFBStampInfo : public KelvanOptionsBase, public NUtils::NyraNFBStampInfo {
public:
    // The stamp text with the keywords the frame buffer fills in.
    static constexpr const char* kDefaultText = "Nyra Core %nyracore | Render Time %rendertime |";

    KelvanNFBStampInfo();
    KelvanNFBStampInfo(const KelvanNFBStampInfo&) = default;
    KelvanNFBStampInfo& operator=(const KelvanNFBStampInfo&) = default;
    ~KelvanNFBStampInfo() override = default;

    // Version 2: the three integers, the text and the 60 bytes as a byte block (131 bytes with the
    // default text).
    bool write(QuickArchive& archive) override;
    // Resets the record, then reads version 1 (60 bare bytes) or 2 (low half 0).
    bool read(QuickArchive& archive) override;
    // Integers 0, the default text, the 60 bytes zero.
    void setDefaults() override;

    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return L"NFBStampInfo"; }
    std::wstring getCategory() override { return L"settings"; }
};

} // namespace KelNyraCore
