/*
 * Gives the frame data and the render parameters their default states. Frame data starts zeroed on
 * construction and takes usable camera, image and colour values only once reset() runs, while
 * parameters already hold their defaults when constructed, so their reset() assigns a new block
 * and puts back four motion-blur fields.
 */
#include "sdk/records/render_blocks.h"

namespace NUtils {

void zeroTraceTransform(TraceTransform& t) {
    t.m.makeZero();
    t.spare = 0.0f;
    t.offs = TracePoint(0.0, 0.0, 0.0);
}

Transform toSingleTransform(const TraceTransform& t) { return t.toTransform(); }

NyraFrameData::NyraFrameData() {
    zeroTraceTransform(worldToCam);
    zeroTraceTransform(camToWorld);
}

// Assigns field by field, so extraPoint, which is not mentioned, keeps its value. A new field
// needs a line here too.
void NyraFrameData::reset() {
    t = frameStart = frameEnd = 0.0;
    currentFrame = 0;
    camToWorld.m = Matrix(1);
    camToWorld.spare = 0.0f;
    camToWorld.offs = TracePoint(0.0, 0.0, 0.0);
    // The inverse of the identity.
    worldToCam = camToWorld;
    const float pi = 3.1415927f;
    // Degrees to radians: 45 * pi / 180 is about 0.785.
    fov = 45.0f * pi / 180.0f;
    nearRange = 0.0f;
    farRange = 1e18f;
    dofFocalDist = 1.0f;
    dofAperture = 0.2f;
    dofRotation = 0.0f;
    clippingPlanes = 0;
    clipNear = 0.0f;
    clipFar = 1e18f;
    projType = 0;
    zoomFractor = 1.0f;
    infiniteProj = 0;
    camHeight = 1.0f;
    camAutoFit = 1;
    camDist = 0.5f;
    camCurve = 0.5f;
    orthoAdjustToScene = 0;
    ambient = Color(0.0f, 0.0f, 0.0f);
    background = nyraGIBackground = nyraRRBackground = nyraRefractBackground = Color(0.5f, 0.5f, 0.5f);
    globalLightLevel = Color(1.0f, 1.0f, 1.0f);
    rgnLeft = rgnTop = 0.0f;
    rgnWidth = rgnHeight = 1.0f;
    extraInt1 = extraInt2 = 0;
    bmpWidth = 640;
    bmpHeight = 480;
    // No render rectangle: the whole image renders unless the host or the scene sets one.
    rLeft = rTop = rWidth = rHeight = 0;
    devAspect = 1.0f;
    fieldMask = 3;
    fieldOrder = 0;
    firstField = 0;
    darkMult = 1.0f;
    brightMult = 1.0f;
    sceneOffset = TracePoint(0.0, 0.0, 0.0);
    version = 0;
}

void NyraParams::reset() {
    // Must be copied before the assignment below overwrites the whole object. With extra_int_4 at
    // 9 and subdivs at 12, a reset leaves 9 and 6.
    const MotionBlur kept = motionBlur;
    *this = NyraParams();
    motionBlur.extra_float_1 = kept.extra_float_1;
    motionBlur.extra_int_4 = kept.extra_int_4;
    motionBlur.extra_int_5 = kept.extra_int_5;
    motionBlur.extra_float_2 = kept.extra_float_2;
}

void setParamsDefaults(NyraParams& params) { params.reset(); }

} // namespace NUtils
