/*
 * Pins the exact text writeShXml produces, one whole document for each of the baking modes 0 to 3.
 * Each test fills a ShXmlBake by hand and passes it to a helper that writes a temporary file,
 * reads it back, deletes it and returns the text. Two more tests cover number formatting under
 * another locale and the false result for a path that cannot be opened. The coefficients are
 * file-scope constants because ShXmlObject holds only a raw pointer to them, so they must outlive
 * the write.
 */
#include "plugins/engines/sphericalharmonics/sh_xml.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace nyra_SphericalHarmonics {
namespace {

// The process id in the name keeps test processes running side by side off each other's file;
// within one process the name is reused, so calls must not overlap. A failed write is recorded but
// does not stop the helper, and the comparison then sees whatever could be read, possibly nothing.
std::string written(const ShXmlBake& bake) {
  const std::string path = std::string(::testing::TempDir()) + "/sh_xml_" + std::to_string(getpid()) + ".xml";
  EXPECT_TRUE(writeShXml(path, bake));
  std::ifstream in(path, std::ios::binary);
  // The empty braces become a default iterator, which marks the end of the stream.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  return text;
}

// One band: one coefficient per function.
const float kOcclusion[2] = {0.25f, -1.5f};
// The interreflected tests take one function with one coefficient in 3 channels, so 1 x 1 x 3 = 3
// values are expected: 0.1, 0.2 and 0.3 as r, g and b.
const float kTransfer[6] = {0.1f, 0.2f, 0.3f, 1.0f, 2.0f, 3.0f};

// The name holds both angle brackets and an ampersand, so each must come out as its XML entity.
// Two functions give two vertex elements, indexed from 0, with six decimals per value. Mode 0
// writes no bounces line, and no newline follows the closing tag.
TEST(ShXml, OneObjectOcclusionForm) {
  ShXmlBake bake;
  bake.mode = 0;
  bake.objectSpace = true;
  bake.subdivs = 5;
  bake.objects = {{"plane<1> & co", 2, kOcclusion}};
  EXPECT_EQ(written(bake),
            "<NyraSphericalHarmonics>\n"
            "\t<header>\n"
            "\t\t<version>1.000</version>\n"
            "\t\t<mode>One object occlusion spherical harmonics</mode>\n"
            "\t\t<distribution>per vertex</distribution>\n"
            "\t\t<space>object</space>\n"
            "\t\t<bands>1</bands>\n"
            "\t\t<subdivs>5</subdivs>\n"
            "\t\t<numChannels>1</numChannels>\n"
            "\t\t<numCoeffs>1</numCoeffs>\n"
            "\t</header>\n"
            "\t<body>\n"
            "\t\t<name>plane&lt;1&gt; &amp; co</name>\n"
            "\t\t<numFunctions>2</numFunctions>\n"
            "\t\t<floatCoeffs>\n"
            "\t\t\t<vertex>\n"
            "\t\t\t\t<index>0</index>\n"
            "\t\t\t\t<values>\n"
            "\t\t\t\t\t<f>0.250000</f>\n"
            "\t\t\t\t</values>\n"
            "\t\t\t</vertex>\n"
            "\t\t\t<vertex>\n"
            "\t\t\t\t<index>1</index>\n"
            "\t\t\t\t<values>\n"
            "\t\t\t\t\t<f>-1.500000</f>\n"
            "\t\t\t\t</values>\n"
            "\t\t\t</vertex>\n"
            "\t\t</floatCoeffs>\n"
            "\t</body>\n"
            "</NyraSphericalHarmonics>");
}

// Setting perNormal changes both the distribution line and the element name, from vertex to
// normal, while objectSpace left false gives world space. numCoeffs counts the channels too: 1
// coefficient x 3 channels = 3. The r, g and b lines sit two tabs deeper than their values element
// here, where mode 0 indents its f lines by one; the comparison is exact about it.
TEST(ShXml, OneObjectInterreflectedForm) {
  ShXmlBake bake;
  bake.mode = 2;
  bake.perNormal = true;
  bake.subdivs = 3;
  bake.bounces = 2;
  bake.objects = {{"box", 1, kTransfer}};
  EXPECT_EQ(written(bake),
            "<NyraSphericalHarmonics>\n"
            "\t<header>\n"
            "\t\t<version>1.000</version>\n"
            "\t\t<mode>One object interreflected spherical harmonics</mode>\n"
            "\t\t<distribution>per normal</distribution>\n"
            "\t\t<space>world</space>\n"
            "\t\t<bands>1</bands>\n"
            "\t\t<subdivs>3</subdivs>\n"
            "\t\t<bounces>2</bounces>\n"
            "\t\t<numChannels>3</numChannels>\n"
            "\t\t<numCoeffs>3</numCoeffs>\n"
            "\t</header>\n"
            "\t<body>\n"
            "\t\t<name>box</name>\n"
            "\t\t<numFunctions>1</numFunctions>\n"
            "\t\t<floatCoeffs>\n"
            "\t\t\t<normal>\n"
            "\t\t\t\t<index>0</index>\n"
            "\t\t\t\t<values>\n"
            "\t\t\t\t\t\t<r>0.100000</r>\n"
            "\t\t\t\t\t\t<g>0.200000</g>\n"
            "\t\t\t\t\t\t<b>0.300000</b>\n"
            "\t\t\t\t</values>\n"
            "\t\t\t</normal>\n"
            "\t\t</floatCoeffs>\n"
            "\t</body>\n"
            "</NyraSphericalHarmonics>");
}

// In the all-objects modes the header has numObjects where the one-object modes have the space,
// and each object gets a node of its own with an index from 0.
TEST(ShXml, AllObjectsForms) {
  ShXmlBake bake;
  bake.mode = 1;
  bake.subdivs = 4;
  // The second object points one float into the array, so its single value is -1.5. This shows
  // that each node is written from its own data pointer.
  bake.objects = {{"a", 1, kOcclusion}, {"b", 1, kOcclusion + 1}};
  // The start of the first node is the same in modes 1 and 3. It stops just before the
  // coefficients, where the forms part into f lines and r, g, b lines.
  const std::string node0 =
      "\t\t<node>\n"
      "\t\t\t<objectIdx>0</objectIdx>\n"
      "\t\t\t<name>a</name>\n"
      "\t\t\t<numFunctions>1</numFunctions>\n"
      "\t\t\t<floatCoeffs>\n"
      "\t\t\t\t<vertex>\n"
      "\t\t\t\t\t<index>0</index>\n"
      "\t\t\t\t\t<values>\n";
  EXPECT_EQ(written(bake),
            "<NyraSphericalHarmonics>\n"
            "\t<header>\n"
            "\t\t<version>1.000</version>\n"
            "\t\t<mode>All objects occlusion spherical harmonics</mode>\n"
            "\t\t<distribution>per vertex</distribution>\n"
            "\t\t<numObjects>2</numObjects>\n"
            "\t\t<bands>1</bands>\n"
            "\t\t<subdivs>4</subdivs>\n"
            "\t\t<numChannels>1</numChannels>\n"
            "\t\t<numCoeffs>1</numCoeffs>\n"
            "\t</header>\n"
            "\t<body>\n" +
                node0 +
                "\t\t\t\t\t\t<f>0.250000</f>\n"
                "\t\t\t\t\t</values>\n"
                "\t\t\t\t</vertex>\n"
                "\t\t\t</floatCoeffs>\n"
                "\t\t</node>\n"
                "\t\t<node>\n"
                "\t\t\t<objectIdx>1</objectIdx>\n"
                "\t\t\t<name>b</name>\n"
                "\t\t\t<numFunctions>1</numFunctions>\n"
                "\t\t\t<floatCoeffs>\n"
                "\t\t\t\t<vertex>\n"
                "\t\t\t\t\t<index>0</index>\n"
                "\t\t\t\t\t<values>\n"
                "\t\t\t\t\t\t<f>-1.500000</f>\n"
                "\t\t\t\t\t</values>\n"
                "\t\t\t\t</vertex>\n"
                "\t\t\t</floatCoeffs>\n"
                "\t\t</node>\n"
                "\t</body>\n"
                "</NyraSphericalHarmonics>");

  // The bake is reused, so subdivs stays 4; the new mode adds the bounces line between subdivs and
  // numChannels.
  bake.mode = 3;
  bake.bounces = 1;
  bake.objects = {{"a", 1, kTransfer}};
  EXPECT_EQ(written(bake),
            "<NyraSphericalHarmonics>\n"
            "\t<header>\n"
            "\t\t<version>1.000</version>\n"
            "\t\t<mode>All objects interreflected spherical harmonics</mode>\n"
            "\t\t<distribution>per vertex</distribution>\n"
            "\t\t<numObjects>1</numObjects>\n"
            "\t\t<bands>1</bands>\n"
            "\t\t<subdivs>4</subdivs>\n"
            "\t\t<bounces>1</bounces>\n"
            "\t\t<numChannels>3</numChannels>\n"
            "\t\t<numCoeffs>3</numCoeffs>\n"
            "\t</header>\n"
            "\t<body>\n" +
                node0 +
                "\t\t\t\t\t\t<r>0.100000</r>\n"
                "\t\t\t\t\t\t<g>0.200000</g>\n"
                "\t\t\t\t\t\t<b>0.300000</b>\n"
                "\t\t\t\t\t</values>\n"
                "\t\t\t\t</vertex>\n"
                "\t\t\t</floatCoeffs>\n"
                "\t\t</node>\n"
                "\t</body>\n"
                "</NyraSphericalHarmonics>");
}

TEST(ShXml, NumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* comma = nullptr;
  // setlocale returns null and changes nothing for a locale the machine lacks. The first one that
  // succeeds stays in force for the write below, so the loop stops there.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = name;
      break;
    }
  ShXmlBake bake;
  bake.mode = 0;
  bake.objects = {{"p", 1, kOcclusion}};
  const std::string text = written(bake);
  // The locale belongs to the whole process and GTEST_SKIP returns from the test, so it is set
  // back before the skip and the check; later tests would otherwise run with the comma.
  std::setlocale(LC_NUMERIC, "C");
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
  // A writer that followed the locale would give 0,250000 here, and the search would find nothing.
  EXPECT_NE(text.find("<f>0.250000</f>"), std::string::npos);
}

// The bake itself is valid, so the false result comes from the path: opening a file does not
// create its missing folder.
TEST(ShXml, AFileThatCannotBeOpenedIsReported) {
  ShXmlBake bake;
  bake.objects = {{"p", 1, kOcclusion}};
  EXPECT_FALSE(writeShXml("/nonexistent-folder/x.xml", bake));
}

}  // namespace
}  // namespace nyra_SphericalHarmonics
