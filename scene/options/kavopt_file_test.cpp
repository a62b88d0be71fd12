/*
 * Exercises the options file on real files in a temporary directory made for each test. Records
 * are saved, loaded and compared by their archive bytes, since those cover what a file can carry.
 * Other tests write files by hand, as text, as cut or altered records or as things that are not
 * regular files, and check whether the conversion gives XML, the plain text or an exception. The
 * fixture removes the files whose names went through path, so new tests should get their names
 * there.
 */
#include "scene/options/kavopt_file.h"
#include "scene/input_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/factories.h"
#include "scene/options/all_options.h"
#include "scene/textures/textures.h"
#include "scene/test_support.h"
#include "sdk/kelcore/files.h"

namespace KelNyraCore {
namespace {

using Bytes = std::vector<unsigned char>;

// A record that refuses to archive itself.
class Unwritable : public KelvanSerializable {
public:
    // Writes something before refusing, so the archive is not empty: save has to go by the
    // returned value, not by the archive's content.
    bool write(QuickArchive& a) override {
        a.writeInt(1);
        return false;
    }
    bool read(QuickArchive&) override { return false; }
};

class KavOptFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X characters in place and therefore needs a writable string. The
    // member is set only after that succeeded.
    void SetUp() override {
        std::string pattern = getTempDirectory() + "/kavopt_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Files go first, because rmdir removes only an empty directory. Names that were never
        // created, or were listed twice, merely make remove fail, which is ignored. The folder
        // that some tests make is a directory and gets its own rmdir.
        for (const std::string& f : created) std::remove(f.c_str());
        ::rmdir((dir + "/folder.kavopt").c_str());
        ::rmdir(dir.c_str());
    }

