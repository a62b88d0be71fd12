// UVWGenProjection: the shading position projected onto a plane, a sphere, a cylinder, a ball, a
// cube, the plane the normal faces (triplanar) or through a camera (perspective), with the exact
// derivatives of the projection with respect to the world position. The perspective type sets up a
// private camera through the render-settings pass from its camera plug-ins, or maps through the
// scene's camera.
#include <cmath>
#include <memory>

#include "core/camera.h"
#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/render_settings.h"
#include "core/renderer.h"
#include "core/shading/bitmap_buffer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "plugins/uvw/projection/camera_samplers.h"
#include "plugins/uvw/projection/projection_math.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_UVWGenProjection {
using namespace NUtils;

// Answers uvw queries for the generator and takes part in the settings pass for its camera. For
// type 8 the order matters: writeSettings and writeSecondarySettings fill the private records,
// renderBegin finds the bitmap, frameBegin builds the camera and the pixel scales from them, and
// frameEnd drops the sampler. The three queries all go through the const compute(), which reads
// that per-frame state without changing it.
class UVWGenProjection : public NyraUVWGen, public RenderSettingsInterface {
 public:
  static constexpr const char* typeName = "UVWGenProjection";
  static constexpr PluginID pluginID = 2007020102;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  static void parameters(ParamTable<UVWGenProjection>& p) {
    using S = UVWGenProjection;
    p.addParamTransform("uvw_transform", &S::uvw_transform, 0, Transform(1), -1);
    p.addParamTextureTransform("uvw_transform_tex", &S::uvw_transform_tex, Transform(1), -1);
    p.addParamTransform("tex_transform", &S::tex_transform, 0, Transform(1), -1);
    // A value outside the list, such as 7, projects to zero, so the result is the offset of
    // tex_transform with zero derivatives.
    p.addParamInt("type", &S::type, 1, -1,
                  "Mapping type (0 - none; 1 - planar; 2 - spherical; 3 - cylindrical; 4 - ball; 5 - cubic; 6 - "
                  "triplanar; 8 - perspective");
    p.addParamFloat("u_angle", &S::u_angle, 3.1415927f, -1);
    p.addParamFloat("v_angle", &S::v_angle, 1.5707964f, -1);
    p.addParamPlugin("camera_settings", &S::camera_settings, EXT_RENDER_SETTINGS, -1);
    p.addParamPlugin("camera_view", &S::camera_view, EXT_RENDER_VIEW, -1);
    p.addParamInt("fitfill", &S::fitfill, 0, -1, "0 - Fit fill; 1 - Horizontal; 2 - Vertical;");
    // frameBegin tests for 1 alone; 2 uses the render's size, just as 0 does.
    p.addParamInt("fittype", &S::fittype, 0, -1,
                  "0 - None; 1 - Match camera film gate; 2 - Match camera resolution;");
    p.addParamPlugin("bitmap", &S::bitmap, EXT_BITMAP_BUFFER, -1,
                     "If we are projecting a bitmap, this is the bitmap's buffer, we need it to implement "
                     "vertical/horizontal fit");
    p.addParamFloat("film_gate_w", &S::film_gate_w, 1.0f, -1);
    p.addParamFloat("film_gate_h", &S::film_gate_h, 1.0f, -1);
  }

  explicit UVWGenProjection(NyraPluginDesc* desc) : NyraUVWGen(desc) {
    bindParameters(this);
    // A null frame in writeSecondarySettings leaves this reset record in place, so the camera
    // set-up always has defined values to work on.
    privateFrame.reset();
  }
  ~UVWGenProjection() override { releaseSampler(); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_SETTINGS) return static_cast<RenderSettingsInterface*>(this);
    return NyraUVWGen::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  Vector getUVW(const NyraContext& rc, bool& valid) override { return compute(rc, valid).offs; }
  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override {
    const Transform r = compute(rc, valid);
    // The extent sums the sizes of both differentials per axis. Planar with dPdx = (0.2, -0.1, 0)
    // and dPdy = (0, 0.4, 0.6): the halves (0.1, -0.05, 0) and (0, 0.2, 0.3) give (0.1, 0.25,
    // 0.3).
    return boxExtent(r.m * rc.dPdx, r.m * rc.dPdy);
  }
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override { return compute(rc, valid); }

