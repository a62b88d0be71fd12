/*
 * Converts the scene table's materials to host materials and moves the entities' marks over,
 * inside one host operation that can be undone. RunSceneUpgrade asks the user, has the file backed
 * up and enters the operation through rb_protect and rb_rescue2. The conversion fills a map from
 * former names to host materials, which the entity pass then reads, so their order is fixed. The
 * table is not covered by the host's undo: g_snapshot holds its earlier state from the start of
 * the operation until a commit drops it or an abort restores it. C++ exceptions become Outcome
 * values before any Ruby error is raised.
 */
#include "ruby/nskscenexml/scene_upgrade.h"

#include "ruby/nskscenexml/material_editor.h"
#include "scene/materials/material_search.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/text.h"
#include "sdk/utils/input_file.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace KelNyraCore {

namespace {

const char kUpgradeQuestion[] =
    "We have made some changes to the way we handle materials in Nyra for SketchUp. An upgrade will be required to "
    "convert your older scenes to work with the new setup. Would you like to proceed?";
const char kBackupQuestion[] =
    "We were unable to back up this file automatically - you should do so before continuing. Would you like to "
    "proceed with the upgrade anyway?";

// The scene table as it was when the upgrade operation started, kept until the operation ends.
// The table's own record restores it whole (material contents included); materials that cannot be
// written fall back to the table's entries with their names.
struct TableSnapshot {
  std::unique_ptr<QuickArchive> record;
  SceneMaterials entries;
  // Points at the live materials, whose names the conversion changes in place; the text beside
  // each is its name before that.
  std::vector<std::pair<std::shared_ptr<BaseMaterial>, std::wstring>> names;
};

// Null when there is nothing to put back, which RunSceneUpgrade uses to tell whether an abort is
// still due.
TableSnapshot* g_snapshot = nullptr;

void takeSnapshot() {
  const std::shared_ptr<SceneMaterials> table = getSceneMaterials();
  auto snapshot = std::make_unique<TableSnapshot>();
  snapshot->record = std::make_unique<QuickArchive>(1u);
  // A missing record is the sign for restoreSnapshot to use the entries and names instead.
  if (!table->write(*snapshot->record)) snapshot->record.reset();
  snapshot->entries = *table;
  for (const auto& [name, material] : table->materials()) snapshot->names.emplace_back(material, material->name);
  // The old snapshot is replaced only once the new one is complete; an exception further up leaves
  // the global as it was.
  delete g_snapshot;
  g_snapshot = snapshot.release();
}

void dropSnapshot() {
  delete g_snapshot;
  g_snapshot = nullptr;
}

// Called from a Ruby rescue handler, so a standard exception is reported here and not passed on
// through Ruby's frames. The snapshot is dropped even if restoring failed, which makes a second
// call do nothing.
void restoreSnapshot() {
  if (!g_snapshot) return;
  try {
    const std::shared_ptr<SceneMaterials> table = getSceneMaterials();
    if (!g_snapshot->record || !table->read(*g_snapshot->record)) {
      for (const auto& [material, name] : g_snapshot->names) material->name = name;
      *table = g_snapshot->entries;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "NskSceneXml: the scene table could not be restored: %s\n", e.what());
  }
  dropSnapshot();
}

// CommitFailed and Broken are raised as Ruby errors and so lead to the abort; NotStarted returns
// normally, since no operation was opened.
enum class Outcome { NotStarted, Committed, CommitFailed, Broken };

Outcome runUpgradeOperation(VALUE& reply) {
  RubyValue started;
  // Only the value true counts as started; any other answer, even a truthy one, ends the upgrade
  // before the table is touched.
  if (!evalProtected("Sketchup.active_model.start_operation('Nsk Scene Upgrade')", &started) ||
      started.value() != Qtrue) {
    warnProtected("Failed to start operation for Nsk Scene Upgrade");
    return Outcome::NotStarted;
  }
  try {
    takeSnapshot();
    UpgradeMaterialMap map;
    ConvertSceneMaterials(map);
    ReassignEntityMaterials(map);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "NskSceneXml: scene upgrade: %s\n", e.what());
    // The snapshot stays in place for the abort handler, here and after a failed commit.
    return Outcome::Broken;
  }
  RubyValue committed;
  if (!evalProtected("Sketchup.active_model.commit_operation", &committed) || committed.value() != Qtrue)
    return Outcome::CommitFailed;
  dropSnapshot();
  reply = committed.value();
  return Outcome::Committed;
}

