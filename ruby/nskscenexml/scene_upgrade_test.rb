# The scene upgrade that reading an older module record starts, on a stand-in host model.
require 'minitest/autorun'
require 'fileutils'
require 'tmpdir'
require_relative '../tests/host_standin'
require 'NskSceneXml'

class SceneUpgradeTest < Minitest::Test
  DICTIONARY = '{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}'.freeze
  BACKUP = 'Unnamed_NskSR1_Upgrade_Backup.skp'.freeze
  QUESTION = 'We have made some changes to the way we handle materials in Nyra for SketchUp. An upgrade will be ' \
             'required to convert your older scenes to work with the new setup. Would you like to proceed?'.freeze
  BACKED_UP = "We have backed up this file to '#{BACKUP}' in case you are unhappy with the file upgrade changes".freeze

  # A module record of `version` holding the scene materials Brick, Oak, Wood, LinkedOak (linked to
  # the host material "Oak"), LinkedGone (linked to a host material the model lacks) and the default.
  def upgrade_record(version)
    bytes = IO.popen([ENV.fetch('NSK_FIXTURE_WRITER'), 'upgrade', version.to_s], 'rb', &:read)
    assert $?.success?, "upgrade record #{version} written"
    bytes.bytes
  end

  def setup
    @previous = Dir.pwd
    @folder = Dir.mktmpdir('nsk_upgrade')
    Dir.chdir(@folder)
    @model = Sketchup::Model.new
    @model.path = File.join(@folder, 'old scene.skp')
    File.binwrite(@model.path, (0...10_000).map { |i| (i * 13) % 256 }.pack('C*'))
    @model.set_attribute(DICTIONARY, 'serial_data', upgrade_record(5))
    Sketchup.active_model = @model
    UI.messages.clear
    UI.answer = 6
    NyraForSketchUp.calls.clear
  end

  def teardown
    Dir.chdir(@previous)
    FileUtils.remove_entry(@folder)
    Sketchup.active_model = nil
  end

  def mark(entity, name)
    entity.set_attribute(DICTIONARY, 'nyra_material', name)
    entity
  end

  def stored_name(material)
    material.get_attribute(DICTIONARY, 'nyra_material_name')
  end

  def test_an_older_record_upgrades_the_model
    oak = @model.materials.add('Oak')
    @model.materials.add('brick')
    kept = @model.materials.add('kept')
    linked = mark(@model.entities.add_face, 'LinkedOak')
    plain = mark(@model.entities.add_face, 'Wood')
    plain.material = kept
    cased = mark(@model.entities.add_group.entities.add_face, 'linkedoak')
    gone = mark(@model.add_definition('part').entities.add_face, 'LinkedGone')
    gone.material = kept

    assert_equal true, NskSceneXml.old_deserialize(@model)

    assert_equal [QUESTION, BACKED_UP], UI.messages
    assert_equal File.binread(@model.path), File.binread(BACKUP), 'backup identical to the model file'
    assert_equal [[:start, 'Nsk Scene Upgrade'], [:commit]], @model.operations
    assert_equal %w[Oak brick kept Brick1 Oak1 Wood], @model.materials.map(&:name)
    wood = @model.materials['Wood']
    assert_equal 'Wood', stored_name(wood)
    assert_equal 1, wood.get_attribute(DICTIONARY, 'nyra_material_type')
    assert_equal 4096, wood.get_attribute(DICTIONARY, 'nyra_material').size
    assert_equal [51, 102, 153], wood.color, 'evaluated into the host material'
    assert_equal 'Brick1', stored_name(@model.materials['Brick1']), 'renamed clear of the host material brick'
    assert_equal 'Oak', stored_name(oak), 'the linked host material holds the record of its name'
    assert_includes NyraForSketchUp.calls, [:convert_material, oak]
    assert_equal %w[Gone Oak], NyraForSketchUp.calls.select { |c| c[0] == :find_skp_material }.map(&:last)

    assert_same oak, linked.material, 'a linked material gives way to its host material'
    assert_same kept, plain.material
    assert_same kept, gone.material
    assert_nil cased.material, 'marks are compared exactly'
    [linked, plain, cased, gone].each { |e| assert_nil e.get_attribute(DICTIONARY, 'nyra_material') }

    assert_includes NskSceneXml.serialize_to_xml(nil), '1234', 'the options were read'
  end

  def test_only_older_versions_upgrade
    assert_equal true, NskSceneXml.old_deserialize(@model.tap { |m| m.set_attribute(DICTIONARY, 'serial_data', upgrade_record(6)) })
    assert_empty UI.messages
    assert_empty @model.operations
    (1..4).each do |version|
      UI.messages.clear
      @model.set_attribute(DICTIONARY, 'serial_data', upgrade_record(version))
      UI.answer = 7
      assert_equal true, NskSceneXml.old_deserialize(@model), "version #{version}"
      assert_equal [QUESTION], UI.messages, "version #{version} asks"
    end
    assert_empty @model.operations, 'declined: nothing changed'
    refute File.exist?(BACKUP)
  end

  # After an aborted upgrade the scene table is as it was read: an upgrade started by a record
  # without materials (version 1) converts the same materials again.
  def test_a_failed_commit_aborts_the_operation_and_restores_the_scene_table
    @model.materials.add('Oak')
    @model.commit_answer = false
    assert_equal true, NskSceneXml.old_deserialize(@model), 'the read itself succeeded'
    assert_equal [[:start, 'Nsk Scene Upgrade'], [:commit], [:abort]], @model.operations
    assert_equal %w[Oak], @model.materials.map(&:name), 'the host took its materials back'
    assert_nil $!

    @model.commit_answer = true
    NyraForSketchUp.calls.clear
    @model.set_attribute(DICTIONARY, 'serial_data', upgrade_record(1))
    assert_equal true, NskSceneXml.old_deserialize(@model)
    assert_equal [:commit], @model.operations.last
    assert_equal %w[Oak Brick Oak1 Wood], @model.materials.map(&:name)
    assert_equal %w[Gone Oak], NyraForSketchUp.calls.select { |c| c[0] == :find_skp_material }.map(&:last),
                 'the linked materials are back'
  end

  # A host material that every name matches: no name is ever free.
  class GreedyName
    def casecmp(_other)
      0
    end
  end

  def test_materials_without_a_free_name_are_left_and_the_upgrade_ends
    @model.materials.add('any').define_singleton_method(:display_name) { GreedyName.new }
    assert_equal true, NskSceneXml.old_deserialize(@model)
    assert_equal [[:start, 'Nsk Scene Upgrade'], [:commit]], @model.operations
    assert_equal %w[any], @model.materials.map(&:name), 'no host material made'
  end

  def test_an_unsaved_model_asks_before_going_on
    @model.path = ''
    UI.answers = [6, 7]
    assert_equal true, NskSceneXml.old_deserialize(@model)
    assert_equal 2, UI.messages.size
    assert_match(/unable to back up this file/, UI.messages.last)
    assert_empty @model.operations
  end
end
