// The frame-data option record: the per-frame block of the renderer SDK as an archived record.
#pragma once

#include "scene/options/options_base.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

// Version 1, 340 bytes; a read resets the record first. extraPoint is neither stored nor reset.
// Its XML is one "FrameData" plug-in under prefix + "/FrameData" with the 26 frame parameters.
class KelvanFrameData : public OptionsRecord<KelvanFrameData>, public NUtils::NyraFrameData {
public:
    // Version 1 shows up in the third byte of the archive's first word, which reads 0, 0, 1, 0.
    // The plug-in name is what getPluginType returns, so it also ends the XML path.
    static constexpr records::Layout layout{.version = 1, .plugin = L"FrameData"};

    KelvanFrameData() { setDefaults(); }

    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;

    // One table serves archive, reset and XML: a row names the member, its XML name if it has one,
    // and its default. Row order is archive order, so moving, adding or dropping a row shifts the
    // offsets after it and makes stored version 1 records unreadable as such.
    template <class F>
    static void fields(F& field) {
        using D = NUtils::NyraFrameData;
        // The default is made by a call because zeroTraceTransform fills an existing object.
        // Matrix and offsets both come out as zeros, not as an identity transform.
        auto zero = [] {
            NUtils::TraceTransform t;
            NUtils::zeroTraceTransform(t);
            return t;
        };
        // The version word takes bytes 0 to 3, so t starts at 4. Three doubles and one int follow
        // one another up to byte 32.
        field(&D::t, {.xml = "t"}, 0.0);
        field(&D::frameStart, {.xml = "frameStart"}, 0.0);
        field(&D::frameEnd, {.xml = "frameEnd"}, 1.0);
        field(&D::currentFrame, {.xml = "currentFrame"}, 0);
        // A transform is archived as twelve floats, 48 bytes. Its offsets are doubles in memory
        // and lose precision here: 0.1 comes back as 0.1f.
        field(&D::worldToCam, {.xml = "worldToCam"}, zero);
        field(&D::camToWorld, {.xml = "camToWorld"}, zero);
        field(&D::fov, {.xml = "fov"}, 0.0f);
        field(&D::nearRange, {.xml = "nearRange"}, 0.0f);
        field(&D::farRange, {.xml = "farRange"}, 0.0f);
        // Empty braces mean archived and reset, but absent from the XML. This row lies at 128 + 3
        // * 4 = 140.
        field(&D::dofFocalDist, {}, 200.0f);
        field(&D::dofAperture, {}, 0.1f);
        field(&D::dofRotation, {}, 0.0f);
        field(&D::clippingPlanes, {.xml = "clippingPlanes"}, 0);
        field(&D::clipNear, {.xml = "clipNear"}, 0.0f);
        field(&D::clipFar, {.xml = "clipFar"}, 0.0f);
        field(&D::projType, {.xml = "projType"}, 0);
        field(&D::zoomFractor, {.xml = "zoomFractor"}, 1.0f);
        field(&D::infiniteProj, {.xml = "infiniteProj"}, 0);
        field(&D::camHeight, {}, 400.0f);
        field(&D::camAutoFit, {}, 1);
        field(&D::camDist, {}, 2.0f);
        field(&D::camCurve, {}, 1.0f);
        field(&D::orthoAdjustToScene, {.xml = "orthoAdjustToScene"}, 0);
        field(&D::ambient, {.xml = "ambient"}, records::black);
        field(&D::background, {.xml = "background"}, records::black);
        field(&D::globalLightLevel, {.xml = "globalLightLevel"}, records::black);
        field(&D::nyraGIBackground, {.xml = "nyraGIBackground"}, records::black);
        field(&D::nyraRRBackground, {.xml = "nyraRRBackground"}, records::black);
        field(&D::nyraRefractBackground, {.xml = "nyraRefractBackground"}, records::black);
        field(&D::rgnLeft, {}, 0.0f);
        field(&D::rgnWidth, {}, 0.0f);
        field(&D::rgnTop, {}, 0.0f);
        field(&D::rgnHeight, {}, 0.0f);
        field(&D::extraInt1, {}, 0);
        field(&D::extraInt2, {}, 0);
        field(&D::bmpWidth, {}, 0);
        field(&D::bmpHeight, {}, 0);
        field(&D::rLeft, {}, 0);
        field(&D::rWidth, {}, 0);
        field(&D::rTop, {}, 0);
        field(&D::rHeight, {}, 0);
        field(&D::devAspect, {.xml = "devAspect"}, 1.0f);
        field(&D::fieldMask, {.xml = "fieldMask"}, 3);
        field(&D::fieldOrder, {.xml = "fieldOrder"}, 0);
        field(&D::firstField, {.xml = "firstField"}, 0);
        field(&D::darkMult, {}, 1.0f);
        // The last float lies at 336, which closes the record at 340 bytes.
        field(&D::brightMult, {}, 1.0f);
    }
};

} // namespace KelNyraCore
