#include "core/camera_path.h"

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "sdk/plugman/plugin_manager.h"

namespace NUtils {

namespace {

// The render views of the renderer's scene, in the plug-in manager's order, as the frame's begin
// calls them.
std::vector<RenderViewExtension*> renderViews(NyraRenderer& renderer) {
  std::vector<RenderViewExtension*> found;
  auto* access = static_cast<NyraPluginRendererInterface*>(renderer.newInterface(EXT_PLUGIN_RENDERER));
  ::PluginManager* manager = access ? access->getPluginManager() : nullptr;
  if (!manager) return found;
  struct Walk : EnumPluginCallback {
    std::vector<RenderViewExtension*>* found;
    int enumPlugin(Plugin* plugin) override {
      if (auto* view = static_cast<RenderViewExtension*>(plugin->newInterface(EXT_RENDER_VIEW))) found->push_back(view);
      return 1;
    }
  } walk;
  walk.found = &found;
  manager->enumPlugins(&walk);
  return found;
}

}  // namespace

CameraPath::CameraPath(NyraRenderer* core, bool on) : renderer(core) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  NyraFrameData* current = renderer ? renderer->getCurrentFrameData() : nullptr;
  const SequenceDataOutputOptions* options = getOutputOptions(sequence);
  if (!on || !current || !options || options->frameCount < 2) return;
  kept = *current;
  camera = sequence->renderCamera;
  sampler = sequence->cameraSampler;
  const std::vector<RenderViewExtension*> views = renderViews(*renderer);
  // Frames lie 1/fps apart, as the render's frame times do.
  const double fps = options->fps > 0.0f ? double(options->fps) : 30.0;
  for (int i = 0; i < options->frameCount; i++) {
    const int number = options->firstFrame + i;
    frames.push_back(kept);
    if (number == kept.currentFrame) {
      ownView = inUse = i;
      continue;
    }
    NyraFrameData& frame = frames.back();
    const double shift = double(number - kept.currentFrame) / fps;
    frame.currentFrame = number;
    frame.t += shift;
    frame.frameStart += shift;
    frame.frameEnd += shift;
    for (RenderViewExtension* view : views) view->setupFrameData(&frame);
    // Into the current frame's scene space: the camera moves by the difference of the offsets.
    const TracePoint d(frame.sceneOffset.x - kept.sceneOffset.x, frame.sceneOffset.y - kept.sceneOffset.y,
                       frame.sceneOffset.z - kept.sceneOffset.z);
    frame.sceneOffset = kept.sceneOffset;
    frame.camToWorld.offs =
        TracePoint(frame.camToWorld.offs.x + d.x, frame.camToWorld.offs.y + d.y, frame.camToWorld.offs.z + d.z);
    TraceTransform turn = frame.worldToCam;
    turn.offs = TracePoint(0.0, 0.0, 0.0);
    const TracePoint m = turn * d;
    frame.worldToCam.offs =
        TracePoint(frame.worldToCam.offs.x - m.x, frame.worldToCam.offs.y - m.y, frame.worldToCam.offs.z - m.z);
  }
  // The render views hold the current frame again, and its record its own values.
  for (RenderViewExtension* view : views) view->setupFrameData(current);
  *current = kept;
  // A frame outside the sequence's frames has no path to lie on.
  if (frames[size_t(ownView)].currentFrame != kept.currentFrame) frames.clear();
}

CameraPath::~CameraPath() { use(ownView); }

void CameraPath::use(int view) {
  if (frames.empty() || view < 0 || view >= size() || view == inUse) return;
  inUse = view;
  const bool itself = view == ownView;
  // The frame record takes the view's values (its interfaces stay its own).
  if (NyraFrameData* current = renderer->getCurrentFrameData()) *current = itself ? kept : frames[size_t(view)];
  if (NyraSequenceData* sequence = renderer->getSequenceData()) {
    sequence->renderCamera = itself ? camera : nullptr;
    sequence->cameraSampler = itself ? sampler : nullptr;
  }
}

}  // namespace NUtils
