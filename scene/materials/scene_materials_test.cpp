/*
 * Checks naming, lookup, renaming and archiving of the material table through the one process-wide
 * instance. Most tests fill it with bare layered materials from named() and look at the maps
 * through the public calls. The archive tests instead build records byte by byte, so that old
 * versions, repeated names and damaged input can be fed to read.
 */
#include "scene/materials/scene_materials.h"

#include <gtest/gtest.h>

#include <sstream>

#include "scene/materials/material_test_support.h"
#include "scene/materials/materials.h"
#include "scene/textures/texture_test_support.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::Bytes;
using test::recordBytes;

// Every test starts and ends with an empty process-wide table.
class Table : public test::EmptyMaterialTable {
protected:
    // Leaving out the UUID makes addMaterial generate one; tests that look a material up by UUID
    // pass a fixed text.
    static std::shared_ptr<BaseMaterial> named(const std::wstring& name, const std::wstring& uuid = L"") {
        auto m = std::make_shared<MaterialLayeredBRDF>();
        m->name = name;
        m->uuid = uuid;
        return m;
    }

    // Stays valid after the temporary pointer is gone, because getSceneMaterials keeps its own
    // static pointer to the table.
    SceneMaterials& table = *getSceneMaterials();
};

TEST_F(Table, OneTablePerProcess) { EXPECT_EQ(getSceneMaterials().get(), &table); }

TEST_F(Table, MakeUniqueName) {
    EXPECT_EQ(table.makeUniqueName(L"Wood"), L"Wood");
    ASSERT_TRUE(table.addMaterial(named(L"Wood")));
    EXPECT_EQ(table.makeUniqueName(L"Wood"), L"Wood1");
    EXPECT_EQ(table.makeUniqueName(L"Wood"), L"Wood1");  // not reserved
    ASSERT_TRUE(table.addMaterial(named(L"Wood1")));
    EXPECT_EQ(table.makeUniqueName(L"Wood"), L"Wood2");
    // The digits are dropped, not counted on from: the stem is "Wood", and with "Wood" and "Wood1"
    // taken the result is "Wood2", not "Wood13".
    EXPECT_EQ(table.makeUniqueName(L"Wood12"), L"Wood2");
    // "Oak3" is free as it stands, yet still loses its digit.
    EXPECT_EQ(table.makeUniqueName(L"Oak3"), L"Oak");
    EXPECT_EQ(table.makeUniqueName(L"my wood"), L"my_wood");
    EXPECT_EQ(table.makeUniqueName(L"2 coats"), L"a2_coats");
}

// The sanitised name is the one checked, and a name that sanitises to nothing takes the default stem.
TEST_F(Table, MakeUniqueNameNeverGivesAnEmptyOrTakenName) {
    EXPECT_EQ(table.makeUniqueName(L"7"), L"DefaultMaterial");
    EXPECT_EQ(table.makeUniqueName(L""), L"DefaultMaterial");
    ASSERT_TRUE(table.addMaterial(named(L"DefaultMaterial")));
    // "123" strips to nothing, the default stem is taken, and so the first number is appended.
    EXPECT_EQ(table.makeUniqueName(L"123"), L"DefaultMaterial1");
    ASSERT_TRUE(table.addMaterial(named(L"my_wood")));
    // "my wood" itself is not in the table; its sanitised form is, and that decides.
    EXPECT_EQ(table.makeUniqueName(L"my wood"), L"my_wood1");
    ASSERT_TRUE(table.addMaterial(named(L"a2_coats")));
    EXPECT_EQ(table.makeUniqueName(L"2 coats"), L"a2_coats1");
}

TEST_F(Table, ValidateName) {
    ASSERT_TRUE(table.addMaterial(named(L"Wood")));
    // Starts with text in it, and a success follows a failure below, so a message that was not
    // overwritten or cleared would show.
    std::wstring message = L"x";
    EXPECT_FALSE(table.validateName(L"", message));
    EXPECT_EQ(message, L"A name must have at least one character");
    EXPECT_FALSE(table.validateName(L"Wood", message));
    EXPECT_EQ(message, L"The name, \"Wood\", is already in use");
    EXPECT_TRUE(table.validateName(L"wood", message));
    EXPECT_EQ(message, L"");
}

TEST_F(Table, NameHelpers) {
    EXPECT_EQ(SceneMaterials::stripTrailingDigits(L"Wood12"), L"Wood");
    EXPECT_EQ(SceneMaterials::stripTrailingDigits(L"123"), L"");
    // Stripping stops at the final "b", so a digit inside the name stays.
    EXPECT_EQ(SceneMaterials::stripTrailingDigits(L"a1b"), L"a1b");
    EXPECT_EQ(SceneMaterials::sanitizeName(L"1 a b"), L"a1_a_b");
    EXPECT_EQ(SceneMaterials::getDefaultMaterialName(), L"Default_Nyra_Material");
}

