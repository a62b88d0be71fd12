/*
 * Walks material trees to find records by type, to find the material directly above another, and
 * to list the bitmap files of the textures in use. nestedMaterials says which materials a record
 * holds, and the walks take them in that order. Each public walk starts its own Path, which holds
 * only the current route from the root: a cycle ends there, while a material shared by two
 * branches is visited in both. References are resolved through the scene's material table, with a
 * rule that differs between the walks.
 */
#include "scene/materials/material_search.h"

#include <algorithm>

#include "scene/materials/brdfs.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "scene/textures/bitmap_files.h"

namespace KelNyraCore {

namespace {

using MaterialPtr = std::shared_ptr<BaseMaterial>;

// The cast is unchecked; the caller must have compared the type id first.
template <typename R>
R& as(const MaterialPtr& m) {
    return static_cast<R&>(*m);
}

// The materials a record holds, in search order; a reference's target comes from `resolve`.
template <typename Resolve>
std::vector<MaterialPtr> nestedMaterials(const MaterialPtr& m, Resolve resolve) {
    // The list may contain empty pointers, which the callers have to expect. Its order decides
    // what counts as first: front before back, mtl_one before mtl_two. Kinds without a case, such
    // as the layered material, count as leaves.
    switch (m->getTypeId()) {
    case MaterialBump::TypeId: return {as<MaterialBump>(m).base_mtl};
    case Material2Sided::TypeId: return {as<Material2Sided>(m).front, as<Material2Sided>(m).back};
    case MaterialLinked::TypeId: return {as<MaterialLinked>(m).linkedMaterial};
    case MaterialSkp2Sided::TypeId: return {as<MaterialSkp2Sided>(m).front, as<MaterialSkp2Sided>(m).back};
    case MaterialOverrideEnvironment::TypeId: return {as<MaterialOverrideEnvironment>(m).base_mtl};
    case MaterialDisplaced::TypeId: return {as<MaterialDisplaced>(m).base_mtl};
    case MaterialObjectExclusion::TypeId: return {as<MaterialObjectExclusion>(m).base_mtl};
    case MaterialAlphaContribution::TypeId: return {as<MaterialAlphaContribution>(m).base_mtl};
    case MaterialAngleBlend::TypeId: return {as<MaterialAngleBlend>(m).mtl_one, as<MaterialAngleBlend>(m).mtl_two};
    case MaterialReference::TypeId: return {resolve(as<MaterialReference>(m))};
    case MaterialToon::TypeId: return {as<MaterialToon>(m).base_mtl};
    default: return {};
    }
}

// The records on the path from the root of one walk; a record met again on its own path is a cycle.
class Path {
public:
    // A false result means nothing was pushed, so leave must not be called after it.
    bool enter(const BaseMaterial* m) {
        if (std::find(stack.begin(), stack.end(), m) != stack.end()) return false;
        stack.push_back(m);
        return true;
    }
    void leave() { stack.pop_back(); }

private:
    // Plain pointers used for comparison only; the walks hold the shared pointers that keep the
    // records alive.
    std::vector<const BaseMaterial*> stack;
};

void findOfType(const MaterialPtr& m, int typeId, Path& path, std::vector<MaterialPtr>& out) {
    if (!m) return;
    // A match is recorded and not searched further, so a bump below a bump is not listed. Sibling
    // branches go on: a two-sided material with a bump on each side gives two results.
    if (m->getTypeId() == typeId) {
        out.push_back(m);
        return;
    }
    if (!path.enter(m.get())) return;
    // The table's material for the UUID wins; the pointer kept in the reference is used only when
    // the table has none. `nested` holds the targets until the recursion below is done.
    const auto nested = nestedMaterials(m, [](MaterialReference& r) {
        auto found = getSceneMaterials()->findMaterialByUuid(r.referenced_uuid);
        return found ? found : r.referenced_mtl;
    });
    for (const auto& n : nested) findOfType(n, typeId, path, out);
    // Taking the record off the route lets a sibling branch visit it again, as when front and back
    // are the same material.
    path.leave();
}

void collectTexture(const std::shared_ptr<BaseTexture>& t, std::vector<std::wstring>& list) {
    collectTextureBitmapFiles(t, list);
}

using SlotOrderWrappers =
    RecordTypes<MaterialBump, MaterialOverrideEnvironment, MaterialDisplaced, MaterialAlphaContribution>;

// Walks one slot of a wrapper: a texture's bitmap files, or the nested material.
template <typename Sub>
struct SlotWalk {
    // Both members are references into the running collectMaterial call, so a SlotWalk must not be
    // kept beyond it. The slot's type selects the overload below.
    std::vector<std::wstring>& list;
    Sub& sub;
    void operator()(std::shared_ptr<BaseTexture>& t) const { collectTexture(t, list); }
    void operator()(MaterialPtr& n) const { sub(n); }
};
// Spelled out for compilers without deduction for aggregates (clang 14, the fuzz build's).
template <typename Sub>
SlotWalk(std::vector<std::wstring>&, Sub&) -> SlotWalk<Sub>;

void collectMaterial(const MaterialPtr& m, Path& path, std::vector<std::wstring>& list) {
    // The order of the two tests matters: an empty pointer must not reach enter. Leaving here
    // skips leave, which is right because nothing was pushed.
    if (!m || !path.enter(m.get())) return;
    const auto sub = [&](const MaterialPtr& n) { collectMaterial(n, path, list); };
    switch (m->getTypeId()) {
    case MaterialLayeredBRDF::TypeId:
        for (const auto& layer : as<MaterialLayeredBRDF>(m).brdfs) collectBrdfBitmapFiles(layer, list);
        break;
    // Wrappers whose texture and material slots the walk takes in archive order.
    case MaterialBump::TypeId:
    case MaterialOverrideEnvironment::TypeId:
    case MaterialDisplaced::TypeId:
    case MaterialAlphaContribution::TypeId:
        // Textures and the nested material are taken in one pass, so files of the nested material
        // can stand between those of the wrapper's own textures, depending on the slot order.
        visitRecord(SlotOrderWrappers(), *m, [&](auto& r) { records::forEachSlot(r, SlotWalk{list, sub}); });
        break;
    case MaterialToon::TypeId: {
        auto& r = as<MaterialToon>(m);
        // The toon has its own fixed order: the base material's files first, then opacity, colour,
        // width and distort.
        sub(r.base_mtl);
        for (const auto* t : {&r.opacity_tex, &r.color_tex, &r.width_tex, &r.distort_tex}) collectTexture(*t, list);
        break;
    }
    default:
        // Here a reference is followed only through the table. Unlike in findOfType, the pointer
        // kept in the reference is not used, so a target the table does not know adds no files.
        for (const auto& n : nestedMaterials(m, [](MaterialReference& r) {
                 return getSceneMaterials()->findMaterialByUuid(r.referenced_uuid);
             }))
            sub(n);
        break;
    }
    path.leave();
}

} // namespace

std::wstring getMaterialName(const MaterialPtr& material) { return material ? material->name : std::wstring(); }

// The root itself can be the result: if it has the wanted type, it is the only entry.
std::vector<MaterialPtr> findMaterialOfType(const MaterialPtr& root, int typeId) {
    std::vector<MaterialPtr> out;
    Path path;
    findOfType(root, typeId, path, out);
    return out;
}

MaterialPtr findParentMaterial(const MaterialPtr& target, const MaterialPtr& root) {
    if (!target) return nullptr;
    Path path;
    // Follows a single chain, so entered records are never taken off the path; meeting one again
    // ends the loop with no parent found.
    for (MaterialPtr m = root; m && path.enter(m.get());) {
        MaterialPtr first;
        switch (m->getTypeId()) {
        case MaterialBump::TypeId:
        case MaterialLinked::TypeId:
        case MaterialOverrideEnvironment::TypeId:
        case MaterialDisplaced::TypeId:
        case MaterialObjectExclusion::TypeId:
        case MaterialAlphaContribution::TypeId:
        case MaterialAngleBlend::TypeId:
        // Index 0 exists because each kind listed here returns at least one entry. For an angle
        // blend only mtl_one is followed, so a target in mtl_two is not found. The resolver is a
        // dummy, as references end the walk in the default case.
        case MaterialToon::TypeId: first = nestedMaterials(m, [](MaterialReference&) { return MaterialPtr(); })[0]; break;
        default: return nullptr;
        }
        // Compared by pointer, not by name. With B over D over L, the target L gives D, and the
        // target B, being the root, gives an empty pointer.
        if (first == target) return m;
        m = first;
    }
    return nullptr;
}

// Every texture slot of the layer in archive order; the mirror layer lists its colour texture
// before its amount texture.
void collectBrdfBitmapFiles(const std::shared_ptr<Base_BRDF>& brdf, std::vector<std::wstring>& list) {
    if (!brdf) return;
    if (brdf->getTypeId() == Mirror_BRDF::TypeId) {
        auto& b = static_cast<Mirror_BRDF&>(*brdf);
        collectTexture(b.colorTexture, list);
        collectTexture(b.amountTexture, list);
        return;
    }
    // Finds the layer's concrete type so that its own field table supplies the texture slots.
    visitRecord(BrdfTypes(), *brdf, [&](auto& layer) {
        records::forEachSlot(layer, [&](std::shared_ptr<BaseTexture>& texture) { collectTexture(texture, list); });
    });
}

unsigned collectMaterialBitmapFiles(const MaterialPtr& material, std::vector<std::wstring>& list) {
    Path path;
    collectMaterial(material, path, list);
    // The size of the whole list after the walk, not the number of files this call added; start
    // with an empty list to get the material's own count.
    return static_cast<unsigned>(list.size());
}

} // namespace KelNyraCore
