/*
 * Writes a bake as an XML text file: a header describing the layout, then the functions of one
 * object or of all of them. The mode decides the shape: 0 and 2 write a single object straight
 * into the body, 1 and 3 a node element per object, and 2 and 3 carry RGB values instead of single
 * ones. Elements are printed one by one, and errors are gathered until the file is closed.
 */
#include "plugins/engines/sphericalharmonics/sh_xml.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include "sdk/kelcore/text.h"

namespace nyra_SphericalHarmonics {

namespace {

// Indexed by the bake's mode, so the order must follow the mode numbers.
const char* const kModeNames[4] = {"One object occlusion spherical harmonics",
                                   "All objects occlusion spherical harmonics",
                                   "One object interreflected spherical harmonics",
                                   "All objects interreflected spherical harmonics"};

// The escaping works on wide strings, so the UTF-8 name is converted there and back.
std::string escaped(const std::string& name) {
  return KelNyraCore::wstringToUtf8(KelNyraCore::xmlEscape(KelNyraCore::utf8ToWString(name), false));
}

// The C locale for the calling thread while it lives, so "%f" always writes a point.
class CLocale {
 public:
  CLocale() {
    // Created once and kept for the life of the process. uselocale changes the calling thread
    // only, so other threads keep their number format. If the locale cannot be created, previous
    // stays 0 and nothing is switched or restored.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    previous = c ? uselocale(c) : locale_t(0);
  }
  ~CLocale() {
    if (previous) uselocale(previous);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  locale_t previous;
};

// The functions of one object at the given indentation of its <floatCoeffs> line.
void writeFunctions(FILE* f, const ShXmlObject& o, int tabs, const char* element, int K, bool rgb) {
  const std::string t(size_t(tabs), '\t');
  std::fprintf(f, "%s<floatCoeffs>\n", t.c_str());
  for (int i = 0; i < o.numFunctions; ++i) {
    std::fprintf(f, "%s\t<%s>\n", t.c_str(), element);
    std::fprintf(f, "%s\t\t<index>%d</index>\n", t.c_str(), i);
    std::fprintf(f, "%s\t\t<values>\n", t.c_str());
    for (int j = 0; j < K; ++j) {
      if (rgb) {
        // With K = 4, function 1 and coefficient 2 start at (1 * 4 + 2) * 3 = 18; the single-value
        // form reads element 6.
        const float* v = o.data + (size_t(i) * size_t(K) + size_t(j)) * 3;
        // Six tabs in both forms: two deeper than <values> in the one-object form, one in the other.
        const char* deeper = "\t\t\t\t\t\t";
        std::fprintf(f, "%s<r>%f</r>\n", deeper, double(v[0]));
        std::fprintf(f, "%s<g>%f</g>\n", deeper, double(v[1]));
        std::fprintf(f, "%s<b>%f</b>\n", deeper, double(v[2]));
      } else {
        std::fprintf(f, "%s\t\t\t<f>%f</f>\n", t.c_str(), double(o.data[size_t(i) * size_t(K) + size_t(j)]));
      }
    }
    std::fprintf(f, "%s\t\t</values>\n", t.c_str());
    std::fprintf(f, "%s\t</%s>\n", t.c_str(), element);
  }
  std::fprintf(f, "%s</floatCoeffs>\n", t.c_str());
}

}  // namespace

bool writeShXml(const std::string& path, const ShXmlBake& bake) {
  // Checked before the file is opened, so a bad mode neither indexes past the names nor empties an
  // existing file.
  if (bake.mode < 0 || bake.mode > 3) return false;
  FILE* f = std::fopen(path.c_str(), "wt");
  if (!f) return false;
  const CLocale c;
  const bool oneObject = bake.mode == 0 || bake.mode == 2;
  const bool rgb = bake.mode >= 2;
  // 3 bands give K = 9, and the header then states 9 coefficients, or 27 with RGB.
  const int K = bake.bands * bake.bands;
  const char* element = bake.perNormal ? "normal" : "vertex";
  std::fprintf(f, "<NyraSphericalHarmonics>\n");
  std::fprintf(f, "\t<header>\n");
  std::fprintf(f, "\t\t<version>%.3f</version>\n", 1.0);
  std::fprintf(f, "\t\t<mode>%s</mode>\n", kModeNames[bake.mode]);
  std::fprintf(f, "\t\t<distribution>%s</distribution>\n", bake.perNormal ? "per normal" : "per vertex");
  if (oneObject) std::fprintf(f, "\t\t<space>%s</space>\n", bake.objectSpace ? "object" : "world");
  if (!oneObject) std::fprintf(f, "\t\t<numObjects>%d</numObjects>\n", int(bake.objects.size()));
  std::fprintf(f, "\t\t<bands>%d</bands>\n", bake.bands);
  std::fprintf(f, "\t\t<subdivs>%d</subdivs>\n", bake.subdivs);
  if (rgb) std::fprintf(f, "\t\t<bounces>%d</bounces>\n", bake.bounces);
  std::fprintf(f, "\t\t<numChannels>%d</numChannels>\n", rgb ? 3 : 1);
  std::fprintf(f, "\t\t<numCoeffs>%d</numCoeffs>\n", rgb ? 3 * K : K);
  std::fprintf(f, "\t</header>\n");
  std::fprintf(f, "\t<body>\n");
  if (oneObject) {
    // A one-object bake without objects still gives a complete document with an empty body.
    if (!bake.objects.empty()) {
      const ShXmlObject& o = bake.objects.front();
      std::fprintf(f, "\t\t<name>%s</name>\n", escaped(o.name).c_str());
      std::fprintf(f, "\t\t<numFunctions>%d</numFunctions>\n", o.numFunctions);
      writeFunctions(f, o, 2, element, K, rgb);
    }
  } else {
    for (size_t n = 0; n < bake.objects.size(); ++n) {
      const ShXmlObject& o = bake.objects[n];
      std::fprintf(f, "\t\t<node>\n");
      // The index is the object's position in the bake, so reordering the objects changes their
      // numbers in the file.
      std::fprintf(f, "\t\t\t<objectIdx>%d</objectIdx>\n", int(n));
      std::fprintf(f, "\t\t\t<name>%s</name>\n", escaped(o.name).c_str());
      std::fprintf(f, "\t\t\t<numFunctions>%d</numFunctions>\n", o.numFunctions);
      writeFunctions(f, o, 3, element, K, rgb);
      std::fprintf(f, "\t\t</node>\n");
    }
  }
  std::fprintf(f, "\t</body>\n");
  std::fprintf(f, "</NyraSphericalHarmonics>");
  // The error flag has to be read while the stream is still open. fclose comes first in the return
  // so that it runs even after a failed write, and its own result covers buffered text that could
  // not be flushed. A failed write leaves the partial file on disk.
  const bool written = !std::ferror(f);
  return std::fclose(f) == 0 && written;
}

}  // namespace nyra_SphericalHarmonics
