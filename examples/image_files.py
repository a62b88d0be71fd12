"""The pixels of a saved image file, read from the file as it is now."""
import OpenImageIO as oiio


def read_pixels(path, format=oiio.FLOAT, config=None):
    """The pixels (rows of channels) of the image file at path as it is now, in the given format;
    config: an ImageSpec of reading hints. ImageBuf reads through the shared image cache, which keeps
    a file's pixels by its name: a file saved again under a name read before could read as it was."""
    image = oiio.ImageInput.open(path, config) if config is not None else oiio.ImageInput.open(path)
    if image is None:
        raise RuntimeError("%s cannot be read: %s" % (path, oiio.geterror()))
    try:
        pixels = image.read_image(format)
        if pixels is None:
            raise RuntimeError("%s cannot be read: %s" % (path, image.geterror()))
        return pixels
    finally:
        image.close()
