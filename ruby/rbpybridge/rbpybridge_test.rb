# The Ruby-Python bridge as the host's scripts use it: messages both ways, imports, helpers.
require_relative '../tests/host_standin'
require 'minitest/autorun'

$from_python = []

def on_python(text)
  $from_python << text
end

def raising_handler(_text)
  raise ArgumentError, 'handler broke'
end

require 'RbPyBridge'

# Before any Python handler exists, messages to Python go nowhere.
BEFORE_HANDLER = PythonBridge.send('ping early')
PythonBridge.load_file('bridge_echo')
MESSAGES_AFTER_LOAD = UI.messages.dup
PythonBridge.set_read_handler('on_python')

class RbPyBridgeTest < Minitest::Test
  HOME = ENV.fetch('NYRA_PYTHON_HOME')

  def setup
    $from_python.clear
    UI.messages.clear
    PythonBridge.set_read_handler('on_python')
  end

  def ask(text)
    $from_python.clear
    assert_nil PythonBridge.send(text)
    $from_python.dup
  end

  def test_start_up
    assert_nil BEFORE_HANDLER
    assert_empty MESSAGES_AFTER_LOAD, 'the handler module loads without a failure message'
    assert defined?(StringIO), 'StringIO is registered'
  end

  def test_message_round_trip
    assert_equal ['pong hello'], ask('ping hello')
    reply = ask("ping caf\u00e9")
    assert_equal ["pong caf\u00e9"], reply
    assert_equal Encoding::UTF_8, reply.first.encoding
    assert_equal ['pong a'], ask("ping a\0b"), 'text ends at its first zero byte'
    text_like = Object.new
    def text_like.to_str = 'ping to_str'
    assert_equal ['pong to_str'], ask(text_like), 'string values go through'
  end

  def test_nil_arguments_return_false
    assert_equal false, PythonBridge.send(nil)
    assert_equal false, PythonBridge.load_file(nil)
    assert_equal false, PythonBridge.strip_invalid_chars(nil)
    assert_equal false, PythonBridge.set_read_handler(nil)
    assert_equal ['pong kept'], ask('ping kept'), 'set_read_handler(nil) keeps the handler'
    assert_raises(TypeError) { PythonBridge.send(42) }
    assert_raises(TypeError) { PythonBridge.set_read_handler(Object.new) }
  end

  def test_search_path
    entries = ask('path').first.split("\n")
    assert_equal [HOME, "#{HOME}/DLLS", "#{HOME}/Lib", "#{HOME}/../Nsk", "#{HOME}/Lib/site-packages"], entries.first(5)
    assert entries.drop(5).any? { |e| e.match?(%r{/python3\.\d+\z}) }, 'standard library follows'
    assert_equal ['{"ok": [1, 2]}'], ask('stdlib')
  end

  def test_python_side_errors_stay_in_python
    assert_nil PythonBridge.send('raise')
    assert_equal ['TypeError'], ask('bad_args')
    assert_equal ['TypeError parameter must be callable'], ask('add_none')
    assert_equal ['pong still'], ask('ping still'), 'the old handler stays'
  end

  def test_sends_from_other_threads_are_refused
    assert_equal ['thread RuntimeError: ToRuby may only be called on the host thread'], ask('thread')
  end

  def test_ruby_handler_errors_become_python_errors
    PythonBridge.set_read_handler('raising_handler')
    PythonBridge.send('call_ruby x')
    PythonBridge.set_read_handler('on_python')
    assert_equal ['Ruby read handler failed: handler broke'], ask('last_error')

    PythonBridge.set_read_handler('no_such_method_anywhere')
    PythonBridge.send('call_ruby x')
    PythonBridge.set_read_handler('on_python')
    assert_match(/\ARuby read handler failed: undefined method/, ask('last_error').first)
  end

  def test_send_error_shows_a_message_box
    assert_empty ask('error something broke')
    assert_equal ['something broke'], UI.messages
  end

  def test_load_file
    PythonBridge.load_file('no_such_module_here')
    assert_equal [LOAD_FAILURE], UI.messages
    UI.messages.clear
    [
      "bridge_echo; import ToRuby; ToRuby.send('injected')",
      "bridge_echo\nToRuby.send('injected')",
      'os.path; exit()',
      '..bridge_echo',
      'bridge_echo.',
      ''
    ].each do |name|
      assert_nil PythonBridge.load_file(name)
      assert_equal [LOAD_FAILURE], UI.messages, name
      UI.messages.clear
    end
    assert_empty $from_python, 'nothing ran'
    assert_nil PythonBridge.load_file('json.decoder'), 'dotted names import'
    assert_empty UI.messages
  end

  LOAD_FAILURE = 'Nyra for Sketchup was not able load, because it could not locate all dependent files'

  def test_folders
    main, site, appdata = ask('folders').first.split("\n")
    assert main.end_with?('/ruby//'), main
    assert File.exist?(File.join(main, 'RbPyBridge.so'))
    assert_equal "#{HOME}/Lib/site-packages", site
    refute appdata.end_with?('/')
    assert PythonBridge.nyraplugin_path.end_with?('ruby//nyraplugins'), PythonBridge.nyraplugin_path
    assert_equal ['0 0 None'], ask('windows')
  end

  def test_hex_forms
    { 1.0 => '3f800000', 0 => '00000000', -2 => 'c0000000', 0.1 => '3dcccccd' }.each do |x, hex|
      assert_equal hex, PythonBridge.float_to_hex(x), x.to_s
    end
    { 255 => '000000ff', -1 => 'ffffffff', 2**31 - 1 => '7fffffff', -2**31 => '80000000', 3.9 => '00000003' }
      .each { |n, hex| assert_equal hex, PythonBridge.int_to_hex(n), n.to_s }
    assert_raises(RangeError) { PythonBridge.int_to_hex(2**31) }
    assert_raises(RangeError) { PythonBridge.int_to_hex(2**40) }
    assert_raises(TypeError) { PythonBridge.float_to_hex('1') }
  end

  def test_strip_invalid_chars
    { "abc\ndef" => 'abc', "a\tb" => 'a', '' => '', "\x01abc" => '', "ab\x7fc" => 'ab',
      "caf\u00e9 ok" => "caf\u00e9 ok".b }.each do |text, expected|
      assert_equal expected.b, PythonBridge.strip_invalid_chars(text).b, text.inspect
    end
  end

  def test_does_file_exist
    assert_equal 1, PythonBridge.DoesFileExist(__dir__)
    assert_equal 1, PythonBridge.DoesFileExist(__FILE__)
    [nil, false, '', 12, "#{__dir__}/no such file", "\0#{__FILE__}"].each do |path|
      assert_nil PythonBridge.DoesFileExist(path), path.inspect
    end
  end
end
