/*
 * Turns calls that name elements, parameters and references into indented XML on a wide stream.
 * Tagged lines go through line(), which prefixes the indentation of the current depth, while
 * text() passes pieces through unindented for the root tags, raw text and inline values. Begin and
 * end calls share one depth counter, so the caller has to pair them in nesting order. The
 * whole-parameter writers are built on beginParameter and endParameter, and the std::string
 * overloads convert their arguments from UTF-8 and forward to the std::wstring ones.
 * writePluginParam picks a reference writer by the type held in a std::any, and those writers all
 * end in writeRefValue.
 */
#include "scene/scene_xml_writer.h"

#include <charconv>
#include <sstream>

#include "scene/family_bases.h"
#include "scene/lights.h"
#include "scene/materials/material_bases.h"

namespace KelNyraCore {

namespace {

// The narrow overloads take UTF-8; converting here keeps the composing code in wide strings alone.
std::wstring widen(const std::string& s) { return utf8ToWString(s); }

// Leaves entities that are already in the text as they are: "a&amp;b" comes out unchanged, while
// "x<y" becomes "x&lt;y". Callers can therefore pass text that has been escaped before.
std::wstring escaped(const std::wstring& s) { return xmlEscape(s, true); }

} // namespace

// General format with precision 6 drops trailing zeros and turns to an exponent for large or small
// values: 1234567 gives 1.23457e+06 and 0.5 stays 0.5. std::to_chars ignores the locale, so the
// decimal separator is a point everywhere.
std::wstring formatXmlNumber(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    // to_chars adds no terminating null, so res.ptr marks the end of the text. The characters are
    // plain ASCII, so widening them one by one is enough.
    return std::wstring(buf, res.ptr);
}

std::wstring formatXmlNumber(int value) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so 16 are enough and the result
    // needs no error check.
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::wstring(buf, res.ptr);
}

// Keeps the bare pointer without taking ownership; the stream must be non-null and outlive the
// writer.
SceneXMLWriter::SceneXMLWriter(std::wostream* out) : output(out) {}

std::wstring SceneXMLWriter::indent() const {
    // Depth is signed, so a count of zero or below gives an empty indent instead of a huge size
    // after the cast to size_t. Depth 3 gives 6 spaces.
    return std::wstring(depth > 0 ? static_cast<size_t>(depth) * 2 : 0, L' ');
}

// Writes by length and not up to a null, with no indentation, line break or escaping added.
void SceneXMLWriter::text(const std::wstring& t) { output->write(t.data(), static_cast<std::streamsize>(t.size())); }

void SceneXMLWriter::newline() { output->put(L'\n'); }

// The argument must not be scratch itself, because scratch is overwritten before the argument is
// read. Passing attributes is fine, as it is a separate buffer.
void SceneXMLWriter::line(const std::wstring& t) {
    // One write per line, composed in a buffer the writer keeps.
    scratch.assign(depth > 0 ? static_cast<size_t>(depth) * 2 : 0, L' ');
    scratch += t;
    scratch += L'\n';
    text(scratch);
}

// Called after a plug-in and after the document end, so finished parts reach the stream's target
// without a flush on each line.
void SceneXMLWriter::flush() { output->flush(); }

// Document frame and plain elements.

void SceneXMLWriter::beginDocument(const std::wstring& name) {
    // Remembered so that endDocument can close the same tag without being told the name again.
    rootName = name;
    // The root tag goes out through text(), so it starts at the left edge whatever the depth is,
    // and the depth stays as it was. An element begun next at depth 0 moves to depth 1 and is
    // indented by two spaces.
    text(L"<" + name + L">");
    newline();
}
void SceneXMLWriter::beginDocument(const std::string& name) { beginDocument(widen(name)); }

// Needs an earlier beginDocument for the name. The depth is neither read nor changed, so the
// closing tag lines up with the opening one even if the caller has shifted the depth.
void SceneXMLWriter::endDocument() {
    text(L"</" + rootName + L">");
    newline();
    flush();
}

void SceneXMLWriter::beginElement(const std::wstring& name) {
    // Raised before the tag is written and left raised, so the depth inside an element is the
    // depth of its own tag. A nested beginElement raises it once more for itself.
    ++depth;
    line(L"<" + name + L">");
}
void SceneXMLWriter::beginElement(const std::string& name) { beginElement(widen(name)); }

