# A stand-in of the host modeller's Ruby API, as far as the extensions call it.
MB_YESNO = 4 unless defined?(MB_YESNO)

module UI
  @messages = []
  @answer = nil

  class << self
    attr_reader :messages
    attr_accessor :answer

    def messagebox(text, _type = nil)
      @messages << text
      @answer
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
    attr_accessor :name, :color, :alpha, :texture

    def initialize(name)
      super()
      @name = name
      @display_name = name
      @alpha = 1.0
    end

    def display_name
      @name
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

  class Model < Entity
    attr_reader :materials, :entities

    def initialize
      super
      @materials = Materials.new
      @entities = []
    end
  end

  @active_model = nil

  class << self
    attr_accessor :active_model
  end
end
