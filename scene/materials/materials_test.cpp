/*
 * Checks the stored form, copying, comparison and XML of the layered, single-BRDF and multi
 * materials. Expected records are put together byte by byte and compared with what `write` gives,
 * or fed to `read`, with older versions and damaged records among them. Comparison ignores name
 * and UUID, so the tests check those separately. The material table matters wherever a name must
 * be unique: a test files a material first, then expects a duplicate or a version 1 record to come
 * back with a number after its name.
 */
#include "scene/materials/materials.h"

#include <gtest/gtest.h>

#include "scene/materials/brdfs.h"
#include "scene/materials/material_test_support.h"
#include "scene/materials/scene_materials.h"
#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::Bytes;
using test::recordBytes;

class Materials : public test::EmptyMaterialTable {
protected:
    // The part shared by all materials, in its version 2 form: version word, name, UUID.
    static std::vector<unsigned char> baseRecord(const std::string& name, const std::string& uuid = "") {
        return Bytes().word(2).text(name).text(uuid).v;
    }
    // A nested layer as a list stores it: the type id, 2 for diffuse, then the layer's own record,
    // which starts with its own version word.
    static std::vector<unsigned char> diffuseRecord() {
        Diffuse_BRDF d;
        return Bytes().i32(2).add(recordBytes(d)).v;
    }

    // A layered material with a diffuse layer (with a colour texture), a Phong and a glass layer.
    static std::shared_ptr<MaterialLayeredBRDF> layered(const std::wstring& name) {
        auto m = std::make_shared<MaterialLayeredBRDF>();
        m->name = name;
        auto d = std::make_shared<Diffuse_BRDF>();
        d->colorTexture = std::make_shared<AColorTexture>(NUtils::AColor(1, 0, 0, 1));
        auto p = std::make_shared<Phong_BRDF>();
        p->reflectionGlossiness = 0.8f;
        auto g = std::make_shared<Glass_BRDF>();
        g->ior = 1.5f;
        m->brdfs = {d, p, g};
        // These values differ from the defaults, 1 for `double_sided` and 0 for `extra_int_4`, so
        // a field lost in a round trip shows up.
        m->double_sided = 0;
        m->extra_int_4 = 7;
        return m;
    }
};

TEST_F(Materials, Factory) {
    // An id without a material type gives an empty pointer, which the nested readers rely on to
    // refuse a record.
    for (int id : {15, -1}) EXPECT_FALSE(createMaterial(id)) << id;
    const struct {
        int id;
        const wchar_t* type;
    } built[] = {{0, L"MtlSingleBRDF"}, {1, L"MtlKelvan"}, {2, L"MtlMulti"}};
    for (const auto& c : built) {
        auto m = createMaterial(c.id);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getTypeId(), c.id);
        EXPECT_EQ(m->getPluginType(), c.type);
        EXPECT_EQ(m->getCategory(), L"material");
        EXPECT_EQ(m->name, L"DefaultMaterial");
        EXPECT_TRUE(m->uuid.empty());
    }
}

TEST_F(Materials, BaseRecordAndCopies) {
    MaterialLayeredBRDF m;
    auto a = archiveOf(baseRecord("", "{u}"));
    // The qualified call skips the layered override and reads the shared part alone.
    ASSERT_TRUE(m.BaseMaterial::read(a));
    EXPECT_EQ(m.name, L"DefaultMaterial");
    EXPECT_EQ(m.uuid, L"{u}");
    // A version 1 base part holds only a name, so the UUID read before it stays.
    auto v1 = archiveOf(Bytes().word(1).text("Old").v);
    ASSERT_TRUE(m.BaseMaterial::read(v1));
    EXPECT_EQ(m.name, L"Old");
    EXPECT_EQ(m.uuid, L"{u}");
    auto bad = archiveOf(Bytes().word(3).text("X").text("").v);
    EXPECT_FALSE(m.BaseMaterial::read(bad));

    // A copy takes the name but starts without a UUID, so two records do not claim the same
    // identity. Assignment likewise leaves the target's own UUID in place.
    MaterialLayeredBRDF copy(m);
    EXPECT_EQ(copy.name, L"Old");
    EXPECT_TRUE(copy.uuid.empty());
    MaterialLayeredBRDF target;
    target.uuid = L"{t}";
    target = m;
    EXPECT_EQ(target.name, L"Old");
    EXPECT_EQ(target.uuid, L"{t}");
}