void SceneXMLWriter::endElement(const std::wstring& name) {
    // Written before the depth drops, so that the tag lines up with the one from beginElement. The
    // name comes from the caller and must match the one that was opened.
    line(L"</" + name + L">");
    --depth;
}
void SceneXMLWriter::endElement(const std::string& name) { endElement(widen(name)); }

// The explicit std::wstring picks the wide overload directly.
void SceneXMLWriter::beginAssets() { beginElement(std::wstring(L"Assets")); }
void SceneXMLWriter::endAssets() { endElement(std::wstring(L"Assets")); }

// Assets, plug-ins and parameter blocks.

void SceneXMLWriter::beginAsset(const std::wstring& url, const std::wstring& type, const std::wstring& layout) {
    // Follows the same depth scheme as beginElement: raise, write, and stay raised until endAsset.
    ++depth;
    // Only the url is escaped; type and layout go into their attributes as given, so they must
    // already be valid attribute text.
    line(L"<Asset layout=\"" + layout + L"\" renderer=\"nyra\" type=\"" + type + L"\" url=\"" + escaped(url) +
         L"\" >");
}
void SceneXMLWriter::beginAsset(const std::string& url, const std::string& type, const std::string& layout) {
    beginAsset(widen(url), widen(type), widen(layout));
}

void SceneXMLWriter::endAsset() {
    line(L"</Asset>");
    --depth;
}

void SceneXMLWriter::beginPlugin(const std::wstring& name, const std::wstring& type) {
    // Two nested elements are opened, so the depth rises by two. From depth 2, <plugin> is written
    // at 3 and <nyraplugin> at 4.
    ++depth;
    line(L"<plugin>");
    ++depth;
    line(L"<nyraplugin name=\"" + name + L"\" type=\"" + type + L"\">");
}
void SceneXMLWriter::beginPlugin(const std::string& name, const std::string& type) {
    beginPlugin(widen(name), widen(type));
}

void SceneXMLWriter::endPlugin() {
    // Closes the inner element at the current depth, then steps out one level for the outer one,
    // undoing both raises of beginPlugin.
    line(L"</nyraplugin>");
    --depth;
    line(L"</plugin>");
    flush();
    --depth;
}

void SceneXMLWriter::beginParameters() {
    // Raised once for the <parameters> tag and once more for its content, because beginParameter
    // writes at the current depth without raising it first. From depth 4, the tag is at 5 and the
    // parameters are at 6.
    ++depth;
    line(L"<parameters>");
    ++depth;
}

void SceneXMLWriter::endParameters() {
    // Drops the content level before writing, so the closing tag meets its opening tag, then drops
    // the level of the tag itself.
    --depth;
    line(L"</parameters>");
    --depth;
}

// One parameter.

void SceneXMLWriter::beginParameter(const std::wstring& name, const std::wstring& type, const std::wstring& label,
                                    const std::wstring& listType, bool isUserData, const std::wstring& handler) {
    // Reuses the member buffer to compose the tag. Once line() has copied it into scratch the
    // buffer is free again, which writeOneLineParam relies on.
    std::wstring& t = attributes;
    t.assign(L"<parameter type=\"").append(type).append(L"\" name=\"").append(name);
    t.append(L"\" handler=\"").append(handler).append(L"\" listType=\"").append(listType).append(L"\"");
    // The attribute is left out entirely when the flag is false; isUserData="0" is never written.
    if (isUserData) t.append(L" isUserData=\"1\"");
    // An empty label falls back to the parameter name, so the label attribute is always present.
    // None of these attribute texts is escaped here.
    t.append(L" label=\"").append(label.empty() ? name : label).append(L"\">");
    line(t);
    // Raised after the tag, unlike beginElement, so that the value sits one level inside and
    // sibling parameters start at the same depth.
    ++depth;
}
void SceneXMLWriter::beginParameter(const std::string& name, const std::string& type, const std::string& label,
                                    const std::string& listType, bool isUserData, const std::string& handler) {
    beginParameter(widen(name), widen(type), widen(label), widen(listType), isUserData, widen(handler));
}

void SceneXMLWriter::endParameter() {
    // Drops first, since beginParameter left the depth one above the level of its own tag.
    --depth;
    line(L"</parameter>");
}

// Does not change the depth. A caller that wants the content indented raises the depth after this
// call and lowers it again before endValue.
void SceneXMLWriter::beginValue() { line(L"<value>"); }
void SceneXMLWriter::endValue() { line(L"</value>"); }

// Writes the indent and the opening tag without a line break, so whatever follows through text()
// or writeRaw() stays on the same line until endInlineValue.
void SceneXMLWriter::beginInlineValue() {
    text(indent());
    text(L"<value>");
}

