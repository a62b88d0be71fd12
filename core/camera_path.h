// The camera path of a sequence: the cameras of every frame the sequence renders, which the
// irradiance map's and the light cache's prepasses trace from (their multiple_views), so that one
// map serves the whole path.
#pragma once

#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

class NyraRenderer;
class NyraCamera;
class NyraCameraSampler;

// The views of the renderer's current frame: one for each frame the sequence renders, in frame
// order (frames 1/fps apart). The current frame's view is its own camera; another frame's is a
// copy of the current frame record set up by the render views for that frame and moved into the
// current frame's scene space. While such a view is used the frame record holds its values and
// the rays come from that record alone: the sequence's camera and camera sampler, which belong to
// the current frame, are held back. Off, outside a frame or for a sequence of one frame: the
// frame's own view only. Views are switched between the prepass's thread runs; the frame's own
// record, camera and sampler are in place again when the path goes.
class NYRA_API CameraPath {
 public:
  CameraPath(NyraRenderer* renderer, bool on);
  ~CameraPath();
  CameraPath(const CameraPath&) = delete;
  CameraPath& operator=(const CameraPath&) = delete;

  int size() const { return frames.empty() ? 1 : int(frames.size()); }
  // The index of the current frame's own view.
  int own() const { return ownView; }
  // The camera rays come from view i from now on.
  void use(int view);

 private:
  NyraRenderer* renderer = nullptr;
  NyraFrameData kept;
  std::vector<NyraFrameData> frames;
  int ownView = 0, inUse = 0;
  NyraCamera* camera = nullptr;
  NyraCameraSampler* sampler = nullptr;
};

}  // namespace NUtils
