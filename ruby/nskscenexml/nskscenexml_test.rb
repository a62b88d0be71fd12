# Scene records as the host keeps them (byte Arrays) converted to renderer XML.
require 'minitest/autorun'
require 'NskSceneXml'

class NskSceneXmlTest < Minitest::Test
  TESTDATA = ENV.fetch('NSK_SCENE_TESTDATA')
  OMNI = 2
  LAYERED = 1

  def record_bytes(family, type_id)
    bytes = IO.popen([ENV.fetch('NSK_FIXTURE_WRITER'), family, type_id.to_s], 'rb', &:read)
    assert $?.success?, "#{family} #{type_id} written"
    bytes.bytes
  end

  # Golden light documents hold the light inside an Assets element.
  def golden_light(name)
    lines = File.read(File.join(TESTDATA, 'lights', "#{name}.xml")).lines.map(&:strip).reject(&:empty?)
    assert_equal ['<Assets>', '</Assets>'], [lines.first, lines.last]
    lines[1..-2]
  end

  def xml_lines(text)
    text.lines.map(&:strip).reject(&:empty?)
  end

  def test_convert_light_gives_the_light_xml
    { 'LightOmni' => OMNI, 'LightSpot' => 4, 'LightRectangle' => 3, 'SunLight' => 5, 'SphereLight' => 7 }.each do |name, type_id|
      xml = NskSceneXml.convert_light(record_bytes('light', type_id), type_id)
      assert_equal Encoding::UTF_8, xml.encoding
      assert_equal golden_light(name), xml_lines(xml), name
    end
  end

  def test_bytes_keep_their_low_eight_bits
    bytes = record_bytes('light', OMNI)
    expected = NskSceneXml.convert_light(bytes, OMNI)
    assert_equal expected, NskSceneXml.convert_light(bytes.map { |b| b + 256 }, OMNI)
    assert_equal expected, NskSceneXml.convert_light(bytes, 2.0), 'type ids go through Integer conversion'
  end

  def test_convert_material_gives_its_assets
    xml = NskSceneXml.convert_material(record_bytes('material', LAYERED), LAYERED)
    lines = xml_lines(xml)
    assert_equal ['<Assets>', '</Assets>'], [lines.first, lines.last]
    assert_includes xml, 'type="material"'
  end

  class ByteList < Array; end

  def test_failures_give_nil
    light = record_bytes('light', OMNI)
    material = record_bytes('material', LAYERED)
    [
      [:convert_light, light.pack('C*'), OMNI],
      [:convert_light, [], OMNI],
      [:convert_light, nil, OMNI],
      [:convert_light, ByteList.new(light), OMNI],
      [:convert_light, light, 9999],
      [:convert_light, light, -1],
      [:convert_light, light, 2**40],
      [:convert_light, [0xff] * 8, OMNI],
      [:convert_material, material.pack('C*'), LAYERED],
      [:convert_material, [], LAYERED],
      [:convert_material, material, 9999],
      [:convert_material, [0xff] * 8, LAYERED],
    ].each do |function, data, type_id|
      assert_nil NskSceneXml.public_send(function, data, type_id), "#{function} #{data.class} #{type_id}"
    end
  end

  def test_conversion_errors_are_raised_by_ruby
    light = record_bytes('light', OMNI)
    assert_raises(TypeError) { NskSceneXml.convert_light(light, 'two') }
    assert_raises(TypeError) { NskSceneXml.convert_light(light, nil) }
    assert_raises(TypeError) { NskSceneXml.convert_material(['a'] + light, LAYERED) }
    assert_equal 'still works', (NskSceneXml.convert_light(light, OMNI) && 'still works')
  end

  def test_serialize_to_xml_writes_the_options_in_one_assets_element
    xml = NskSceneXml.serialize_to_xml(nil)
    assert_equal xml, NskSceneXml.serialize_to_xml(42), 'the argument is not used'
    lines = xml_lines(xml)
    assert_equal ['<Assets>', '</Assets>'], [lines.first, lines.last]
    assert_equal 21 + 1, lines.count('<Assets>')
    assert_includes xml, 'SettingsImageSampler'
    assert_includes xml, 'CameraPhysical'
  end
end
