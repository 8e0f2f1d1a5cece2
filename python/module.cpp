// SPDX-License-Identifier: MIT
// The extension module _pixsmooth: numpy arrays of RGBA pixels in and out of
// the library, over the public header alone. The package pixsmooth
// (pixsmooth/__init__.py) adds Pillow's pictures and the checks of the
// arguments that are easier in Python.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Channel counts that serve as byte counts too, since each channel is one uint8. rgba is also the
// byte step between neighbouring pixels, even in the three-channel arrays that arrayOwning hands
// out.
constexpr int rgba = 4;
constexpr int rgb = 3;

// The words of the Failure enumeration, as Error.failure gives them.
std::string_view failureName(pixsmooth::Failure failure) {
    using enum pixsmooth::Failure;
    // The names are string literals, so the view returned from here stays valid after this local
    // table is gone.
    constexpr std::array names{
        std::pair{None, "None"},
        std::pair{CannotRead, "CannotRead"},
        std::pair{Truncated, "Truncated"},
        std::pair{FormatNotSupported, "FormatNotSupported"},
        std::pair{ModeNotSupported, "ModeNotSupported"},
        std::pair{NotEnoughMemory, "NotEnoughMemory"},
        std::pair{TooManyColors, "TooManyColors"},
        std::pair{CannotWrite, "CannotWrite"},
        std::pair{InvalidArgument, "InvalidArgument"},
        std::pair{CorruptPicture, "CorruptPicture"},
        std::pair{PictureTooLarge, "PictureTooLarge"},
        std::pair{NotAPicture, "NotAPicture"},
        std::pair{Cancelled, "Cancelled"},
        std::pair{CorruptPalette, "CorruptPalette"},
    };
    for (const auto& [value, name] : names) {
        if (value == failure) {
            return name;
        }
    }
    // A value without a row in the table still gets a usable name, so reporting a failure cannot
    // itself fail here.
    return "Unknown";
}

// Raises pixsmooth.Error (defined by the package, a ValueError) for a failed
// result: its message is the tool's text, its attributes the failure's parts.
template <typename T> [[noreturn]] void raiseFailure(const pixsmooth::Result<T>& result) {
    std::string text = pixsmooth::failureText(result);
    // The general description of the failure stands in when the result has no text of its own, so
    // the exception is not raised with an empty message.
    if (text.empty()) {
        text = std::string(pixsmooth::describe(result.failure));
    }
    // Looked up at the moment of raising, not while this module loads, so loading it does not
    // depend on the package being importable yet. This calls into Python, so the GIL must be held.
    const py::object errorClass = py::module_::import("pixsmooth").attr("Error");
    const py::tuple cause = py::make_tuple(std::string(result.cause.format),
                                           std::string(result.cause.field), result.cause.value);
    // The four positional arguments are message, failure name, cause tuple and detail; the Error
    // class has to accept them in this order.
    const py::object error =
        errorClass(text, std::string(failureName(result.failure)), cause, result.detail);
    // The order matters: error_already_set takes over the Python error that is pending when it is
    // constructed, so the error has to be set first.
    PyErr_SetObject(errorClass.ptr(), error.ptr());
    throw py::error_already_set();
}

// Moves the value out of a successful result or raises for a failed one. Raising needs the GIL, so
// callers come here after the block that released it has ended.
template <typename T> T valueOrRaise(pixsmooth::Result<T>&& result) {
    if (!result.ok()) {
        raiseFailure(result);
    }
    return std::move(result.value);
}

// A picture's pixels as the library reads them: a view straight over the
// array's buffer when its rows are RGBA pixels one after the other, else a
// copy of them (three channels, or another layout) that the view points into.
struct ArrayPicture {
    py::array array; // keeps the buffer alive while the view is used
    // Stays empty when the view reads the array in place. Once the view points here the vector
    // must not grow, as that could move its pixels.
    std::vector<pixsmooth::Pixel> copy;
    pixsmooth::ImageView view;
    // The count the caller's array had, kept because the view is RGBA in either case; smoothArray
    // uses it to return the same shape it was given.
    int channels = rgba;
};

