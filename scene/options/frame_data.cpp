#include "scene/options/frame_data.h"

#include "scene/scene_xml_writer.h"

namespace KelNyraCore {

namespace {
constexpr unsigned kFrameDataVersion = 1;
}

KelvanFrameData::KelvanFrameData() { KelvanFrameData::setDefaults(); }

void KelvanFrameData::setDefaults() {
    t = 0.0;
    frameStart = 0.0;
    frameEnd = 1.0;
    currentFrame = 0;
    NUtils::zeroTraceTransform(worldToCam);
    NUtils::zeroTraceTransform(camToWorld);
    fov = 0.0f;
    nearRange = 0.0f;
    farRange = 0.0f;
    dofFocalDist = 200.0f;
    dofAperture = 0.1f;
    dofRotation = 0.0f;
    clippingPlanes = 0;
    clipNear = 0.0f;
    clipFar = 0.0f;
    projType = 0;
    zoomFractor = 1.0f;
    infiniteProj = 0;
    camHeight = 400.0f;
    camAutoFit = 1;
    camDist = 2.0f;
    camCurve = 1.0f;
    orthoAdjustToScene = 0;
    for (NUtils::Color* c : {&ambient, &background, &globalLightLevel, &nyraGIBackground, &nyraRRBackground,
                             &nyraRefractBackground})
        c->makeZero();
    rgnLeft = rgnWidth = rgnTop = rgnHeight = 0.0f;
    extraInt1 = extraInt2 = 0;
    bmpWidth = bmpHeight = 0;
    rLeft = rWidth = rTop = rHeight = 0;
    devAspect = 1.0f;
    fieldMask = 3;
    fieldOrder = 0;
    firstField = 0;
    darkMult = 1.0f;
    brightMult = 1.0f;
}

bool KelvanFrameData::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, kFrameDataVersion));
    a.writeDouble(t);
    a.writeDouble(frameStart);
    a.writeDouble(frameEnd);
    a.writeInt(currentFrame);
    a.writeTraceTransform(worldToCam);
    a.writeTraceTransform(camToWorld);
    for (float f : {fov, nearRange, farRange, dofFocalDist, dofAperture, dofRotation}) a.writeFloat(f);
    a.writeInt(clippingPlanes);
    a.writeFloat(clipNear);
    a.writeFloat(clipFar);
    a.writeInt(projType);
    a.writeFloat(zoomFractor);
    a.writeInt(infiniteProj);
    a.writeFloat(camHeight);
    a.writeInt(camAutoFit);
    a.writeFloat(camDist);
    a.writeFloat(camCurve);
    a.writeInt(orthoAdjustToScene);
    for (const NUtils::Color* c : {&ambient, &background, &globalLightLevel, &nyraGIBackground, &nyraRRBackground,
                                   &nyraRefractBackground})
        a.writeColor(*c);
    for (float f : {rgnLeft, rgnWidth, rgnTop, rgnHeight}) a.writeFloat(f);
    for (int i : {extraInt1, extraInt2, bmpWidth, bmpHeight, rLeft, rWidth, rTop, rHeight}) a.writeInt(i);
    a.writeFloat(devAspect);
    a.writeInt(fieldMask);
    a.writeInt(fieldOrder);
    a.writeInt(firstField);
    a.writeFloat(darkMult);
    a.writeFloat(brightMult);
    return true;
}

bool KelvanFrameData::read(QuickArchive& a) {
    setDefaults();
    unsigned word = 0;
    a.readUInt(word);
    if (a.failed() || !versionAccepted(word, kFrameDataVersion, kFrameDataVersion)) return false;
    a.readDouble(t);
    a.readDouble(frameStart);
    a.readDouble(frameEnd);
    a.readInt(currentFrame);
    a.readTraceTransform(worldToCam);
    a.readTraceTransform(camToWorld);
    for (float* f : {&fov, &nearRange, &farRange, &dofFocalDist, &dofAperture, &dofRotation}) a.readFloat(*f);
    a.readInt(clippingPlanes);
    a.readFloat(clipNear);
    a.readFloat(clipFar);
    a.readInt(projType);
    a.readFloat(zoomFractor);
    a.readInt(infiniteProj);
    a.readFloat(camHeight);
    a.readInt(camAutoFit);
    a.readFloat(camDist);
    a.readFloat(camCurve);
    a.readInt(orthoAdjustToScene);
    for (NUtils::Color* c : {&ambient, &background, &globalLightLevel, &nyraGIBackground, &nyraRRBackground,
                             &nyraRefractBackground})
        a.readColor(*c);
    for (float* f : {&rgnLeft, &rgnWidth, &rgnTop, &rgnHeight}) a.readFloat(*f);
    for (int* i : {&extraInt1, &extraInt2, &bmpWidth, &bmpHeight, &rLeft, &rWidth, &rTop, &rHeight}) a.readInt(*i);
    a.readFloat(devAspect);
    a.readInt(fieldMask);
    a.readInt(fieldOrder);
    a.readInt(firstField);
    a.readFloat(darkMult);
    a.readFloat(brightMult);
    return !a.failed();
}

void KelvanFrameData::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    w->beginAsset(prefix + L"/" + getPluginType(), getCategory(), std::wstring());
    w->beginPlugin(getPluginType(), getCategory());
    w->beginParameters();
    w->writeFloatParam(L"t", static_cast<float>(t));
    w->writeFloatParam(L"frameStart", static_cast<float>(frameStart));
    w->writeFloatParam(L"frameEnd", static_cast<float>(frameEnd));
    w->writeIntParam(L"currentFrame", currentFrame);
    w->writeTransformParam(L"worldToCam", NUtils::toSingleTransform(worldToCam));
    w->writeTransformParam(L"camToWorld", NUtils::toSingleTransform(camToWorld));
    w->writeFloatParam(L"fov", fov);
    w->writeFloatParam(L"nearRange", nearRange);
    w->writeFloatParam(L"farRange", farRange);
    w->writeIntParam(L"clippingPlanes", clippingPlanes);
    w->writeFloatParam(L"clipNear", clipNear);
    w->writeFloatParam(L"clipFar", clipFar);
    w->writeIntParam(L"projType", projType);
    w->writeFloatParam(L"zoomFractor", zoomFractor);
    w->writeIntParam(L"infiniteProj", infiniteProj);
    w->writeIntParam(L"orthoAdjustToScene", orthoAdjustToScene);
    w->writeColorParam(L"ambient", ambient);
    w->writeColorParam(L"background", background);
    w->writeColorParam(L"globalLightLevel", globalLightLevel);
    w->writeColorParam(L"nyraGIBackground", nyraGIBackground);
    w->writeColorParam(L"nyraRRBackground", nyraRRBackground);
    w->writeColorParam(L"nyraRefractBackground", nyraRefractBackground);
    w->writeFloatParam(L"devAspect", devAspect);
    w->writeIntParam(L"fieldMask", fieldMask);
    w->writeIntParam(L"fieldOrder", fieldOrder);
    w->writeIntParam(L"firstField", firstField);
    w->endParameters();
    w->endPlugin();
    w->endAsset();
}

} // namespace KelNyraCore