  // The render-settings pass: the private records take the core's and what the camera plug-ins
  // write into them.
  void writeSettings(NyraSequenceData* sequence) override {
    // Parameters are cached before type is read, since the test below depends on the current
    // value.
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    privateSequence.progress = sequence ? sequence->progress : nullptr;
    if (type != 8) return;
    // The view comes second, so a field that both plug-ins write keeps the view's value. A plug-in
    // without the set-up interface is passed over.
    for (PluginBase* camera : {camera_settings, camera_view})
      if (auto* setup = projectionSetup(camera)) setup->setupSequenceData(&privateSequence);
  }
  void writeSecondarySettings(NyraFrameData* frame) override {
    // The whole core frame is the starting point, and the camera plug-ins then overwrite their own
    // fields. The copy must come first or it would wipe out what they wrote.
    if (frame) privateFrame = *frame;
    if (paramList) paramList->cacheParams(frame ? frame->t : 0.0, TracePoint(0.0, 0.0, 0.0));
    if (type != 8) return;
    for (PluginBase* camera : {camera_settings, camera_view})
      if (auto* setup = projectionSetup(camera)) setup->setupFrameData(&privateFrame);
  }

  void renderBegin(NyraRenderer* renderer) override {
    NyraUVWGen::renderBegin(renderer);
    // Looked up here once, while the bitmap's size is read anew in each frameBegin.
    bitmapBuffer = type == 8 && bitmap ? static_cast<BitmapBufferInterface*>(bitmap->newInterface(EXT_BITMAP_BUFFER))
                                       : nullptr;
  }

  void frameBegin(NyraRenderer* renderer) override {
    NyraUVWGen::frameBegin(renderer);
    transformTexConnected = uvw_transform_tex && paramList && paramList->getParam("uvw_transform_tex");
    if (type != 8 || !renderer) return;
    const NyraFrameData& frame = renderer->getFrameData();
    ProgressCallback* progress = renderer->getSequenceData() ? renderer->getSequenceData()->progress : nullptr;
    // A film gate that is not positive cannot be matched: the render's size is taken instead.
    bool gate = fittype == 1;
    // Written as a negated test so that a NaN size is turned down too.
    if (gate && !(film_gate_w > 0.0f && film_gate_h > 0.0f)) {
      if (progress)
        progress->logWarning("UVWGenProjection: the film gate %g x %g is not positive; no fit is made\n",
                             double(film_gate_w), double(film_gate_h));
      gate = false;
    }
    // At least 1, as both sizes are divisors below.
    const int width = frame.bmpWidth > 0 ? frame.bmpWidth : 1, height = frame.bmpHeight > 0 ? frame.bmpHeight : 1;
    // A gate unit counts as 1000 pixels: 1.5 x 1 gives a private image of 1500 x 1000. The size
    // has to be in place before initCamera is handed the record.
    privateFrame.bmpWidth = gate ? int(film_gate_w * 1000.0f) : width;
    privateFrame.bmpHeight = gate ? int(film_gate_h * 1000.0f) : height;
    privateFrame.devAspect = frame.devAspect;

    // Must run before renderCamera is read, or a sampler left from an earlier frame would be taken
    // for a camera held by the records.
    releaseSampler();
    NyraCamera* held = privateSequence.renderCamera;
    // A held camera is used directly for type 0; otherwise a sampler takes its place and gets the
    // held camera, possibly null, to pass hooks on to. If no sampler can be made, renderCamera
    // stays as it was.
    if (held && privateSequence.camera.type == 0) {
      held->frameBegin(renderer);
    } else if ((sampler = createCameraSampler(privateSequence.camera.type, privateFrame.projType, held))) {
      if (renderer->getSequenceData()) sampler->initCamera(renderer, privateSequence, privateFrame);
      // perspective() finds the camera through this plain pointer; sampler keeps the ownership.
      privateSequence.renderCamera = sampler.get();
    }

    // Factors from pixels to the 0..1 range, matching the image size the private camera was given.
    su = gate ? 1.0f / (film_gate_w * 1000.0f) : 1.0f / float(width);
    sv = gate ? 1.0f / (film_gate_h * 1000.0f) : 1.0f / float(height);
    fitH = fitV = 1.0f;
    fitting = false;
    if (bitmapBuffer) {
      const int bw = bitmapBuffer->getWidth(), bh = bitmapBuffer->getHeight();
      if (bw > 0 && bh > 0) {
        const float b = float(bw) / float(bh);
        const float a = gate ? film_gate_w / film_gate_h : float(width) / float(height);
        // For a 400 x 200 bitmap on a 640 x 480 render, b = 2 and a = 4/3, so fitH = 1.5 and fitV
        // = 2/3.
        fitH = b / a;
        fitV = a / b;
        fitting = true;
      } else if (progress) {
        progress->logWarning("UVWGenProjection: the bitmap is %i x %i pixels; no fit is made\n", bw, bh);
      }
    }
  }