void SceneXMLWriter::endInlineValue() {
    text(L"</value>");
    newline();
}

// Adds no indent, line break or escaping; the caller is responsible for text that is valid where
// it lands.
void SceneXMLWriter::writeRaw(const std::wstring& t) { text(t); }
void SceneXMLWriter::writeRaw(const std::string& t) { writeRaw(widen(t)); }

// Whole parameters.

void SceneXMLWriter::writeOneLineParam(const std::wstring& name, const std::wstring& type, const std::wstring& label,
                                       bool isUserData, const std::wstring& handler, const std::wstring& value) {
    beginParameter(name, type, label, L"none", isUserData, handler);
    // beginParameter has already overwritten attributes by now, so value must not refer to that
    // buffer.
    attributes.assign(L"<value>").append(value).append(L"</value>");
    line(attributes);
    endParameter();
}

void SceneXMLWriter::writeFloatParam(const std::wstring& name, float value, const std::wstring& label,
                                     bool isUserData) {
    // The float is widened to double before formatting; six significant digits hide the widening
    // error, so 0.1f is still printed as 0.1.
    writeOneLineParam(name, L"float", label, isUserData, L"default", formatXmlNumber(static_cast<double>(value)));
}
void SceneXMLWriter::writeFloatParam(const std::string& name, float value, const std::string& label,
                                     bool isUserData) {
    writeFloatParam(widen(name), value, widen(label), isUserData);
}

// Same output as writeFloatParam, including the type "float".
void SceneXMLWriter::writeParam(const std::wstring& name, float value, const std::wstring& label, bool isUserData) {
    writeFloatParam(name, value, label, isUserData);
}
void SceneXMLWriter::writeParam(const std::string& name, float value, const std::string& label, bool isUserData) {
    writeFloatParam(widen(name), value, widen(label), isUserData);
}

void SceneXMLWriter::writeIntParam(const std::wstring& name, int value, const std::wstring& label,
                                   bool isUserData) {
    writeOneLineParam(name, L"integer", label, isUserData, L"default", formatXmlNumber(value));
}
void SceneXMLWriter::writeIntParam(const std::string& name, int value, const std::string& label, bool isUserData) {
    writeIntParam(widen(name), value, widen(label), isUserData);
}

void SceneXMLWriter::writeBoolParam(const std::wstring& name, bool value, const std::wstring& label,
                                    bool isUserData) {
    // Booleans are written as 1 or 0, not as words.
    writeOneLineParam(name, L"bool", label, isUserData, L"default", value ? L"1" : L"0");
}
void SceneXMLWriter::writeBoolParam(const std::string& name, bool value, const std::string& label,
                                    bool isUserData) {
    writeBoolParam(widen(name), value, widen(label), isUserData);
}

void SceneXMLWriter::writeStringParam(const std::wstring& name, const std::wstring& value, const std::wstring& label,
                                      bool isUserData) {
    // The value is not escaped: "a<b & c" reaches the output unchanged, so text that holds markup
    // characters must be escaped by the caller.
    writeOneLineParam(name, L"string", label, isUserData, L"default", value);
}
void SceneXMLWriter::writeStringParam(const std::string& name, const std::string& value, const std::string& label,
                                      bool isUserData) {
    writeStringParam(widen(name), widen(value), widen(label), isUserData);
}

void SceneXMLWriter::writeFileParam(const std::wstring& name, const std::wstring& path, const std::wstring& label,
                                    bool isUserData) {
    // A path keeps the type "string" and differs from a plain string by its handler and by being
    // escaped.
    writeOneLineParam(name, L"string", label, isUserData, L"FileBrowserHandler", escaped(path));
}
void SceneXMLWriter::writeFileParam(const std::string& name, const std::string& path, const std::string& label,
                                    bool isUserData) {
    writeFileParam(widen(name), widen(path), widen(label), isUserData);
}

void SceneXMLWriter::writePluginNameParam(const std::wstring& name, const std::wstring& value,
                                          const std::wstring& label) {
    // Uses the type "plugin" like the references below, but holds a bare name with no asset url
    // and never carries the user-data flag.
    writeOneLineParam(name, L"plugin", label, false, L"default", value);
}
void SceneXMLWriter::writePluginNameParam(const std::string& name, const std::string& value,
                                          const std::string& label) {
    writePluginNameParam(widen(name), widen(value), widen(label));
}