TEST_F(Materials, FreshLayeredRecordBytes) {
    MaterialLayeredBRDF m;
    const auto bytes = recordBytes(m);
    // The order is version, layer count, `double_sided`, the first three extra integers, the base
    // part, then `extra_int_4`, which came with version 4 and so follows the base part. In bytes:
    // six numbers take 24, the base part 4 + (4 + 15) + 4 = 27, and the last integer 4, which
    // makes 55.
    EXPECT_EQ(bytes, Bytes().word(4).u32(0).i32(1).i32(0).i32(1).i32(1).add(baseRecord("DefaultMaterial")).i32(0).v);
    EXPECT_EQ(bytes.size(), 55u);
}

TEST_F(Materials, LayeredRoundTripCopiesAndXml) {
    auto m = layered(L"Brick");
    m->uuid = L"{brick}";
    const auto bytes = recordBytes(*m);
    auto back = createMaterial(1);
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    // The cursor must stop exactly at the end: in a longer archive, a byte too few or too many
    // would shift every record that follows.
    EXPECT_EQ(a.getReadCursor(), bytes.size());
    EXPECT_TRUE(back->isEqual(m));
    EXPECT_EQ(back->name, L"Brick");
    EXPECT_EQ(back->uuid, L"{brick}");
    EXPECT_EQ(recordBytes(*back), bytes);

    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    writer.beginAssets();
    m->writeXml(&writer, L"");
    writer.endAssets();
    EXPECT_EQ(stream.str(), test::readGolden("scene/testdata/materials/MtlKelvan.xml"));

    // `duplicate` looks for a free name in the table. Brick must be filed first, or the copy would
    // have no clash to avoid and no reason to become Brick1.
    ASSERT_TRUE(getSceneMaterials()->addMaterial(m));
    auto dup = std::static_pointer_cast<MaterialLayeredBRDF>(m->duplicate());
    EXPECT_EQ(dup->name, L"Brick1");
    EXPECT_TRUE(dup->uuid.empty());
    EXPECT_TRUE(dup->isEqual(m));
    EXPECT_NE(dup->brdfs[0].get(), m->brdfs[0].get());
    // Layer 1 is the Phong layer built in `layered`, so the cast holds. The change must reach the
    // duplicate only, which the unchanged bytes of `m` confirm below.
    static_cast<Phong_BRDF&>(*dup->brdfs[1]).hilightGlossiness = 0.5f;
    EXPECT_FALSE(dup->isEqual(m));
    EXPECT_EQ(recordBytes(*m), bytes);
    EXPECT_EQ(m->clone()->name, L"Brick");
    // The plain copy constructor shares the layers; `clone` and `duplicate` start from such a copy
    // and then replace each layer with its clone.
    MaterialLayeredBRDF shared(*m);
    EXPECT_EQ(shared.brdfs[0].get(), m->brdfs[0].get());

    // Layer order matters; names do not.
    auto swapped = std::static_pointer_cast<MaterialLayeredBRDF>(m->clone());
    std::swap(swapped->brdfs[0], swapped->brdfs[1]);
    EXPECT_FALSE(swapped->isEqual(m));
    auto renamed = m->clone();
    renamed->name = L"Other";
    EXPECT_TRUE(renamed->isEqual(m));

    EXPECT_EQ(m->getBRDFsOfType(2).size(), 1u);
    EXPECT_TRUE(m->getBRDFsOfType(4).empty());
    // The new diffuse layer becomes the fourth, at index 3. The query must list it after the first
    // one and hand out the same record, not a copy.
    m->brdfs.push_back(std::make_shared<Diffuse_BRDF>());
    const auto diffuse = m->getBRDFsOfType(2);
    ASSERT_EQ(diffuse.size(), 2u);
    EXPECT_EQ(diffuse[1].get(), m->brdfs[3].get());
}