  void frameEnd(NyraRenderer* renderer) override {
    releaseSampler();
    NyraUVWGen::frameEnd(renderer);
  }

  // The bound parameters.
  TraceTransform uvw_transform = TraceTransform(Transform(1));
  // Applied after the projection, to uvw itself, whereas uvw_transform acts on the point before
  // it.
  TraceTransform tex_transform = TraceTransform(Transform(1));
  TextureTransformInterface* uvw_transform_tex = nullptr;
  int type = 1;
  // These defaults make the spherical type fill 0..1: a full turn in u, pole to pole in v.
  float u_angle = 3.1415927f, v_angle = 1.5707964f;
  PluginBase* camera_settings = nullptr;
  PluginBase* camera_view = nullptr;
  int fitfill = 0, fittype = 0;
  PluginBase* bitmap = nullptr;
  float film_gate_w = 1.0f, film_gate_h = 1.0f;

 private:
  static NyraSetupForProjectionInterface* projectionSetup(PluginBase* camera) {
    return camera ? static_cast<NyraSetupForProjectionInterface*>(camera->newInterface(EXT_NYRA_SETUP_FOR_PROJECTION))
                  : nullptr;
  }

  // The frame's own sampler goes; a camera the records held is left to its owner.
  void releaseSampler() {
    if (!sampler) return;
    // Cleared before the reset so that the records never point at a destroyed sampler.
    if (privateSequence.renderCamera == sampler.get()) privateSequence.renderCamera = nullptr;
    sampler.reset();
  }

  // The initial transform: a connected transform texture replaces uvw_transform.
  TraceTransform initialTransform(const NyraContext& rc) const {
    // Evaluated at each context, so the transform may differ from point to point; compute() still
    // treats it as constant when it forms the derivatives.
    if (transformTexConnected) return TraceTransform(uvw_transform_tex->getTexTransform(rc));
    return uvw_transform;
  }

  static ReferencedSurface* referencedSurface(const NyraContext& rc) {
    // The instance is asked before the shade data, and the first to offer the interface wins.
    for (PluginBase* h : {static_cast<PluginBase*>(rc.isData.shadeInstance), rc.isData.shadeData})
      if (auto* ref = h ? static_cast<ReferencedSurface*>(h->newInterface(EXT_REFERENCED_SURFACE)) : nullptr)
        return ref;
    return nullptr;
  }

  TracePoint sceneOffset(const NyraContext& rc) const {
    return rc.core ? rc.core->getFrameData().sceneOffset : TracePoint(0.0, 0.0, 0.0);
  }

  // The whole map at the context: the projection and its derivatives by the world position,
  // through the initial transform and tex_transform.
  Transform compute(const NyraContext& rc, bool& valid) const {
    valid = true;
    const TraceTransform u = initialTransform(rc);
    Projection proj;
    if (type == 8) {
      if (!perspective(rc, proj)) {
        // A failed mapping returns all zeros, without even the offset of tex_transform.
        valid = false;
        return Transform(Matrix(0), Vector(0.0f, 0.0f, 0.0f));
      }
    } else {
      Vector p;
      if (ReferencedSurface* ref = referencedSurface(rc)) {
        Vector r0;
        ref->getReferencePoint(r0, rc);
        // The reference point is already absolute, so no scene offset is added here.
        p = u.m * r0 + u.offs.toVector();
      } else {
        const TracePoint o = sceneOffset(rc);
        // The offset is added in double and the sum narrowed to float after the transform, which
        // keeps precision far from the origin: -99.8 with an offset of 100 lands on 0.2.
        const TracePoint w(rc.point.x + o.x, rc.point.y + o.y, rc.point.z + o.z);
        p = (u * w).toVector();
      }
      // The normal takes the matrix without the translation, being a direction; type 6 is the one
      // that uses it.
      proj = project(type, p, u.m * rc.normal, u_angle, v_angle);
    }
    // Chain rule: project() differentiates by the local point, and u.m is the derivative of that
    // point by the world position.
    const Matrix j = proj.jacobian * u.m;
    const Transform x = tex_transform.toTransform();
    return Transform(x.m * j, x.m * proj.uvw + x.offs);
  }

