#include "scene/options/render_blocks.h"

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

void NyraParams::reset() {
    const MotionBlur kept = motionBlur;
    *this = NyraParams();
    motionBlur.extra_float_1 = kept.extra_float_1;
    motionBlur.extra_int_4 = kept.extra_int_4;
    motionBlur.extra_int_5 = kept.extra_int_5;
    motionBlur.extra_float_2 = kept.extra_float_2;
}

void setParamsDefaults(NyraParams& params) { params.reset(); }

} // namespace NUtils
