/*
 * Two paths lead from the "bitmap" plug-in to a colour. For rendering, frameBegin fetches its
 * buffer interface and the lookups read that pointer, giving transparent black while it is null.
 * For the interactive engine, getRTTexSource leaves the buffer alone: it reads the plug-in's
 * "file" and "gamma" parameters, registers the image in OCLData and appends text that names it by
 * index or identifier. A frame must therefore begin before lookups, and again after the bitmap
 * changes.
 */
#include "plugins/textures/bitmap/texbitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/assets.h"
#include "core/shading/shader_source.h"
#include "sdk/utils/progress.h"

namespace nyra_TexBitmap {

namespace {

constexpr const char* kNoFile = "No file assigned for TexBitmap plugin\n";

// Only a may be null, and it then matches nothing; b is a literal in the calls here.
bool same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The sampler the image reads share, added to the program once.
void ensureSampler(ShaderSource& source) {
  // One program can receive several requests, and a second definition under the same name would
  // not compile.
  if (source.findFunctionIndex("texLinearSampler") < 0)
    source.addFunction("texLinearSampler",
                       "const sampler_t texLinearSampler = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_REPEAT | "
                       "CLK_FILTER_LINEAR;\n");
}

}  // namespace

// The interface is fetched anew per frame, so a bitmap replaced between frames takes effect here.
// Without one the warning repeats each frame, provided the renderer has a sequence with a progress
// object.
void TexBitmap::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  buffer = bitmap ? static_cast<BitmapBufferInterface*>(bitmap->newInterface(EXT_BITMAP_BUFFER)) : nullptr;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (!buffer && sequence && sequence->progress)
    sequence->progress->logWarning("%s", "[TexBitmap] No bitmap buffer specified.\n");
}

AColor TexBitmap::evalUVW(const NyraContext&, const Vector& p) {
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  if (buffer) {
    const float uv[2] = {p.x, p.y};
    buffer->getBitmapColor(c, uv, tile);
  }
  return c;
}

AColor TexBitmap::evalUVWFiltered(const NyraContext&, const Vector& p, const Vector& f) {
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  if (buffer) {
    // Only x and y of the footprint f are passed on, to match the two-dimensional uv.
    const float uv[2] = {p.x, p.y}, widths[2] = {f.x, f.y};
    buffer->getFilteredBitmapColor(c, uv, widths, tile);
  }
  return c;
}

void TexBitmap::evalUVWBounds(AColor& low, AColor& high) {
  if (buffer) {
    buffer->getBitmapColorBounds(low, high);
  } else {
    // Zero at both ends matches the constant that evalUVW gives without a buffer.
    low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  }
}

