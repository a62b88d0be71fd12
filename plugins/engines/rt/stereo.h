// The eye transforms of side-by-side stereo: the camera moved by the eye offset along its x axis,
// turned or sheared toward the focus point when a focus mode is set.
#pragma once

#include "sdk/math/transform.h"

namespace NUtils {

struct NyraFrameData;
struct RayPacket;

// Focus modes: parallel eyes, eyes rotated to look at the focus point, and (any other value)
// eyes sheared toward it.
enum StereoFocusMode { stereoFocusNone = 0, stereoFocusRotation = 1, stereoFocusShear = 2 };

// The camera's axes are m.f[0] (x), m.f[1] (up) and m.f[2] (it looks along -m.f[2]); offs is its
// position. The eye sits e along the x axis (right) or -e (left); the focus point lies f in front
// of the camera's centre. An eye on the focus point keeps the camera's third axis.
void stereoRightEye(const Transform& camera, float e, int mode, float f, Transform& out);
void stereoLeftEye(const Transform& camera, float e, int mode, float f, Transform& out);

// Re-expresses the contexts of rays first .. end - 1 (world-space rays of the frame's camera) in
// one eye's camera: M = the eye of the frame's camToWorld (its focus distance dofFocalDist) times
// its worldToCam, applied to each origin and miss point as a point and to the direction (unit
// and unnormalised) and the four differentials as vectors. A run outside the packet's rays is cut to them.
void moveRaysToEye(RayPacket& p, int first, int end, bool rightEye, float eyeDistance, int focusMode,
                   const NyraFrameData& frame);

}  // namespace NUtils
