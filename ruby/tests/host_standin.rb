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