// Holds no C++ object when it raises: the rescue handler aborts the operation.
NYRA_RUBY_RAISES VALUE UpgradeOperation(VALUE) {
  VALUE reply = Qnil;
  // The work sits in a function of its own so that its holders and map are destroyed by a normal
  // return. rb_raise jumps out without running destructors, which would leave the held values in
  // the store for good.
  switch (runUpgradeOperation(reply)) {
    case Outcome::CommitFailed: rb_raise(rb_eRuntimeError, "Failed to commit operation for SR1 Scene Upgrade");
    case Outcome::Broken: rb_raise(rb_eRuntimeError, "Nsk Scene Upgrade failed");
    default: return reply;
  }
}

// Undoes the host's side first, then the table. Its nil becomes the result of rb_rescue2, so after
// a handled error RunSceneUpgrade sees state 0.
VALUE AbortUpgradeOperation(VALUE, VALUE) {
  evalProtected("Sketchup.active_model.abort_operation");
  restoreSnapshot();
  return Qnil;
}

// Any exception raised in the operation aborts it.
NYRA_RUBY_RAISES VALUE rescuedUpgrade(VALUE) {
  // rb_eException also covers errors outside StandardError, such as script errors and interrupts.
  // The closing 0 ends the variable argument list and is cast because it is read at the width of a
  // VALUE.
  return rb_rescue2(UpgradeOperation, Qnil, AbortUpgradeOperation, Qnil, rb_eException, static_cast<VALUE>(0));
}

// Closes both files; false when anything was lost on the way.
bool closeCopy(std::FILE* in, std::FILE* out, bool copied) {
  // A short fread may mean end of file or an error, and only ferror tells them apart. The output's
  // fclose comes first in its condition so that it always runs; it can fail too, when the last
  // buffered bytes are written.
  copied = !std::ferror(in) && copied;
  std::fclose(in);
  copied = !std::ferror(out) && copied;
  return std::fclose(out) == 0 && copied;
}

}  // namespace

bool BackupModelFile(VALUE model) {
  static const ID path = rb_intern("path");
  const RubyValue pathValue = protectedCall(model, path);
  std::wstring modelPath;
  if (pathValue.truthy()) rubyToWString(pathValue.value(), modelPath);
  // The backup is opened only once the model file is open, so a model that cannot be read leaves
  // an earlier backup as it was.
  std::FILE* in = modelPath.empty() ? nullptr : NUtils::openInputStream(wstringToUtf8(modelPath).c_str());
  std::FILE* out = in ? std::fopen(kUpgradeBackupFile, "wb") : nullptr;
  if (!in || !out) {
    if (in) std::fclose(in);
    // Also reached when the model has no path, as with one never saved: the user then decides
    // whether to go on without a copy.
    return askYesNo(kBackupQuestion);
  }
  char chunk[4096];
  bool copied = true;
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    if (n > 0 && std::fwrite(chunk, 1, n, out) != n) {
      copied = false;
      break;
    }
    // A short read ends the loop. 10000 bytes come as 4096, 4096 and 1808; 8192 bytes need a third
    // read, which gives 0 and writes nothing.
    if (n < sizeof chunk) break;
  }
  if (!closeCopy(in, out, copied)) {
    // Removes the partial copy so that it cannot be taken for a whole backup.
    std::remove(kUpgradeBackupFile);
    return askYesNo(kBackupQuestion);
  }
  showMessage(std::string("We have backed up this file to '") + kUpgradeBackupFile +
              "' in case you are unhappy with the file upgrade changes");
  return true;
}

