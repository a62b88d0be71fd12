// SceneXMLWriter: the one writer of the scene model's renderer-plug-in XML.
//
// Records drive it element by element; it decides element names, nesting, indentation (two spaces
// per depth level), number formatting (as printf's "%g" in the C locale, whatever the process
// locale) and escaping (only asset urls, plug-in reference values, file paths and list entries).
#pragma once

#include <any>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "scene/sdk_deps.h"

namespace KelNyraCore {

// Declarations are enough here, because the header only names these types in references and shared
// pointers. Code that looks inside them needs their own headers.
class BaseTexture;
class BaseUVW;
class BaseBitmap;
class BaseLight;
class BaseMaterial;
class SunLight;

// Holds a stream it does not own and a nesting depth that the begin and end calls move. Calls
// change the depth and the line buffers, so one writer must not be used from several threads at
// once. The wide and narrow overloads write the same XML; narrow text is read as UTF-8, and the
// strings of one call have to be all wide or all narrow.
class SceneXMLWriter {
public:
    // The stream must outlive the writer, which writes to it on nearly every call and never closes
    // it.
    explicit SceneXMLWriter(std::wostream* output);

    // Document frame and plain elements.
    void beginDocument(const std::wstring& rootName);
    // The root name is stored for endDocument, so one writer can have one document open at a time.
    void beginDocument(const std::string& rootName);
    // Writes the closing root tag and flushes the stream.
    void endDocument();
    void beginElement(const std::wstring& name);
    void beginElement(const std::string& name);
    // The name is not remembered from beginElement; pass the same one again.
    void endElement(const std::wstring& name);
    void endElement(const std::string& name);
    void beginAssets();
    void endAssets();
    // Shifts the indentation of what follows by one level without writing anything. Each raise
    // needs a matching decreaseDepth, or the following lines stay shifted.
    void increaseDepth() { ++depth; }
    void decreaseDepth() { --depth; }
    // The spaces for the current depth, for callers that compose lines themselves and send them
    // through writeRaw.
    std::wstring indent() const;
    // Inside nested begin calls this is the sum of their raises: one each for an element, an asset
    // or a parameter, two each for a plug-in or a parameter block.
    int getDepth() const { return depth; }

    // Assets, plug-ins and parameter blocks.
    void beginAsset(const std::wstring& url, const std::wstring& type, const std::wstring& layout);
    // The url is escaped; type and layout are not.
    void beginAsset(const std::string& url, const std::string& type, const std::string& layout);
    void endAsset();
    // Opens <plugin> and, inside it, <nyraplugin> with the name and type; endPlugin closes both.
    void beginPlugin(const std::wstring& name, const std::wstring& type);
    void beginPlugin(const std::string& name, const std::string& type);
    void endPlugin();
    // Leaves the depth at the level where the parameters themselves are written.
    void beginParameters();
    void endParameters();

    // One parameter, written piece by piece.
    void beginParameter(const std::wstring& name, const std::wstring& type, const std::wstring& label,
                        const std::wstring& listType, bool isUserData, const std::wstring& handler);
    // An empty label is replaced by the name. The attribute texts are not escaped.
    void beginParameter(const std::string& name, const std::string& type, const std::string& label,
                        const std::string& listType, bool isUserData, const std::string& handler);
    void endParameter();
    // Puts the tag on a line of its own and leaves the depth alone; raise it by hand to indent the
    // content.
    void beginValue();
    void endValue();
    // For a value kept on one line: begin, then writeRaw any number of times, then end. Calls that
    // write whole lines do not fit in between, since each starts with an indent and ends with a
    // line break.
    void beginInlineValue();
    void endInlineValue();
    // Passes the text through unchanged, so markup in it takes effect as markup.
    void writeRaw(const std::wstring& text);
    void writeRaw(const std::string& text);