// The gate before any pixel is read: a wrong dtype gives a TypeError, a wrong shape or size a
// ValueError. copyPixels and the narrowing to int in readArray rely on it having passed.
void checkArrayKind(const py::array& array) {
    if (!array.dtype().is(py::dtype::of<std::uint8_t>())) {
        throw py::type_error("pixsmooth: a picture array must be of dtype uint8, not " +
                             std::string(py::str(array.dtype())));
    }
    // The number of dimensions is tested first, because shape(2) does not exist for an array with
    // fewer than three.
    if (array.ndim() != 3 || (array.shape(2) != rgba && array.shape(2) != rgb)) {
        throw py::value_error("pixsmooth: a picture array must be of shape (height, width, 4) or "
                              "(height, width, 3), not " +
                              std::string(py::str(py::object(array.attr("shape")))));
    }
    if (array.shape(0) > pixsmooth::largestSide || array.shape(1) > pixsmooth::largestSide) {
        throw py::value_error("pixsmooth: a picture's sides must be at most " +
                              std::to_string(pixsmooth::largestSide) + " pixels");
    }
}

// Whether the library can read the array's rows in place: pixels of four
// bytes side by side, rows a whole number of pixels apart, forwards.
bool readableInPlace(const py::array& array) {
    // Strides are in bytes and may be negative. For a width of 5, row strides of 20 and 24 both
    // pass, the latter with one pixel of padding; 22 is no whole number of pixels, and a picture
    // flipped with [::-1] has a negative stride, so both are copied.
    const auto rowStride = array.strides(0);
    return array.shape(2) == rgba && array.strides(2) == 1 && array.strides(1) == rgba &&
           rowStride > 0 && rowStride % rgba == 0 && rowStride / rgba >= array.shape(1);
}

// Packs the pixels row by row without gaps, whatever the array's strides. The unchecked accessor
// tests the number of dimensions but neither the dtype nor the indices, so checkArrayKind must
// have run before.
std::vector<pixsmooth::Pixel> copyPixels(const py::array& array) {
    const auto channels = array.unchecked<std::uint8_t, 3>();
    std::vector<pixsmooth::Pixel> pixels;
    pixels.reserve(std::size_t(channels.shape(0)) * std::size_t(channels.shape(1)));
    for (py::ssize_t y = 0; y < channels.shape(0); ++y) {
        for (py::ssize_t x = 0; x < channels.shape(1); ++x) {
            // Three-channel pixels become opaque.
            const std::uint8_t alpha = channels.shape(2) == rgba ? channels(y, x, 3) : 255;
            pixels.emplace_back(channels(y, x, 0), channels(y, x, 1), channels(y, x, 2), alpha);
        }
    }
    return pixels;
}

std::unique_ptr<ArrayPicture> readArray(const py::array& array) {
    checkArrayKind(array);
    auto picture = std::make_unique<ArrayPicture>();
    // This takes another reference to the same numpy array; the pixels are not copied.
    picture->array = array;
    picture->channels = int(array.shape(2));
    const int height = int(array.shape(0));
    const int width = int(array.shape(1));
    if (readableInPlace(array)) {
        const auto* pixels = static_cast<const pixsmooth::Pixel*>(array.data());
        // The view's row step counts pixels, not bytes: a row stride of 24 becomes 6.
        picture->view = {width, height, pixels, std::size_t(array.strides(0) / rgba)};
    } else {
        picture->copy = copyPixels(array);
        // Set after the copy is complete, since filling the vector determines where its data lies.
        // The rows are packed, so no row step is given.
        picture->view = {width, height, picture->copy.data()};
    }
    return picture;
}

