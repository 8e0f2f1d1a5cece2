# SPDX-License-Identifier: MIT
"""pixsmooth: smooths palette-based pixel art.

Pictures are Pillow images (modes RGBA, RGB, P with or without transparency,
L, LA) or numpy arrays of dtype uint8 and shape (height, width, 4) or
(height, width, 3), RGBA or RGB. Failures of the library raise
pixsmooth.Error, a ValueError whose message is the tool's text.
"""

from collections import namedtuple as _namedtuple

from . import _pixsmooth

__all__ = ["Error", "Preset", "PRESETS", "smooth", "open", "save", "decode", "encode"]

__version__ = _pixsmooth.VERSION_TEXT.split()[-1]

Preset = _namedtuple("Preset", "number name description")
#: The weight presets, in order: (number, name, description).
PRESETS = tuple(Preset(*preset) for preset in _pixsmooth.PRESETS)


class Error(ValueError):
    """A failure of the library: str(error) is the tool's text for it.

    failure: the failure's name ("TooManyColors", "CorruptPicture", ...);
    cause: (format, field, value), e.g. ("", "colors", 300);
    detail: the library's own words, where it has any.
    """

    def __init__(self, text, failure="", cause=("", "", 0), detail=""):
        super().__init__(text)
        self.failure = failure
        self.cause = tuple(cause)
        self.detail = detail


# Pillow's modes and the mode each comes back in: a grey picture stays grey,
# since blending greys gives greys; a P picture comes back as RGBA.
_MODES_BACK = {"RGBA": "RGBA", "RGB": "RGB", "P": "RGBA", "L": "L", "LA": "LA"}


def _is_pillow_image(picture):
    try:
        from PIL import Image
    except ImportError:
        return False
    return isinstance(picture, Image.Image)


def _array_of_image(image):
    import numpy

    if image.mode not in _MODES_BACK:
        raise ValueError(
            f"pixsmooth: a picture of mode {image.mode} is not smoothed; "
            "give one of RGBA, RGB, P, L or LA")
    rgb_or_rgba = "RGB" if image.mode == "RGB" else "RGBA"
    return numpy.asarray(image.convert(rgb_or_rgba) if image.mode != rgb_or_rgba else image)


def _image_of_array(array, mode):
    from PIL import Image

    image = Image.fromarray(array, "RGBA" if array.shape[2] == 4 else "RGB")
    return image if image.mode == mode else image.convert(mode)


def _as_array(picture):
    """The picture as an array, and how to give the result back."""
    if _is_pillow_image(picture):
        mode = _MODES_BACK.get(picture.mode, picture.mode)
        return _array_of_image(picture), lambda array: _image_of_array(array, mode)
    import numpy

    if isinstance(picture, numpy.ndarray):
        return picture, lambda array: array
    raise TypeError(
        "pixsmooth: a picture is a PIL.Image.Image or a numpy array, not "
        f"{type(picture).__name__}")


def _lock_colors(lock_palette):
    import numpy

    colors = numpy.asarray(lock_palette, dtype=numpy.uint8)
    if colors.ndim != 2 or colors.shape[1] not in (3, 4):
        raise ValueError(
            "pixsmooth: lock_palette is True or a sequence of (r, g, b) or (r, g, b, a) colours")
    return colors.reshape(1, colors.shape[0], colors.shape[1])


def _is_whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _grid_tuple(grid):
    if grid is None:
        return None
    grid = tuple(grid)
    if len(grid) not in (2, 4) or not all(_is_whole(side) and 0 <= side < 2**31 for side in grid):
        raise ValueError(
            "pixsmooth: grid is (cell_width, cell_height) or "
            "(cell_width, cell_height, margin, spacing)")
    return grid + (0, 0) if len(grid) == 2 else grid


def smooth(picture, preset=2, threads=0, lock_palette=None, grid=None):
    """The smoothed picture, of the same kind and size.

    picture: a PIL.Image.Image (RGBA, RGB, P, L, LA) or a uint8 numpy array
      (height, width, 4) RGBA or (height, width, 3) RGB. A Pillow image comes
      back in its own mode, except P, which comes back as RGBA (its
      transparency kept). An array comes back as an array that owns the
      library's pixels, without a copy (an RGB one as a view of three of its
      four channels); a C-contiguous RGBA array, or one whose rows only are
      padded, is read in place, without a copy.
    preset: the weight preset, by number (1 to 5) or by name (PRESETS).
    threads: worker threads; 0 starts one a core for a picture of a million
      pixels or more. Give 1 when smoothing on several threads of your own.
    lock_palette: None; True to lock the result to the picture's own
      colours; or a sequence of (r, g, b) or (r, g, b, a) colours.
    grid: a sprite sheet's cells, (cell_width, cell_height) or
      (cell_width, cell_height, margin, spacing), each smoothed on its own.

    Python's other threads run while the library works.
    Raises Error (TooManyColors above 256 colours, ...), TypeError or
    ValueError for a wrong argument.
    """
    array, give_back = _as_array(picture)
    if not _is_whole(threads) or not 0 <= threads < 2**32:
        raise ValueError(f"pixsmooth: threads is a whole number of 0 or more, not {threads!r}")
    lock_own = lock_palette is True
    lock = None if lock_palette is None or lock_own else _lock_colors(lock_palette)
    smoothed = _pixsmooth.smooth_array(array, preset, threads, lock, lock_own, _grid_tuple(grid))
    return give_back(smoothed)


def _picture(array, as_array):
    return array if as_array else _image_of_array(array, "RGBA")


def open(path, as_array=False):  # noqa: A001 (the module's own open, as Pillow's)
    """Reads a PNG or TGA file: a Pillow RGBA image, or with as_array an
    RGBA numpy array. Raises Error."""
    return _picture(_pixsmooth.load(str(path)), as_array)


def decode(data, as_array=False):
    """Decodes the bytes of a PNG or TGA file, as open() reads it."""
    return _picture(_pixsmooth.decode(bytes(data)), as_array)


def encode(picture, format):  # noqa: A002
    """The bytes of a "png" or "tga" file of the picture: PNG indexed for 256
    colours or fewer, TGA of 32 bits. Raises Error."""
    array, _ = _as_array(picture)
    return _pixsmooth.encode(array, format)


def save(picture, path, format=None):  # noqa: A002
    """Writes the picture as a file, all or nothing, in `format` ("png" or
    "tga"), by default that of the path's extension. The bytes written come
    back. Raises Error."""
    array, _ = _as_array(picture)
    return _pixsmooth.save(array, str(path), format or "")
