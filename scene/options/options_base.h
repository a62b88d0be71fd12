// The option records of the scene model: the frame data, the render parameters, the frame-buffer
// stamp and the record of all options. Each archives itself, resets itself with setDefaults and
// reports the category "settings" to the XML side.
#pragma once

#include "scene/family_bases.h"

namespace KelNyraCore {

class KelvanOptionsBase : public KelvanSerializable, public KelvanXMLSerializable {
public:
    // Every field back to its default.
    virtual void setDefaults() = 0;
};

} // namespace KelNyraCore
