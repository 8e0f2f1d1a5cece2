# SPDX-License-Identifier: MIT
"""The module against the tool: the same pixels through Pillow and numpy,
its failures, its arrays without copies, and its threads."""
import os
import resource
import subprocess
import sys
import threading

import numpy
import pytest
from PIL import Image

import pixsmooth

TOOL = os.environ.get("PIXSMOOTH_TOOL", "pixsmooth")

# A few colours in shapes of one and two pixels: every kind of neighbourhood.
COLORS = numpy.array([[20, 30, 40, 255], [200, 40, 60, 255], [240, 220, 90, 255],
                      [40, 160, 80, 255], [90, 90, 230, 255]], dtype=numpy.uint8)


def sprite(seed=1, height=18, width=23, colors=COLORS):
    indices = numpy.random.RandomState(seed).randint(0, len(colors), (height, width))
    return numpy.ascontiguousarray(colors[indices])


def transparent_sprite():
    with_clear = numpy.vstack([COLORS, [[0, 0, 0, 0], [250, 250, 250, 128]]]).astype(numpy.uint8)
    return sprite(seed=2, colors=with_clear)


def indexed_image(transparency=bytes([255, 0, 255, 100])):
    """A P picture, by default with a transparent entry and one of alpha 100."""
    indices = numpy.random.RandomState(3).randint(0, 4, (16, 21)).astype(numpy.uint8)
    image = Image.fromarray(indices, "P")
    image.putpalette([10, 20, 30, 250, 10, 10, 10, 250, 10, 99, 99, 255])
    if transparency:
        image.info["transparency"] = transparency
    return image


def smoothed_by_tool(tmp_path, image, preset=2):
    """The tool's smoothed picture of `image` (written as PNG), as RGBA pixels."""
    source = tmp_path / "sprite.png"
    image.save(source)
    out = tmp_path / "out"
    subprocess.run([TOOL, "-p", str(preset), "-o", str(out), str(source)], check=True,
                   capture_output=True)
    with Image.open(out / "sprite_filtered.png") as result:
        return numpy.asarray(result.convert("RGBA"))


PICTURES = {
    "opaque": lambda: Image.fromarray(sprite(), "RGBA"),
    "opaque RGB": lambda: Image.fromarray(sprite()[:, :, :3], "RGB"),
    "transparent": lambda: Image.fromarray(transparent_sprite(), "RGBA"),
    "indexed with transparency": indexed_image,
    "indexed": lambda: indexed_image(transparency=None),
    "grey": lambda: Image.fromarray(sprite()[:, :, 0], "L"),
    "grey with alpha": lambda: Image.fromarray(transparent_sprite()[:, :, :2].copy(), "LA"),
}
MODES_BACK = {"RGBA": "RGBA", "RGB": "RGB", "P": "RGBA", "L": "L", "LA": "LA"}


@pytest.mark.parametrize("name", PICTURES)
def test_pillow_pictures_smooth_as_the_tool(tmp_path, name):
    image = PICTURES[name]()
    result = pixsmooth.smooth(image)
    assert isinstance(result, Image.Image)
    assert result.mode == MODES_BACK[image.mode]
    assert result.size == image.size
    expected = smoothed_by_tool(tmp_path, image)
    assert numpy.array_equal(numpy.asarray(result.convert("RGBA")), expected)


@pytest.mark.parametrize("preset", range(1, 6))
def test_every_preset_as_the_tool_through_numpy(tmp_path, preset):
    array = transparent_sprite()
    expected = smoothed_by_tool(tmp_path, Image.fromarray(array, "RGBA"), preset)
    by_number = pixsmooth.smooth(array, preset=preset)
    by_name = pixsmooth.smooth(array, preset=pixsmooth.PRESETS[preset - 1].name.upper())
    assert by_number.shape == array.shape and by_number.dtype == numpy.uint8
    assert numpy.array_equal(by_number, expected)
    assert numpy.array_equal(by_name, expected)


def test_the_smoothing_changes_the_pictures_of_the_tests():
    # A smoothing that gave its input back would pass the comparisons above
    # only if the tool did too; this pins that the pictures are blended.
    array = sprite()
    assert not numpy.array_equal(pixsmooth.smooth(array), array)


