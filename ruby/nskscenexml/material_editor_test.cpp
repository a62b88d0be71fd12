// The material editor and the scene upgrade against an embedded Ruby holding the host stand-in.
#include "ruby/nskscenexml/material_editor.h"
#include "ruby/nskscenexml/scene_upgrade.h"
#include "ruby/nskscenexml/upgrade_fixture.h"

#include "scene/factories.h"
#include "scene/materials/material_search.h"
#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/textures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KelNyraCore {
namespace {

using test::diffuseMaterial;
using test::linkedMaterial;

// Runs Ruby source and fails the test, naming the source, when it raises. The rescue prints the
// full message and raises again so that evalProtected still sees the failure. The source is joined
// to "; rescue" on one line, so it must not end in a Ruby comment. Objects needed later are best
// kept in a Ruby global.
VALUE eval(const std::string& source) {
  RubyValue result;
  EXPECT_TRUE(evalProtected(("begin; " + source + "; rescue Exception => e; $stderr.puts e.full_message; raise; end").c_str(), &result)) << source;
  return result.value();
}

// Compares with true itself, so the source has to end in a real boolean: a truthy result such as 1
// or a String fails.
bool rubyTrue(const std::string& source) { return eval(source) == Qtrue; }

// Type id 1 is the layered material. The argument must contain one whose first layer is diffuse,
// since neither is checked. The search looks through links, so a link leads to its target's layer.
std::shared_ptr<Diffuse_BRDF> diffuseOf(const std::shared_ptr<BaseMaterial>& material) {
  const auto layered = std::static_pointer_cast<MaterialLayeredBRDF>(findMaterialOfType(material, 1).front());
  return std::static_pointer_cast<Diffuse_BRDF>(layered->brdfs.front());
}

// The tests compare only the path text, so the path need not name an existing image.
std::shared_ptr<BitmapTexture> bitmapTexture(const std::wstring& file) {
  auto bitmap = std::make_shared<BitmapBuffer>();
  bitmap->file = file;
  auto texture = std::make_shared<BitmapTexture>();
  texture->bitmap = bitmap;
  texture->uvwgen = std::make_shared<GenChannelUVW>();
  return texture;
}

// Channels run from 0 to 1: (1, 0, 0) shows up on the host as [255, 0, 0].
std::shared_ptr<AColorTexture> constantTexture(float r, float g, float b) {
  return std::make_shared<AColorTexture>(NUtils::AColor(r, g, b, 1.0f));
}

// Gives each test a new model, an empty call log and an empty scene table. The table and the
// interpreter are shared by the whole process, so whatever a test leaves in them would reach the
// next one.
class EditorTest : public testing::Test {
 protected:
  void SetUp() override {
    // 6 is the answer that agrees to a question, 7 the one that declines.
    eval("$model = Sketchup.active_model = Sketchup::Model.new; NyraForSketchUp.calls.clear; "
         "UI.messages.clear; UI.answer = 6");
    getSceneMaterials()->clear();
  }
  void TearDown() override {
    getSceneMaterials()->clear();
    // A protected call that leaves its exception pending shows up here, in the test that caused
    // it.
    EXPECT_EQ(Qnil, rb_errinfo());
  }

  // A host material of the active model, reachable from Ruby as $name.
  VALUE host(const std::string& name) { return eval("$" + name + " = $model.materials.add('" + name + "')"); }
  // The log is emptied in SetUp or by the test itself, so within a test the counts add up over
  // successive calls.
  long hookCalls(const char* hook) {
    return NUM2LONG(eval(std::string("NyraForSketchUp.calls.count { |c| c[0] == :") + hook + " }"));
  }