void ConvertSceneMaterials(UpgradeMaterialMap& map) {
  static const ID findHook = rb_intern("find_skp_material");
  SkpMaterialEditor& editor = getMaterialEditor();
  const std::shared_ptr<SceneMaterials> table = getSceneMaterials();
  const std::wstring defaultName = SceneMaterials::getDefaultMaterialName();
  std::vector<std::wstring> names;
  // Works from a copied list of names because the loop deletes and renames entries of the table; a
  // name may therefore no longer be found when its turn comes.
  table->getMaterialNames(names);
  for (const auto& listed : names) {
    const std::shared_ptr<BaseMaterial> material = table->findMaterial(listed);
    if (!material || compareWideNoCase(material->name, defaultName) == 0) continue;
    const auto links = findMaterialOfType(material, MaterialLinked::TypeId);
    if (!links.empty()) {
      const std::wstring id = std::static_pointer_cast<MaterialLinked>(links.front())->id.getText();
      std::shared_ptr<BaseMaterial> resolved = editor.ResolveLinkedMaterial(material);
      if (!resolved) continue;
      // The new name goes onto a clone, so the material the editor resolved keeps its own.
      resolved = resolved->clone();
      resolved->name = id;
      const std::wstring formerName = material->name;
      editor.DeleteMaterial(formerName);
      const RubyValue idValue(wstringToRuby(id));
      const RubyValue host = protectedCall(scriptsModule(), findHook, {idValue.value()});
      if (host.truthy()) {
        // Only linked materials enter the map, under the name the entities' marks carry, and only
        // if storing in the host material succeeded.
        if (editor.StoreMaterialInHost(host.value(), id, false)) map.emplace(formerName, host);
        editor.ApplyHostMaterial(resolved, host.value());
      }
      continue;
    }
    std::wstring name = material->name;
    if (!editor.IsHostNameFree(name)) {
      name = editor.MakeUniqueName(name);
      if (name.empty()) continue;  // no free name can be found: the material keeps its name
      const std::wstring oldName = material->name;
      // The table is given the old name together with a material that already bears the new one.
      // If it refuses, the old name is put back and the material gets no host material.
      material->name = name;
      if (!table->renameMaterial(oldName, material)) {
        material->name = oldName;
        continue;
      }
    }
    const RubyValue host = editor.AddHostMaterial(name);
    if (host.truthy()) editor.StoreMaterialInHost(host.value(), name, true);
  }
}

// Visits the entities the scripts module lists and skips those without a mark. With a map holding
// only "Oak", an entity marked "Oak" gets that host material and one marked "Pine" keeps what it
// has; both lose the mark.
void ReassignEntityMaterials(const UpgradeMaterialMap& map) {
  static const ID grabHook = rb_intern("grab_all_entities");
  const RubyValue entities = protectedCall(scriptsModule(), grabHook);
  if (!entities.truthy() || !RB_TYPE_P(entities.value(), T_ARRAY)) return;
  const VALUE dictionary = dictionaryGuidValue().value();
  const RubyValue key = SkpMaterialEditor::MaterialKey();
  for (long i = 0; i < RARRAY_LEN(entities.value()); ++i) {
    const RubyValue entity(rb_ary_entry(entities.value(), i));
    RubyValue mark;
    if (!getAttribute(entity.value(), dictionary, key.value(), mark)) continue;
    std::wstring name;
    if (rubyToWString(mark.value(), name)) {
      const auto found = map.find(name);
      if (found != map.end())
        protectedCall(entity.value(), hostMethod(HostMethod::kMaterialSet), {found->second.value()});
    }
    deleteAttributeKey(entity.value(), dictionary, key.value());
  }
}

void RunSceneUpgrade() {
  {
    const RubyValue model = protectedCall(hostModule(), hostMethod(HostMethod::kActiveModel));
    // The order matters: nothing is written to disk until the user has agreed, and the operation
    // starts only if the backup step says to go on.
    if (!model.truthy() || !askYesNo(kUpgradeQuestion) || !BackupModelFile(model.value())) return;
  }
  int state = 0;
  rb_protect(rescuedUpgrade, Qnil, &state);
  if (state) {
    // Not an exception (a throw leaving the operation): abort it all the same.
    rb_set_errinfo(Qnil);
    // A remaining snapshot means the operation was neither committed nor aborted; without this
    // test an abort could be sent for an operation already closed.
    if (g_snapshot) AbortUpgradeOperation(Qnil, Qnil);
  }
}

}  // namespace KelNyraCore