    // Whole parameters.
    void writeFloatParam(const std::wstring& name, float value, const std::wstring& label = L"", bool isUserData = false);
    void writeFloatParam(const std::string& name, float value, const std::string& label = "", bool isUserData = false);
    // Another name for writeFloatParam, with identical output.
    void writeParam(const std::wstring& name, float value, const std::wstring& label = L"", bool isUserData = false);
    void writeParam(const std::string& name, float value, const std::string& label = "", bool isUserData = false);
    void writeIntParam(const std::wstring& name, int value, const std::wstring& label = L"", bool isUserData = false);
    void writeIntParam(const std::string& name, int value, const std::string& label = "", bool isUserData = false);
    void writeBoolParam(const std::wstring& name, bool value, const std::wstring& label = L"", bool isUserData = false);
    void writeBoolParam(const std::string& name, bool value, const std::string& label = "", bool isUserData = false);
    // The text is not escaped, so a literal < or & must be passed as an entity.
    void writeStringParam(const std::wstring& name, const std::wstring& text, const std::wstring& label = L"",
                          bool isUserData = false);
    void writeStringParam(const std::string& name, const std::string& text, const std::string& label = "",
                          bool isUserData = false);
    // Escapes the path and names the file browser as the parameter's handler; entities already
    // present in the path are kept.
    void writeFileParam(const std::wstring& name, const std::wstring& path, const std::wstring& label = L"",
                        bool isUserData = false);
    void writeFileParam(const std::string& name, const std::string& path, const std::string& label = "",
                        bool isUserData = false);
    // Names a plug-in directly, in contrast to writePluginParam, which refers to an asset by its
    // url.
    void writePluginNameParam(const std::wstring& name, const std::wstring& text, const std::wstring& label = L"");
    void writePluginNameParam(const std::string& name, const std::string& text, const std::string& label = "");
    void writeVectorParam(const std::wstring& name, const NUtils::Vector& v, const std::wstring& label = L"");
    void writeVectorParam(const std::string& name, const NUtils::Vector& v, const std::string& label = "");
    void writeColorParam(const std::wstring& name, const NUtils::Color& c, const std::wstring& label = L"");
    void writeColorParam(const std::string& name, const NUtils::Color& c, const std::string& label = "");
    // Like writeColorParam with a fourth element <a> for the alpha, which is written even when it
    // is 0 or 1.
    void writeAColorParam(const std::wstring& name, const NUtils::AColor& c, const std::wstring& label = L"");
    void writeAColorParam(const std::string& name, const NUtils::AColor& c, const std::string& label = "");
    // Three vectors inside a <matrix> element; writeTransformParam writes its vectors without such
    // a wrapper.
    void writeMatrixParam(const std::wstring& name, const NUtils::Matrix& m, const std::wstring& label = L"");
    void writeMatrixParam(const std::string& name, const NUtils::Matrix& m, const std::string& label = "");
    void writeTransformParam(const std::wstring& name, const NUtils::Transform& t, const std::wstring& label = L"");
    void writeTransformParam(const std::string& name, const NUtils::Transform& t, const std::string& label = "");
    // Writes rotation, scale, offset and mirror as separate elements, with no matrix computed from
    // them.
    void writeComponentMatrixParam(const std::wstring& name, const TransformComponents& c,
                                   const std::wstring& label = L"");
    void writeComponentMatrixParam(const std::string& name, const TransformComponents& c,
                                   const std::string& label = "");
    void writeComponentTransformParam(const std::wstring& name, const TransformComponents& c,
                                      const std::wstring& label = L"");
    void writeComponentTransformParam(const std::string& name, const TransformComponents& c,
                                      const std::string& label = "");
    // A building block without a parameter around it, written at the current depth.
    void writeVectorValue(const NUtils::Vector& v);
    // Puts quotation marks around the text but does not escape it; writeStringListEntry does both.
    void writeQuotedString(const std::wstring& text);
    void writeQuotedString(const std::string& text);

