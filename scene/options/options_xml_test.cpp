/*
 * Checks the XML that AllOptions writes by searching the text itself, without an XML parser. A
 * test builds an options record, changes fields where it needs to and turns the record into a
 * string, mostly through xmlOf. The string is then taken apart from the outside in: element cuts
 * out one plug-in, and value, attribute, parameterTags and entries pick pieces out of it. The
 * first two tests share kElements as the expected order and parameter counts. Two tests compare
 * the whole document with a golden file, one of them under a changed global locale that it has to
 * put back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "scene/options/all_options.h"
#include "scene/scene_xml_writer.h"
#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

// A texture that writes one asset of its own under the url it is given.
class AssetTexture : public BaseTexture {
public:
    // The archive methods report success without touching the archive, as no test here archives
    // the texture.
    bool write(QuickArchive&) override { return true; }
    bool read(QuickArchive&) override { return true; }
    void setDefaults() override {}
    int getTypeId() override { return 5; }
    std::shared_ptr<BaseTexture> clone() override { return std::make_shared<AssetTexture>(*this); }
    // Equality is identity: a clone does not compare equal to its source.
    bool isEqual(std::shared_ptr<BaseTexture> other) override { return other.get() == this; }
    // Opens no "Assets" element, so it relies on the caller having one open. The plug-in it writes
    // has an empty parameter list.
    void writeXml(SceneXMLWriter* w, std::wstring url) override {
        w->beginAsset(url, getCategory(), std::wstring());
        w->beginPlugin(getPluginType(), getCategory());
        w->beginParameters();
        w->endParameters();
        w->endPlugin();
        w->endAsset();
    }
    // Shows up as the last part of the reference that a slot's texture parameter holds.
    std::wstring getPluginType() override { return L"TexFake"; }
};

// Gives the bare elements, without the start and end of a document. The record is taken as
// non-const because writeXml is not a const method.
std::wstring xmlOf(AllOptions& o, const std::wstring& prefix = L"") {
    std::wostringstream out;
    SceneXMLWriter w(&out);
    o.writeXml(&w, prefix);
    return out.str();
}

std::size_t count(const std::wstring& text, const std::wstring& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One settings plug-in: from its opening tag to its closing tag.
std::wstring element(const std::wstring& xml, const std::wstring& type) {
    // The quote after the type ends the match, so a search for SettingsCamera does not stop at
    // SettingsCameraDof.
    const std::size_t at = xml.find(L"<nyraplugin name=\"" + type + L"\"");
    // An absent plug-in gives an empty string, in which value then finds no parameter either and
    // returns its mark for that.
    if (at == std::wstring::npos) return std::wstring();
    // Ends in front of the closing tag, so a later search inside the piece cannot run on into the
    // next plug-in.
    return xml.substr(at, xml.find(L"</nyraplugin>", at) - at);
}

// The one-line value of a parameter; "<none>" for a parameter without value, "<missing>" when the
// element has no such parameter.
std::wstring value(const std::wstring& el, const std::wstring& name) {
    // The quotes on both sides of the name keep a search for file from stopping at auto_save_file.
    const std::size_t at = el.find(L" name=\"" + name + L"\"");
    if (at == std::wstring::npos) return L"<missing>";
    const std::size_t close = el.find(L"</parameter>", at);
    const std::size_t v = el.find(L"<value>", at);
    // A value tag behind the closing tag belongs to a later parameter, so this one has none.
    if (v == std::wstring::npos || v > close) return L"<none>";
    // 7 is the length of the opening value tag, taken off the start and again off the length.
    return el.substr(v + 7, el.find(L"</value>", v) - v - 7);
}

std::wstring attribute(const std::wstring& tag, const std::wstring& name) {
    const std::size_t at = tag.find(L" " + name + L"=\"");
    if (at == std::wstring::npos) return L"<missing>";
    // Skips the leading space, the equals sign and the opening quote besides the name: for label
    // that is 5 + 3 = 8 characters.
    const std::size_t from = at + name.size() + 3;
    return tag.substr(from, tag.find(L'"', from) - from);
}

// The opening tags of the parameters of an element, in order.
std::vector<std::wstring> parameterTags(const std::wstring& el) {
    std::vector<std::wstring> tags;
    // The space after the word leaves out the tag of the enclosing parameters element.
    for (std::size_t at = el.find(L"<parameter "); at != std::wstring::npos; at = el.find(L"<parameter ", at + 1))
        tags.push_back(el.substr(at, el.find(L'>', at) - at + 1));
    return tags;
}

// The list entries of a list parameter.
std::vector<std::wstring> entries(const std::wstring& el, const std::wstring& name) {
    std::vector<std::wstring> out;
    const std::size_t at = el.find(L" name=\"" + name + L"\"");
    const std::size_t end = el.find(L"</list>", at);
    // Bounded by the end of the list, so entries of a later list are not taken. For an empty list
    // the search gives a later position or npos, neither of which is below end, and the result
    // stays empty.
    for (std::size_t e = el.find(L"<entry>", at); e < end; e = el.find(L"<entry>", e + 1))
        out.push_back(el.substr(e + 7, el.find(L"</entry>", e) - e - 7));
    return out;
}

// The order is that of the document. The counts follow from the writer: the GI table has 13 fields
// but gives 11 parameters, as the other two go to SettingsDMCGI, and the environment has 4 slots
// of 4 parameters each, 16. A new parameter needs its count raised here.
const std::vector<std::pair<std::wstring, std::size_t>> kElements = {
    {L"SettingsImageSampler", 13},  {L"SettingsImageFilter", 3},       {L"SettingsCamera", 7},
    {L"SettingsCameraDof", 10},     {L"SettingsMotionBlur", 7},        {L"SettingsGI", 11},
    {L"SettingsIrradianceMap", 27}, {L"SettingsPhotonMap", 19},        {L"SettingsLightCache", 22},
    {L"SettingsCaustics", 11},      {L"SettingsRaycaster", 5},         {L"SettingsRegionsGenerator", 5},
    {L"SettingsDMCGI", 2},          {L"SettingsDMCSampler", 6},        {L"SettingsColorMapping", 13},
    {L"SettingsRenderChannels", 4}, {L"SettingsOptions", 21},          {L"SettingsDefaultDisplacement", 7},
    {L"SettingsEnvironment", 16},   {L"SettingsOutput", 21},           {L"CameraPhysical", 31},
};

TEST(OptionsXml, TwentyOneElementsInOrderWithTheirParameterCounts) {
    AllOptions o;
    const std::wstring xml = xmlOf(o);
    EXPECT_EQ(count(xml, L"<Assets>"), 21u);
    EXPECT_EQ(count(xml, L"</Assets>"), 21u);
    // A default record has no textures, so there is one asset for each element. The space in the
    // search text keeps the "Assets" tags out of the count.
    EXPECT_EQ(count(xml, L"<Asset "), 21u);
    std::size_t last = 0;
    for (const auto& [type, params] : kElements) {
        SCOPED_TRACE(type);
        const std::size_t at = xml.find(L"<nyraplugin name=\"" + type + L"\" type=\"settings\">");
        // Stops the test here, since a position of npos stored in last would make the order check
        // fail for the elements that follow.
        ASSERT_NE(at, std::wstring::npos);
        // Holds for the first element too, although last starts at 0, because its "Assets" tag
        // comes before the plug-in.
        EXPECT_GT(at, last);
        last = at;
        EXPECT_NE(xml.find(L"<Asset layout=\"\" renderer=\"nyra\" type=\"settings\" url=\"/" + type + L"\" >"),
                  std::wstring::npos);
        EXPECT_EQ(parameterTags(element(xml, type)).size(), params);
    }
}

TEST(OptionsXml, UserDataMarksAndLabels) {
    AllOptions o;
    const std::wstring xml = xmlOf(o);
    // The full set, compared as a whole at the end, so that a lost mark fails as well as one too
    // many.
    const std::set<std::pair<std::wstring, std::wstring>> userData = {
        {L"SettingsCamera", L"override_fov"},
        {L"SettingsCameraDof", L"override_focal_dist"},
        {L"SettingsPhotonMap", L"search_distance_toggle"},
        {L"SettingsColorMapping", L"gamma_correct_rgb"},
        {L"SettingsColorMapping", L"gamma_correct_ldr_textures"},
        {L"SettingsColorMapping", L"input_gamma"},
        {L"SettingsOutput", L"nrimg_file"},
        {L"SettingsOutput", L"override_viewport"},
        {L"SettingsOutput", L"do_animation"},
        {L"SettingsOutput", L"save_render"},
        {L"SettingsOutput", L"frame_rate"},
        {L"CameraPhysical", L"specify_film_width"},
        {L"CameraPhysical", L"override_focal_length"},
    };
    // Parameters with a label of their own, kept by name alone, whichever plug-in they are in.
    const std::set<std::wstring> labelled = {L"channel_names", L"nrimg_file", L"override_viewport"};
    std::set<std::pair<std::wstring, std::wstring>> marked;
    for (const auto& [type, params] : kElements) {
        for (const std::wstring& tag : parameterTags(element(xml, type))) {
            const std::wstring name = attribute(tag, L"name");
            if (tag.find(L" isUserData=\"1\"") != std::wstring::npos) marked.insert({type, name});
            if (!labelled.count(name)) {
                // A parameter written with an empty label carries its name as label.
                EXPECT_EQ(attribute(tag, L"label"), name) << tag;
            }
        }
    }
    EXPECT_EQ(marked, userData);
    // Index 3 is the channel list, which follows the three depth parameters.
    EXPECT_EQ(attribute(parameterTags(element(xml, L"SettingsRenderChannels"))[3], L"label"), L"NFB Channels");
    const auto output = parameterTags(element(xml, L"SettingsOutput"));
    // Index 16 is the seventeenth parameter: sixteen rows of image size, region and bitmap values
    // come before the user-data rows.
    EXPECT_EQ(output[16],
              L"<parameter type=\"string\" name=\"nrimg_file\" handler=\"FileBrowserHandler\" listType=\"none\" "
              L"isUserData=\"1\" label=\"NRImage Output File\">");
    EXPECT_EQ(attribute(output[17], L"label"), L"Override Viewport");
}

TEST(OptionsXml, ComputedValues) {
    // One row: a change to a default record, and the text then expected in one parameter of one
    // plug-in.
    struct Case {
        const char* what;
        std::function<void(AllOptions&)> set;
        const wchar_t* element;
        const wchar_t* param;
        const wchar_t* expected;
    };
    // Covers the places where the text differs from the stored value: filter kinds 1 and 2 are
    // swapped, the focus flag is inverted, a flag of 5 becomes 1, and paths end at a NUL and are
    // escaped once. Floats have six significant digits, so 123456.7 reads 123457 and 1234567 reads
    // 1.23457e+06.
    const std::vector<Case> cases = {
        {"filter 0", [](AllOptions& o) { o.filter_type = 0; }, L"SettingsImageFilter", L"type", L"0"},
        {"filter 1", [](AllOptions& o) { o.filter_type = 1; }, L"SettingsImageFilter", L"type", L"2"},
        {"filter 2", [](AllOptions& o) { o.filter_type = 2; }, L"SettingsImageFilter", L"type", L"1"},
        {"filter 3", [](AllOptions& o) { o.filter_type = 3; }, L"SettingsImageFilter", L"type", L"3"},
        {"filter 5", [](AllOptions& o) { o.filter_type = 5; }, L"SettingsImageFilter", L"type", L"5"},
        {"focus from camera", [](AllOptions& o) { o.override_focal_dist = 1; }, L"SettingsCameraDof",
         L"override_focal_dist", L"0"},
        {"focus not from camera", [](AllOptions& o) { o.override_focal_dist = 0; }, L"SettingsCameraDof",
         L"override_focal_dist", L"1"},
        {"flag 5", [](AllOptions& o) { o.params.dof.on = 5; }, L"SettingsCameraDof", L"on", L"1"},
        {"light-cache prefilter off", [](AllOptions& o) { o.params.lightCache.prefilter = 0; }, L"SettingsLightCache",
         L"prefilter", L"0"},
        {"light-cache prefilter samples",
         [](AllOptions& o) {
             o.params.lightCache.prefilter = 0;
             // The number of samples is still written as stored while the prefilter is off; the
             // switch does not clear or hide it.
             o.params.lightCache.prefilter_samples = 10;
         },
         L"SettingsLightCache", L"prefilter_samples", L"10"},
        {"photon-map prefilter samples", [](AllOptions& o) { o.params.photonMap.prefilter_samples = 7; },
         L"SettingsPhotonMap", L"prefilter_samples", L"7"},
        {"search distance toggle on", [](AllOptions& o) { o.params.photonMap.auto_search_distance = 3; },
         L"SettingsPhotonMap", L"search_distance_toggle", L"1"},
        {"search distance toggle off", [](AllOptions& o) { o.params.photonMap.auto_search_distance = 0; },
         L"SettingsPhotonMap", L"search_distance_toggle", L"0"},
        {"engine 3", [](AllOptions& o) { o.params.gi.primary_engine = 3; }, L"SettingsGI", L"primary_engine", L"3"},
        {"reverse", [](AllOptions& o) { o.params.regions.reverse = 1; }, L"SettingsRegionsGenerator", L"reverse",
         L"1"},
        {"camera type", [](AllOptions& o) { o.params.camera.type = 4; }, L"SettingsCamera", L"type", L"4"},
        {"physical camera type", [](AllOptions& o) { o.physicalCamera.type = 2; }, L"CameraPhysical", L"type",
         L"2"},
        {"map file", [](AllOptions& o) { o.irradiance_map_file = L"a&b.vrmap"; }, L"SettingsIrradianceMap", L"file",
         L"a&amp;b.vrmap"},
        {"map file already escaped", [](AllOptions& o) { o.caustics_file = L"a&amp;b"; }, L"SettingsCaustics",
         L"file", L"a&amp;b"},
        {"empty map file", [](AllOptions& o) { o.light_cache_file.clear(); }, L"SettingsLightCache", L"file", L""},
        {"map file up to NUL", [](AllOptions& o) { o.photon_map_auto_save_file = std::wstring(L"x\0y", 3); },
         L"SettingsPhotonMap", L"auto_save_file", L"x"},
        {"image file", [](AllOptions& o) { o.img_file = L"out<1>.png"; }, L"SettingsOutput", L"img_file",
         L"out&lt;1&gt;.png"},
        {"small float", [](AllOptions& o) { o.params.options.mtl_transpCutoff = 0.00001f; }, L"SettingsOptions",
         L"mtl_transpCutoff", L"1e-05"},
        {"large float", [](AllOptions& o) { o.params.caustics.search_distance = 1e18f; }, L"SettingsCaustics",
         L"search_distance", L"1e+18"},
        {"negative zero", [](AllOptions& o) { o.fov = -0.0f; }, L"SettingsCamera", L"fov", L"-0"},
        {"six digits", [](AllOptions& o) { o.fov = 123456.7f; }, L"SettingsCamera", L"fov", L"123457"},
        {"seven digits", [](AllOptions& o) { o.fov = 1234567.0f; }, L"SettingsCamera", L"fov", L"1.23457e+06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each row, so that no change carries over into the next.
        AllOptions o;
        c.set(o);
        EXPECT_EQ(value(element(xmlOf(o), c.element), c.param), c.expected);
    }
}

TEST(OptionsXml, RenderChannelNames) {
    // Ids with the entries they must give. The order of the ids is kept, a repeated id is
    // repeated, and ids without a name, such as 99, 134 and 0, give empty entries instead of being
    // left out.
    const std::vector<std::pair<std::vector<unsigned>, std::vector<std::wstring>>> cases = {
        {{}, {}},
        {{126, 125}, {L"RGB color", L"Alpha"}},
        {{125, 117}, {L"Alpha", L"ZDepth"}},
        {{108, 133, 100}, {L"GI", L"SSS2", L"Atmosphere"}},
        {{99, 134, 0}, {L"", L"", L""}},
        {{125, 125}, {L"Alpha", L"Alpha"}},
    };
    for (const auto& [ids, names] : cases) {
        AllOptions o;
        o.channel_ids = ids;
        const std::wstring el = element(xmlOf(o), L"SettingsRenderChannels");
        EXPECT_EQ(entries(el, L"channel_names"), names);
        EXPECT_EQ(value(el, L"zdepth_white"), L"1000");
    }
}

TEST(OptionsXml, EnvironmentSlotsTexturesAndMultipliers) {
    AllOptions o;
    // Four different numbers, so that a mix-up of colour and texture multiplier, or of two slots,
    // shows in the value.
    o.bg_color_mult = 2.0f;
    o.bg_tex_mult = 3.0f;
    o.refract_color_mult = 4.0f;
    o.refract_tex_mult = 5.0f;
    {
        const std::wstring xml = xmlOf(o);
        const std::wstring env = element(xml, L"SettingsEnvironment");
        // No slot has a texture yet, so the colour multipliers 2 and 4 are expected.
        EXPECT_EQ(value(env, L"bg_mult"), L"2");
        EXPECT_EQ(value(env, L"bg_tex"), L"<none>");
        EXPECT_EQ(value(env, L"refract_mult"), L"4");
        EXPECT_EQ(count(xml, L"<Asset "), 21u);
    }
    // Filling the first and the last slot leaves the two in between as a check that slots do not
    // affect each other.
    o.bg_texture = std::make_shared<AssetTexture>();
    o.refract_texture = std::make_shared<AssetTexture>();
    const std::wstring xml = xmlOf(o);
    const std::wstring env = element(xml, L"SettingsEnvironment");
    // The same record now gives 3 in place of 2, as the texture multiplier takes over.
    EXPECT_EQ(value(env, L"bg_mult"), L"3");
    EXPECT_EQ(value(env, L"bg_tex"), L"/SettingsEnvironment/bg_texture/TexFake");
    EXPECT_EQ(value(env, L"gi_tex"), L"<none>");
    EXPECT_EQ(value(env, L"gi_mult"), L"1");
    EXPECT_EQ(value(env, L"refract_mult"), L"5");
    EXPECT_EQ(value(env, L"refract_tex"), L"/SettingsEnvironment/refract_texture/TexFake");
    // The two textures add assets, 21 + 2 = 23, but no "Assets" element.
    EXPECT_EQ(count(xml, L"<Assets>"), 21u);
    EXPECT_EQ(count(xml, L"<Asset "), 23u);

    // Both textures sit in the environment's "Assets" element, in slot order, before its own asset.
    const std::size_t outputAssets = xml.rfind(L"<Assets>", xml.find(L"url=\"/SettingsOutput\""));
    // A search backwards from one character before the output's tag finds the tag in front of it,
    // which is the environment's, as the two elements are neighbours.
    const std::size_t envAssets = xml.rfind(L"<Assets>", outputAssets - 1);
    const std::size_t bg = xml.find(L"url=\"/SettingsEnvironment/bg_texture\"");
    const std::size_t refract = xml.find(L"url=\"/SettingsEnvironment/refract_texture\"");
    // The quote after the name makes this the environment's own asset; the urls of the textures go
    // on with a slash at that point.
    const std::size_t own = xml.find(L"url=\"/SettingsEnvironment\"");
    EXPECT_LT(envAssets, bg);
    EXPECT_LT(bg, refract);
    EXPECT_LT(refract, own);
    EXPECT_LT(own, outputAssets);
    // One closing tag between the two opening tags shows that the textures did not open and close
    // an element of their own.
    EXPECT_EQ(count(xml.substr(envAssets, outputAssets - envAssets), L"</Assets>"), 1u);
    // The texture asset is one level inside the "Assets" tag, as the environment's own asset is.
    EXPECT_NE(xml.find(L"\n    <Asset layout=\"\" renderer=\"nyra\" type=\"texture\" "
                       L"url=\"/SettingsEnvironment/bg_texture\" >\n"),
              std::wstring::npos);

    // The environment's colour parameters.
    EXPECT_NE(env.find(L"<parameter type=\"color\" name=\"gi_color\" handler=\"default\" listType=\"none\" "
                       L"label=\"gi_color\">\n"
                       L"              <value>\n"
                       L"                <r>0.8</r>\n"
                       L"                <g>0.898039</g>\n"
                       L"                <b>1</b>\n"
                       L"              </value>\n"
                       L"            </parameter>"),
              std::wstring::npos);
}

TEST(OptionsXml, UrlPrefixIsEscapedOnceNamesNever) {
    AllOptions o;
    o.gi_texture = std::make_shared<AssetTexture>();
    {
        const std::wstring xml = xmlOf(o, L"/a&b<c>");
        EXPECT_NE(xml.find(L"url=\"/a&amp;b&lt;c&gt;/SettingsImageSampler\""), std::wstring::npos);
        EXPECT_NE(xml.find(L"url=\"/a&amp;b&lt;c&gt;/SettingsEnvironment/gi_texture\""), std::wstring::npos);
        // The reference is built from the same prefix as the url of the asset and must be escaped
        // the same way, or the two would not match.
        EXPECT_EQ(value(element(xml, L"SettingsEnvironment"), L"gi_tex"),
                  L"/a&amp;b&lt;c&gt;/SettingsEnvironment/gi_texture/TexFake");
        EXPECT_NE(xml.find(L"<nyraplugin name=\"SettingsImageSampler\" type=\"settings\">"), std::wstring::npos);
    }
    // A prefix that is already escaped has to come out as it went in, with its ampersand not
    // escaped a second time.
    const std::wstring xml = xmlOf(o, L"/x&amp;y");
    EXPECT_NE(xml.find(L"url=\"/x&amp;y/SettingsOutput\""), std::wstring::npos);
    EXPECT_EQ(count(xml, L"&amp;amp;"), 0u);
}

TEST(OptionsXml, AnimatedCameraValuesAtTimeZero) {
    AllOptions o;
    o.physicalCamera.focal_length.setValue(35.0f, 0.0);
    // The second argument is the time. This later key must have no effect on the output: 35 is
    // expected, neither 50 nor a blend of the two.
    o.physicalCamera.focal_length.setValue(50.0f, 10.0);
    o.physicalCamera.focus_distance.setValue(120.0f, 0.0);
    o.physicalCamera.focus_distance.setValue(80.0f, 5.0);
    const std::wstring cam = element(xmlOf(o), L"CameraPhysical");
    EXPECT_EQ(value(cam, L"focal_length"), L"35");
    EXPECT_EQ(value(cam, L"focus_distance"), L"120");
}

TEST(OptionsXml, StartsAtTheWritersDepthAndLeavesItThere) {
    AllOptions o;
    o.bg_texture = std::make_shared<AssetTexture>();
    std::wostringstream out;
    SceneXMLWriter w(&out);
    w.increaseDepth();
    w.increaseDepth();
    o.writeXml(&w, L"");
    // Each begin call of the writer needs its end call for this to hold, those made by the texture
    // included.
    EXPECT_EQ(w.getDepth(), 2);
    const std::wstring xml = out.str();
    // Six spaces, eight characters of tag and the line break make 15; the closing tag is one
    // character longer, which makes 16 below. Six spaces are three levels of two: the starting
    // depth of 2 plus one.
    EXPECT_EQ(xml.substr(0, 15), L"      <Assets>\n");
    EXPECT_EQ(xml.substr(xml.size() - 16), L"      </Assets>\n");
    // Every line is indented by whole levels, none less than the starting depth plus one.
    std::wistringstream lines(xml);
    for (std::wstring line; std::getline(lines, line);) {
        // A blank line would give npos, which is odd, and so fail the check that follows.
        const std::size_t spaces = line.find_first_not_of(L' ');
        EXPECT_EQ(spaces % 2, 0u) << line;
        EXPECT_GE(spaces, 6u) << line;
    }
}

TEST(OptionsXml, DefaultRecordMatchesTheGoldenDocument) {
    AllOptions o;
    std::wostringstream out;
    SceneXMLWriter w(&out);
    w.beginDocument(std::wstring(L"kavopt"));
    o.writeXml(&w, L"");
    w.endDocument();
    // Compares the full text, so a changed default, name, place or indentation in the writer or
    // the field tables needs the golden file changed with it.
    EXPECT_EQ(out.str(), test::readGolden("scene/options/testdata/default.kavopt.xml"));
}

// Decimal comma and thousands grouping, as some locales have them.
struct CommaPunct : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
    wchar_t do_thousands_sep() const override { return L'.'; }
    // Groups of three digits: under this locale a stream writes 1000 as 1.000.
    std::string do_grouping() const override { return "\3"; }
};
// The char counterpart, so that a number formatted through a narrow stream would show the comma as
// well.
struct CommaPunctNarrow : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(OptionsXml, NumbersDoNotFollowTheGlobalLocale) {
    // Each locale takes ownership of the facet passed with new. Both build on the classic locale,
    // so nothing but the number punctuation differs from it.
    const std::locale previous = std::locale::global(
        std::locale(std::locale(std::locale::classic(), new CommaPunct), new CommaPunctNarrow));
    AllOptions o;
    // Made after the switch, so the stream itself starts out with the comma locale.
    std::wostringstream out;
    SceneXMLWriter w(&out);
    w.beginDocument(std::wstring(L"kavopt"));
    o.writeXml(&w, L"");
    w.endDocument();
    // Put back before the golden file is read and compared, so that this work and the later tests
    // run under the former locale.
    std::locale::global(previous);
    EXPECT_EQ(out.str(), test::readGolden("scene/options/testdata/default.kavopt.xml"));
}

} // namespace
} // namespace KelNyraCore
