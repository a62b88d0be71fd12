# The module record read from a stand-in host model.
require 'minitest/autorun'
require_relative '../tests/host_standin'
require 'NskSceneXml'

class OldDeserializeTest < Minitest::Test
  DICTIONARY = '{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}'.freeze

  def module_bytes(version, *extra)
    bytes = IO.popen([ENV.fetch('NSK_FIXTURE_WRITER'), 'module', version.to_s, *extra], 'rb', &:read)
    assert $?.success?, "module record #{version} written"
    bytes.bytes
  end

  def model_with(serial_data)
    model = Sketchup::Model.new
    model.set_attribute(DICTIONARY, 'serial_data', serial_data)
    model
  end

  # The options XML of a record that was rejected before its options were read.
  def default_options_xml
    bytes = module_bytes(6)
    bytes[0] = 1 # minor part 1
    assert_equal false, NskSceneXml.old_deserialize(model_with(bytes))
    NskSceneXml.serialize_to_xml(nil)
  end

  def test_every_known_version_is_read_and_gives_its_options
    defaults = default_options_xml
    refute_includes defaults, '1234'
    (1..6).each do |version|
      assert_equal true, NskSceneXml.old_deserialize(model_with(module_bytes(version))), "version #{version}"
      xml = NskSceneXml.serialize_to_xml(nil)
      assert_includes xml, '1234', "version #{version} options"
    end
  end

  def test_a_rejected_record_leaves_default_options
    defaults = default_options_xml
    assert NskSceneXml.old_deserialize(model_with(module_bytes(6)))
    bytes = module_bytes(6)
    bytes[0] = 1
    assert_equal false, NskSceneXml.old_deserialize(model_with(bytes))
    assert_equal defaults, NskSceneXml.serialize_to_xml(nil)
    [0, 7, 0xFFFF].each do |version|
      bytes = module_bytes(6)
      bytes[2, 2] = [version & 0xFF, version >> 8]
      assert_equal false, NskSceneXml.old_deserialize(model_with(bytes)), "major version #{version}"
      assert_equal defaults, NskSceneXml.serialize_to_xml(nil)
    end
  end

  def test_a_damaged_sky_record_fails_the_read
    three = module_bytes(3)
    four = module_bytes(4)
    assert_equal three[4..], four[4...three.size], 'version 4 extends version 3 by the sky record'
    four[three.size, 4] = [0xFF] * 4
    assert_equal false, NskSceneXml.old_deserialize(model_with(four))
    assert_equal false, NskSceneXml.old_deserialize(model_with(four[0...three.size])), 'sky record missing'
  end

  def test_a_missing_record_gives_false_and_nil_gives_nil
    assert_nil NskSceneXml.old_deserialize(nil)
    assert_nil NskSceneXml.old_deserialize(false)
    assert_equal false, NskSceneXml.old_deserialize(Sketchup::Model.new), 'no dictionary'
    assert_equal false, NskSceneXml.old_deserialize(Object.new), 'no attribute dictionaries'
    assert_equal false, NskSceneXml.old_deserialize(42)
    assert_equal false, NskSceneXml.old_deserialize(model_with([])), 'empty Array'
    assert_equal false, NskSceneXml.old_deserialize(model_with(module_bytes(6).pack('C*'))), 'not an Array'
    assert_equal false, NskSceneXml.old_deserialize(model_with(false))
    assert_equal false, NskSceneXml.old_deserialize(model_with(module_bytes(6)[0, 10])), 'truncated'
  end

  # Host objects whose methods raise: the errors stay inside the call.
  class RaisingModel < Sketchup::Entity
    def attribute_dictionary(*)
      raise 'host failure'
    end
  end

  class RaisingDictionary < Sketchup::AttributeDictionary
    def [](_key)
      raise ArgumentError, 'no such key'
    end
  end

  class ModelWithRaisingDictionary < Sketchup::Entity
    def attribute_dictionary(name, _create = false)
      RaisingDictionary.new(name)
    end
  end

  def test_host_errors_give_false_and_are_cleared
    assert_equal false, NskSceneXml.old_deserialize(RaisingModel.new)
    assert_equal false, NskSceneXml.old_deserialize(ModelWithRaisingDictionary.new)
    assert_nil $!
  end

  def test_byte_conversion_errors_are_raised_by_ruby
    assert_raises(TypeError) { NskSceneXml.old_deserialize(model_with(['a'] + module_bytes(6))) }
    assert NskSceneXml.old_deserialize(model_with(module_bytes(6)))
  end
end