  // The process-wide editor, not a new one, because PropagateEvaluation and ApplyHostMaterial go
  // through getMaterialEditor themselves.
  SkpMaterialEditor& editor = getMaterialEditor();
};

// Follows a record out and back: refused stores first, then the dictionary's contents, the bytes
// read into a new material, and a store that also evaluates.
TEST_F(EditorTest, StoredRecordReadsBackAsTheMaterial) {
  getSceneMaterials()->addMaterial(diffuseMaterial(L"Wood", NUtils::Color(0.2f, 0.4f, 0.6f)));
  const VALUE wood = host("wood");
  EXPECT_FALSE(editor.StoreMaterialInHost(Qnil, L"Wood", false));
  EXPECT_FALSE(editor.StoreMaterialInHost(wood, L"Missing", false));
  // Both refused calls gave up before their first write, so not even an empty dictionary was
  // created.
  EXPECT_EQ(Qnil, eval("$wood.attribute_dictionary('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}')"));

  ASSERT_TRUE(editor.StoreMaterialInHost(wood, L"Wood", false));
  const std::string dictionary = "$wood.attribute_dictionary('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}')";
  EXPECT_TRUE(rubyTrue(dictionary + "['nyra_material_name'] == 'Wood'"));
  EXPECT_TRUE(rubyTrue(dictionary + "['nyra_material_type'] == 1"));
  const VALUE array = eval(dictionary + "['nyra_material']");
  ASSERT_TRUE(RB_TYPE_P(array, T_ARRAY));
  EXPECT_EQ(4096, RARRAY_LEN(array)) << "whole blocks";
  std::string bytes;
  // The Array holds one Integer per byte; narrowing them back gives the archive its raw bytes.
  for (long i = 0; i < RARRAY_LEN(array); ++i) bytes.push_back(static_cast<char>(NUM2INT(rb_ary_entry(array, i))));
  QuickArchive archive(bytes.data(), static_cast<unsigned>(bytes.size()));
  // The type id picks the class, and the empty material then fills itself from the record, so the
  // stored type has to match the stored bytes.
  const auto read = createMaterial(1);
  ASSERT_TRUE(read->read(archive));
  EXPECT_EQ(L"Wood", read->name);
  EXPECT_FLOAT_EQ(0.4f, diffuseOf(read)->color.g);
  EXPECT_EQ(0, hookCalls("evaluate_material")) << "not evaluated";

  ASSERT_TRUE(editor.StoreMaterialInHost(wood, L"Wood", true));
  // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153.
  EXPECT_TRUE(rubyTrue("$wood.color == [51, 102, 153]"));
  EXPECT_EQ(1, hookCalls("evaluate_material"));

  // This dictionary does store the value but answers nil, so a store has to fail on the missing
  // acknowledgement alone.
  eval("class RefusingDictionary < Sketchup::AttributeDictionary; def []=(k, v) super; nil end end; "
       "class RefusingMaterial < Sketchup::Material; def attribute_dictionary(n, c = false) "
       "@d ||= RefusingDictionary.new(n) end end");
  EXPECT_FALSE(editor.StoreMaterialInHost(eval("RefusingMaterial.new('r')"), L"Wood", false));
}

TEST_F(EditorTest, HostMaterialsAreFoundByStoredNameIgnoringCase) {
  const auto wood = diffuseMaterial(L"Wood", NUtils::Color(0.5f, 0.5f, 0.5f));
  getSceneMaterials()->addMaterial(wood);
  const VALUE plain = host("plain");
  const VALUE first = host("first");
  const VALUE second = host("second");
  EXPECT_EQ(Qnil, editor.FindHostMaterial(wood).value());
  // Only the second host carries the name, in another case than the scene's "Wood"; the plain one
  // before it has no stored name and is passed over.
  eval("$second.set_attribute('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}', 'nyra_material_name', 'wood')");
  EXPECT_EQ(second, editor.FindHostMaterial(wood).value());
  // Now two hosts match, and the earlier one wins although it was marked later.
  eval("$first.set_attribute('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}', 'nyra_material_name', 'WOOD')");
  EXPECT_EQ(first, editor.FindHostMaterial(wood).value()) << "the first in the model's order";
  EXPECT_EQ(3, RARRAY_LEN(editor.GetHostMaterials().value()));
  (void)plain;
  // Without an active model the lookups answer nil or an empty Array instead of raising.
  eval("Sketchup.active_model = nil");
  EXPECT_EQ(Qnil, editor.FindHostMaterial(wood).value());
  EXPECT_EQ(0, RARRAY_LEN(editor.GetHostMaterials().value()));
  EXPECT_EQ(Qnil, editor.AddHostMaterial(L"New").value());
}

TEST_F(EditorTest, HostNamesAreTakenByNameOrDisplayName) {
  host("Brick");
  eval("$model.materials.add('m7').display_name = 'Stone'");
  for (const wchar_t* taken : {L"brick", L"BRICK", L"stone"}) EXPECT_FALSE(editor.IsHostNameFree(taken)) << taken;
  // "Bricks" and "m7x" merely begin with a taken name: whole names are compared, not prefixes.
  for (const wchar_t* free : {L"m8", L"Bricks", L"m7x"}) EXPECT_TRUE(editor.IsHostNameFree(free)) << free;
  EXPECT_FALSE(editor.IsHostNameFree(L"m7"));
  eval("Sketchup.active_model = nil");
  // No name can be checked without a model, so even an unused one is reported as taken.
  EXPECT_FALSE(editor.IsHostNameFree(L"anything"));
}

TEST_F(EditorTest, UniqueNamesReplaceTrailingDigitsWithACounter) {
  auto table = getSceneMaterials();
  for (const wchar_t* name : {L"Mat3", L"Wood", L"Wood1", L"42"})
    table->addMaterial(diffuseMaterial(name, NUtils::Color(0, 0, 0)));
  // Taken on the host side only and in another case, so "Wood2" is skipped although the scene
  // table has no such name.
  host("wood2");
  eval("$model.materials.add('1')");
  struct Case {
    const wchar_t* name;
    const wchar_t* unique;
  };
  // "Mat3" is taken and its stem "Mat" starts again at 1, giving "Mat1" rather than "Mat4". "Wood"
  // passes over "Wood1" in the table and "wood2" on the host. "42" has an empty stem, and as the
  // host holds "1" it ends at "2".
  for (const Case& c : {Case{L"Free", L"Free"}, Case{L"Mat3", L"Mat1"}, Case{L"Wood", L"Wood3"}, Case{L"42", L"2"}})
    EXPECT_EQ(c.unique, editor.MakeUniqueName(c.name)) << c.name;
}

TEST_F(EditorTest, UniqueNameSearchEndsWhenNoNameCanBeFree) {
  getSceneMaterials()->addMaterial(diffuseMaterial(L"Wood", NUtils::Color(0, 0, 0)));
  eval("Sketchup.active_model = nil");
  EXPECT_EQ(L"", editor.MakeUniqueName(L"Wood")) << "the host's materials cannot be reached";
  // Free in the scene table, but the host cannot confirm it, so no name is given out.
  EXPECT_EQ(L"", editor.MakeUniqueName(L"Free"));

  // A host whose material matches every name.
  eval("Sketchup.active_model = $model; class Anything; def casecmp(_) 0 end end; "
       "class GreedyMaterial < Sketchup::Material; def display_name; Anything.new end end; "
       "class GreedyMaterials < Sketchup::Materials; def add(n) m = GreedyMaterial.new(n); @list << m; m end end; "
       "$model.instance_variable_set(:@materials, GreedyMaterials.new); $model.materials.add('x')");
  // One scene material and one host material set the limit to 1 + 1 + 1 = 3: "Wood" and the
  // counters 1 to 3 are refused, and the search then ends instead of looping.
  EXPECT_EQ(L"", editor.MakeUniqueName(L"Wood"));
}

TEST_F(EditorTest, DeletingRemovesTheSceneMaterialAndHandsTheHostMaterialOver) {
  auto table = getSceneMaterials();
  table->addMaterial(diffuseMaterial(L"Wood", NUtils::Color(0, 0, 0)));
  table->addMaterial(diffuseMaterial(L"Lone", NUtils::Color(0, 0, 0)));
  const VALUE wood = host("wood");
  // No record has been stored yet, so there is nothing to delete the keys from.
  EXPECT_FALSE(editor.ClearHostMaterialKeys(wood)) << "no dictionary";
  ASSERT_TRUE(editor.StoreMaterialInHost(wood, L"Wood", false));

  EXPECT_TRUE(editor.DeleteMaterial(L"Wood"));
  EXPECT_FALSE(table->findMaterial(L"Wood"));
  // Clearing removes the keys but leaves the dictionary itself in place.
  EXPECT_TRUE(rubyTrue("$wood.attribute_dictionary('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}').keys.empty?"));
  // The hook receives the host material itself, and it is the last call in the log.
  EXPECT_TRUE(rubyTrue("NyraForSketchUp.calls.last == [:hack_delete_skp_material, $wood]"));
  EXPECT_TRUE(rubyTrue("$model.materials.count == 0"));

  // A false answer does not mean that nothing happened: without a host the scene material is still
  // gone.
  EXPECT_FALSE(editor.DeleteMaterial(L"Lone")) << "no host material";
  EXPECT_FALSE(table->findMaterial(L"Lone")) << "removed all the same";
  EXPECT_FALSE(editor.DeleteMaterial(L"Missing"));
}

// Covers each way out of the resolution: the link itself, a link in a supported wrapper, one in an
// unsupported wrapper, two links, no link and null.
TEST_F(EditorTest, LinksResolveIntoTheirTargets) {
  // The link itself: its target, carrying the link's name.
  const auto target = diffuseMaterial(L"Target", NUtils::Color(0, 0, 0));
  // Set beforehand so that the clearing can be seen; the layer belongs to the link's target, which
  // shows that the search reaches through the link.
  diffuseOf(target)->baseFlag2 = true;
  const auto link = linkedMaterial(L"Link", L"Host", target);
  // The target comes back as the same object, not a copy, which is why its name has changed in the
  // next check.
  EXPECT_EQ(target, editor.ResolveLinkedMaterial(link));
  EXPECT_EQ(L"Link", target->name);
  EXPECT_FALSE(diffuseOf(target)->baseFlag2) << "the one layered material's layers lose the mirror flag";

  // A bump around a link now wraps the link's target.
  auto bump = std::make_shared<MaterialBump>();
  const auto inner = diffuseMaterial(L"Inner", NUtils::Color(0, 0, 0));
  bump->base_mtl = linkedMaterial(L"BumpLink", L"Host", inner);
  // The bump stays the outer material; only what it wraps is exchanged.
  EXPECT_EQ(bump, editor.ResolveLinkedMaterial(bump));
  EXPECT_EQ(inner, bump->base_mtl);

  auto toon = std::make_shared<MaterialToon>();
  // A toon material also has a base_mtl, but wrappedSlot does not list its type, so the link
  // cannot be replaced.
  toon->base_mtl = linkedMaterial(L"ToonLink", L"Host", inner);
  EXPECT_FALSE(editor.ResolveLinkedMaterial(toon)) << "a link in a material of another kind";

  auto twoSided = std::make_shared<Material2Sided>();
  twoSided->front = linkedMaterial(L"A", L"Host", inner);
  twoSided->back = linkedMaterial(L"B", L"Host", inner);
  EXPECT_FALSE(editor.ResolveLinkedMaterial(twoSided)) << "two links";

  const auto plain = diffuseMaterial(L"Plain", NUtils::Color(0, 0, 0));
  EXPECT_EQ(plain, editor.ResolveLinkedMaterial(plain));
  EXPECT_FALSE(editor.ResolveLinkedMaterial(nullptr));
}

TEST_F(EditorTest, DiffuseLayersMirrorIntoTheHostMaterial) {
  const VALUE wood = host("wood");
  auto layer = std::make_shared<Diffuse_BRDF>();
  layer->color = NUtils::Color(0.2f, 0.4f, 0.6f);
  layer->transparency = NUtils::Color(0, 0, 0);
  // Gives the host a texture to lose: a layer without a colour texture has to clear it.
  eval("$wood.texture = '/maps/old.png'");
  editor.ApplyDiffuseToHost(layer, wood);
  EXPECT_TRUE(rubyTrue("$wood.color == [51, 102, 153] && $wood.texture.nil? && $wood.alpha == 1.0"));

  struct Alpha {
    NUtils::Color transparency;
    double alpha;
  };
  // Equal channels of 0.5 give 0.5. For (1.5, 0, 0) the first channel's opacity is held at 0, and
  // (0 + 1 + 1) / 3 gives 2/3.
  for (const Alpha& a : {Alpha{{0.5f, 0.5f, 0.5f}, 0.5}, Alpha{{1.5f, 0.0f, 0.0f}, 2.0 / 3.0}}) {
    layer->transparency = a.transparency;
    editor.ApplyDiffuseToHost(layer, wood);
    EXPECT_DOUBLE_EQ(a.alpha, NUM2DBL(eval("$wood.alpha")));
  }

  layer->colorTexture = bitmapTexture(L"/maps/wood.png");
  // A colour the layer does not have, so the check below can tell that a bitmap leaves the host's
  // colour alone.
  eval("$wood.color = [1, 2, 3]");
  editor.ApplyDiffuseToHost(layer, wood);
  EXPECT_TRUE(rubyTrue("$wood.texture.filename == '/maps/wood.png' && $wood.color == [1, 2, 3]"));

  auto blend = std::make_shared<BlendTexture>();
  blend->color_a = constantTexture(1.0f, 0.0f, 0.0f);
  // Lies in another folder than the current "/maps/wood.png"; in the same folder SetHostTexture
  // would keep the old texture. The bitmap sits in the second slot here, which exercises the
  // swapped order.
  blend->color_b = bitmapTexture(L"/other/blend.png");
  layer->colorTexture = blend;
  editor.ApplyDiffuseToHost(layer, wood);
  EXPECT_TRUE(rubyTrue("$wood.texture.filename == '/other/blend.png' && $wood.color == [255, 0, 0]"));

  // With a bitmap in both slots neither order matches, so the host falls back to the layer's
  // colour and loses its texture.
  blend->color_a = bitmapTexture(L"/maps/a.png");
  editor.ApplyDiffuseToHost(layer, wood);
  EXPECT_TRUE(rubyTrue("$wood.texture.nil? && $wood.color == [51, 102, 153]")) << "two bitmaps";

  // isHostMaterial refuses a subclass, which stops the texture change, while colour and alpha are
  // set without that check.
  eval("class OtherMaterial < Sketchup::Material; end; $other = OtherMaterial.new('o'); $other.texture = '/a/b.png'");
  layer->colorTexture.reset();
  editor.ApplyDiffuseToHost(layer, eval("$other"));
  EXPECT_TRUE(rubyTrue("$other.texture.filename == '/a/b.png' && $other.color == [51, 102, 153]"))
      << "a subclass keeps its texture; colour and alpha are still set";
}

TEST_F(EditorTest, HostTexturesChangeOnlyForAnotherFolder) {
  const VALUE wood = host("wood");
  eval("$wood.texture = '/maps/wood.png'");
  // The folder differs only in case and so counts as the same: the count stays at 1, the
  // assignment made from Ruby above.
  editor.SetHostTexture(wood, eval("'/MAPS/other.png'"));
  EXPECT_TRUE(rubyTrue("$wood.texture.filename == '/maps/wood.png' && $wood.texture_assignments == 1"));
  editor.SetHostTexture(wood, eval("'/elsewhere/wood.png'"));
  EXPECT_TRUE(rubyTrue("$wood.texture.filename == '/elsewhere/wood.png'"));
  // An Integer and an instance of a String subclass are both refused before the host is asked
  // anything, so only the change of folder adds to the count.
  editor.SetHostTexture(wood, INT2FIX(3));
  editor.SetHostTexture(wood, eval("Class.new(String).new('/x/y.png')"));
  EXPECT_TRUE(rubyTrue("$wood.texture_assignments == 2")) << "not a String";
  // Clearing is not subject to the folder comparison.
  editor.SetHostTexture(wood, Qnil);
  EXPECT_TRUE(rubyTrue("$wood.texture.nil?"));
}

// Builds a chain of references: RefA and RefB refer to Base, and RefOfRefA refers to RefA.
// Evaluating Base should reach the first two and stop there.
TEST_F(EditorTest, EvaluationReachesDirectReferrersOnly) {
  auto table = getSceneMaterials();
  const auto base = diffuseMaterial(L"Base", NUtils::Color(0.2f, 0.2f, 0.2f));
  table->addMaterial(base);
  std::vector<std::shared_ptr<BaseMaterial>> referrers;
  for (const wchar_t* name : {L"RefA", L"RefB"}) {
    // The reference is made from a name in the table, so Base has to be added before this loop.
    auto reference = table->createReference(L"Base");
    reference->name = name;
    table->addMaterial(reference);
    referrers.push_back(reference);
  }
  auto second = table->createReference(L"RefA");
  second->name = L"RefOfRefA";
  table->addMaterial(second);
  for (const char* name : {"base", "refa", "refb", "refofrefa"}) {
    const VALUE h = host(name);
    // Propagation finds hosts by their stored name, so each one is marked by hand; the lower-case
    // names still match.
    eval(std::string("$") + name + ".set_attribute('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}', 'nyra_material_name', '" +
         name + "')");
    (void)h;
  }
  // RefOfRefA holds RefA's UUID, not Base's, and is not counted.
  EXPECT_EQ(2u, editor.FindReferencingMaterials(base).size());

  editor.EvaluateMaterial(base, eval("$base"));
  // A reference has no colour of its own: the diffuse layer found through it is Base's, so all
  // three hosts get 0.2 * 255 = 51.
  EXPECT_TRUE(rubyTrue("[$base, $refa, $refb].all? { |m| m.color == [51, 51, 51] }"));
  EXPECT_TRUE(rubyTrue("$refofrefa.color.nil?")) << "a referrer's referrers are not evaluated";
  // Base is reported once, and RefA and RefB once by EvaluateMaterial and once more by
  // PropagateEvaluation: 1 + 2 * 2 = 5.
  EXPECT_EQ(5, hookCalls("evaluate_material")) << "once for the material, twice per referrer";

  eval("NyraForSketchUp.calls.clear");
  const auto link = linkedMaterial(L"Link", L"Host", diffuseMaterial(L"T", NUtils::Color(1, 1, 1)));
  eval("$linked = $model.materials.add('linked')");
  // The target inside the link has a diffuse layer, yet the link alone is enough to leave both
  // host and scripts untouched.
  editor.EvaluateMaterial(link, eval("$linked"));
  EXPECT_TRUE(rubyTrue("$linked.color.nil?"));
  EXPECT_EQ(0, hookCalls("evaluate_material"));
}

TEST_F(EditorTest, HostAppearanceGoesIntoTheMirroredLayer) {
  auto material = std::make_shared<MaterialLayeredBRDF>();
  auto first = std::make_shared<Diffuse_BRDF>();
  auto second = std::make_shared<Diffuse_BRDF>();
  // Moves the choice away from the first layer, which must come out of the test unchanged.
  second->baseFlag2 = true;
  second->colorTexture = bitmapTexture(L"/maps/old.png");
  material->brdfs = {first, second};
  const NUtils::Color firstColor = first->color;

  eval("$wood = $model.materials.add('wood'); $wood.color = [255, 0, 51]; $wood.alpha = 0.25");
  editor.ApplyHostMaterial(material, eval("$wood"));
  // 255 / 255 gives 1, 51 / 255 gives 0.2, and an alpha of 0.25 gives a transparency of 0.75.
  EXPECT_FLOAT_EQ(1.0f, second->color.r);
  EXPECT_FLOAT_EQ(0.2f, second->color.b);
  EXPECT_FLOAT_EQ(0.75f, second->transparency.g);
  EXPECT_FALSE(second->colorTexture) << "a plain colour drops the bitmap";
  EXPECT_FLOAT_EQ(firstColor.r, first->color.r);

  // A textured host material: its texture becomes the layer's, the colour stays.
  eval("$wood.texture = '/maps/host.png'; $wood.color = [0, 0, 0]");
  editor.ApplyHostMaterial(material, eval("$wood"));
  EXPECT_EQ(L"/maps/host.png",
            std::static_pointer_cast<BitmapBuffer>(std::static_pointer_cast<BitmapTexture>(second->colorTexture)->bitmap)->file);
  // The host's colour is black by now, but a textured host passes on only texture and
  // transparency.
  EXPECT_FLOAT_EQ(1.0f, second->color.r);

  // Another colour texture stays with a plain colour.
  auto checker = std::make_shared<CheckerTexture>();
  second->colorTexture = checker;
  eval("$wood.texture = nil");
  editor.ApplyHostMaterial(material, eval("$wood"));
  EXPECT_EQ(checker, second->colorTexture);

  // No conversion: a warning and nothing changed.
  eval("module NyraForSketchUp; class << self; alias saved_convert convert_material; "
       "def convert_material(_) nil end end end; $stderr_was = $stderr; $stderr = StringIO.new");
  // Differs from the host's colour, so a conversion that went through by mistake would be noticed.
  second->color = NUtils::Color(0.5f, 0.5f, 0.5f);
  editor.ApplyHostMaterial(material, eval("$wood"));
  EXPECT_TRUE(rubyTrue("$stderr.string.include?('[SkpMaterialEditor::SetBasicNyraMaterial] - failed to convert "
                       "sketchup material to our representation')"));
  // The tests share one interpreter, so the replaced method and the real stderr have to be put
  // back for those that follow.
  eval("$stderr = $stderr_was; module NyraForSketchUp; class << self; alias convert_material saved_convert end end");
  EXPECT_FLOAT_EQ(0.5f, second->color.r);

  eval("class OtherMaterial < Sketchup::Material; end");
  // The log has not been emptied since the earlier conversions, so the check compares with this
  // count instead of 0.
  const long before = hookCalls("convert_material");
  editor.ApplyHostMaterial(material, eval("OtherMaterial.new('o')"));
  EXPECT_EQ(before, hookCalls("convert_material")) << "a subclass is not converted";
}

// Runs each upgrade inside a temporary folder of its own, because the backup is written under a
// file name relative to the current folder.
class UpgradeTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    m_previous = std::filesystem::current_path();
    // The process id keeps test runs at the same time out of each other's folders.
    m_folder = std::filesystem::temp_directory_path() / ("nsk_upgrade_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    std::filesystem::current_path(m_folder);
  }
  void TearDown() override {
    // The process leaves the folder before it is removed, and the base class then resets the Ruby
    // side.
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_folder);
    EditorTest::TearDown();
  }
  // Writes `size` bytes in a pattern that repeats every 251 bytes. That period does not divide a
  // power-of-two buffer, so a repeated or swapped block in a copy would show.
  std::string modelFile(std::size_t size) {
    const std::filesystem::path path = m_folder / "model.skp";
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 % 251));
    return path.string();
  }
  // Reads the file as raw bytes; one that cannot be opened gives an empty text.
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path m_previous, m_folder;
};