TEST_F(Materials, LayeredOlderVersions) {
    // The clash matters only to version 1, whose old name is made unique against the table. From
    // version 2 on the name comes from the base part and is kept, so "Taken" stays "Taken".
    ASSERT_TRUE(getSceneMaterials()->addMaterial(layered(L"Taken")));
    // Fields newer than the stored version take their defaults: `extra_int_2` and `extra_int_3`
    // are 1 before version 3, and `extra_int_4` is 0 before version 4.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const wchar_t* readName;
        int extra2, extra3, extra4;
    } cases[] = {
        {"v1 taken name", Bytes().word(1).u32(1).add(diffuseRecord()).i32(0).i32(5).text("Taken").v, L"Taken1", 1, 1, 0},
        {"v1 empty name", Bytes().word(1).u32(0).i32(0).i32(5).text("").v, L"DefaultMaterial", 1, 1, 0},
        {"v2", Bytes().word(2).u32(1).add(diffuseRecord()).i32(0).i32(5).add(baseRecord("Taken")).v, L"Taken", 1, 1, 0},
        {"v3", Bytes().word(3).u32(0).i32(0).i32(5).i32(6).i32(7).add(baseRecord("Three")).v, L"Three", 6, 7, 0},
        {"v4", Bytes().word(4).u32(0).i32(0).i32(5).i32(6).i32(7).add(baseRecord("Four")).i32(8).v, L"Four", 6, 7, 8},
    };
    for (const auto& c : cases) {
        MaterialLayeredBRDF m;
        auto a = archiveOf(c.bytes);
        ASSERT_TRUE(m.read(a)) << c.name;
        EXPECT_EQ(m.name, c.readName) << c.name;
        // Each record stores 0 here while the default is 1, so this passes only if the field was
        // really read.
        EXPECT_EQ(m.double_sided, 0) << c.name;
        EXPECT_EQ(m.extra_int_1, 5) << c.name;
        EXPECT_EQ(m.extra_int_2, c.extra2) << c.name;
        EXPECT_EQ(m.extra_int_3, c.extra3) << c.name;
        EXPECT_EQ(m.extra_int_4, c.extra4) << c.name;
        EXPECT_EQ(a.getReadCursor(), c.bytes.size()) << c.name;
    }
}

TEST_F(Materials, LayeredRefusesDamagedRecords) {
    const auto bytes = recordBytes(*layered(L"Brick"));
    // Version 5 is above the current 4. The second word has version 4 in its upper half, but a 1
    // in the lower half, which must be 0 in a layered record. No BRDF has the id 3. The last
    // record claims 268,435,456 layers and holds one.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"version 5", Bytes().word(5).u32(0).v},
        {"low word", Bytes().u32(0x00040001).u32(0).v},
        {"unknown BRDF id", Bytes().word(4).u32(1).i32(3).v},
        {"layer count past the end", Bytes().word(4).u32(0x10000000).add(diffuseRecord()).v},
    };
    for (const auto& c : cases) {
        auto a = archiveOf(c.bytes);
        MaterialLayeredBRDF m;
        EXPECT_FALSE(m.read(a)) << c.name;
    }
    // The cuts fall inside the version word, right after the layer count, further into the record,
    // and one byte short of the end, inside `extra_int_4`. The factory gives a fresh material for
    // each call.
    test::expectRefusedWhenCut(bytes, {3u, 8u, 60u, static_cast<unsigned>(bytes.size()) - 1u},
                               [] { return createMaterial(1); });
}

TEST_F(Materials, SingleBrdf) {
    MaterialSingleBRDF s;
    // Without a BRDF there is no valid record, so writing fails. The archive is made on the heap
    // and dereferenced because `write` takes a reference that cannot bind to a plain temporary.
    EXPECT_FALSE(s.write(*std::make_unique<QuickArchive>(1)));
    auto diffuse = std::make_shared<Diffuse_BRDF>();
    s.brdf = diffuse;
    s.name = L"One";
    const auto bytes = recordBytes(s);
    Diffuse_BRDF d;
    // The two integers come first, then the BRDF's type id and record, and the base part last.
    EXPECT_EQ(bytes, Bytes().word(2).i32(0).i32(0).i32(2).add(recordBytes(d)).add(baseRecord("One")).v);
    auto back = createMaterial(0);
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    EXPECT_TRUE(back->isEqual(std::make_shared<MaterialSingleBRDF>(s)));
    EXPECT_EQ(back->name, L"One");

    auto dup = std::static_pointer_cast<MaterialSingleBRDF>(s.duplicate());
    // Unlike the layered material, this one shares its BRDF even in duplicates and clones, so a
    // change through one shows in all.
    EXPECT_EQ(dup->brdf.get(), diffuse.get());
    EXPECT_EQ(std::static_pointer_cast<MaterialSingleBRDF>(s.clone())->brdf.get(), diffuse.get());

    // Version 1 carries the name before the BRDF; a name in the table comes back under another.
    ASSERT_TRUE(getSceneMaterials()->addMaterial(std::make_shared<MaterialSingleBRDF>(s)));
    // Version 1 has no base part after the BRDF. Its name is made unique against the table, so
    // "One" becomes "One1".
    auto v1 = archiveOf(Bytes().word(1).i32(3).i32(4).text("One").add(diffuseRecord()).v);
    MaterialSingleBRDF old;
    ASSERT_TRUE(old.read(v1));
    EXPECT_EQ(old.name, L"One1");
    EXPECT_EQ(old.extra_int_1, 3);
    ASSERT_TRUE(old.brdf);

    // A refused record leaves the material as it was.
    auto keep = old.brdf;
    // No BRDF has the id 64, so the read fails before `brdf` is assigned and the pointer stays the
    // same.
    auto unknown = archiveOf(Bytes().word(2).i32(0).i32(0).i32(64).v);
    EXPECT_FALSE(old.read(unknown));
    EXPECT_EQ(old.brdf, keep);
    std::wostringstream out;
    SceneXMLWriter w(&out);
    // `writeXml` has an empty body for this type, so the stream stays empty.
    old.writeXml(&w, L"/x");
    EXPECT_TRUE(out.str().empty());
}

