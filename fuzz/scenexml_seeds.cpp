// Writes seed inputs for the scene XML target into <dir>/scenexml/: scenes of the target's plug-in
// type exported by the plug-in manager's own writer.
#include <filesystem>
#include <string>

#include "fuzz/scenexml_type.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"

using namespace NUtils;

// Exports two scenes through one AdvancedPluginManager: an empty one, then one with two AnyKind
// plug-ins, where b carries nearly every parameter and a carries only count. The type description
// is registered first, because new_plugin looks the type up by name.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path out = std::filesystem::path(argv[1]) / "scenexml";
  std::filesystem::create_directories(out);
  static scenexml_fuzz::Type type;
  AdvancedPluginManager manager;
  manager.getPluginManager()->addSystemPluginDesc(&type.desc, nullptr);
  manager.export_plugman_as_xml((out / "empty.xml").c_str());
  NyraPlugin* a = manager.new_plugin("AnyKind", L"a");
  NyraPlugin* b = manager.new_plugin("AnyKind", L"b");
  DefIntParam count("count", 7);
  DefRealParam scale("scale", 0.25);
  DefColorParam color("color", Color(0.5f, 1.0f, 0.0f));
  TraceTransform placement(Transform(Matrix(1), Vector(1.0f, 2.0f, 3.0f)));
  // Replaces the offset (1, 2, 3) set just above with a large, a negative and a fractional
  // component.
  placement.offs = TracePoint(1e6, -2.5, 0.125);
  DefTransformParam transform("placement", placement);
  // The markup characters and quotes make the writer escape them.
  DefStringParam file("file", "a <b> & \"c\"");
  DefPluginParam target("target", a);
  DefPluginListParam targets("targets");
  targets.addPlugin(a);
  // b is in its own target list, so the exported scene contains a self-reference.
  targets.addPlugin(b);
  DefVectorListParam offsets("offset");
  offsets.setCount(2);
  offsets[0] = Vector(1.0f, 2.0f, 3.0f);
  offsets[1] = Vector(-1.0f, 0.5f, 1e-7f);
  DefFloatGridParam rows("tex");
  // The empty middle row covers a grid whose rows differ in length.
  rows.rows = {{1.0f, 2.0f}, {}, {3.0f}};
  for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&count, &scale, &color, &transform, &file, &target,
                                                                           &targets, &offsets, &rows})
    b->setParameter(p);
  a->setParameter(&count);
  manager.export_plugman_as_xml((out / "kinds.xml").c_str());
  // Clears the manager while the parameter objects, which are locals of main, still exist.
  manager.clear();
  return 0;
}
