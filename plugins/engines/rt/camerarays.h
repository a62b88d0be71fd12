// The primary rays of decoded image samples: up to 64 samples into one packet, through the core's
// camera or split into the two eyes of side-by-side stereo, linked to their samples, with the
// lanes the tracer reads.
#pragma once

#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/renderpacket.h"

namespace NUtils {

// Appends the camera rays of samples[0 .. n) to p (whose core and thread index are set): the lens
// jitters go to jitterX, jitterY (64 floats each; quasi-random under depth of field, else 0), the
// rays come from the core's camera packet, or from makeStereoRays when the header's stereo mode is
// set; under motion blur each ray is made at its own time within the shutter (the sample's
// quasi-random value, as the bucket renderer draws its camera rays' times), else at the frame's
// time. Each context is linked to its sample (the sample record) and the sample's colour; a lane
// whose image position has no camera ray gets a zero path throughput, so it adds nothing. Then
// initRayPacket. Answers the rays appended: 0 without a core, or when n is not 1 .. 64 - count.
int makeCameraRays(RayPacket& p, int n, ImageSample* samples, const double* xs, const double* ys, float* jitterX,
                   float* jitterY, const RenderDataPacket& header);

// Side-by-side stereo: samples at x >= width / 2 belong to the right eye, the others to the left;
// each half shows the whole view at half scale, centred vertically. The core's camera makes the
// rays of contexts first .. first + n - 1 from the changed positions (the contexts keep the
// samples' own), at the rays' times (null: the frame's own), and each run of one eye's rays is
// moved to its eye (the header's eye distance and focus mode). Nothing without a core or for a
// range outside the packet's 64 lanes.
void makeStereoRays(RayPacket& p, int first, int n, const double* xs, const double* ys, const float* jitterX,
                    const float* jitterY, const RenderDataPacket& header, const double* times = nullptr);

// Readies the packet's rays for tracing: path weight 1, no shadow contribution, flags 0x18001
// (a camera ray that sees the environment), and the lanes copied from the contexts (reciprocal
// directions clamped to 1e18, direction signs).
void initRayPacket(RayPacket& p);

}  // namespace NUtils