  // The perspective projection of the context's point through the frame's camera: false when the
  // camera cannot map it.
  bool perspective(const NyraContext& rc, Projection& out) const {
    float sx = 0.0f, sy = 0.0f;
    NyraCamera* camera = privateSequence.renderCamera;
    if (camera) {
      NyraSequenceData* rendererSequence = rc.core ? rc.core->getSequenceData() : nullptr;
      TracePoint p = rc.point;
      const TracePoint o = sceneOffset(rc);
      if (ReferencedSurface* ref = referencedSurface(rc)) {
        Vector r0;
        ref->getReferencePoint(r0, rc);
        // Brings the absolute reference point into the offset space rc.point is in, so the steps
        // below treat both alike.
        p = TracePoint(double(r0.x) - o.x, double(r0.y) - o.y, double(r0.z) - o.z);
      }
      const bool moving = rendererSequence && rendererSequence->motionBlur.on;
      if (camera_view) {
        // Into the private frame's scene space, where its camera and its motion live.
        const TracePoint po = privateFrame.sceneOffset;
        // Adding the scene's offset gives the absolute point, and subtracting the private one
        // enters the camera's space. With x = 5, a scene offset of -3 and a private offset of 0,
        // the camera sees x = 2. The shift precedes the motion step, which uses the private
        // sequence.
        p = TracePoint(p.x + o.x - po.x, p.y + o.y - po.y, p.z + o.z - po.z);
        if (moving) p = cameraMotionPoint(&privateSequence, p, rc.timeFraction);
        // A CameraSampler reports success for any point, so one behind its pinhole arrives as (0,
        // 0) and becomes uvw (0, 1, 0), still valid. The scene camera's branch below fails
        // instead.
        if (!camera->mapPointToScreen(rc, p, sx, sy)) return false;
      } else {
        if (moving) p = cameraMotionPoint(rendererSequence, p, rc.timeFraction);
        if (!rc.core || !sequencePointToScreen(rc, rendererSequence, rc.core->getFrameData(), p, sx, sy)) return false;
      }
    } else {
      // Without a camera the context's own image position stands in.
      sx = float(rc.imagePos[0]);
      sy = float(rc.imagePos[1]);
    }
    // On 640 x 480, pixel (480, 120) gives sU = 0.75 and sV = 0.25, which leaves as v = 0.75
    // because image rows run downwards.
    float sU = sx * su, sV = sy * sv, scaleU = su, scaleV = sv;
    if (fitting) {
      if (fitfill == 1) {
        // Scales about the image centre: sV = 0.6 with fitH = 1.5 becomes 0.65, so v = 0.35. The
        // derivative scale takes the same factor, or filtering would not match the fitted image.
        sV = (sV - 0.5f) * fitH + 0.5f;
        scaleV = sv * fitH;
      } else if (fitfill == 2) {
        sU = (sU - 0.5f) * fitV + 0.5f;
        scaleU = su * fitV;
      }
    }
    out.uvw = Vector(sU, 1.0f - sV, 0.0f);
    out.jacobian = screenJacobian(rc.dPdx, rc.dPdy, rc.dir, scaleU, scaleV, float(rc.hitDistance));
    return true;
  }

  bool transformTexConnected = false;
  // Borrowed from the bitmap plug-in; null for types other than 8 or without a bitmap.
  BitmapBufferInterface* bitmapBuffer = nullptr;
  std::unique_ptr<CameraSampler> sampler;
  float su = 1.0f, sv = 1.0f, fitH = 1.0f, fitV = 1.0f;
  bool fitting = false;
  // Its renderCamera is either a camera the records supplied or the sampler above, and is what
  // perspective() maps through when a view is set.
  NyraSequenceData privateSequence;
  NyraFrameData privateFrame;
};

}  // namespace nyra_UVWGenProjection

NYRA_PLUGIN_LIBRARY(nyra_UVWGenProjection::UVWGenProjection,
                    "UVWGen plugin for Nyra corresponding to Maya's Projection Utility")
