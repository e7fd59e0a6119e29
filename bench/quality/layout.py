"""What a page shows, at device resolution: the tones each ink screens, the
solid ink of type, rules and shapes, and the rectangles of every region.

A page is a small card: a title and rule, a photo, a row of flat tints, two
tone ramps, screened type on tints, solid shapes beside rules of 0.25 to 2 pt,
and solid text from 8 down to 4 pt. Sizes are in inches at scale 1; a
smaller scale shrinks everything alike (for quick tests).
"""

import numpy as np
from PIL import Image, ImageDraw, ImageFont

DEVICE_DPI = 2400
# Page sizes are multiples of this (inches), so that every scan resolution
# integrates whole device pixels.
SIZE_STEP_IN = 0.02
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
SANS = FONT_DIR + "DejaVuSans.ttf"
SANS_BOLD = FONT_DIR + "DejaVuSans-Bold.ttf"
SERIF = FONT_DIR + "DejaVuSerif.ttf"
TEXT = ("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
        "Sphinx of black quartz, judge my vow: 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLM")

COLOUR_INKS = ("C", "M", "Y", "K")
GREY_INKS = ("K",)
# Tints as coverage per ink.
COLOUR_TINTS = ({"C": 0.3}, {"M": 0.5}, {"Y": 0.45}, {"K": 0.5}, {"C": 0.2, "M": 0.5, "Y": 0.7},
                {"C": 0.3, "M": 0.25, "Y": 0.25, "K": 0.1})
GREY_TINTS = ({"K": 0.1}, {"K": 0.25}, {"K": 0.4}, {"K": 0.55}, {"K": 0.7}, {"K": 0.85})
# Grey component replacement of the photo's separation.
GCR = 0.7


def photo_rgb(name):
    """A bundled photograph as float RGB in [0, 1]."""
    import skimage.data
    image = getattr(skimage.data, name)()
    if image.ndim == 2:
        image = np.stack([image] * 3, axis=-1)
    return image[..., :3].astype(np.float32) / 255.0


def separate(rgb):
    """Process-colour coverages of an RGB picture (simple GCR separation)."""
    cmy = 1.0 - rgb
    k = GCR * cmy.min(axis=-1)
    return {"C": cmy[..., 0] - k, "M": cmy[..., 1] - k, "Y": cmy[..., 2] - k, "K": k}


def grey_coverage(rgb):
    return {"K": 1.0 - (0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2])}


class PageContent:
    """The page at device resolution.

    coverage[ink]: screened tone, uint16 (65535 = full coverage);
    solid[ink]: solid ink, uint8 (255 = full), anti-aliased at its edges;
    regions[class]: rectangles [x0, y0, x1, y1) in inches.
    """

    def __init__(self, colour, width_in, height_in):
        self.inks = COLOUR_INKS if colour else GREY_INKS
        self.colour = colour
        self.width_in = width_in
        self.height_in = height_in
        self.width = int(round(width_in * DEVICE_DPI))
        self.height = int(round(height_in * DEVICE_DPI))
        self.coverage = {ink: np.zeros((self.height, self.width), np.uint16) for ink in self.inks}
        self.solid = {ink: np.zeros((self.height, self.width), np.uint8) for ink in self.inks}
        self.regions = {name: [] for name in ("photo", "tint", "ramp", "text", "rule", "solid", "tinttext")}
        self.photos = []

    def box(self, x0, y0, x1, y1):
        """Device pixel slices of a rectangle in inches."""
        return (slice(px(y0), px(y1)), slice(px(x0), px(x1)))

    def fill_tone(self, rect, tones):
        rows, columns = self.box(*rect)
        for ink, value in tones.items():
            if ink in self.inks:
                self.coverage[ink][rows, columns] = to_u16(value)

    def add_region(self, name, rect, pad):
        x0, y0, x1, y1 = rect
        self.regions[name].append([x0 - pad, y0 - pad, x1 + pad, y1 + pad])


def px(inches):
    return int(round(inches * DEVICE_DPI))


def to_u16(value):
    return np.round(np.clip(value, 0.0, 1.0) * 65535.0).astype(np.uint16)


