// The upgrade of models saved by older releases, which kept renderer materials only in the scene
// table and marked entities with the names of the scene materials they used: every scene material
// gets a host material, linked materials give way to the host materials they link to and the
// entities' marks move onto host materials, inside one host model operation.
#pragma once

#include "ruby/nskscenexml/ruby_access.h"

#include <map>
#include <string>

namespace KelNyraCore {

// The file the model is copied to before the upgrade, in the host's current folder.
inline constexpr const char* kUpgradeBackupFile = "Unnamed_NskSR1_Upgrade_Backup.skp";

// Former scene material name (exact) to the host material that replaces it.
using UpgradeMaterialMap = std::map<std::wstring, RubyValue>;

// Asks the user, backs the model file up and runs the upgrade operation; an operation that fails
// is aborted and the scene table is put back as it was before the operation.
void RunSceneUpgrade();
// Copies the model's file to kUpgradeBackupFile; true to go on with the upgrade (a failed copy
// asks the user).
bool BackupModelFile(VALUE model);
void ConvertSceneMaterials(UpgradeMaterialMap& map);
void ReassignEntityMaterials(const UpgradeMaterialMap& map);

}  // namespace KelNyraCore