TEST_F(UpgradeTest, BackupCopiesTheModelFile) {
  // 10000 bytes are no multiple of 4096, so a copy made in whole blocks of that size would differ
  // at its end.
  const std::string model = modelFile(10000);
  eval("$model.path = '" + model + "'");
  EXPECT_TRUE(BackupModelFile(eval("$model")));
  EXPECT_EQ(contents(model), contents(kUpgradeBackupFile));
  EXPECT_TRUE(rubyTrue("UI.messages == [\"We have backed up this file to 'Unnamed_NskSR1_Upgrade_Backup.skp' in "
                       "case you are unhappy with the file upgrade changes\"]"));
}

TEST_F(UpgradeTest, AModelWithoutAFileAsksWhetherToGoOn) {
  const std::string question =
      "We were unable to back up this file automatically - you should do so before continuing. Would you like to "
      "proceed with the upgrade anyway?";
  { std::ofstream(kUpgradeBackupFile) << "earlier backup"; }
  // A pipe is no model file either: it is not waited for.
  const std::string pipe = (m_folder / "pipe.skp").string();
  // Opening a pipe for reading waits until someone writes to it, and nobody does here: a backup
  // that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : std::vector<std::string>{"''", "nil", "'/no/such/model.skp'", "'" + pipe + "'"}) {
    // 6 lets the upgrade go on without a backup and 7 stops it; the question is put once either
    // way.
    for (const int answer : {6, 7}) {
      eval("UI.messages.clear; UI.answer = " + std::to_string(answer) + "; $model.path = " + path);
      EXPECT_EQ(answer == 6, BackupModelFile(eval("$model"))) << path;
      EXPECT_TRUE(rubyTrue("UI.messages == ['" + question + "']")) << path;
    }
  }
  // Eight refused attempts have run by now, and none has opened the backup file for writing, which
  // would have emptied it.
  EXPECT_EQ("earlier backup", contents(kUpgradeBackupFile)) << "no copy made, the earlier backup stays";
}