def test_an_rgb_array_comes_back_rgb_and_as_its_rgba_twin(tmp_path):
    rgba = sprite()
    smoothed = pixsmooth.smooth(numpy.ascontiguousarray(rgba[:, :, :3]))
    assert smoothed.shape == rgba.shape[:2] + (3,)
    assert numpy.array_equal(smoothed, pixsmooth.smooth(rgba)[:, :, :3])


def layouts(array):
    """The same pixels in other layouts of memory."""
    height, width, _ = array.shape
    padded = numpy.zeros((height, width + 5, 4), dtype=numpy.uint8)
    padded[:, :width] = array
    spread = numpy.zeros((height, width * 2, 4), dtype=numpy.uint8)
    spread[:, ::2] = array
    return {
        "rows padded": padded[:, :width],
        "every other column": spread[:, ::2],
        "Fortran order": numpy.asfortranarray(array),
        "upside down twice": array[::-1][::-1],
        "rows reversed then flipped back": numpy.ascontiguousarray(array[::-1])[::-1],
    }


@pytest.mark.parametrize("layout", layouts(sprite()).keys())
def test_every_layout_of_memory_gives_the_same_pixels(layout):
    array = sprite()
    other = layouts(array)[layout]
    assert numpy.array_equal(other, array)
    assert numpy.array_equal(pixsmooth.smooth(other), pixsmooth.smooth(array))
    assert pixsmooth.encode(other, "tga") == pixsmooth.encode(array, "tga")


def test_files_round_trip_through_open_save_decode_and_encode(tmp_path):
    array = transparent_sprite()
    for format in ("png", "tga"):
        path = tmp_path / f"sprite.{format}"
        written = pixsmooth.save(array, path)
        assert written == path.stat().st_size
        assert path.read_bytes() == pixsmooth.encode(array, format)
        assert numpy.array_equal(pixsmooth.open(path, as_array=True), array)
        assert numpy.array_equal(numpy.asarray(pixsmooth.decode(path.read_bytes())), array)
    pixsmooth.save(Image.fromarray(array, "RGBA"), tmp_path / "named", format="tga")
    assert (tmp_path / "named").read_bytes() == pixsmooth.encode(array, "tga")


def test_a_tga_file_starts_with_its_header():
    data = pixsmooth.encode(numpy.zeros((2, 3, 4), dtype=numpy.uint8), "tga")
    # Image type 2, 3 x 2 pixels, 32 bits, top row first.
    assert data[2] == 2 and data[12:17] == bytes([3, 0, 2, 0, 32])


def test_presets_and_version():
    assert [preset.number for preset in pixsmooth.PRESETS] == [1, 2, 3, 4, 5]
    assert pixsmooth.PRESETS[0].name == "soft"
    assert pixsmooth.__version__.count(".") == 2


def test_more_than_256_colours_fail_with_the_count():
    colors = numpy.array([[i % 256, i // 256, 7, 255] for i in range(300)], dtype=numpy.uint8)
    with pytest.raises(pixsmooth.Error) as raised:
        pixsmooth.smooth(colors.reshape(15, 20, 4))
    assert raised.value.failure == "TooManyColors"
    assert raised.value.cause == ("", "colors", 300)
    assert "More than 256 colors" in str(raised.value) and "300" in str(raised.value)
    assert isinstance(raised.value, ValueError)


WRONG_ARGUMENTS = [
    (numpy.zeros((4, 4, 4), dtype=numpy.float32), {}, TypeError, "dtype uint8"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint16), {}, TypeError, "dtype uint8"),
    (numpy.zeros((4, 4, 2), dtype=numpy.uint8), {}, ValueError, "shape"),
    (numpy.zeros((4, 16), dtype=numpy.uint8), {}, ValueError, "shape"),
    ([[1, 2, 3]], {}, TypeError, "PIL.Image.Image or a numpy array"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint8), {"preset": 9}, ValueError, "preset 9"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint8), {"preset": 2.0}, TypeError, "preset"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint8), {"threads": -1}, ValueError, "threads"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint8), {"threads": 2**40}, ValueError, "threads"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint8), {"grid": (1, 2, 3)}, ValueError, "grid"),
    (numpy.zeros((4, 4, 4), dtype=numpy.uint8), {"grid": (1.5, 2)}, ValueError, "grid"),
    (Image.new("I", (4, 4)), {}, ValueError, "mode I"),
]