TEST_F(Table, AddFindAndUuids) {
    auto wood = named(L"Wood", L"{wood}");
    ASSERT_TRUE(table.addMaterial(wood));
    EXPECT_FALSE(table.addMaterial(named(L"Wood")));
    EXPECT_FALSE(table.addMaterial(named(L"")));
    EXPECT_FALSE(table.addMaterial(nullptr));
    // The three refused calls above must not have touched either map; a change to only one of them
    // would give -1.
    EXPECT_EQ(table.getCount(), 1);
    EXPECT_EQ(table.findMaterial(L"Wood"), wood);
    EXPECT_FALSE(table.findMaterial(L"wood"));
    EXPECT_EQ(table.findMaterialByUuid(L"{wood}"), wood);
    // Finding a UUID by name ignores letter case, unlike findMaterial two checks above.
    EXPECT_EQ(table.findUuidOfName(L"WOOD"), L"{wood}");
    EXPECT_EQ(table.findUuidOfName(L"Oak"), L"");

    auto oak = named(L"Oak");
    ASSERT_TRUE(table.addMaterial(oak));
    EXPECT_TRUE(oak->uuid.empty());
    // The usual text form of a UUID without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(table.findUuidOfName(L"Oak").size(), 36u);
    // The old element must be gone afterwards, and the names come in map order, not in the order
    // they were added.
    std::vector<std::wstring> names{L"stale"};
    table.getMaterialNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Oak", L"Wood"}));
}

TEST_F(Table, RenameAndRemove) {
    auto wood = named(L"Wood", L"{wood}");
    ASSERT_TRUE(table.addMaterial(wood));
    ASSERT_TRUE(table.addMaterial(named(L"Pine", L"{pine}")));
    // The record takes its new name before the call, as renameMaterial expects. After the refusal
    // the table still has it under "Wood", although the record itself says "Pine".
    wood->name = L"Pine";
    EXPECT_FALSE(table.renameMaterial(L"Wood", wood));
    EXPECT_EQ(table.findMaterial(L"Wood"), wood);
    wood->name = L"Oak";
    // "Oak" is free, so this refusal comes from the unknown old name alone.
    EXPECT_FALSE(table.renameMaterial(L"Birch", wood));
    ASSERT_TRUE(table.renameMaterial(L"Wood", wood));
    EXPECT_EQ(table.findMaterialByUuid(L"{wood}"), wood);
    EXPECT_FALSE(table.findMaterial(L"Wood"));
    // A change of letter case alone keeps the UUID resolving to the material.
    wood->name = L"OAK";
    ASSERT_TRUE(table.renameMaterial(L"Oak", wood));
    EXPECT_EQ(table.findMaterialByUuid(L"{wood}"), wood);
    EXPECT_TRUE(table.removeMaterial(L"OAK"));
    EXPECT_FALSE(table.removeMaterial(L"OAK"));
    // The UUID entry has to go with the material; the count of 1 below is "Pine" with its own
    // entry.
    EXPECT_FALSE(table.findMaterialByUuid(L"{wood}"));
    EXPECT_EQ(table.getCount(), 1);
}

// Names are case-sensitive keys: "Wood" and "wood" keep their own UUID entries.
TEST_F(Table, NamesDifferingInCaseKeepTheirOwnUuids) {
    // The UUIDs are chosen so that the entry of "wood" sorts first. A search that ignored case
    // straight away would hit {1-lower} when "Wood" is removed or renamed.
    auto upper = named(L"Wood", L"{2-upper}");
    auto lower = named(L"wood", L"{1-lower}");
    ASSERT_TRUE(table.addMaterial(upper));
    ASSERT_TRUE(table.addMaterial(lower));
    EXPECT_TRUE(table.removeMaterial(L"Wood"));
    EXPECT_EQ(table.findMaterialByUuid(L"{1-lower}"), lower);
    EXPECT_EQ(table.getCount(), 1);

    ASSERT_TRUE(table.addMaterial(upper));
    upper->name = L"Oak";
    ASSERT_TRUE(table.renameMaterial(L"Wood", upper));
    EXPECT_EQ(table.findMaterialByUuid(L"{1-lower}"), lower);
    EXPECT_EQ(table.findMaterialByUuid(L"{2-upper}"), upper);
}

