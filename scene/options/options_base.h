// The option records of the scene model: the frame data, the render parameters, the frame-buffer
// stamp and the record of all options. Each archives itself, resets itself with setDefaults and
// reports the category "settings" to the XML side.
#pragma once

#include <string>

#include "scene/family_bases.h"
#include "scene/record_fields.h"

namespace KelNyraCore {

class KelvanOptionsBase : public KelvanSerializable, public KelvanXMLSerializable {
public:
    // Every field back to its default.
    virtual void setDefaults() = 0;
};

// What every option record answers the XML side: its plug-in type, the category "settings",
// and no XML of its own (the options XML writes what it needs of the record).
template <typename Self, typename Base = KelvanOptionsBase>
class OptionsPlugin : public Base {
public:
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return Self::layout.plugin; }
    std::wstring getCategory() override { return L"settings"; }
};

// An option record from its field table (scene/record_fields.h): the archive record of version
// Self::layout.version, read from the defaults, and the defaults.
template <typename Self, typename Base = KelvanOptionsBase>
class OptionsRecord : public OptionsPlugin<Self, Base> {
public:
    bool write(QuickArchive& a) override { return records::writeRecord(self(), a, Self::layout.version); }
    bool read(QuickArchive& a) override { return records::readRecord(self(), a, Self::layout.version); }
    void setDefaults() override { records::setDefaults(self()); }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

} // namespace KelNyraCore