// Writes only the <vector> element at the current depth, so vectors, matrices and transforms can
// each place it at their own level.
void SceneXMLWriter::writeVectorValue(const NUtils::Vector& v) {
    line(L"<vector>");
    ++depth;
    line(L"<x>" + formatXmlNumber(static_cast<double>(v.x)) + L"</x>");
    line(L"<y>" + formatXmlNumber(static_cast<double>(v.y)) + L"</y>");
    line(L"<z>" + formatXmlNumber(static_cast<double>(v.z)) + L"</z>");
    --depth;
    line(L"</vector>");
}

void SceneXMLWriter::writeVectorParam(const std::wstring& name, const NUtils::Vector& v, const std::wstring& label) {
    beginParameter(name, L"vector", label, L"none", false, L"default");
    beginValue();
    // Raised between the value tags only, so that </value> lines up with <value>; the same pattern
    // is used by the other structured values.
    ++depth;
    writeVectorValue(v);
    --depth;
    endValue();
    endParameter();
}
void SceneXMLWriter::writeVectorParam(const std::string& name, const NUtils::Vector& v, const std::string& label) {
    writeVectorParam(widen(name), v, widen(label));
}

// A colour parameter's value: its components, and the alpha when there is one.
void SceneXMLWriter::writeColorValue(const std::wstring& name, const std::wstring& type, const NUtils::Color& c,
                                     const float* alpha, const std::wstring& label) {
    beginParameter(name, type, label, L"none", false, L"default");
    beginValue();
    ++depth;
    line(L"<r>" + formatXmlNumber(static_cast<double>(c.r)) + L"</r>");
    line(L"<g>" + formatXmlNumber(static_cast<double>(c.g)) + L"</g>");
    line(L"<b>" + formatXmlNumber(static_cast<double>(c.b)) + L"</b>");
    // The pointer decides, not the number: an alpha of 0 is still written, and null leaves the
    // element out.
    if (alpha) line(L"<a>" + formatXmlNumber(static_cast<double>(*alpha)) + L"</a>");
    --depth;
    endValue();
    endParameter();
}

void SceneXMLWriter::writeColorParam(const std::wstring& name, const NUtils::Color& c, const std::wstring& label) {
    writeColorValue(name, L"color", c, nullptr, label);
}
void SceneXMLWriter::writeColorParam(const std::string& name, const NUtils::Color& c, const std::string& label) {
    writeColorParam(widen(name), c, widen(label));
}

void SceneXMLWriter::writeAColorParam(const std::wstring& name, const NUtils::AColor& c, const std::wstring& label) {
    // Passes the address of the alpha inside the caller's colour; it is read during this call and
    // not kept.
    writeColorValue(name, L"acolor", c.color, &c.alpha, label);
}
void SceneXMLWriter::writeAColorParam(const std::string& name, const NUtils::AColor& c, const std::string& label) {
    writeAColorParam(widen(name), c, widen(label));
}

void SceneXMLWriter::writeMatrixParam(const std::wstring& name, const NUtils::Matrix& m, const std::wstring& label) {
    beginParameter(name, L"matrix", label, L"none", false, L"default");
    beginValue();
    ++depth;
    // Puts an empty line between <value> and <matrix>. It is part of the expected text, and a
    // transform has no such line.
    newline();
    line(L"<matrix>");
    ++depth;
    // Writes the three vectors of the matrix in index order, one level inside <matrix>.
    for (int j = 0; j < 3; ++j) writeVectorValue(m.f[j]);
    --depth;
    line(L"</matrix>");
    --depth;
    endValue();
    endParameter();
}
void SceneXMLWriter::writeMatrixParam(const std::string& name, const NUtils::Matrix& m, const std::string& label) {
    writeMatrixParam(widen(name), m, widen(label));
}

void SceneXMLWriter::writeTransformParam(const std::wstring& name, const NUtils::Transform& t,
                                         const std::wstring& label) {
    beginParameter(name, L"transform", label, L"none", false, L"default");
    beginValue();
    ++depth;
    // A transform has no <matrix> wrapper: its value is four vectors in a row, the three of the
    // matrix and then the offset. The order is the only thing that tells them apart.
    for (int j = 0; j < 3; ++j) writeVectorValue(t.m.f[j]);
    writeVectorValue(t.offs);
    --depth;
    endValue();
    endParameter();
}
void SceneXMLWriter::writeTransformParam(const std::string& name, const NUtils::Transform& t,
                                         const std::string& label) {
    writeTransformParam(widen(name), t, widen(label));
}