// A declined upgrade starts no operation, adds no host material and writes no backup file. The
// single message is the question itself.
TEST_F(UpgradeTest, DecliningChangesNothing) {
  test::fillUpgradeScene(*getSceneMaterials());
  eval("$model.path = '" + modelFile(10) + "'; UI.answer = 7");
  RunSceneUpgrade();
  EXPECT_TRUE(rubyTrue("$model.operations.empty? && $model.materials.count == 0 && UI.messages.size == 1"));
  EXPECT_FALSE(std::filesystem::exists(kUpgradeBackupFile));
  eval("Sketchup.active_model = nil; UI.answer = 6");
  RunSceneUpgrade();
  EXPECT_TRUE(rubyTrue("UI.messages.size == 1")) << "no model: not even asked";
}

TEST_F(UpgradeTest, OnlyTheDefaultMaterialConvertsNothing) {
  getSceneMaterials()->addDefaultMaterial();
  eval("$model.path = '" + modelFile(10) + "'");
  RunSceneUpgrade();
  // The operation is opened and committed even though there is nothing to convert.
  EXPECT_TRUE(rubyTrue("$model.operations == [[:start, 'Nsk Scene Upgrade'], [:commit]]"));
  EXPECT_TRUE(rubyTrue("$model.materials.count == 0"));
}