def font(path, points):
    return ImageFont.truetype(path, size=max(1, int(round(points * DEVICE_DPI / 72.0))))


def fitting_text(text, face, width_px):
    """The longest prefix of whole words that fits the width."""
    words = text.split(" ")
    line = words[0]
    for word in words[1:]:
        if face.getlength(line + " " + word) > width_px:
            break
        line += " " + word
    return line


def draw_text(rect_in, lines):
    """Anti-aliased text mask (0..1) of a rectangle and the inked bounding box
    in inches; lines are (text, font path, points)."""
    x0, y0, x1, y1 = rect_in
    mask = Image.new("L", (px(x1) - px(x0), px(y1) - px(y0)), 0)
    draw = ImageDraw.Draw(mask)
    y = 0
    for text, path, points in lines:
        face = font(path, points)
        draw.text((0, y), fitting_text(text, face, mask.width), font=face, fill=255)
        y += int(round(points * 1.25 * DEVICE_DPI / 72.0))
    inked = mask.getbbox()
    array = np.asarray(mask, dtype=np.float32) / 255.0
    if inked is None:
        return array, None
    bx0, by0, bx1, by1 = inked
    return array, [px(x0) / DEVICE_DPI + bx0 / DEVICE_DPI, px(y0) / DEVICE_DPI + by0 / DEVICE_DPI,
                   px(x0) / DEVICE_DPI + bx1 / DEVICE_DPI, px(y0) / DEVICE_DPI + by1 / DEVICE_DPI]


def round_up(inches):
    return np.ceil(inches / SIZE_STEP_IN - 1e-9) * SIZE_STEP_IN