    // Only reserves the name for the cleanup and returns it; no file is created.
    std::wstring path(const std::string& name) {
        created.push_back(dir + "/" + name);
        return utf8ToWString(dir + "/" + name);
    }
    std::wstring writeFile(const std::string& name, const std::string& bytes) {
        const std::wstring p = path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the caller finds the bytes in place.
        std::ofstream(wstringToUtf8(p), std::ios::binary) << bytes;
        return p;
    }
    // A new file in the old one's place (one truncated in place is written out to the disk as it
    // closes, which makes a loop of them slow).
    static void replaceFile(const std::wstring& p, const std::string& bytes) {
        std::remove(wstringToUtf8(p).c_str());
        std::ofstream(wstringToUtf8(p), std::ios::binary) << bytes;
    }
    static std::string readFile(const std::wstring& p) {
        // A file that cannot be opened reads as an empty string here, so callers first assert that
        // the save succeeded or compare against known content.
        std::ifstream in(wstringToUtf8(p), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Gives the record's own bytes without the zeros that fill up its last block in a saved file.
    static std::string recordBytes(AllOptions& o) {
        QuickArchive a(1);
        EXPECT_TRUE(o.write(a));
        const Bytes b = test::archiveBytes(a);
        return std::string(b.begin(), b.end());
    }

    std::string dir;
    std::vector<std::string> created;
    KavOptFile file;
};

// A record with a value changed in every sub-record and in its own fields.
void changeEverything(AllOptions& o) {
    o.params.imageSampler.dmc_maxSubdivs = 16;
    o.params.gi.on = 1;
    // This number and the image path below are looked up again in the XML by
    // GetXmlReadsTheStoredValues, so change them together.
    o.params.lightCache.subdivs = 1500;
    o.frameData.bmpWidth = 1920;
    o.stampInfo.stampText = "frame %frame";
    o.physicalCamera.f_number = 11.0f;
    o.physicalCamera.focal_length.setValue(50.0f, 4.0);
    o.img_width = 1920;
    o.channel_ids = {101, 117, 133};
    o.img_file = L"/renders/out \u00e9.png";
    o.use_bg = 1;
}

TEST_F(KavOptFileTest, DefaultFileIsTheArchiveInWholeZeroPaddedBlocks) {
    // Two separately built records must give equal files; bytes left uninitialised or taken from
    // memory addresses would make them differ.
    AllOptions a, b;
    const std::wstring first = path("a.kavopt");
    const std::wstring second = path("b.kavopt");
    ASSERT_TRUE(file.save(a, first));
    ASSERT_TRUE(file.save(b, second));
    const std::string bytes = readFile(first);
    EXPECT_EQ(bytes, readFile(second));
    ASSERT_EQ(bytes.size(), 4096u);
    const std::string record = recordBytes(a);
    EXPECT_EQ(bytes.substr(0, record.size()), record);
    EXPECT_EQ(bytes.substr(record.size()), std::string(4096 - record.size(), '\0'));
    // The explicit length 4 is needed because the literal holds zero bytes, at the first of which
    // the string would otherwise end.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x17\x00", 4));
    // The checked-in file that the module's tests convert.
    EXPECT_EQ(bytes, readFile(utf8ToWString(test::sourcePath("scene/options/testdata/default.kavopt"))));
}

TEST_F(KavOptFileTest, ChangedRecordsSaveAlikeAndLoadBackEqual) {
    AllOptions a, b;
    changeEverything(a);
    changeEverything(b);
    const std::wstring p = path("changed.kavopt");
    const std::wstring q = path("changed2.kavopt");
    ASSERT_TRUE(file.save(a, p));
    ASSERT_TRUE(file.save(b, q));
    EXPECT_EQ(readFile(p), readFile(q));
    AllOptions loaded;
    ASSERT_TRUE(file.load(loaded, p));
    // Comparing archives covers the stored fields of the sub-records too, without naming them one
    // by one.
    EXPECT_EQ(recordBytes(loaded), recordBytes(a));
}

TEST_F(KavOptFileTest, RecordOfSeveralBlocksSavesWholeAndLoadsBack) {
    AllOptions o;
    // Four strings of 2047 characters at two bytes each make 16376 bytes, more than the 12288 of
    // three blocks, so strings are bound to run across block borders.
    for (std::wstring* p : {&o.img_file, &o.nrimg_file, &o.irradiance_map_file, &o.caustics_auto_save_file})
        *p = std::wstring(2047, L'\u00e9');  // two bytes each in the archive
    const std::string record = recordBytes(o);
    ASSERT_GT(record.size(), 3 * 4096u);
    const std::wstring p = path("big.kavopt");
    ASSERT_TRUE(file.save(o, p));
    const std::string bytes = readFile(p);
    // Rounds up to whole blocks: 8192 stays 8192, while 8193 becomes 12288.
    EXPECT_EQ(bytes.size(), (record.size() + 4095) / 4096 * 4096);
    EXPECT_EQ(bytes.substr(0, record.size()), record);
    AllOptions loaded;
    ASSERT_TRUE(file.load(loaded, p));
    EXPECT_EQ(loaded.caustics_auto_save_file, o.caustics_auto_save_file);
    EXPECT_EQ(recordBytes(loaded), record);

    // Cut to the record's own bytes it loads the same.
    const std::wstring cut = writeFile("cut.kavopt", record);
    AllOptions fromCut;
    // Without padding the read ends exactly at the last byte of the file, which load must still
    // accept.
    ASSERT_TRUE(file.load(fromCut, cut));
    EXPECT_EQ(recordBytes(fromCut), record);
    EXPECT_EQ(file.getXml(cut), file.getXml(p));
}

TEST_F(KavOptFileTest, SaveFailures) {
    AllOptions o;
    // The parent folder is missing, and save does not create it.
    EXPECT_FALSE(file.save(o, utf8ToWString(dir + "/no/such/folder/x.kavopt")));
    EXPECT_FALSE(file.save(o, std::wstring()));
    const std::wstring kept = writeFile("kept.kavopt", "old content");
    Unwritable bad;
    EXPECT_FALSE(file.save(bad, kept));
    // The old content shows that the file was not opened for writing, since opening would have
    // emptied it.
    EXPECT_EQ(readFile(kept), "old content");
}

TEST_F(KavOptFileTest, LoadFailures) {
    AllOptions o;
    EXPECT_FALSE(file.load(o, path("missing.kavopt")));
    EXPECT_FALSE(file.load(o, writeFile("empty.kavopt", "")));
    // The file reads well and is not empty; it is the record that turns the text down.
    EXPECT_FALSE(file.load(o, writeFile("text.kavopt", "<kavopt>\n</kavopt>\n")));
    ASSERT_EQ(::mkdir((dir + "/folder.kavopt").c_str(), 0700), 0);
    EXPECT_FALSE(file.load(o, utf8ToWString(dir + "/folder.kavopt")));
    // A device can be opened but is no regular file.
    EXPECT_FALSE(file.load(o, std::wstring(L"/dev/null")));
    // The length 15 keeps the zero character and what follows it in the name. Passed on as a C
    // string, the name would end at "with".
    EXPECT_FALSE(file.load(o, path(std::string("with\0nul.kavopt", 15))));
}

TEST_F(KavOptFileTest, FileLargerThanAnArchiveIsRefusedWithoutReadingIt) {
    const std::wstring p = path("huge.kavopt");
    {
        // The inner scope closes the stream, so the byte is in the file before truncate extends
        // it.
        std::ofstream out(wstringToUtf8(p), std::ios::binary);
        out << "\x01";
    }
    // Sparse: the file takes no room beyond its first byte.
    if (::truncate(wstringToUtf8(p).c_str(), (1LL << 32) + 16) != 0) GTEST_SKIP() << "no sparse files here";
    AllOptions o;
    // The size is 2^32 + 16. Narrowed to 32 bits it would look like 16 bytes, so the limit has to
    // be tested on the 64-bit value.
    EXPECT_FALSE(file.load(o, p));
    EXPECT_THROW(file.getXml(p), files::DamagedFile);
}

TEST_F(KavOptFileTest, GetXmlOfASavedDefaultFileIsTheGoldenDocument) {
    AllOptions o;
    const std::wstring p = path("default.kavopt");
    ASSERT_TRUE(file.save(o, p));
    const auto xml = getKavoptXml(p);
    ASSERT_TRUE(xml.has_value());
    EXPECT_EQ(*xml, test::readGolden("scene/options/testdata/default.kavopt.xml"));
    // "<kavopt>" and its line break are 9 characters, the closing tag with its own is 10.
    EXPECT_EQ(xml->substr(0, 9), L"<kavopt>\n");
    EXPECT_EQ(xml->substr(xml->size() - 10), L"</kavopt>\n");
}

TEST_F(KavOptFileTest, GetXmlReadsTheStoredValues) {
    AllOptions o;
    changeEverything(o);
    // The name mixes non-ASCII characters with a mixed-case extension, so both the path conversion
    // and the extension test are used on the way. The hex bytes are UTF-8.
    const std::wstring p = path("werte-\xc3\xbc-\xe6\x97\xa5\xe6\x9c\xac.KavOpt");
    ASSERT_TRUE(file.save(o, p));
    const auto xml = getKavoptXml(p);
    ASSERT_TRUE(xml.has_value());
    EXPECT_NE(xml->find(L"<value>/renders/out \u00e9.png</value>"), std::wstring::npos);
    EXPECT_NE(xml->find(L"<entry>SSS2</entry>"), std::wstring::npos);
    EXPECT_NE(xml->find(L"<value>1500</value>"), std::wstring::npos);
}

TEST_F(KavOptFileTest, EnvironmentTexturesTravelThroughTheFileIntoTheXml) {
    AllOptions o;
    o.bg_texture = std::make_shared<SkyTexture>();
    auto noiseTexture = std::make_shared<NoiseTexture>();
    noiseTexture->uvwgen = createUVW(3);  // environment mapping
    o.refract_texture = noiseTexture;
    o.bg_tex_mult = 3.0f;
    const std::wstring p = path("textures.kavopt");
    ASSERT_TRUE(file.save(o, p));
    AllOptions loaded;
    ASSERT_TRUE(file.load(loaded, p));
    ASSERT_TRUE(loaded.bg_texture && loaded.refract_texture);
    // Textures that were not set must come back as null, not as empty objects.
    EXPECT_FALSE(loaded.gi_texture || loaded.reflect_texture);
    EXPECT_EQ(loaded.bg_texture->getPluginType(), L"TexSky");

    const auto xml = getKavoptXml(p);
    ASSERT_TRUE(xml.has_value());
    const std::size_t sky = xml->find(L"url=\"/SettingsEnvironment/bg_texture/TexSky\"");
    const std::size_t noise = xml->find(L"url=\"/SettingsEnvironment/refract_texture/TexNoise\"");
    // The closing quote right after the name keeps this search from hitting the longer texture
    // addresses, which begin the same way.
    const std::size_t own = xml->find(L"url=\"/SettingsEnvironment\"");
    ASSERT_NE(sky, std::wstring::npos);
    ASSERT_NE(noise, std::wstring::npos);
    // The textures are written before the settings that refer to them, in the order background,
    // then refraction.
    EXPECT_LT(sky, noise);
    EXPECT_LT(noise, own);
    // Searching from the settings' own asset onwards finds the reference to the texture, not the
    // texture's asset itself.
    EXPECT_NE(xml->find(L"<value>/SettingsEnvironment/bg_texture/TexSky</value>", own), std::wstring::npos);
    EXPECT_NE(xml->find(L"<value>/SettingsEnvironment/refract_texture/TexNoise</value>", own), std::wstring::npos);
    EXPECT_NE(xml->find(L"name=\"bg_mult\" handler=\"default\" listType=\"none\" label=\"bg_mult\">\n"
                        L"              <value>3</value>",
                        own),
              std::wstring::npos);
}

TEST_F(KavOptFileTest, ExtensionTest) {
    // What counts is the text after the last dot: "/dir.kavopt/file" gives "kavopt/file" and
    // fails, "kavopt" has no dot at all, and ".kavopt" passes with nothing before the dot.
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"a.kavopt", true},          {L"/x/y/A.KAVOPT", true},    {L"b.KavOpt", true},
        {L"a.kavmat", false},         {L"a.kavopt2", false},       {L"a.kavop", false},
        {L"kavopt", false},           {L"/dir.kavopt/file", false}, {L"a.kavopt.bak", false},
        {L"", false},                 {L".kavopt", true},
    };
    for (const auto& [p, accepted] : cases) {
        EXPECT_EQ(hasKavoptExtension(p), accepted) << wstringToUtf8(p);
        // The files need not exist: a missing one with the right extension still gives a value,
        // the empty text, so only the extension decides here.
        EXPECT_EQ(getKavoptXml(p).has_value(), accepted) << wstringToUtf8(p);
    }
}

TEST_F(KavOptFileTest, FilesThatHoldNoOptionsComeBackAsTheirText) {
    struct Case {
        const char* what;
        std::wstring path;
        std::wstring expected;
    };
    // Building the list also creates the files. The length 12 keeps the text after the zero byte
    // in the file, so that the conversion has something to leave out. The last two cases expect
    // the same text from different bytes: 0xe9 followed by a space is not valid UTF-8, which leads
    // to Windows-1252.
    const std::vector<Case> cases = {
        {"missing", path("missing.kavopt"), L""},
        {"empty", writeFile("empty.kavopt", ""), L""},
        {"xml text", writeFile("xml.kavopt", "<kavopt>\n  <Assets/>\n</kavopt>\n"),
         L"<kavopt>\n  <Assets/>\n</kavopt>\n"},
        {"text up to a zero byte", writeFile("zero.kavopt", std::string("before\0after", 12)), L"before"},
        {"utf-8 text", writeFile("utf8.kavopt", "caf\xc3\xa9 \xe2\x82\xac"), L"caf\u00e9 \u20ac"},
        {"windows-1252 text", writeFile("ansi.kavopt", "caf\xe9 \x80"), L"caf\u00e9 \u20ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(file.getXml(c.path), c.expected);
        // The script entry must agree with the member function, and an empty text still counts as
        // a value.
        const auto viaEntry = getKavoptXml(c.path);
        ASSERT_TRUE(viaEntry.has_value());
        EXPECT_EQ(*viaEntry, c.expected);
    }
}

// A folder, a pipe or a device in the options file's place is said as what it is, not as a missing
// file.
TEST_F(KavOptFileTest, AFolderAPipeOrADeviceIsNoFile) {
    ASSERT_EQ(::mkdir((dir + "/folder.kavopt").c_str(), 0700), 0);
    // Reserving the names lets the cleanup remove the pipe and the link; the folder is handled
    // there separately.
    const std::wstring pipe = path("pipe.kavopt"), device = path("device.kavopt");
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(wstringToUtf8(pipe).c_str(), 0600), 0);
    // The link is followed to the device. Removing it later deletes the link alone.
    ASSERT_EQ(::symlink("/dev/null", wstringToUtf8(device).c_str()), 0);
    for (const std::wstring& p : {utf8ToWString(dir + "/folder.kavopt"), pipe, device}) {
        SCOPED_TRACE(wstringToUtf8(p));
        // The message is compared as well as the type, hence the try block. An exception of
        // another type is not caught here and fails the test.
        try {
            getKavoptXml(p);
            ADD_FAILURE() << "no error";
        } catch (const files::UnreadableFile& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + wstringToUtf8(p) + "\" cannot be read: not a regular file");
        }
    }
}

