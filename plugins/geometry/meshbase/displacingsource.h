// The plug-in side of the displacing geometry sources (the smoothed and the displaced mesh): the
// displacement record bound to their parameters, cached at each instance's compile rather than at
// frame begin, the groups of parameters they share, and the mesh plug-in they displace.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/displacement.h"
#include "plugins/geometry/meshbase/geomsource.h"

namespace NUtils {

class DisplacingGeomSource : public NyraStaticGeomSource {
 public:
  // Binds every parameter the type declares to its field of the record ("use_globals" to
  // useGlobals); "mesh" is not cached.
  explicit DisplacingGeomSource(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) {
    NyraParameterList* list = getParameterList();
    if (!list) return;
    list->setParamCache("displacement_tex_color", &params.colorTex);
    list->setParamCache("displacement_tex_float", &params.floatTex);
    list->setParamCache("displacement_amount", &params.amount);
    list->setParamCache("displacement_shift", &params.shift);
    list->setParamCache("keep_continuity", &params.keepContinuity);
    list->setParamCache("water_level", &params.waterLevel);
    list->setParamCache("use_globals", &useGlobals);
    list->setParamCache("view_dep", &params.viewDependent);
    list->setParamCache("edge_length", &params.edgeLength);
    list->setParamCache("max_subdivs", &params.maxSubdivs);
    list->setParamCache("vector_displacement", &params.vectorDisplacement);
    list->setParamCache("map_channel", &params.mapChannel);
    list->setParamCache("use_bounds", &params.useBounds);
    list->setParamCache("min_bound", &params.minBound);
    list->setParamCache("max_bound", &params.maxBound);
    list->setParamCache("displace_2d", &params.displacement2d);
    list->setParamCache("resolution", &params.resolution);
    list->setParamCache("precision", &params.precision);
    list->setParamCache("tight_bounds", &params.tightBounds);
    list->setParamCache("filter_texture", &params.filterTexture);
    list->setParamCache("filter_blur", &params.filterBlur);
  }

  // The parameters are cached by each instance's compile, not at frame begin.
  void renderBegin(NyraRenderer*) override {}
  void renderEnd(NyraRenderer*) override {}
  void frameBegin(NyraRenderer*) override {}
  void frameEnd(NyraRenderer*) override {}
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  // The record of the renderer's current frame (readDisplacementParams).
  DisplacementParams& getDisplacementParams(DisplacementParams& out, NyraRenderer* renderer) {
    return readDisplacementParams(getParameterList(), params, useGlobals, renderer, out);
  }
  // The plug-in "mesh" names now (never this one): an instance reads it once, when it is made.
  PluginBase* meshPlugin() {
    NyraParameterList* list = getParameterList();
    NyraPluginParameter* m = list ? list->getParam("mesh") : nullptr;
    PluginBase* mesh = m ? m->getObject(0, 0.0) : nullptr;
    return mesh == this ? nullptr : mesh;
  }

  // The groups of parameters, for the types' tables in their own orders.
  template <class T>
  static void addSourceParams(ParamTable<T>& p) {
    p.addParam("mesh", nullptr, paramtype_object, -1, "The triangle mesh that will be displaced");
    p.addParamTexture("displacement_tex_color", nullptr, -1, "The displacement texture");
    p.addParamTextureFloat("displacement_tex_float", nullptr, -1, "The displacement texture");
    p.addParamFloat("displacement_amount", nullptr, 1.0f, -1,
                    "Determines the displacement amount for white areas in the displacement map; if use_globals is "
                    "true this is multiplied by the global displacement amount option.");
    p.addParamFloat("displacement_shift", nullptr, 0.0f, -1, "This constant value is added to the displacement map");
  }
  template <class T>
  static void addContinuityParams(ParamTable<T>& p) {
    p.addParamBool("keep_continuity", nullptr, false, -1,
                   "If true, the plugin will attempt to keep the continuity of the displaced surface");
    p.addParamFloat("water_level", nullptr, -1e30f, -1, "Geometry below this displacement level will be clipped away");
  }
  template <class T>
  static void addQualityParams(ParamTable<T>& p) {
    p.addParamBool("use_globals", nullptr, true, -1, "If true, the global displacement quality settings will be used.");
    p.addParamInt("view_dep", nullptr, 1, -1,
                  "If use_globals is false, this determines if view-dependent tesselation is used");
    p.addParamFloat("edge_length", nullptr, 4.0f, -1,
                    "If use_globals is false, this determines the approximate edge length for the sub-triangles");
    p.addParamInt("max_subdivs", nullptr, 256, -1,
                  "If use_globals is false, this determines the maximum subdivisions for a triangle of the original "
                  "mesh");
  }
  template <class T>
  static void addBoundsParams(ParamTable<T>& p) {
    p.addParamBool("use_bounds", nullptr, false, -1,
                   "If true, the min/max values for the displacement texture are specified by the min_bound and "
                   "max_bound parameters; if false, these are calculated automatically.");
    p.addParamColor("min_bound", nullptr, Color(0.0f, 0.0f, 0.0f), -1, "The lowest value for the displacement texture");
    p.addParamColor("max_bound", nullptr, Color(1.0f, 1.0f, 1.0f), -1,
                    "The biggest value for the displacement texture");
  }

  DisplacementParams params;
  int useGlobals = 1;
};

}  // namespace NUtils