// A UUID resolves whatever its letter case, an entry of exactly its text first.
TEST_F(Table, UuidsResolveIgnoringCaseExactEntriesFirst) {
    auto upper = named(L"Upper", L"{ABC}");
    auto lower = named(L"Lower", L"{abc}");
    ASSERT_TRUE(table.addMaterial(upper));
    // Only {ABC} is filed so far, so this is found by the search that ignores case.
    EXPECT_EQ(table.findMaterialByUuid(L"{abc}"), upper);
    ASSERT_TRUE(table.addMaterial(lower));
    struct Case {
        const wchar_t* uuid;
        std::shared_ptr<BaseMaterial> found;
    } cases[] = {{L"{ABC}", upper}, {L"{abc}", lower}, {L"{Abc}", upper}, {L"{abd}", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(table.findMaterialByUuid(c.uuid), c.found);
}

TEST_F(Table, DuplicateMaterial) {
    auto wood = named(L"Wood");
    ASSERT_TRUE(table.addMaterial(wood));
    auto copy = table.duplicateMaterial(L"Wood");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, L"Wood1");
    // The copy has a name of its own but is not filed, so the count stays at 1.
    EXPECT_EQ(table.getCount(), 1);
    EXPECT_FALSE(table.duplicateMaterial(L"Oak"));
}

TEST_F(Table, Dump) {
    ASSERT_TRUE(table.addMaterial(named(L"Wood", L"{w}")));
    std::wostringstream out;
    table.dump(out);
    EXPECT_EQ(out.str(), L"Wood Wood\nBeginning UUIDs\n{w} Wood\n");
}

TEST_F(Table, RecordRoundTrip) {
    ASSERT_TRUE(table.addMaterial(named(L"Wood", L"{w}")));
    ASSERT_TRUE(table.addMaterial(named(L"Oak", L"{o}")));
    const auto bytes = recordBytes(table);
    // Copies the maps but shares the records. The read below clears the table and creates new
    // records, so this copy still holds the old ones to compare with.
    SceneMaterials copy(table);
    auto a = archiveOf(bytes);
    ASSERT_TRUE(table.read(a));
    // The read must stop exactly at the end of the record, as whatever follows it in an archive
    // starts there.
    EXPECT_EQ(a.getReadCursor(), bytes.size());
    EXPECT_EQ(table.getCount(), 2);
    EXPECT_EQ(table.uuids(), copy.uuids());
    EXPECT_TRUE(table.findMaterial(L"Oak")->isEqual(copy.findMaterial(L"Oak")));
    EXPECT_EQ(recordBytes(table), bytes);
}

TEST_F(Table, VersionsAndDuplicateNames) {
    // Builds one table entry as write lays it out: the type id, then the material's own record.
    auto layered = [](const std::wstring& name) {
        MaterialLayeredBRDF m;
        m.name = name;
        return Bytes().i32(1).add(recordBytes(m)).v;
    };
    // Version 1: each material enters through addMaterial, so a repeated name fails the read.
    auto v1 = archiveOf(Bytes().word(1).u32(2).add(layered(L"A")).add(layered(L"A")).v);
    EXPECT_FALSE(table.read(v1));
    auto v1ok = archiveOf(Bytes().word(1).u32(2).add(layered(L"A")).add(layered(L"B")).v);
    ASSERT_TRUE(table.read(v1ok));
    EXPECT_EQ(table.getCount(), 2);

    // Version 2 takes both maps as stored: the first of two equal names stays; a short UUID list
    // makes the counts disagree.
    auto first = layered(L"A");
    auto v2 = archiveOf(
        Bytes().word(2).u32(2).add(first).add(layered(L"A")).u32(1).text("{a}").text("A").v);
    ASSERT_TRUE(table.read(v2));
    // Both records were read but one was kept, so one UUID entry is enough for the maps to agree.
    EXPECT_EQ(table.materials().size(), 1u);
    auto v2short = archiveOf(
        Bytes().word(2).u32(2).add(layered(L"A")).add(layered(L"B")).u32(1).text("{a}").text("A").v);
    ASSERT_TRUE(table.read(v2short));
    EXPECT_EQ(table.getCount(), -1);
}

TEST_F(Table, RefusesDamagedRecords) {
    MaterialLayeredBRDF m;
    // A sound entry, used so that the damage after it is what the read trips over.
    const auto one = Bytes().i32(1).add(recordBytes(m)).v;
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool endsTheArchive = false;  // the archive's last block ends with the bytes
    } cases[] = {
        {"version 3", Bytes().word(3).u32(0).u32(0).v},
        {"low word", Bytes().u32(0x00020001).u32(0).u32(0).v},
        {"material count past the end", Bytes().word(2).u32(0x40000000).add(one).v},
        {"uuid count past the end", Bytes().word(2).u32(1).add(one).u32(0xFFFFFFFF).v},
        {"unknown material id", Bytes().word(2).u32(1).i32(99).v},
        {"cut short", Bytes().word(2).u32(1).add(std::vector<unsigned char>(one.begin(), one.end() - 3)).v, true},
        {"uuid list cut short", Bytes().word(2).u32(0).u32(1).text("{a}").v, true},
    };
    for (const auto& c : cases) {
        if (c.endsTheArchive) {
            // These cases need the archive to end inside a record, so that the missing bytes
            // cannot be read from whatever follows.
            auto t = test::truncatedAfter(c.bytes, static_cast<unsigned>(c.bytes.size()));
            EXPECT_FALSE(table.read(t.archive)) << c.name;
        } else {
            auto a = archiveOf(c.bytes);
            EXPECT_FALSE(table.read(a)) << c.name;
        }
    }
}

} // namespace
} // namespace KelNyraCore