// Sets up one face for each case: a link to an existing host material, a material that is no link,
// a link name in another case inside a group, and a link whose host material is missing, inside a
// definition.
TEST_F(UpgradeTest, MaterialsMoveIntoHostMaterials) {
  auto table = getSceneMaterials();
  test::fillUpgradeScene(*table);
  eval("$model.path = '" + modelFile(10) + "'; $brick = $model.materials.add('brick'); "
       "$oak = $model.materials.add('Oak'); $kept = $model.materials.add('kept'); "
       "mark = ->(e, name) { e.set_attribute('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}', 'nyra_material', name) }; "
       "$linked = $model.entities.add_face; mark.($linked, 'LinkedOak'); "
       "$plain = $model.entities.add_face; $plain.material = $kept; mark.($plain, 'Wood'); "
       "$cased = $model.entities.add_group.entities.add_face; mark.($cased, 'linkedoak'); "
       "$gone = $model.add_definition('c').entities.add_face; $gone.material = $kept; mark.($gone, 'LinkedGone')");
  RunSceneUpgrade();
  EXPECT_TRUE(rubyTrue("$model.operations == [[:start, 'Nsk Scene Upgrade'], [:commit]]"));

  std::vector<std::wstring> names;
  table->getMaterialNames(names);
  // Both links have left the table. "Brick" and "Oak" clash with host names and move to "Brick1"
  // and "Oak1"; "Wood" is free and stays.
  EXPECT_EQ((std::vector<std::wstring>{L"Brick1", L"Default_Nyra_Material", L"Oak1", L"Wood"}), names);
  // The three earlier host materials keep their places, and the new ones follow in the order of
  // the scene's names.
  EXPECT_TRUE(rubyTrue("$model.materials.map(&:name) == ['brick', 'Oak', 'kept', 'Brick1', 'Oak1', 'Wood']"));
  const std::string stored = ".get_attribute('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}', 'nyra_material_name')";
  EXPECT_TRUE(rubyTrue("$model.materials['Wood']" + stored + " == 'Wood' && $model.materials['Wood'].color == [51, 102, 153]"));
  EXPECT_TRUE(rubyTrue("$model.materials['Brick1']" + stored + " == 'Brick1'"));
  EXPECT_TRUE(rubyTrue("$oak" + stored + " == 'Oak'")) << "the linked host material holds the record of its name";
  // The host's own "brick" only shared a name with a scene material and gets no record.
  EXPECT_TRUE(rubyTrue("$brick" + stored + ".nil?"));

  // The face had no material of its own; it receives the host material that its link names.
  EXPECT_TRUE(rubyTrue("$linked.material.equal?($oak)"));
  // The face marked "linkedoak" gets nothing, so a face's mark has to match the link's name in
  // case as well. The other two keep the material they had.
  EXPECT_TRUE(rubyTrue("$plain.material.equal?($kept) && $gone.material.equal?($kept) && $cased.material.nil?"));
  // The marks are removed from all four faces, including those whose material did not change.
  EXPECT_TRUE(rubyTrue("[$linked, $plain, $cased, $gone].all? { |e| "
                       "e.get_attribute('{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}', 'nyra_material').nil? }"));
  EXPECT_TRUE(rubyTrue("NyraForSketchUp.calls.select { |c| c[0] == :find_skp_material }.map(&:last) == "
                       "['Gone', 'Oak']"));
}