void SceneXMLWriter::writeComponents(const std::wstring& name, const std::wstring& type, const TransformComponents& c,
                                     const std::wstring& label) {
    // Two small helpers write one tagged number per line: f for the float components and i for the
    // mirror values, which are printed as integers.
    auto f = [this](const wchar_t* tag, float v) {
        line(std::wstring(L"<") + tag + L">" + formatXmlNumber(static_cast<double>(v)) + L"</" + tag + L">");
    };
    auto i = [this](const wchar_t* tag, int v) {
        line(std::wstring(L"<") + tag + L">" + formatXmlNumber(v) + L"</" + tag + L">");
    };
    beginParameter(name, type, label, L"none", false, L"default");
    beginValue();
    ++depth;
    // All twelve elements are written in this fixed order, even those that still hold their
    // defaults. The matrix and the transform form differ only in the type attribute.
    f(L"x_rotation", c.x_rotation);
    f(L"y_rotation", c.y_rotation);
    f(L"z_rotation", c.z_rotation);
    f(L"x_scale", c.x_scale);
    f(L"y_scale", c.y_scale);
    f(L"z_scale", c.z_scale);
    f(L"x_offset", c.x_offset);
    f(L"y_offset", c.y_offset);
    f(L"z_offset", c.z_offset);
    i(L"x_mirror", c.x_mirror);
    i(L"y_mirror", c.y_mirror);
    i(L"z_mirror", c.z_mirror);
    --depth;
    endValue();
    endParameter();
}

void SceneXMLWriter::writeComponentMatrixParam(const std::wstring& name, const TransformComponents& c,
                                               const std::wstring& label) {
    writeComponents(name, L"componentMatrix", c, label);
}
void SceneXMLWriter::writeComponentMatrixParam(const std::string& name, const TransformComponents& c,
                                               const std::string& label) {
    writeComponentMatrixParam(widen(name), c, widen(label));
}

void SceneXMLWriter::writeComponentTransformParam(const std::wstring& name, const TransformComponents& c,
                                                  const std::wstring& label) {
    writeComponents(name, L"componentTransform", c, label);
}
void SceneXMLWriter::writeComponentTransformParam(const std::string& name, const TransformComponents& c,
                                                  const std::string& label) {
    writeComponentTransformParam(widen(name), c, widen(label));
}

// Adds the quotation marks but does not escape the text, unlike writeStringListEntry, which writes
// the same element.
void SceneXMLWriter::writeQuotedString(const std::wstring& t) { line(L"<string>\"" + t + L"\"</string>"); }
void SceneXMLWriter::writeQuotedString(const std::string& t) { writeQuotedString(widen(t)); }

// Lists.

void SceneXMLWriter::beginListParam(const std::wstring& name, const std::wstring& listType,
                                    const std::wstring& label) {
    beginParameter(name, L"list", label, listType, false, L"default");
    beginValue();
    // The depth is not raised after beginValue, so <list> lines up with <value> and only the
    // entries move in. At depth 0, the parameter has no indent, <value> and <list> have two spaces
    // and an entry has four.
    line(L"<list>");
    ++depth;
}
void SceneXMLWriter::beginListParam(const std::string& name, const std::string& listType, const std::string& label) {
    beginListParam(widen(name), widen(listType), widen(label));
}

void SceneXMLWriter::writeListEntry(const std::wstring& t) { line(L"<entry>" + escaped(t) + L"</entry>"); }
void SceneXMLWriter::writeListEntry(const std::string& t) { writeListEntry(widen(t)); }
// Takes only UTF-8 text and escapes it before adding the quotation marks.
void SceneXMLWriter::writeStringListEntry(const std::string& t) {
    line(L"<string>\"" + escaped(widen(t)) + L"\"</string>");
}

void SceneXMLWriter::endListParam() {
    // Undoes the raise for the entries; endParameter undoes the one made by beginParameter, so the
    // depth returns to where it was before beginListParam.
    --depth;
    line(L"</list>");
    endValue();
    endParameter();
}

// Plug-in references.

void SceneXMLWriter::writeRefValue(const std::wstring& name, const std::wstring& label, bool set,
                                   const std::wstring& value) {
    beginParameter(name, L"plugin", label, L"none", false, L"default");
    // An unset reference still gives a parameter element, but one with no <value> inside. The
    // value is written as given, so the callers escape the url part.
    if (set) {
        beginInlineValue();
        text(value);
        endInlineValue();
    }
    endParameter();
}