@pytest.mark.parametrize("picture, options, error, words", WRONG_ARGUMENTS)
def test_wrong_arguments_say_what_is_wrong(picture, options, error, words):
    with pytest.raises(error, match=words):
        pixsmooth.smooth(picture, **options)


def test_failures_of_the_library_raise_error():
    with pytest.raises(pixsmooth.Error) as bad_name:
        pixsmooth.smooth(sprite(), preset="blurry")
    assert bad_name.value.failure == "InvalidArgument"
    with pytest.raises(pixsmooth.Error) as corrupt:
        pixsmooth.decode(b"\x89PNG\r\n\x1a\n" + bytes(40))
    assert corrupt.value.cause[0] == "PNG" and str(corrupt.value)
    with pytest.raises(pixsmooth.Error) as gif:
        pixsmooth.decode(b"GIF89a" + bytes(40))
    assert gif.value.failure == "NotAPicture" and "GIF" in str(gif.value)
    with pytest.raises(pixsmooth.Error) as missing:
        pixsmooth.open("/nonexistent/sprite.png")
    assert missing.value.failure == "CannotRead"
    with pytest.raises(ValueError, match="format"):
        pixsmooth.encode(sprite(), "gif")


def test_palette_lock_and_grid_reach_the_library():
    array = transparent_sprite()
    own = pixsmooth.smooth(array, lock_palette=True)
    colors = {tuple(pixel) for pixel in array.reshape(-1, 4)}
    assert {tuple(pixel) for pixel in own.reshape(-1, 4)} <= colors
    two = pixsmooth.smooth(array, lock_palette=[(0, 0, 0), (255, 255, 255)])
    assert {tuple(pixel) for pixel in two.reshape(-1, 4)} <= {(0, 0, 0, 255), (255, 255, 255, 255),
                                                             (0, 0, 0, 0)}
    # Cells of one pixel have no inner pixel: the sheet stays as it was.
    assert numpy.array_equal(pixsmooth.smooth(array, grid=(1, 1)), array)


def test_the_result_owns_the_librarys_pixels_without_a_copy():
    result = pixsmooth.smooth(sprite())
    assert not result.flags.owndata
    assert type(result.base).__name__ == "PyCapsule"
    assert result.flags.c_contiguous and result.flags.writeable


# Reads a large array in a process of its own and prints how much its peak
# memory grew while the module smoothed it: a copy of the picture would add
# the picture's size to what the library needs (its result and index map).
PEAK_GROWTH = """
import resource, sys, numpy
sys.path.insert(0, sys.argv[1])
import pixsmooth
side = 2048
array = numpy.zeros((side, side, 4), dtype=numpy.uint8)
array[::2, ::3] = (200, 10, 10, 255)
array[1::2, 1::3] = (10, 200, 10, 255)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = pixsmooth.smooth(array, threads=1)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print((after - before) * 1024 / array.nbytes)
"""


def test_a_large_array_is_read_without_a_copy():
    build_dir = os.environ["PYTHONPATH"]
    output = subprocess.run([sys.executable, "-c", PEAK_GROWTH, build_dir], check=True,
                            capture_output=True, text=True).stdout
    # Measured 1.47 pictures (the result, the index map, the blend's rows); a
    # copy of the input would add 1.
    assert float(output) < 1.9


def test_two_threads_at_once_give_the_results_of_one_after_the_other():
    pictures = [sprite(seed, 120, 140) for seed in range(8)]
    one_after_the_other = [pixsmooth.smooth(picture, threads=1) for picture in pictures]
    results = [None] * len(pictures)

    def work(first):
        for index in range(first, len(pictures), 2):
            results[index] = pixsmooth.smooth(pictures[index], threads=1)

    threads = [threading.Thread(target=work, args=(first,)) for first in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(numpy.array_equal(a, b) for a, b in zip(results, one_after_the_other))


def test_memory_holds_steady_over_many_calls():
    array = transparent_sprite()
    for _ in range(2000):
        pixsmooth.smooth(array)
    settled = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(10000):
        pixsmooth.smooth(array)
    # A leak of the picture (1.7 KB) a call would add 17 MB.
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - settled < 4096
