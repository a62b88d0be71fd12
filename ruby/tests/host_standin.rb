# A stand-in of the host modeller's Ruby API, as far as the extensions call it.
MB_YESNO = 4 unless defined?(MB_YESNO)

module UI
  @messages = []
  @answer = nil

  class << self
    attr_reader :messages
    # The answer to every message; `answers`, while it holds any, answers first, one each.
    attr_accessor :answer, :answers

    def messagebox(text, _type = nil)
      @messages << text
      @answers && !@answers.empty? ? @answers.shift : @answer
    end
  end
end

module Sketchup
  # Named key-value store attached to an entity.
  class AttributeDictionary
    attr_reader :name

    def initialize(name)
      @name = name
      @values = {}
    end

    def [](key)
      @values[key]
    end

    # The host answers the dictionary itself.
    def []=(key, value)
      @values[key] = value
      self
    end

    def delete_key(key)
      @values.delete(key)
    end

    def keys
      @values.keys
    end
  end

  # Anything that carries attribute dictionaries.
  class Entity
    def attribute_dictionary(name, create = false)
      @dictionaries ||= {}
      @dictionaries[name] = AttributeDictionary.new(name) if create && !@dictionaries.key?(name)
      @dictionaries[name]
    end

    def get_attribute(dictionary, key, default = nil)
      found = attribute_dictionary(dictionary)
      found && !found[key].nil? ? found[key] : default
    end

    def set_attribute(dictionary, key, value)
      attribute_dictionary(dictionary, true)[key] = value
      value
    end

    def deleted?
      false
    end
  end

  class Texture
    attr_reader :filename

    def initialize(filename)
      @filename = filename
    end
  end

  class Material < Entity
    attr_accessor :name, :color, :alpha
    attr_writer :display_name
    attr_reader :texture, :texture_assignments

    def initialize(name)
      super()
      @name = name
      @alpha = 1.0
      @texture_assignments = 0
    end

    def display_name
      @display_name || @name
    end

    # The host makes a texture of an image file; nil clears it.
    def texture=(file)
      @texture_assignments += 1
      @texture = file.nil? ? nil : Texture.new(file)
    end
  end

  class Materials
    include Enumerable

    def initialize
      @list = []
    end

    def add(name)
      material = Material.new(name)
      @list << material
      material
    end

    def remove(material)
      !@list.delete(material).nil?
    end

    # The list as it is, and back to such a list (how an aborted operation undoes additions).
    def snapshot
      @list.dup
    end

    def restore(list)
      @list = list
    end

    def [](key)
      key.is_a?(Integer) ? @list[key] : @list.find { |m| m.name == key }
    end

    def each(&block)
      @list.each(&block)
    end

    def count
      @list.size
    end
    alias length count
  end

  # Entities that carry a front material.
  class Drawingelement < Entity
    attr_accessor :material
  end

  class Face < Drawingelement
    attr_accessor :back_material
  end

  class Group < Drawingelement
    attr_reader :entities

    def initialize
      super
      @entities = Entities.new
    end
  end

  class ComponentDefinition < Entity
    attr_reader :name, :entities

    def initialize(name)
      super()
      @name = name
      @entities = Entities.new
    end
  end

  class ComponentInstance < Drawingelement
    attr_reader :definition

    def initialize(definition)
      super()
      @definition = definition
    end
  end

  # The entities of a model, a group or a component definition.
  class Entities
    include Enumerable

    def initialize
      @list = []
    end

    def add_face
      add(Face.new)
    end

    def add_group
      add(Group.new)
    end

    def add_instance(definition)
      add(ComponentInstance.new(definition))
    end

    def [](index)
      @list[index]
    end

    def each(&block)
      @list.each(&block)
    end

    def count
      @list.size
    end
    alias length count

    private

    def add(entity)
      @list << entity
      entity
    end
  end

  class Model < Entity
    attr_reader :materials, :entities, :definitions, :operations
    # The model's file; the empty text for a model never saved.
    attr_accessor :path
    # What start_operation and commit_operation answer.
    attr_accessor :start_answer, :commit_answer

    def initialize
      super
      @materials = Materials.new
      @entities = Entities.new
      @definitions = []
      @operations = []
      @path = ''
      @start_answer = true
      @commit_answer = true
    end

    def add_definition(name)
      definition = ComponentDefinition.new(name)
      @definitions << definition
      definition
    end

    def start_operation(name)
      @operations << [:start, name]
      @materials_at_start = @materials.snapshot
      @start_answer
    end

    def commit_operation
      @operations << [:commit]
      @commit_answer
    end

    # Takes back the materials added or removed since start_operation.
    def abort_operation
      @operations << [:abort]
      @materials.restore(@materials_at_start) if @materials_at_start
      true
    end
  end

  @active_model = nil

  class << self
    attr_accessor :active_model
  end
end

# The integration's scripts as the extensions call them; every call is recorded in `calls`.
module NyraForSketchUp
  @calls = []

  class << self
    attr_reader :calls

    def evaluate_material(material)
      @calls << [:evaluate_material, material]
      nil
    end

    # The host material's appearance: a plain colour (type 0) or a texture (type 1).
    def convert_material(material)
      @calls << [:convert_material, material]
      file = material.texture && material.texture.filename
      { 'material_type' => file ? 1 : 0, 'color' => material.color, 'alpha' => material.alpha, 'texture' => file }
    end

    # Every entity of the active model: its own, and those inside groups and component definitions.
    def grab_all_entities
      @calls << [:grab_all_entities]
      model = Sketchup.active_model
      found = []
      collect = lambda do |entities|
        entities.each do |entity|
          found << entity
          collect.call(entity.entities) if entity.is_a?(Sketchup::Group)
        end
      end
      collect.call(model.entities)
      model.definitions.each { |definition| collect.call(definition.entities) }
      found
    end

    def find_skp_material(name)
      @calls << [:find_skp_material, name]
      Sketchup.active_model.materials[name]
    end

    def hack_delete_skp_material(material)
      @calls << [:hack_delete_skp_material, material]
      Sketchup.active_model.materials.remove(material)
    end
  end
end