class Layout:
    """Places the page's elements top to bottom at a common scale."""

    def __init__(self, colour, photo, title, scale):
        self.s = scale
        self.colour = colour
        self.photo = photo
        self.title = title
        self.margin = 0.06 * scale
        self.width = round_up(1.5 * scale)
        self.gap = 0.035 * scale
        # Regions keep clear of edges that filters smear on purpose: screened
        # areas are measured inside their border, text and rules with some
        # paper around them.
        self.inset = 0.015 * scale
        self.pad = 0.012 * scale

    def build(self):
        elements = [self.title_block, self.photo_block, self.tint_block, self.ramp_block,
                    self.tinttext_block, self.solid_block, self.text_block]
        # First pass measures the height; the second draws.
        y = self.margin
        for element in elements:
            y = element(None, y) + self.gap
        page = PageContent(self.colour, self.width, round_up(y - self.gap + self.margin))
        y = self.margin
        for element in elements:
            y = element(page, y) + self.gap
        return page

    def inner_width(self):
        return self.width - 2 * self.margin

    def title_block(self, page, y):
        points = 8 * self.s
        height = points * 1.3 / 72.0
        rule_pt = 1.0 * self.s
        rule_y = y + height + 0.02 * self.s
        rule_h = rule_pt / 72.0
        if page is not None:
            rect = (self.margin, y, self.width - self.margin, y + height)
            self.solid_text(page, rect, [(self.title, SANS_BOLD, points)])
            self.solid_rule(page, (self.margin, rule_y, self.width - self.margin, rule_y + rule_h))
        return rule_y + rule_h

    def photo_block(self, page, y):
        height = 0.62 * self.s
        if page is not None:
            rect = (self.margin, y, self.width - self.margin, y + height)
            rows, columns = page.box(*rect)
            shape = (rows.stop - rows.start, columns.stop - columns.start)
            rgb = cropped_to(photo_rgb(self.photo), shape)
            tones = separate(rgb) if self.colour else grey_coverage(rgb)
            for ink, value in tones.items():
                page.coverage[ink][rows, columns] = to_u16(value)
            page.photos.append(self.photo)
            page.add_region("photo", rect, -self.inset)
        return y + height

    def tint_block(self, page, y):
        height = 0.16 * self.s
        tints = COLOUR_TINTS if self.colour else GREY_TINTS
        spacing = 0.025 * self.s
        width = (self.inner_width() - spacing * (len(tints) - 1)) / len(tints)
        if page is not None:
            for index, tones in enumerate(tints):
                x = self.margin + index * (width + spacing)
                rect = (x, y, x + width, y + height)
                page.fill_tone(rect, tones)
                page.add_region("tint", rect, -self.inset)
        return y + height

    def ramp_block(self, page, y):
        height = 0.06 * self.s
        spacing = 0.02 * self.s
        ramps = ({"K": (0.0, 1.0)}, {"C": (0.0, 0.8), "M": (0.0, 0.8), "Y": (0.0, 0.8)}) if self.colour else \
            ({"K": (0.0, 1.0)}, {"K": (0.9, 0.1)})
        if page is not None:
            for index, ramp in enumerate(ramps):
                top = y + index * (height + spacing)
                rect = (self.margin, top, self.width - self.margin, top + height)
                rows, columns = page.box(*rect)
                count = columns.stop - columns.start
                for ink, (start, end) in ramp.items():
                    values = to_u16(np.linspace(start, end, count, dtype=np.float32))
                    page.coverage[ink][rows, columns] = values[None, :]
                page.add_region("ramp", rect, -self.inset)
        return y + len(ramps) * height + (len(ramps) - 1) * spacing

    def tinttext_block(self, page, y):
        height = 0.3 * self.s
        spacing = 0.04 * self.s
        width = (self.inner_width() - spacing) / 2
        # Screened type on a light tint, and paper type knocked out of a dark one.
        if self.colour:
            blocks = (({"C": 0.2, "M": 0.1}, {"K": 0.75}), ({"M": 0.6, "Y": 0.4}, {}))
        else:
            blocks = (({"K": 0.2}, {"K": 0.75}), ({"K": 0.6}, {}))
        if page is not None:
            for index, (background, type_tones) in enumerate(blocks):
                x = self.margin + index * (width + spacing)
                rect = (x, y, x + width, y + height)
                margin = 0.02 * self.s
                text_rect = (x + margin, y + margin, x + width - margin, y + height - margin)
                lines = [("Type 8 pt", SANS_BOLD, 8 * self.s), ("screened 6 pt", SERIF, 6 * self.s)]
                mask, _ = draw_text(text_rect, lines)
                page.fill_tone(rect, background)
                rows, columns = page.box(*text_rect)
                mask = mask[:rows.stop - rows.start, :columns.stop - columns.start]
                for ink in page.inks:
                    under = page.coverage[ink][rows, columns].astype(np.float32) / 65535.0
                    page.coverage[ink][rows, columns] = to_u16(under * (1 - mask) + type_tones.get(ink, 0.0) * mask)
                page.add_region("tinttext", rect, -self.inset)
        return y + height

    def solid_block(self, page, y):
        height = 0.2 * self.s
        if page is None:
            return y + height
        x = self.margin
        # A black box with white type.
        box = (x, y, x + 0.36 * self.s, y + height)
        mask = np.ones((px(box[3]) - px(box[1]), px(box[2]) - px(box[0])), np.float32)
        inner = (box[0] + 0.03 * self.s, box[1] + 0.05 * self.s, box[2], box[3])
        type_mask, _ = draw_text(inner, [("SOLID", SANS_BOLD, 6.5 * self.s)])
        ry, rx = px(inner[1]) - px(box[1]), px(inner[0]) - px(box[0])
        th, tw = type_mask.shape
        mask[ry:ry + th, rx:rx + tw] *= 1 - type_mask[:mask.shape[0] - ry, :mask.shape[1] - rx]
        self.solid_mask(page, box, mask, {"K": 1.0})
        x = box[2] + 0.04 * self.s
        # A disk, then colour solids (red and blue) or a grey-page triangle.
        disk = (x, y, x + height, y + height)
        self.solid_mask(page, disk, disk_mask(px(disk[2]) - px(disk[0]), px(disk[3]) - px(disk[1])), {"K": 1.0})
        x = disk[2] + 0.04 * self.s
        size = 0.14 * self.s
        if self.colour:
            for inks in ({"M": 1.0, "Y": 1.0}, {"C": 1.0, "M": 1.0}):
                square = (x, y + (height - size) / 2, x + size, y + (height + size) / 2)
                self.solid_mask(page, square, np.ones((px(square[3]) - px(square[1]), px(square[2]) - px(square[0])),
                                                      np.float32), inks)
                x = square[2] + 0.03 * self.s
        else:
            triangle = (x, y, x + height, y + height)
            self.solid_mask(page, triangle, triangle_mask(px(triangle[2]) - px(triangle[0]),
                                                          px(triangle[3]) - px(triangle[1])), {"K": 1.0})
            x = triangle[2] + 0.03 * self.s
        # Horizontal rules of 0.25, 0.5, 1 and 2 pt, then vertical ones.
        weights = (0.25, 0.5, 1.0, 2.0)
        right = self.width - self.margin
        split = x + (right - x) * 0.55
        for index, weight in enumerate(weights):
            top = y + (index + 0.5) * height / len(weights)
            self.solid_rule(page, (x, top, split - 0.03 * self.s, top + weight * self.s / 72.0))
        for index, weight in enumerate(weights):
            left = split + (index + 0.5) * (right - split) / len(weights)
            self.solid_rule(page, (left, y, left + weight * self.s / 72.0, y + height))
        return y + height

    def text_block(self, page, y):
        sizes = ((SANS, 8), (SANS, 7), (SERIF, 6), (SANS, 5), (SERIF, 5), (SANS, 4))
        height = sum(points * self.s * 1.25 / 72.0 for _, points in sizes)
        if page is not None:
            rect = (self.margin, y, self.width - self.margin, y + height)
            self.solid_text(page, rect, [("%g pt: %s" % (points, TEXT), path, points * self.s)
                                         for path, points in sizes])
        return y + height

    def solid_text(self, page, rect, lines):
        mask, inked = draw_text(rect, lines)
        self.solid_mask(page, rect, mask, {"K": 1.0}, region=None)
        if inked is not None:
            page.add_region("text", inked, self.pad)

    def solid_rule(self, page, rect):
        x0, y0, x1, y1 = rect
        # A rule keeps its weight even where it is thinner than a device pixel.
        rows = slice(px(y0), max(px(y1), px(y0) + 1))
        columns = slice(px(x0), max(px(x1), px(x0) + 1))
        page.solid["K"][rows, columns] = 255
        page.add_region("rule", rect, self.pad)

    def solid_mask(self, page, rect, mask, inks, region="solid"):
        rows, columns = page.box(*rect)
        mask = mask[:rows.stop - rows.start, :columns.stop - columns.start]
        value = np.round(mask * 255).astype(np.uint8)
        for ink in inks:
            target = page.solid[ink][rows, columns]
            np.maximum(target, value, out=target)
        if region:
            page.add_region(region, rect, self.pad)


def disk_mask(width, height):
    y, x = np.mgrid[0:height, 0:width]
    r = min(width, height) / 2.0
    d = np.hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0)
    return np.clip(r - d + 0.5, 0, 1).astype(np.float32)


def triangle_mask(width, height):
    y, x = np.mgrid[0:height, 0:width]
    half = (y + 0.5) / height * width / 2.0
    return (np.abs(x + 0.5 - width / 2.0) <= half).astype(np.float32)


def cropped_to(rgb, shape):
    """The picture cropped to the aspect of shape and resampled to it."""
    height, width = shape
    h, w = rgb.shape[:2]
    if w * height > h * width:
        crop = int(round(h * width / height))
        rgb = rgb[:, (w - crop) // 2:(w - crop) // 2 + crop]
    else:
        crop = int(round(w * height / width))
        rgb = rgb[(h - crop) // 2:(h - crop) // 2 + crop]
    planes = [np.asarray(Image.fromarray(np.ascontiguousarray(rgb[..., c]), mode="F").resize(
        (width, height), Image.BICUBIC)) for c in range(rgb.shape[2])]
    return np.clip(np.stack(planes, axis=-1), 0.0, 1.0)
