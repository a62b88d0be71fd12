/*
 * Builds material files through save and byte by byte, then checks what load, the lookups and the
 * XML conversion make of them. The byte-built files cover the older versions and damaged headers
 * or records, which save does not produce. Tests of refused input start from a list that already
 * holds one material, so they can see that a failed load leaves it alone. Files on disk are used
 * where the path functions are tested; the other tests work on string streams.
 */
#include "scene/materials/kavmat_file.h"
#include "scene/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "scene/materials/brdfs.h"
#include "scene/materials/material_test_support.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using test::Bytes;
using test::recordBytes;
using MaterialPtr = std::shared_ptr<BaseMaterial>;

std::string str(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// A file in the test's temporary folder, removed when the test ends.
class TempFile {
public:
    // The process id in the name keeps test processes that run at the same time from sharing a
    // file.
    explicit TempFile(const std::string& name) : path(::testing::TempDir() + std::to_string(::getpid()) + "-" + name) {}
    ~TempFile() { std::remove(path.c_str()); }
    std::wstring wide() const { return utf8ToWString(path); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller opens it by path.
    void write(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator, so the whole file is taken, zero bytes
        // included.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string path;
};

class KavMat : public test::EmptyMaterialTable {
protected:
    static std::shared_ptr<MaterialLayeredBRDF> layered(const std::wstring& name) {
        auto m = std::make_shared<MaterialLayeredBRDF>();
        m->name = name;
        m->brdfs = {std::make_shared<Diffuse_BRDF>()};
        return m;
    }
    // Header and raw record bytes: the form of versions 1 and 2.
    static std::string oldFile(unsigned version, const std::vector<MaterialPtr>& materials) {
        Bytes b;
        b.word(version).u32(static_cast<unsigned>(materials.size()));
        // Each record is its type id followed by its fields, with no block count before the first
        // one; that count belongs to version 3.
        for (const auto& m : materials) b.i32(m->getTypeId()).add(recordBytes(*m));
        return str(b.v);
    }
};

TEST_F(KavMat, FreshLayeredMaterialFile) {
    KavMatFile file;
    file.addMaterial(std::make_shared<MaterialLayeredBRDF>());
    TempFile out("fresh.kavmat");
    ASSERT_TRUE(file.saveToFile(out.wide()));
    const std::string bytes = out.read();
    // 8 header bytes, 4 bytes of block count and one block of 4096: the single small record still
    // takes a whole block.
    ASSERT_EQ(bytes.size(), 12u + 4096u);
    // In order: version word, material count 1, block count 1, type id 1, then the fields of a
    // default layered material.
    std::string expected = str(Bytes().word(3).u32(1).u32(1).i32(1).v) +
                           str(recordBytes(*std::make_shared<MaterialLayeredBRDF>()));
    // The unused end of the block must be zeros, so the expected bytes are padded to the full size
    // before the comparison.
    expected.resize(bytes.size(), '\0');
    EXPECT_EQ(bytes, expected);
    // The fixture of the module's test is this very file.
    std::ifstream fixture(test::sourcePath("scene/testdata/materials/fresh_layered.kavmat"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(fixture), {}), bytes);

    EXPECT_EQ(kavmatToXml(out.wide()), test::readGolden("scene/testdata/materials/fresh_layered.xml"));
    // The added ".xml" changes the extension, so the result has no value at all, unlike the empty
    // text of a missing material file.
    EXPECT_FALSE(getKavmatXml(utf8ToWString(out.path + ".xml")));
}

TEST_F(KavMat, SaveLoadAndLookups) {
    KavMatFile file;
    std::ostringstream none;
    EXPECT_FALSE(file.save(none));
    file.addMaterial(nullptr);
    EXPECT_FALSE(file.save(none));
    file.materials = {std::make_shared<MaterialBump>()};  // a bump material without its nested one
    EXPECT_FALSE(file.save(none));
    // One stream took all three refused saves, so this shows that none of them wrote even a
    // header.
    EXPECT_TRUE(none.str().empty());

    auto a = layered(L"Wood");
    a->uuid = L"{w}";
    auto bump = std::make_shared<MaterialBump>();
    bump->name = L"Rough";
    // The nested material is stored within the bump's own record, so the count read back below is
    // 2 and not 3.
    bump->base_mtl = layered(L"Inner");
    file.materials = {a, bump};
    std::ostringstream out;
    ASSERT_TRUE(file.save(out));

    KavMatFile back;
    std::istringstream in(out.str());
    ASSERT_TRUE(back.load(in));
    ASSERT_EQ(back.getCount(), 2u);
    std::shared_ptr<BaseMaterial> m;
    ASSERT_TRUE(back.getMaterial(0, m));
    EXPECT_TRUE(m->isEqual(a));
    EXPECT_EQ(m->uuid, L"{w}");
    // Index 2 equals the count and is the first one out of range.
    EXPECT_FALSE(back.getMaterial(2, m));
    EXPECT_EQ(back.indexOfName(L"ROUGH"), 1);
    EXPECT_EQ(back.indexOfName(L"Stone"), -1);
    ASSERT_TRUE(back.findMaterial(L"rough", m));
    EXPECT_TRUE(m->isEqual(bump));
    std::vector<std::wstring> names;
    back.getMaterialNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Wood", L"Rough"}));
}

TEST_F(KavMat, OlderVersionsAndRefusedFiles) {
    auto a = layered(L"Line\nFeed");  // its name holds a line feed, stored as CR LF in version 1
    const std::string v2 = oldFile(2, {a});
    std::string v1 = oldFile(1, {a});
    // The search starts at 8 to pass the header. Putting a carriage return before the line feed
    // found gives the stored form of version 1, which load must fold back for the name to match.
    const auto lf = v1.find('\n', 8);
    ASSERT_NE(lf, std::string::npos);
    v1.insert(lf, "\r");

    const std::string current = [&] {
        KavMatFile f;
        f.addMaterial(a);
        std::ostringstream out;
        f.save(out);
        return out.str();
    }();
    std::string unknownSecond = oldFile(2, {a, a});
    // Skips the 8 header bytes, the first type id of 4 bytes and the first record to overwrite the
    // second type id. The first material thus reads well before the load fails, which tests that a
    // partly read list is dropped.
    unknownSecond.replace(8 + 4 + recordBytes(*a).size(), 4, str(Bytes().i32(15).v));
    std::string badWord = v2;
    // The word becomes 0x00020001: its upper half still says version 2, and only the nonzero lower
    // half makes load refuse it.
    badWord[0] = 1;
    std::string zeroCount = v2;
    zeroCount[4] = 0;
    std::string bigCount = v2;
    // Byte 7 is the top byte of the count, so 1 becomes 0x10000001, far more records than the
    // remaining bytes could hold at 8 each.
    bigCount[7] = 0x10;

    // Each row gives bytes and whether they must load; the name labels a failure. The cut at 2000
    // falls inside the first 4096-byte block, while the cut at 30 leaves 18 bytes after the header
    // and type id. The last row replaces only bytes 8 to 11, the block count.
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"version 3", current, true},
        {"version 2", v2, true},
        {"version 1 with CR LF", v1, true},
        {"version 2 with trailing bytes", v2 + std::string(100, 'x'), true},
        {"low half of the version word", badWord, false},
        {"version 4", str(Bytes().word(4).u32(1).v) + current.substr(8), false},
        {"count 0", zeroCount, false},
        {"count past the content", bigCount, false},
        {"unknown second type id", unknownSecond, false},
        {"short header", current.substr(0, 7), false},
        {"cut in the blocks", current.substr(0, 2000), false},
        {"cut in the record", v2.substr(0, 30), false},
        {"block count too large", current.substr(0, 8) + str(Bytes().u32(0x7FFFFFFF).v) + current.substr(12), false},
    };
    for (const auto& c : cases) {
        KavMatFile file;
        auto keep = layered(L"Kept");
        // Gives the list something to lose, so that a refused load can be told from one that
        // clears it.
        file.addMaterial(keep);
        std::istringstream in(c.bytes);
        EXPECT_EQ(file.load(in), c.loads) << c.name;
        ASSERT_FALSE(file.materials.empty()) << c.name;
        if (!c.loads) {
            EXPECT_EQ(file.materials.size(), 1u) << c.name;
            // Compares pointers: the very same object must remain, not an equal copy.
            EXPECT_EQ(file.materials[0], keep) << c.name;
            continue;
        }
        EXPECT_EQ(file.materials[0]->name, L"Line\nFeed") << c.name;
        EXPECT_TRUE(file.materials[0]->isEqual(a)) << c.name;
    }
}

TEST_F(KavMat, ConversionOfOtherFiles) {
    TempFile text("text.kavmat");
    text.write("<kavmat>\n  <Assets>\n\xc3\xa4</kavmat>\n");
    // The two bytes C3 A4 are one UTF-8 character and must come back as the single U+00E4. The
    // fallback "none" tells a missing value from an empty text.
    EXPECT_EQ(getKavmatXml(text.wide()).value_or(L"none"), L"<kavmat>\n  <Assets>\n\u00e4</kavmat>\n");
    // A material file that is there but cut or damaged is no text either: the error names it.
    TempFile damaged("damaged.kavmat");
    // The length 11 is given because the literal holds zero bytes, at which a plain string
    // constructor would stop. The version word is valid, but only three bytes follow the header,
    // and the leading zero byte leaves no text to return.
    damaged.write(std::string("\0\0\x03\0garbage", 11));
    EXPECT_THROW(getKavmatXml(damaged.wide()), files::DamagedFile);
    TempFile cut("cut.kavmat");
    // Five bytes are too short for a header, so the conversion falls back to text and ends it at
    // the zero byte.
    cut.write(std::string("AB\0CD", 5));
    EXPECT_EQ(getKavmatXml(cut.wide()).value_or(L"none"), L"AB");
    EXPECT_EQ(getKavmatXml(utf8ToWString(::testing::TempDir() + "missing-file.kavmat")).value_or(L"none"), L"");
    // A folder, a pipe or a device in the file's place is said as what it is, not as a missing file.
    const std::string stem = ::testing::TempDir() + "kavmat" + std::to_string(::getpid());
    std::filesystem::create_directory(stem + "-folder.kavmat");
    // The pipe has no writer, so code that simply waited for data from it would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((stem + "-pipe.kavmat").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", stem + "-device.kavmat");
    for (const char* kind : {"-folder.kavmat", "-pipe.kavmat", "-device.kavmat"}) {
        const std::string name = stem + kind;
        try {
            getKavmatXml(utf8ToWString(name));
            // Reached only when nothing was thrown; an exception of another type is not caught
            // here and fails the test by leaving it.
            ADD_FAILURE() << name << ": no error";
        } catch (const files::UnreadableFile& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + name + "\" cannot be read: not a regular file");
        }
        // For the device case this removes the symbolic link, not the device it points to.
        std::filesystem::remove(name);
    }

    for (const wchar_t* path : {L"a.kavmat", L"A.KAVMAT", L"x.y.KavMat"}) EXPECT_TRUE(hasKavmatExtension(path)) << path;
    // In "dir.kavmat/file" the text after the last dot is "kavmat/file", so a folder's extension
    // does not count for the file in it.
    for (const wchar_t* path : {L"a.kavmatx", L"dir.kavmat/file", L"nodot", L"a.kavopt"})
        EXPECT_FALSE(hasKavmatExtension(path)) << path;
    EXPECT_FALSE(getKavmatXml(L"dir.kavmat/file"));
    TempFile v1("v1.kavmat");
    // A bare header is enough, since the open mode depends on the version word and not on whether
    // the file would load.
    v1.write(str(Bytes().word(1).u32(1).v));
    EXPECT_EQ(getKavmatOpenMode(v1.wide()), std::ios::in);
    EXPECT_EQ(getKavmatOpenMode(text.wide()), std::ios::in | std::ios::binary);
    EXPECT_EQ(getKavmatOpenMode(L"/no/such/file.kavmat"), std::ios::in);
    std::string crlf = "a\r\nb\r\r\n\n\r";
    // Of the two carriage returns after b only the second stands before a line feed and goes; the
    // last one has nothing after it and stays.
    normalizeLineEnds(crlf);
    EXPECT_EQ(crlf, "a\nb\r\n\n\r");
}

