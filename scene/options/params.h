// The render-parameters option record: the renderer SDK's parameter block as an archived record.
#pragma once

#include <vector>

#include "scene/options/options_base.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

// Version 5: 696 bytes when the eight texts are none; a read resets the record, then takes
// versions 1 to 5. Fields the form does not carry are skipped; extra_word is always stored as 0.
// The defaults are NyraParams::reset, then regions.seqtype 4 ("Triangulation"). The parameters
// reach the XML through the options writer, which takes each block's parameters from the table.
class KelvanParams : public OptionsPlugin<KelvanParams>, public NUtils::NyraParams {
public:
    static constexpr records::Layout layout{.version = 5, .plugin = L"KelvanParams"};

    KelvanParams() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;

    // The options-XML parameters of one of the record's blocks (`&imageSampler`, `&gi`, ...), each
    // with its place; none for an address that is not a block.
    std::vector<records::XmlParam> xmlParamsOf(SceneXMLWriter* writer, const void* block);
};

} // namespace KelNyraCore