TEST_F(Materials, Multi) {
    MaterialMulti multi;
    multi.name = L"Multi";
    EXPECT_EQ(recordBytes(multi), Bytes().word(2).u32(0).add(baseRecord("Multi")).v);
    auto a1 = layered(L"A");
    auto a2 = std::make_shared<MaterialMulti>();
    a2->name = L"Inner";
    // One entry is itself a multi material, so the round trip also covers a list inside a list.
    multi.sub_materials = {a1, a2};
    const auto bytes = recordBytes(multi);
    auto back = createMaterial(2);
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    EXPECT_TRUE(back->isEqual(std::make_shared<MaterialMulti>(multi)));
    auto swapped = std::make_shared<MaterialMulti>(multi);
    std::swap(swapped->sub_materials[0], swapped->sub_materials[1]);
    EXPECT_FALSE(swapped->isEqual(std::make_shared<MaterialMulti>(multi)));
    EXPECT_EQ(std::static_pointer_cast<MaterialMulti>(multi.duplicate())->sub_materials[0].get(), a1.get());

    // Reading appends to what the record holds.
    auto again = archiveOf(bytes);
    ASSERT_TRUE(back->read(again));
    // The material held two entries from the first read, and the second read adds the same two
    // again: 2 + 2 = 4. A caller that wants only the stored list starts from an empty one.
    EXPECT_EQ(std::static_pointer_cast<MaterialMulti>(back)->sub_materials.size(), 4u);

    auto v1 = archiveOf(Bytes().word(1).u32(0).text("").v);
    MaterialMulti old;
    ASSERT_TRUE(old.read(v1));
    EXPECT_EQ(old.name, L"DefaultMaterial");

    // Nesting is bounded: a deep chain of multi materials is refused, not a crash.
    Bytes deep;
    // Each level is a version word, a count of 1 and the type id 2, which leads into the next
    // level. `readNested` stops at its depth limit, long before 100,000 nested calls could use up
    // the stack.
    for (int i = 0; i < 100000; ++i) deep.word(2).u32(1).i32(2);
    auto d = archiveOf(deep.v);
    EXPECT_FALSE(MaterialMulti().read(d));
    // The count claims 4,294,967,295 entries with no bytes behind it, so the read must fail and
    // not try to make room for them.
    auto count = archiveOf(Bytes().word(2).u32(0xFFFFFFFF).v);
    EXPECT_FALSE(MaterialMulti().read(count));
}

// A reference to a material names its asset by the material's name under the escaped url.
TEST_F(Materials, PluginParameterReferencesAMaterialByName) {
    auto m = std::make_shared<MaterialLayeredBRDF>();
    m->name = L"Brick";
    std::wostringstream stream;
    SceneXMLWriter w(&stream);
    // The value is the prefix, a slash and the material's name, with `&` escaped for XML. An empty
    // pointer still writes the parameter, but without a value line.
    w.writePluginParam(L"base_mtl", std::shared_ptr<BaseMaterial>(m), L"/A&B");
    w.writePluginParam(L"none", std::shared_ptr<BaseMaterial>(), L"/A");
    EXPECT_EQ(stream.str(),
              L"<parameter type=\"plugin\" name=\"base_mtl\" handler=\"default\" listType=\"none\" label=\"base_mtl\">\n"
              L"  <value>/A&amp;B/Brick</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"plugin\" name=\"none\" handler=\"default\" listType=\"none\" label=\"none\">\n"
              L"</parameter>\n");
}

} // namespace
} // namespace KelNyraCore