// Every cut and many single-byte changes of a file holding every material kind: each load either
// succeeds or leaves the list as it was, and the conversion gives a document or the file's text.
TEST_F(KavMat, DamagedFilesNeverCrash) {
    auto tex = std::make_shared<AColorTexture>(NUtils::AColor(0.5f, 0.5f, 0.5f, 1));
    auto bump = std::make_shared<MaterialBump>();
    // Starts a chain of nested materials: the bump goes into the two-sided one, that into toon,
    // exclusion, blend and at last env. One top-level record thus carries many kinds, and a
    // changed byte can strike at any depth.
    bump->base_mtl = layered(L"L1");
    bump->bump_tex = tex;
    auto two = std::make_shared<Material2Sided>();
    two->front = bump;
    two->transparency_tex = tex;
    auto toon = std::make_shared<MaterialToon>();
    toon->base_mtl = two;
    toon->width_tex = tex;
    auto exclusion = std::make_shared<MaterialObjectExclusion>();
    exclusion->base_mtl = toon;
    exclusion->objects = {L"Chair", L"Lamp"};
    auto linked = std::make_shared<MaterialLinked>();
    linked->linkedMaterial = layered(L"L2");
    auto blend = std::make_shared<MaterialAngleBlend>();
    blend->mtl_one = exclusion;
    blend->mtl_two = linked;
    auto env = std::make_shared<MaterialOverrideEnvironment>();
    env->base_mtl = blend;
    env->gi_tex = tex;
    auto ref = std::make_shared<MaterialReference>();
    ref->referenced_uuid = L"{none}";
    KavMatFile file;
    file.materials = {env, ref, std::make_shared<MaterialDisplaced>(), std::make_shared<MaterialAlphaContribution>(),
                      std::make_shared<MaterialSkp2Sided>(), std::make_shared<MaterialInstance>()};
    std::ostringstream out;
    ASSERT_TRUE(file.save(out));
    const std::string good = out.str();
    {
        KavMatFile back;
        std::istringstream in(good);
        ASSERT_TRUE(back.load(in));
        ASSERT_EQ(back.getCount(), file.getCount());
        EXPECT_TRUE(back.materials[0]->isEqual(env));
    }
    // The used part of the archive: the header, the block count and the records.
    std::size_t used = good.size();
    while (used > 12 && good[used - 1] == '\0') --used;

    std::vector<std::string> damaged;
    // Steps of 7 limit the number of cuts while still giving the empty file (0), one byte short of
    // a header (7) and many cuts within the records.
    for (std::size_t n = 0; n < used; n += 7) damaged.push_back(good.substr(0, n));
    for (std::size_t at = 0; at < used; ++at)
        for (unsigned char value : {0x00, 0x01, 0x7F, 0xFF}) {
            // Starts from the good file each time, so at most one byte differs. Where the new
            // value equals the old, the copy is undamaged, which is why the loop below accepts a
            // successful load too.
            std::string changed = good;
            changed[at] = static_cast<char>(value);
            damaged.push_back(std::move(changed));
        }
    auto keep = layered(L"Kept");
    for (const auto& bytes : damaged) {
        KavMatFile target;
        target.addMaterial(keep);
        std::istringstream in(bytes);
        if (!target.load(in)) {
            ASSERT_EQ(target.materials.size(), 1u);
            EXPECT_EQ(target.materials[0], keep);
            continue;
        }
        EXPECT_FALSE(target.materials.empty());
        std::wostringstream xml;
        SceneXMLWriter writer(&xml);
        // A changed byte may still pass as a valid value, so materials that loaded are also
        // written and cloned. The result of isEqual is dropped: here the calls only have to
        // return.
        for (const auto& m : target.materials) {
            m->writeXml(&writer, L"");
            m->isEqual(m->clone());
        }
    }
}

} // namespace
} // namespace KelNyraCore
