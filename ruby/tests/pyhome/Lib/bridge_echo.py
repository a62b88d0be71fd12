"""Answers the Ruby tests' messages through ToRuby."""
import sys
import threading

import ToRuby

last_error = "none"


def _answer_from_thread():
    result = []

    def run():
        try:
            ToRuby.send("from a worker thread")
            result.append("sent")
        except Exception as error:  # noqa: BLE001 - reported back to Ruby
            result.append("%s: %s" % (type(error).__name__, error))

    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
    return result[0]


def on_message(text):
    global last_error
    command, _, argument = text.partition(" ")
    if command == "ping":
        ToRuby.send("pong " + argument)
    elif command == "path":
        ToRuby.send("\n".join(sys.path))
    elif command == "stdlib":
        import json
        ToRuby.send(json.dumps({"ok": [1, 2]}))
    elif command == "thread":
        ToRuby.send("thread " + _answer_from_thread())
    elif command == "add_none":
        try:
            ToRuby.add_read_handler(None)
            ToRuby.send("no error")
        except TypeError as error:
            ToRuby.send("TypeError " + str(error))
    elif command == "raise":
        raise ValueError("stays in Python")
    elif command == "error":
        ToRuby.send_error(argument)
    elif command == "folders":
        ToRuby.send("\n".join([ToRuby.main_folder(), ToRuby.get_site_packages_folder(),
                               ToRuby.get_common_appdata()]))
    elif command == "windows":
        ToRuby.send("%d %d %r" % (ToRuby.sketchup_window_id(), ToRuby.get_win_proc(5),
                                  ToRuby.set_win_proc(5, 6)))
    elif command == "call_ruby":
        try:
            ToRuby.send(argument)
            last_error = "none"
        except RuntimeError as error:
            last_error = str(error)
    elif command == "last_error":
        ToRuby.send(last_error)
    elif command == "bad_args":
        try:
            ToRuby.send(1)
            ToRuby.send("no error")
        except TypeError:
            ToRuby.send("TypeError")


ToRuby.add_read_handler(on_message)