void SceneXMLWriter::writeTextureRef(const std::wstring& name, const std::shared_ptr<BaseTexture>& texture,
                                     const std::wstring& url, const std::wstring& label) {
    // The arguments are built before writeRefValue looks at the flag, so the null test has to be
    // repeated here to keep from dereferencing a null pointer. For url "/Mat" the value is "/Mat/"
    // followed by the plug-in type.
    writeRefValue(name, label, texture != nullptr, texture ? escaped(url) + L"/" + texture->getPluginType() : L"");
}

// A material's asset is named by its name, not its plug-in type.
void SceneXMLWriter::writeMaterialRef(const std::wstring& name, const std::shared_ptr<BaseMaterial>& material,
                                      const std::wstring& url, const std::wstring& label) {
    writeRefValue(name, label, material != nullptr, material ? escaped(url) + L"/" + material->name : L"");
}

void SceneXMLWriter::writeUVWRef(const std::wstring& name, const std::shared_ptr<BaseUVW>& uvw,
                                 const std::wstring& url, const std::wstring& label) {
    writeRefValue(name, label, uvw != nullptr, uvw ? escaped(url) + L"/" + uvw->getPluginType() : L"");
}

void SceneXMLWriter::writeBitmapRef(const std::wstring& name, const std::shared_ptr<BaseBitmap>& bitmap,
                                    const std::wstring& url, const std::wstring& label) {
    writeRefValue(name, label, bitmap != nullptr, bitmap ? escaped(url) + L"/" + bitmap->getPluginType() : L"");
}

void SceneXMLWriter::writeLightRef(const std::wstring& name, const std::shared_ptr<BaseLight>& light,
                                   const std::wstring& url, const std::wstring& label) {
    writeRefValue(name, label, light != nullptr, light ? escaped(url) + L"/" + light->getPluginType() : L"");
}

void SceneXMLWriter::writeSunLightRef(const std::wstring& name, const SunLight& /*sun*/, const std::wstring& url,
                                      const std::wstring& label) {
    // The url already is the whole reference: no plug-in type is appended, and the value is always
    // written.
    writeRefValue(name, label, true, escaped(url));
}

void SceneXMLWriter::writePluginParam(const std::wstring& name, const std::any& value, const std::wstring& url,
                                      const std::wstring& label) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing. It matches the
    // exact stored type, so the holder must contain a shared_ptr to the family base; a shared_ptr
    // to a derived class matches none of the branches.
    if (auto p = std::any_cast<std::shared_ptr<BaseTexture>>(&value)) {
        writeTextureRef(name, *p, url, label);
    } else if (auto p = std::any_cast<std::shared_ptr<BaseMaterial>>(&value)) {
        writeMaterialRef(name, *p, url, label);
    } else if (auto p = std::any_cast<std::shared_ptr<BaseUVW>>(&value)) {
        writeUVWRef(name, *p, url, label);
    } else if (auto p = std::any_cast<std::shared_ptr<BaseBitmap>>(&value)) {
        writeBitmapRef(name, *p, url, label);
    } else if (auto p = std::any_cast<std::shared_ptr<BaseLight>>(&value)) {
        // A sun light arrives as a BaseLight, so only the dynamic type separates it. A null light
        // fails the cast too and goes to writeLightRef, which writes a parameter without a value.
        if (auto sun = std::dynamic_pointer_cast<SunLight>(*p)) {
            SunLight copy(*sun);
            writeSunLightRef(name, copy, url, label);
        } else {
            writeLightRef(name, *p, url, label);
        }
    } else {
        // Reached before anything has been written, so the output stays as it was. The exception
        // is a plain int and is not caught by handlers for std::exception.
        throw 20;
    }
}

void SceneXMLWriter::writePluginParam(const std::string& name, const std::any& value, const std::string& url,
                                      const std::string& label) {
    writePluginParam(widen(name), value, widen(url), widen(label));
}

std::wstring lightAssetsXml(const std::shared_ptr<BaseLight>& light) {
    std::wostringstream stream;
    // A new writer starts at depth 0 with an empty lightUrls map, so nothing carries over from one
    // call to the next. The <Assets> tag is therefore indented by two spaces.
    SceneXMLWriter writer(&stream);
    writer.beginAssets();
    // A null light gives an Assets element with nothing in it.
    if (light) light->writeXml(&writer, std::wstring());
    writer.endAssets();
    return stream.str();
}

} // namespace KelNyraCore
