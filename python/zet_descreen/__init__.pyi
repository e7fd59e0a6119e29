from os import PathLike
from typing import Optional, Union

from PIL.Image import Image

from ._native import METHODS as METHODS
from ._native import DescreenedFile as DescreenedFile
from ._native import Descreener as Descreener
from ._native import ImageFileError as ImageFileError
from ._native import ScreenAnalysis as ScreenAnalysis
from ._native import analyze as analyze
from ._native import descreen as descreen

def descreen_file(
    src: Union[str, PathLike[str]],
    dst: Union[str, PathLike[str]],
    *,
    dpi: Optional[int] = None,
    method: str = "spec",
    lpi: Optional[int] = None,
    threads: int = 0,
    max_megapixels: int = 2000,
) -> DescreenedFile: ...
def descreen_image(
    image: Image, dpi: Optional[int] = None, *, method: str = "spec", lpi: Optional[int] = None, threads: int = 0
) -> Image: ...
def send_debug_console_to(path: Optional[Union[str, PathLike[str]]]) -> None: ...
