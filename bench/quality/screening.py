"""Clustered-dot amplitude-modulated screens at device resolution.

A screen is a threshold per device pixel: ink lands where the tone's coverage
exceeds it. The threshold follows a round-dot spot function whose dots touch
in a checkerboard at 50 % and leave round holes in the shadows. Each value of
the tile is the share of the cell that inks before that point, so a flat tone
of coverage c prints exactly c of the cell's area.
"""

import numpy as np

TILE = 256
# Jitter of the threshold per device pixel: slightly ragged dot edges.
EDGE_JITTER = 0.025


# Dot shapes: "round" (discs that touch in a checkerboard at 50 % and leave
# round holes), "ellipse" (elliptical dots that join into chains along one
# axis first) and "circle" (discs that stay discs until they merge).
SHAPES = ("round", "ellipse", "circle")
ELLIPSE_ASPECT = 0.7


def spot_values(size=TILE, shape="round"):
    """The spot function over one cell: higher values ink first."""
    centres = (np.arange(size) + 0.5) / size * 2.0 - 1.0
    x = np.abs(centres)[None, :]
    y = np.abs(centres)[:, None]
    if shape == "circle":
        return 1.0 - (x * x + y * y)
    if shape == "ellipse":
        return 1.0 - ((x * ELLIPSE_ASPECT) ** 2 + y * y)
    inside = x + y <= 1.0
    # Inside the diamond the dot grows as a disc from the cell centre; past
    # 50 % the ink closes in on the corners, whose paper stays a round hole.
    return np.where(inside, 1.0 - (x * x + y * y), (x - 1.0) ** 2 + (y - 1.0) ** 2 - 1.0)


def threshold_tile(size=TILE, shape="round"):
    """Thresholds in (0, 1) that rank the cell's positions by spot value."""
    spot = spot_values(size, shape).ravel()
    # Stable order with a fixed tie break keeps the tile identical everywhere.
    order = np.lexsort((np.arange(spot.size), -spot))
    ranks = np.empty(spot.size)
    ranks[order] = np.arange(spot.size)
    return ((ranks + 0.5) / spot.size).reshape(size, size).astype(np.float32)


class Screen:
    """One ink's screen: its ruling in device pixels per period and its angle."""

    def __init__(self, period_device_px, angle_deg, tile):
        self.period = float(period_device_px)
        angle = np.deg2rad(angle_deg)
        self.cos = np.cos(angle)
        self.sin = np.sin(angle)
        self.tile = tile

    def thresholds(self, row0, rows, columns):
        """Thresholds of the device rows row0 .. row0 + rows - 1."""
        x = (np.arange(columns, dtype=np.float64) + 0.5)[None, :]
        y = (np.arange(row0, row0 + rows, dtype=np.float64) + 0.5)[:, None]
        u = (x * self.cos + y * self.sin) / self.period
        v = (y * self.cos - x * self.sin) / self.period
        size = self.tile.shape[0]
        iu = (np.floor((u - np.floor(u)) * size).astype(np.int64)) % size
        iv = (np.floor((v - np.floor(v)) * size).astype(np.int64)) % size
        return self.tile[iv, iu]


def ink_presence(coverage, thresholds, rng):
    """Where a screened tone puts ink: 0 never inks, 1 always inks."""
    jitter = rng.standard_normal(coverage.shape, dtype=np.float32) * np.float32(EDGE_JITTER)
    threshold = np.clip(thresholds + jitter, 1e-6, 1.0 - 1e-6)
    return (coverage > threshold).astype(np.float32)