TEST_F(UpgradeTest, AFailedCommitAbortsAndRestoresTheSceneTable) {
  auto table = getSceneMaterials();
  test::fillUpgradeScene(*table);
  const auto before = std::make_shared<SceneMaterials>(*table);
  QuickArchive beforeRecord(1u);
  ASSERT_TRUE(table->write(beforeRecord));
  // A nil answer stands for a commit that failed. The "Oak" host material gives LinkedOak
  // something to resolve to, so there are real changes to undo.
  eval("$model.path = '" + modelFile(10) + "'; $model.materials.add('Oak'); $model.commit_answer = nil");
  RunSceneUpgrade();
  EXPECT_TRUE(rubyTrue("$model.operations == [[:start, 'Nsk Scene Upgrade'], [:commit], [:abort]]"));
  std::vector<std::wstring> names;
  table->getMaterialNames(names);
  // The names from before the upgrade: "Brick" rather than "Brick1", with both links back in the
  // table.
  EXPECT_EQ((std::vector<std::wstring>{L"Brick", L"Default_Nyra_Material", L"LinkedGone", L"LinkedOak", L"Oak",
                                       L"Wood"}),
            names);
  QuickArchive afterRecord(1u);
  ASSERT_TRUE(table->write(afterRecord));
  // Equal lengths are required first, since the comparison below covers no more than the first
  // block of 4096 bytes.
  ASSERT_EQ(beforeRecord.getWriteCursor(), afterRecord.getWriteCursor());
  EXPECT_EQ(0, std::memcmp(beforeRecord.getBlock(0)->data(), afterRecord.getBlock(0)->data(),
                           beforeRecord.getWriteCursor() < 4096 ? beforeRecord.getWriteCursor() : 4096))
      << "every material as it was, links included";
  EXPECT_EQ(Qnil, rb_errinfo());
}

