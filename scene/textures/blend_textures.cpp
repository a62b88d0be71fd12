// The blend texture's record, whose factors are stored only behind their present slots.
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

using namespace records;

bool BlendTexture::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, layout.version));
    if (!writeOptional(a, color_a)) return false;
    // An empty slot stores no factor, so a factor set beside one is lost and reads back as its
    // default.
    if (color_a) a.writeFloat(color_a_factor);
    if (!writeOptional(a, color_b)) return false;
    if (color_b) a.writeFloat(color_b_factor);
    a.writeFloat(blend_amount);
    return true;
}

bool BlendTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    // The defaults go in before the version is checked, so a refused record still resets the
    // texture, and a version 1 record, which carries no factors, keeps the default ones.
    setDefaults();
    const unsigned version = acceptedVersion(word, a, 1, layout.version);
    if (!version) return false;
    if (!readOptional(a, color_a)) return false;
    if (version == 2 && color_a) a.readFloat(color_a_factor);
    if (!readOptional(a, color_b)) return false;
    if (version == 2 && color_b) a.readFloat(color_b_factor);
    a.readFloat(blend_amount);
    return !archiveFailed(a);
}

} // namespace KelNyraCore
