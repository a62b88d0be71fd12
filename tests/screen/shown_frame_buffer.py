"""Renders the demo scene with the frame buffer window shown, as a script without an event loop
does: it polls is_render_finished between sleeps. Then saves the image as a PNG and takes a
screenshot of the window with ImageMagick's import. Run on an X server:

    shown_frame_buffer.py OUT_DIR

Exit status 0 when both files are written, 3 when the render does not finish within a minute."""
import os
import subprocess
import sys
import time

import PyNyra

import demo_scene

WIDTH, HEIGHT = 96, 72
TITLE = "Nyra frame buffer"


def main(out):
    PyNyra.init_nyra("")
    r = PyNyra.BasicNyraRenderer()
    if not r.load_library(os.path.join(os.environ["NYRA_PLUGIN_DIR"], "nyra_*.so")):
        sys.exit("no plug-in library found")
    demo_scene.build(demo_scene.Scene(r), WIDTH, HEIGHT, gi_subdivs=1)
    r.setup_nfb(None)
    r.show_nfb(True)
    r.render()
    end = time.monotonic() + 60
    while not r.is_render_finished():
        if time.monotonic() > end:
            print("the render did not finish", flush=True)
            os._exit(3)  # the render thread may still wait for the window
        time.sleep(0.01)
    # The window paints what the last buckets brought while the script keeps calling in.
    for _ in range(50):
        r.is_render_finished()
        time.sleep(0.01)
    if not r.save_nfb_image(os.path.join(out, "render.png")):
        sys.exit("the image could not be saved")
    subprocess.run(["import", "-window", TITLE, os.path.join(out, "window.png")], check=True, timeout=60)
    r.is_render_finished()


if __name__ == "__main__":
    main(sys.argv[1])