    // Lists of names.
    void beginListParam(const std::wstring& name, const std::wstring& listType, const std::wstring& label = L"");
    void beginListParam(const std::string& name, const std::string& listType, const std::string& label = "");
    // Writes one escaped <entry> element; belongs between beginListParam and endListParam.
    void writeListEntry(const std::wstring& text);
    void writeListEntry(const std::string& text);
    // A quoted text entry: <string>"text"</string>.
    void writeStringListEntry(const std::string& utf8);
    void endListParam();

    // A reference to another record's asset. The value holds a shared pointer of one record family;
    // an empty holder or one of another type throws the int 20 and writes nothing.
    void writePluginParam(const std::wstring& name, const std::any& value, const std::wstring& url,
                          const std::wstring& label = L"");
    void writePluginParam(const std::string& name, const std::any& value, const std::string& url,
                          const std::string& label = "");
    // The typed reference writers accept a null pointer and then write a parameter without a
    // value. Otherwise the value is the escaped url, a slash and the plug-in type.
    void writeTextureRef(const std::wstring& name, const std::shared_ptr<BaseTexture>& texture,
                         const std::wstring& url, const std::wstring& label);
    // The value ends in the material's name where the others have the plug-in type.
    void writeMaterialRef(const std::wstring& name, const std::shared_ptr<BaseMaterial>& material,
                          const std::wstring& url, const std::wstring& label);
    void writeUVWRef(const std::wstring& name, const std::shared_ptr<BaseUVW>& uvw, const std::wstring& url,
                     const std::wstring& label);
    void writeBitmapRef(const std::wstring& name, const std::shared_ptr<BaseBitmap>& bitmap,
                        const std::wstring& url, const std::wstring& label);
    void writeLightRef(const std::wstring& name, const std::shared_ptr<BaseLight>& light, const std::wstring& url,
                       const std::wstring& label);
    // Takes the url as the complete reference and appends nothing to it.
    void writeSunLightRef(const std::wstring& name, const SunLight& sun, const std::wstring& url,
                          const std::wstring& label);

    // Light assets already written in this document: identifier text to asset url.
    std::map<std::wstring, std::wstring> lightUrls;

private:
    // Indents by the current depth and ends with a line break, whereas text() writes exactly what
    // it gets.
    void line(const std::wstring& text);
    void text(const std::wstring& text);
    void newline();
    void flush();
    // The value is inserted unescaped; writeFileParam escapes before calling.
    void writeOneLineParam(const std::wstring& name, const std::wstring& type, const std::wstring& label,
                           bool isUserData, const std::wstring& handler, const std::wstring& value);
    void writeComponents(const std::wstring& name, const std::wstring& type, const TransformComponents& c,
                         const std::wstring& label);
    // A null alpha leaves the <a> element out.
    void writeColorValue(const std::wstring& name, const std::wstring& type, const NUtils::Color& c,
                         const float* alpha, const std::wstring& label);
    // With set false the value is ignored and the parameter stays empty.
    void writeRefValue(const std::wstring& name, const std::wstring& label, bool set, const std::wstring& value);

    // Not owned.
    std::wostream* output;
    // Signed, and treated as no indentation when it is zero or negative.
    int depth = 0;
    // Set by beginDocument and read by endDocument.
    std::wstring rootName;
    std::wstring scratch;     // the line being written
    std::wstring attributes;  // the text of a parameter line being composed
};

// Number texts as the writer prints them: "%g" with 6 significant digits, integers in decimal.
std::wstring formatXmlNumber(double value);
// A separate overload keeps integers out of the six-digit format: 1234567 stays 1234567 here but
// is 1.23457e+06 as a double.
std::wstring formatXmlNumber(int value);

// One light as an "Assets" element holding its asset (no root element).
std::wstring lightAssetsXml(const std::shared_ptr<BaseLight>& light);

} // namespace KelNyraCore
