// The render-parameters option record: the renderer SDK's parameter block as an archived record.
#pragma once

#include "scene/options/options_base.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

class KelvanParams : public KelvanOptionsBase, public NUtils::NyraParams {
public:
    KelvanParams();
    KelvanParams(const KelvanParams&) = default;
    KelvanParams& operator=(const KelvanParams&) = default;
    ~KelvanParams() override = default;

    // Version 5: 696 bytes when the eight texts are none. Fields the form does not carry are
    // skipped; extra_word is always stored as 0.
    bool write(QuickArchive& archive) override;
    // Resets the record, then reads versions 1 to 5 (low half 0).
    bool read(QuickArchive& archive) override;
    // NyraParams::reset, then regions.seqtype 4 ("Triangulation").
    void setDefaults() override;

    // The parameters reach the XML through the options writer; the record writes nothing itself.
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return L"KelvanParams"; }
    std::wstring getCategory() override { return L"settings"; }
};

} // namespace KelNyraCore