NyraPluginParameter* TexBitmap::bitmapParam(const char* name) {
  auto* nyra = bitmap ? static_cast<NyraPluginInterface*>(bitmap->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  return nyra ? nyra->getParameter(name) : nullptr;
}

int TexBitmap::addImage(OCLData& data, float gamma) {
  NyraPluginParameter* file = bitmapParam("file");
  const char* path = file ? file->getString(0, 0.0) : nullptr;
  // An unset and an empty path both count as no file; the caller decides whether -1 is still an
  // answer.
  if (!path || !*path) {
    std::fputs(kNoFile, stdout);
    return -1;
  }
  return data.addBitmapFile(checkAssetPath(std::string(path), nullptr).c_str(), gamma);
}

// Answers 1 when the request is dealt with and 0 when it is refused. A missing image is treated
// differently by output: "color" answers 1 with nothing written, "float" answers 0, and
// "bumpVector" answers 0 only if there is a bitmap without a file.
int TexBitmap::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                              OCLData& oclData) {
  if (!var || !output) return 0;
  const bool descriptor = same(sourceKind, "MaterialDescriptor");
  // Keeps the low 32 bits: 0x1234567800000042 becomes 66, which gives names such as uvwMat66 and
  // bumpVec66.
  const int id = static_cast<int>(static_cast<uint32_t>(getInstanceID()));
  if (descriptor && same(output, "parameters")) {
    auto* rt = bitmap ? static_cast<RTTexInterface*>(bitmap->newInterface(EXT_RTTEX)) : nullptr;
    if (rt) rt->getRTTexSource(output, var, sourceKind, source, oclData);
    RTTexInterface::getRTTexInterfaceSource(generator, output, "", sourceKind, source, oclData);
    return 1;
  }
  if (same(output, "color")) {
    if (!bitmap) return 1;
    NyraPluginParameter* gamma = bitmapParam("gamma");
    // A bitmap plug-in without a "gamma" parameter counts as gamma 1.
    const int index = addImage(oclData, gamma ? gamma->getFloat(0, 0.0) : 1.0f);
    if (index < 0) return 1;
    if (descriptor) {
      source.printf("bitmap %i\n", index);
      RTTexInterface::getRTTexInterfaceSource(generator, output, "", sourceKind, source, oclData);
      return 1;
    }
    CharString ident;
    oclData.getBitmapIdentifier(index, ident);
    ensureSampler(source);
    source.printf("// TexBitmap %d: BEGIN \"color\"\n", id);
    source.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
    // This text fills hitTexUV, so it has to sit between the declaration above and the read below.
    RTTexInterface::getRTTexInterfaceSource(generator, "hitUVW", "hitTexUV", "OCL", source, oclData);
    source.printf("%s = read_imagef( %s, texLinearSampler, (float2)( hitTexUV.x, hitTexUV.y ) );\n", var,
                  ident.cstr());
    source.printf("// TexBitmap %d: END \"color\"\n", id);
    return 1;
  }
  if (same(output, "bumpVector")) {
    // Without a file nothing is written: the request is refused whole.
    int index = -1;
    // A null bitmap skips the registration and leaves index at -1; the return after the
    // declarations comes before any use of it.
    if (bitmap && (index = addImage(oclData, 1.0f)) < 0) return 0;
    source.append("float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );\n");
    source.printf("Matrix43 uvwMat%d;\n", id);
    source.append("Matrix43 uvwTexTransform;\nmatMakeIdentity43( &uvwTexTransform );\n");
    if (!bitmap) return 1;
    char target[48];
    // Needs at most 27 bytes: 15 fixed characters, up to 11 for the number and the terminator.
    std::snprintf(target, sizeof(target), "hitTexUV,uvwMat%d", id);
    RTTexInterface::getRTTexInterfaceSource(generator, "hitAndMatrixUVW", target, "OCL", source, oclData);
    CharString identifier;
    oclData.getBitmapIdentifier(index, identifier);
    const char* ident = identifier.cstr();
    ensureSampler(source);
    source.printf("int2 texWH = get_image_dim( %s );\n", ident);
    source.append(
        "float texDu = 1.0f / (float)(texWH.x-1);\n"
        "float texDv = 1.0f / (float)(texWH.y-1);\n"
        "float4 tempvecDU = (float4)( texDu, 0.0f, 0.f, 0.f );\n"
        "float4 tempvecDV = (float4)( 0.0f, texDv, 0.f, 0.f );\n"
        "float4 hitUV_DU = (float4)( hitTexUV.x, hitTexUV.y, 0.f, 0.f ) + matPostMultVec43( &uvwTexTransform, "
        "tempvecDU );\n"
        "float4 hitUV_DV = (float4)( hitTexUV.x, hitTexUV.y, 0.f, 0.f ) + matPostMultVec43( &uvwTexTransform, "
        "tempvecDV );\n");
    source.printf("float4 texelCol   = read_imagef( %s, texLinearSampler, (float2)( hitTexUV.x, hitTexUV.y ) );\n",
                  ident);
    source.printf("float4 texelColDU   = read_imagef( %s, texLinearSampler, (float2)( hitUV_DU.x, hitUV_DU.y ) );\n",
                  ident);
    source.printf("float4 texelColDV   = read_imagef( %s, texLinearSampler, (float2)( hitUV_DV.x, hitUV_DV.y ) );\n",
                  ident);
    // Slopes are forward differences of the channel mean: an image 5 wide has texDu 0.25, so a
    // grey rise from 0.5 to 0.6 gives fu 0.4.
    source.append(
        "float grayCol   = (texelCol.x + texelCol.y + texelCol.z) / 3.0f;\n"
        "float grayColDU = (texelColDU.x + texelColDU.y + texelColDU.z) / 3.0f;\n"
        "float grayColDV = (texelColDV.x + texelColDV.y + texelColDV.z) / 3.0f;\n"
        "float fu = (grayColDU-grayCol) / texDu;\n"
        "float fv = (grayColDV-grayCol) / texDv;\n");
    // The inversion reads the whole matrix, so it comes before the columns are changed. Afterwards
    // the first two columns keep only their direction and the third is the hit normal.
    source.printf(
        "matInvertSelf43( &uvwMat%d );\nuvwMat%d.col1 = normalize( uvwMat%d.col1 );\nuvwMat%d.col2 = normalize( "
        "uvwMat%d.col2 );\nuvwMat%d.col3 = rayState->rayHitNormal;\n",
        id, id, id, id, id, id);
    // The scaling gives (-fu/100, -fv/100, 1) before the matrix is applied: slopes of 4 and 0
    // become (-0.04, 0, 1).
    source.printf(
        "float4 bumpVec%d = matPostMultVec43MtxOnly( &uvwMat%d, (float4)( -fu, -fv, 100.0f, 0.0f ) * 0.01f );\n", id,
        id);
    source.printf("%s = bumpVec%d;\n", var, id);
    return 1;
  }
  if (same(output, "float")) {
    // Tested ahead of the kind, so a missing bitmap prints its message in either scope.
    if (!bitmap) {
      std::fputs("<TexBitmap::getFloat()>: bmpPlugin is NULL;\n", stdout);
      return 0;
    }
    if (!descriptor) return 0;
    // Gamma is 1 here whatever the bitmap's own parameter says, as for the bump vector.
    const int index = addImage(oclData, 1.0f);
    if (index < 0) return 0;
    source.printf("bitmap %i\n", index);
    RTTexInterface::getRTTexInterfaceSource(generator, output, "", sourceKind, source, oclData);
    return 1;
  }
  return 0;
}

}  // namespace nyra_TexBitmap
