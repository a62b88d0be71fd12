// The frame-data option record: the per-frame block of the renderer SDK as an archived record.
#pragma once

#include "scene/options/options_base.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

class KelvanFrameData : public KelvanOptionsBase, public NUtils::NyraFrameData {
public:
    KelvanFrameData();
    KelvanFrameData(const KelvanFrameData&) = default;
    KelvanFrameData& operator=(const KelvanFrameData&) = default;
    ~KelvanFrameData() override = default;

    // Version 1, 340 bytes. extraPoint is not stored.
    bool write(QuickArchive& archive) override;
    // Resets the record, then accepts only version 1 (low half 0).
    bool read(QuickArchive& archive) override;
    // Every field but extraPoint.
    void setDefaults() override;

    // One "FrameData" plug-in under prefix + "/FrameData" with the 26 frame parameters.
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"FrameData"; }
    std::wstring getCategory() override { return L"settings"; }
};

} // namespace KelNyraCore