// When the host refuses to open the operation, neither a commit nor an abort may follow.
TEST_F(UpgradeTest, AnOperationThatCannotStartChangesNothing) {
  auto table = getSceneMaterials();
  test::fillUpgradeScene(*table);
  eval("$model.path = '" + modelFile(10) + "'; $model.start_answer = false; $stderr_was = $stderr; "
       "$stderr = StringIO.new");
  RunSceneUpgrade();
  EXPECT_TRUE(rubyTrue("$stderr.string.include?('Failed to start operation for Nsk Scene Upgrade')"));
  // Put back before the next checks, so that their own failures are printed where they can be
  // read.
  eval("$stderr = $stderr_was");
  EXPECT_TRUE(rubyTrue("$model.operations == [[:start, 'Nsk Scene Upgrade']] && $model.materials.count == 0"));
  EXPECT_EQ(6, table->getCount());
}

}  // namespace
}  // namespace KelNyraCore

// The embedded interpreter keeps its heap until the process ends.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  // LeakSanitizer reads this text as its suppression list, one rule per line, and ignores leaks
  // with a matching library in their stack.
  return "leak:libruby-3.1.so\n";
}

// The order matters: the stack base is marked before Ruby starts so that the collector can scan
// main's frame, and the method names and the value store are set up before the first RubyValue is
// made.
int main(int argc, char** argv) {
  RUBY_INIT_STACK;
  ruby_init();
  ruby_init_loadpath();
  KelNyraCore::internHostMethods();
  KelNyraCore::createRubyValueStore();
  if (!KelNyraCore::evalProtected("require 'stringio'; require '" NYRA_HOST_STANDIN "'")) return 1;
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Ruby is shut down only after the last test, and the result is saved first so that the exit
  // code is still that of the tests.
  ruby_cleanup(0);
  return result;
}