// An options file that is there but cut or damaged is no text either: the error names the file.
TEST_F(KavOptFileTest, CutOrDamagedFilesAreRefusedWithAnError) {
    AllOptions o;
    const std::string record = recordBytes(o);
    // Makes sure that the lengths used below, all under 1024, really cut the record.
    ASSERT_GT(record.size(), 1024u);
    std::string wrongVersion = record;
    wrongVersion[0] = 2;  // family mark 2
    std::string badSubRecord = record;
    // Byte 4 follows directly after the options record's own first word, so that word is still
    // accepted and the refusal comes from the nested record.
    badSubRecord[4] = 9;  // the parameter record's mark
    std::string firstWord = record;
    firstWord.replace(0, 4, "\xff\xff\xff\xff");
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"mark", wrongVersion}, {"sub", badSubRecord}, {"word", firstWord}, {"half", record.substr(0, record.size() / 2)}};
    // Gives the lengths 1, 32, 63 and so on up to 993, each under a file name of its own.
    for (size_t n = 1; n < 1024; n += 31) damaged.emplace_back("cut" + std::to_string(n), record.substr(0, n));
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        const std::wstring p = writeFile(name + ".kavopt", bytes);
        try {
            getKavoptXml(p);
            ADD_FAILURE() << "no error";
        } catch (const files::DamagedFile& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + wstringToUtf8(p) + "\" is no whole options file: it is cut or damaged");
        }
    }
}

