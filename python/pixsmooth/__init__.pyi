# SPDX-License-Identifier: MIT
# Types of the package pixsmooth, for editors and type checkers.
import os
from typing import Literal, NamedTuple, Sequence, TypeVar, overload

import numpy
import numpy.typing
from PIL import Image

__version__: str

class Preset(NamedTuple):
    number: int
    name: str
    description: str

PRESETS: tuple[Preset, ...]

class Error(ValueError):
    failure: str
    cause: tuple[str, str, int]
    detail: str
    def __init__(
        self, text: str, failure: str = ..., cause: tuple[str, str, int] = ..., detail: str = ...
    ) -> None: ...

Array = numpy.typing.NDArray[numpy.uint8]
Picture = TypeVar("Picture", Image.Image, Array)

def smooth(
    picture: Picture,
    preset: int | str = 2,
    threads: int = 0,
    lock_palette: bool | Sequence[Sequence[int]] | Array | None = None,
    grid: tuple[int, int] | tuple[int, int, int, int] | None = None,
) -> Picture: ...
@overload
def open(path: str | os.PathLike[str], as_array: Literal[False] = ...) -> Image.Image: ...
@overload
def open(path: str | os.PathLike[str], as_array: Literal[True]) -> Array: ...
@overload
def decode(data: bytes, as_array: Literal[False] = ...) -> Image.Image: ...
@overload
def decode(data: bytes, as_array: Literal[True]) -> Array: ...
def encode(picture: Image.Image | Array, format: Literal["png", "tga"]) -> bytes: ...
def save(
    picture: Image.Image | Array,
    path: str | os.PathLike[str],
    format: Literal["png", "tga"] | None = None,
) -> int: ...
