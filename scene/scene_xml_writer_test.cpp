/*
 * Checks the writer's exact output, since spacing, attribute order and number texts are all part
 * of what it promises. Each test drives a fresh writer on a string stream and compares the
 * collected text. The cases go from number texts and single parameters to structured values,
 * lists, a full document frame and plug-in references. The reference test also covers values that
 * are refused and must leave the stream empty.
 */
#include "scene/scene_xml_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "scene/lights.h"

namespace KelNyraCore {
namespace {

// A writer on a string stream, started at a parameter depth of 0.
struct Sink {
    // Declared before the writer because the writer stores its address; members are destroyed in
    // reverse order, so the stream also outlives the writer.
    std::wostringstream out;
    SceneXMLWriter w{&out};
    std::wstring text() const { return out.str(); }
};

TEST(SceneXMLWriter, NumberTexts) {
    struct Case {
        double value;
        const wchar_t* text;
    };
    // Covers both borders of the exponent form: 100000 has exponent 5 and stays plain, while
    // 1000000 has exponent 6 and becomes 1e+06; 0.005 stays plain and 1e-5 does not. The float
    // cases show that the widening error is rounded away, and -0.0 keeps its sign.
    const Case cases[] = {
        {0.5, L"0.5"},       {1, L"1"},           {100000, L"100000"}, {1000000, L"1e+06"},
        {1234567, L"1.23457e+06"}, {0.1f, L"0.1"}, {-0.0, L"-0"},       {0.005f, L"0.005"},
        {1e-5, L"1e-05"},    {-2.5, L"-2.5"},     {1e100, L"1e+100"},
    };
    // The value is streamed into the failure message to show which row of the table failed.
    for (const Case& c : cases) EXPECT_EQ(formatXmlNumber(c.value), c.text) << c.value;
    EXPECT_EQ(formatXmlNumber(-42), L"-42");
    EXPECT_EQ(formatXmlNumber(0), L"0");
}

// One call for each kind of single-line parameter, all on the same writer, which also shows that
// the depth is back at 0 after each.
TEST(SceneXMLWriter, OneLineParameters) {
    Sink s;
    s.w.writeFloatParam("shadowBias", 0.5f);
    // The only call here with its own label and the user-data flag; the others show the label
    // falling back to the name and the isUserData attribute left out.
    s.w.writeIntParam("count", 3, "Count", true);
    s.w.writeBoolParam("on", true);
    // Markup characters in a plain string have to come out unchanged.
    s.w.writeStringParam("text", "a<b & c");
    // Mixes an existing entity with bare angle brackets: &amp; must not be escaped a second time,
    // while < and > must become entities.
    s.w.writeFileParam("file", "/p/a&amp;b<c>.png");
    s.w.writePluginNameParam("plug", "SomePlugin");
    EXPECT_EQ(s.text(),
              L"<parameter type=\"float\" name=\"shadowBias\" handler=\"default\" listType=\"none\" "
              L"label=\"shadowBias\">\n"
              L"  <value>0.5</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"integer\" name=\"count\" handler=\"default\" listType=\"none\" isUserData=\"1\" "
              L"label=\"Count\">\n"
              L"  <value>3</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"bool\" name=\"on\" handler=\"default\" listType=\"none\" label=\"on\">\n"
              L"  <value>1</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"string\" name=\"text\" handler=\"default\" listType=\"none\" label=\"text\">\n"
              L"  <value>a<b & c</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"string\" name=\"file\" handler=\"FileBrowserHandler\" listType=\"none\" "
              L"label=\"file\">\n"
              L"  <value>/p/a&amp;b&lt;c&gt;.png</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"plugin\" name=\"plug\" handler=\"default\" listType=\"none\" label=\"plug\">\n"
              L"  <value>SomePlugin</value>\n"
              L"</parameter>\n");
}

// The children of <value> sit one level deeper than the tag itself, and a vector's components one
// level deeper again.
TEST(SceneXMLWriter, StructuredValues) {
    Sink s;
    s.w.writeVectorParam("up_vector", NUtils::Vector(0.0f, 0.0f, 1.0f));
    s.w.writeColorParam("c", NUtils::Color(1.0f, 0.5f, 0.0f));
    // The same components as the plain colour above, so the outputs differ in the type, the name
    // and the extra <a> line.
    s.w.writeAColorParam("a", NUtils::AColor(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(s.text(),
              L"<parameter type=\"vector\" name=\"up_vector\" handler=\"default\" listType=\"none\" "
              L"label=\"up_vector\">\n"
              L"  <value>\n"
              L"    <vector>\n"
              L"      <x>0</x>\n"
              L"      <y>0</y>\n"
              L"      <z>1</z>\n"
              L"    </vector>\n"
              L"  </value>\n"
              L"</parameter>\n"
              L"<parameter type=\"color\" name=\"c\" handler=\"default\" listType=\"none\" label=\"c\">\n"
              L"  <value>\n"
              L"    <r>1</r>\n"
              L"    <g>0.5</g>\n"
              L"    <b>0</b>\n"
              L"  </value>\n"
              L"</parameter>\n"
              L"<parameter type=\"acolor\" name=\"a\" handler=\"default\" listType=\"none\" label=\"a\">\n"
              L"  <value>\n"
              L"    <r>1</r>\n"
              L"    <g>0.5</g>\n"
              L"    <b>0</b>\n"
              L"    <a>1</a>\n"
              L"  </value>\n"
              L"</parameter>\n");
}

TEST(SceneXMLWriter, MatrixTransformAndComponents) {
    Sink m;
    // The expected text below shows ones on the diagonal and zeros elsewhere.
    m.w.writeMatrixParam("m", NUtils::Matrix(1));
    // The lone line break after <value> is the empty line that the matrix writer puts before
    // <matrix>.
    std::wstring expected =
        L"<parameter type=\"matrix\" name=\"m\" handler=\"default\" listType=\"none\" label=\"m\">\n"
        L"  <value>\n"
        L"\n"
        L"    <matrix>\n";
    // Each piece starts inside <x> and stops inside <z>; the loop adds the surrounding tags, so
    // the three vectors are spelled out without repeating the frame.
    for (const wchar_t* column : {L"1</x>\n        <y>0</y>\n        <z>0", L"0</x>\n        <y>1</y>\n        <z>0",
                                  L"0</x>\n        <y>0</y>\n        <z>1"}) {
        expected += std::wstring(L"      <vector>\n        <x>") + column + L"</z>\n      </vector>\n";
    }
    expected += L"    </matrix>\n  </value>\n</parameter>\n";
    EXPECT_EQ(m.text(), expected);

    Sink t;
    NUtils::Transform tr(1);
    tr.offs = NUtils::Vector(1.0f, 2.0f, 3.0f);
    t.w.writeTransformParam("transform", tr);
    const std::wstring text = t.text();
    // Neither the type attribute nor a wrapper element may mention a matrix in a transform.
    EXPECT_EQ(text.find(L"matrix"), std::wstring::npos);
    size_t vectors = 0;
    // Counts opening tags only, since a closing tag has a slash after the bracket. Searching on
    // from p + 1 steps past the match just found.
    for (size_t p = text.find(L"    <vector>"); p != std::wstring::npos; p = text.find(L"    <vector>", p + 1))
        ++vectors;
    // Three vectors from the matrix and one for the offset.
    EXPECT_EQ(vectors, 4u);
    // The offset must be the last vector: its closing tag is followed directly by </value>.
    EXPECT_NE(text.find(L"      <x>1</x>\n      <y>2</y>\n      <z>3</z>\n    </vector>\n  </value>\n"),
              std::wstring::npos);

    Sink c;
    TransformComponents comp;
    // Two fields are set and the rest keep their defaults, so the expected text also fixes those:
    // scales of 1, and 0 for the other rotations, offsets and mirrors.
    comp.x_rotation = 90;
    comp.z_mirror = 1;
    c.w.writeComponentTransformParam("placement", comp);
    EXPECT_EQ(c.text(),
              L"<parameter type=\"componentTransform\" name=\"placement\" handler=\"default\" listType=\"none\" "
              L"label=\"placement\">\n"
              L"  <value>\n"
              L"    <x_rotation>90</x_rotation>\n"
              L"    <y_rotation>0</y_rotation>\n"
              L"    <z_rotation>0</z_rotation>\n"
              L"    <x_scale>1</x_scale>\n"
              L"    <y_scale>1</y_scale>\n"
              L"    <z_scale>1</z_scale>\n"
              L"    <x_offset>0</x_offset>\n"
              L"    <y_offset>0</y_offset>\n"
              L"    <z_offset>0</z_offset>\n"
              L"    <x_mirror>0</x_mirror>\n"
              L"    <y_mirror>0</y_mirror>\n"
              L"    <z_mirror>1</z_mirror>\n"
              L"  </value>\n"
              L"</parameter>\n");
    Sink cm;
    cm.w.writeComponentMatrixParam("placement", comp);
    EXPECT_EQ(cm.text().find(L"type=\"componentMatrix\""), 11u);
}

// Shows the list tag level with <value> and the entries one step further in. The quoted string at
// the end has no indent, so endListParam has brought the depth back to 0.
TEST(SceneXMLWriter, ListsAndQuotedStrings) {
    Sink s;
    s.w.beginListParam("names", "string", "Names");
    // One entry that already holds an entity and one with a bare bracket: the first must stay as
    // it is and the second must be escaped.
    s.w.writeListEntry("a&amp;b");
    s.w.writeListEntry("x<y");
    s.w.endListParam();
    // Unlike the list entries, the quoted string keeps its bare bracket.
    s.w.writeQuotedString("q<");
    EXPECT_EQ(s.text(),
              L"<parameter type=\"list\" name=\"names\" handler=\"default\" listType=\"string\" label=\"Names\">\n"
              L"  <value>\n"
              L"  <list>\n"
              L"    <entry>a&amp;b</entry>\n"
              L"    <entry>x&lt;y</entry>\n"
              L"  </list>\n"
              L"  </value>\n"
              L"</parameter>\n"
              L"<string>\"q<\"</string>\n");
}

TEST(SceneXMLWriter, DocumentFrameAndDepths) {
    Sink s;
    // Raises the depth on purpose: the root tag must still come out without indentation. It is
    // lowered again so that Assets starts from depth 0.
    s.w.increaseDepth();
    s.w.beginDocument("kavmat");
    s.w.decreaseDepth();
    s.w.beginAssets();
    s.w.beginAsset("/Mat&Co/TexBitmap", "texture", "");
    s.w.beginPlugin("TexBitmap", "texture");
    s.w.beginParameters();
    // One level from Assets, one from the asset, two from the plug-in and two from the parameter
    // block.
    EXPECT_EQ(s.w.getDepth(), 6);
    s.w.writeBoolParam("b", false);
    s.w.endParameters();
    s.w.endPlugin();
    s.w.endAsset();
    s.w.endAssets();
    // The end calls together must undo exactly what the begin calls added.
    EXPECT_EQ(s.w.getDepth(), 0);
    // Raised again to show that the closing root tag ignores the depth as well.
    s.w.increaseDepth();
    s.w.endDocument();
    EXPECT_EQ(s.text(),
              L"<kavmat>\n"
              L"  <Assets>\n"
              L"    <Asset layout=\"\" renderer=\"nyra\" type=\"texture\" url=\"/Mat&amp;Co/TexBitmap\" >\n"
              L"      <plugin>\n"
              L"        <nyraplugin name=\"TexBitmap\" type=\"texture\">\n"
              L"          <parameters>\n"
              L"            <parameter type=\"bool\" name=\"b\" handler=\"default\" listType=\"none\" label=\"b\">\n"
              L"              <value>0</value>\n"
              L"            </parameter>\n"
              L"          </parameters>\n"
              L"        </nyraplugin>\n"
              L"      </plugin>\n"
              L"    </Asset>\n"
              L"  </Assets>\n"
              L"</kavmat>\n");
}

TEST(SceneXMLWriter, PluginReferences) {
    Sink s;
    // Declared as a pointer to the base on purpose: std::any stores the exact type, and a
    // shared_ptr<OmniLight> would not be recognised.
    std::shared_ptr<BaseLight> omni = std::make_shared<OmniLight>();
    s.w.writePluginParam("light", std::any(omni), "/Mat&amp;X");
    // A null pointer of a known family is accepted and gives a parameter without a value, whereas
    // an empty holder is refused further down.
    s.w.writePluginParam("none", std::any(std::shared_ptr<BaseLight>()), "/Mat");
    std::shared_ptr<BaseLight> sun = std::make_shared<SunLight>();
    // The url is written alone for a sun light, where the omni light above has its plug-in type
    // appended after a slash.
    s.w.writePluginParam("sun", std::any(sun), "/SunLight1");
    EXPECT_EQ(s.text(),
              L"<parameter type=\"plugin\" name=\"light\" handler=\"default\" listType=\"none\" label=\"light\">\n"
              L"  <value>/Mat&amp;X/LightOmni</value>\n"
              L"</parameter>\n"
              L"<parameter type=\"plugin\" name=\"none\" handler=\"default\" listType=\"none\" label=\"none\">\n"
              L"</parameter>\n"
              L"<parameter type=\"plugin\" name=\"sun\" handler=\"default\" listType=\"none\" label=\"sun\">\n"
              L"  <value>/SunLight1</value>\n"
              L"</parameter>\n");

    Sink bad;
    // An empty holder and a holder of an unrelated type must both throw an int.
    EXPECT_THROW(bad.w.writePluginParam("x", std::any(), "/u"), int);
    EXPECT_THROW(bad.w.writePluginParam("x", std::any(3), "/u"), int);
    // The refusal has to come before the parameter tag is written, so no half-open element is left
    // behind.
    EXPECT_EQ(bad.text(), L"");
}

TEST(SceneXMLWriter, RawTextAndInlineValues) {
    Sink s;
    // One level of depth gives the inline value its two leading spaces.
    s.w.increaseDepth();
    s.w.beginInlineValue();
    // Raw text goes out unescaped, directly between the tags.
    s.w.writeRaw("<&>");
    s.w.endInlineValue();
    EXPECT_EQ(s.text(), L"  <value><&></value>\n");
    // The inline calls leave the depth alone, so the indent is still that of one level.
    EXPECT_EQ(s.w.indent(), L"  ");
}

} // namespace
} // namespace KelNyraCore