// The image as an array that owns it, without a copy: (height, width, 4), or
// (height, width, 3) over the same buffer for a picture given in RGB.
py::array arrayOwning(pixsmooth::Image&& image, int channels = rgba) {
    auto* owned = new pixsmooth::Image(std::move(image));
    // The capsule becomes the array's base object, and its destructor frees the image once the
    // last array that refers to it is gone.
    const py::capsule owner(owned, [](void* pointer) {
        delete static_cast<pixsmooth::Image*>(pointer); // NOLINT(cppcoreguidelines-owning-memory)
    });
    const auto width = py::ssize_t(owned->width);
    const std::vector<py::ssize_t> shape{owned->height, width, channels};
    // The pixel step stays four bytes even for three channels, so the alpha byte is skipped rather
    // than removed: a width of 5 gives strides of 20, 4 and 1 in both cases.
    const std::vector<py::ssize_t> strides{width * rgba, rgba, 1};
    auto* bytes = reinterpret_cast<std::uint8_t*>(owned->pixels.data());
    // Passing the owner makes pybind11 wrap the buffer; without a base object it would copy the
    // pixels.
    return py::array_t<std::uint8_t>(shape, strides, bytes, owner);
}

int presetNumber(const py::object& preset) {
    if (py::isinstance<py::str>(preset)) {
        return valueOrRaise(pixsmooth::presetNamed(preset.cast<std::string>())).number;
    }
    // Python's bool is a subclass of int, so without the second test True would pass as the number
    // 1.
    if (py::isinstance<py::int_>(preset) && !py::isinstance<py::bool_>(preset)) {
        const int number = preset.cast<int>();
        if (number < pixsmooth::firstPreset || number > pixsmooth::lastPreset) {
            throw py::value_error("pixsmooth: preset " + std::to_string(number) +
                                  " is not one of " + std::to_string(pixsmooth::firstPreset) +
                                  " to " + std::to_string(pixsmooth::lastPreset));
        }
        return number;
    }
    throw py::type_error("pixsmooth: the preset is a number or a name, not " +
                         std::string(py::str(preset.get_type().attr("__name__"))));
}

using GridTuple = std::tuple<int, int, int, int>;

// Smooths an array; `lock` holds the lock palette's pixels (empty: none),
// `lockOwn` locks to the picture's own colours instead.
py::array smoothArray(const py::array& array, const py::object& preset, unsigned threads,
                      const std::optional<py::array>& lock, bool lockOwn,
                      const std::optional<GridTuple>& grid) {
    // Holds the array and any copy until the function returns, which keeps the view usable while
    // the GIL is released.
    const auto picture = readArray(array);
    pixsmooth::SmoothOptions options;
    options.preset = presetNumber(preset);
    options.threads = threads;
    if (grid) {
        const auto& [cellWidth, cellHeight, margin, spacing] = *grid;
        options.grid = {cellWidth, cellHeight, margin, spacing};
    }
    std::vector<pixsmooth::Pixel> lockColors;
    // The palette may be an array of three or four channels; its pixels are taken row by row.
    if (lock) {
        checkArrayKind(*lock);
        lockColors = copyPixels(*lock);
    }
    // Remains default-constructed when lockOwn is false; the test before smoothing relies on such
    // a result counting as ok.
    pixsmooth::Result<std::vector<pixsmooth::Pixel>> ownColors;
    pixsmooth::Result<pixsmooth::Image> result;
    {
        // Other Python threads can run during the work. Nothing in this block may touch a Python
        // object or raise a Python error, so failures are kept in the results and raised after it.
        const py::gil_scoped_release unlocked;
        if (lockOwn) {
            ownColors = pixsmooth::colorsInOrder(picture->view);
            // Replaces whatever came from lock, so lockOwn wins when both are given.
            lockColors = std::move(ownColors.value);
        }
        options.lockPalette = lockColors;
        if (ownColors.ok()) {
            result = pixsmooth::smooth(picture->view, options);
        }
    }
    // Checked before the smoothing result, which was never assigned if collecting the colours
    // failed.
    if (!ownColors.ok()) {
        raiseFailure(ownColors);
    }
    return arrayOwning(valueOrRaise(std::move(result)), picture->channels);
}