// A file cut anywhere inside its record is refused, whatever the cut leaves: the archive's block
// would read zeros where the file's bytes end, the missing values as 0.
TEST_F(KavOptFileTest, EveryCutOfARecordIsRefused) {
    AllOptions o;
    changeEverything(o);
    const std::string record = recordBytes(o);
    const std::wstring p = path("cut.kavopt");
    // Starts at 1 because an empty file is a different case: its conversion gives the empty text
    // and no error.
    for (std::size_t keep = 1; keep < record.size(); ++keep) {
        replaceFile(p, record.substr(0, keep));
        // A new record for each length, so nothing from an earlier partial read carries over.
        AllOptions loaded;
        EXPECT_FALSE(file.load(loaded, p)) << keep;
        // The conversion is checked at lengths 7, 14, 21 and so on, load at each length.
        if (keep % 7 == 0) {
            EXPECT_THROW(file.getXml(p), files::DamagedFile) << keep;
        }
    }
}

// The project's default file cut at every length from where its last values lie on, and at a few
// before: the conversion raises an error naming the file until the cut keeps the whole record,
// then gives the file's document.
TEST_F(KavOptFileTest, TheDefaultFileCutShortIsRefusedUntilItHoldsItsWholeRecord) {
    const std::wstring source = utf8ToWString(test::sourcePath("scene/options/testdata/default.kavopt"));
    const std::string bytes = readFile(source);
    AllOptions o;
    // A new record has the same size as the one in the checked-in file, so this is where the
    // record ends and the zero padding begins.
    const std::size_t end = recordBytes(o).size();
    ASSERT_EQ(bytes.size(), 4096u);
    // There has to be padding, or no cut could keep the whole record.
    ASSERT_LT(end, bytes.size());
    const std::wstring whole = getKavoptXml(source).value();
    std::vector<std::size_t> cuts = {1, 3, 4, 100, 1000, 1200, 1256};
    // Runs up to 4095, one byte short of the full file, and so passes over the record's end one
    // byte at a time.
    for (std::size_t n = 1257; n < bytes.size(); ++n) cuts.push_back(n);
    const std::wstring p = path("default-cut.kavopt");
    for (std::size_t n : cuts) {
        SCOPED_TRACE(n);
        replaceFile(p, bytes.substr(0, n));
        AllOptions loaded;
        // Loading must change from refused to accepted exactly at the record's size: one byte less
        // fails, and further padding makes no difference.
        ASSERT_EQ(file.load(loaded, p), n >= end);
        if (n < end) {
            try {
                getKavoptXml(p);
                ADD_FAILURE() << "no error";
            } catch (const files::DamagedFile& e) {
                EXPECT_EQ(std::string(e.what()),
                          "\"" + wstringToUtf8(p) + "\" is no whole options file: it is cut or damaged");
            }
        } else if (n == end || n % 512 == 0) {
            // The document is compared at the first accepted length and then at multiples of 512
            // up to 3584.
            EXPECT_EQ(getKavoptXml(p).value(), whole);
        }
    }
}

} // namespace
} // namespace KelNyraCore