py::array decodeBytes(const py::bytes& bytes) {
    // A view into the bytes object's own buffer; the argument keeps that object alive while the
    // GIL is released.
    const std::string_view data = bytes;
    pixsmooth::Result<pixsmooth::Image> result;
    {
        const py::gil_scoped_release unlocked;
        result =
            pixsmooth::decode({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }
    return arrayOwning(valueOrRaise(std::move(result)));
}

py::array loadFile(const std::string& path) {
    pixsmooth::Result<pixsmooth::Image> result;
    {
        const py::gil_scoped_release unlocked;
        result = pixsmooth::load(path);
    }
    return arrayOwning(valueOrRaise(std::move(result)));
}

// Turns the null pointer for an unknown name into a ValueError, so callers always get a usable
// format.
pixsmooth::Format formatCalled(const std::string& name) {
    const auto* format = pixsmooth::formatNamed(name);
    if (format == nullptr) {
        throw py::value_error("pixsmooth: no picture format is called \"" + name +
                              "\" (png or tga)");
    }
    return format->format;
}

py::bytes encodeArray(const py::array& array, const std::string& formatName) {
    // The array is checked before the format name, so with both wrong the error is about the
    // array.
    const auto picture = readArray(array);
    const auto format = formatCalled(formatName);
    pixsmooth::Result<std::vector<std::uint8_t>> result;
    {
        const py::gil_scoped_release unlocked;
        result = pixsmooth::encode(picture->view, format);
    }
    const auto bytes = valueOrRaise(std::move(result));
    // Copies the encoded bytes into a new Python object, as the vector ends with this function.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint64_t saveArray(const py::array& array, const std::string& path,
                        const std::string& formatName) {
    const auto picture = readArray(array);
    pixsmooth::Format format{};
    // An empty name means that the path's extension decides; a name that is given takes precedence
    // over the extension.
    if (formatName.empty()) {
        const auto* known = pixsmooth::formatOfPath(path);
        if (known == nullptr) {
            throw py::value_error("pixsmooth: the name " + path +
                                  " has no picture format's extension; give format=\"png\" or "
                                  "\"tga\"");
        }
        format = known->format;
    } else {
        format = formatCalled(formatName);
    }
    pixsmooth::Result<std::uint64_t> result;
    {
        const py::gil_scoped_release unlocked;
        result = pixsmooth::save(path, picture->view, format);
    }
    return valueOrRaise(std::move(result));
}

py::tuple presets() {
    py::list list;
    for (const auto& preset : pixsmooth::presetDescriptions()) {
        list.append(py::make_tuple(preset.number, std::string(preset.name),
                                   std::string(preset.description)));
    }
    // Collected in a list and then frozen into a tuple, so Python code cannot alter the shared
    // PRESETS value.
    return py::tuple(list);
}

} // namespace

PYBIND11_MODULE(_pixsmooth, module) {
    module.doc() = "The library's calls over numpy arrays; use the package pixsmooth instead.";
    // No argument has a default, so the caller passes all six; lock and grid accept None for
    // absent.
    module.def("smooth_array", &smoothArray, py::arg("array"), py::arg("preset"),
               py::arg("threads"), py::arg("lock"), py::arg("lock_own"), py::arg("grid"),
               "Smooths an array of (height, width, 4 or 3) uint8; the result owns its pixels.");
    module.def("decode", &decodeBytes, py::arg("data"), "Decodes a PNG or TGA file's bytes.");
    module.def("load", &loadFile, py::arg("path"), "Reads a PNG or TGA file.");
    module.def("encode", &encodeArray, py::arg("array"), py::arg("format"),
               "Encodes an array as a PNG or TGA file's bytes.");
    module.def("save", &saveArray, py::arg("array"), py::arg("path"), py::arg("format"),
               "Writes an array as a file, all or nothing; the bytes written come back.");
    // Built once, when the module is loaded.
    module.attr("PRESETS") = presets();
    module.attr("VERSION_TEXT") = std::string(pixsmooth::versionText());
}
