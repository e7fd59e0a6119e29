// The copy of the source that the Descreen command filters into.
#ifndef ZET_DESCREEN_FILTER_COPY_H
#define ZET_DESCREEN_FILTER_COPY_H

#include "BitmapData.h"

// True when the engine can walk the record's rows: a pixel buffer wherever
// there are rows, a stride no shorter than a row, and a stride that the
// engine derives itself from the record's Padding. Otherwise strips would be
// read and written at other places than the record's rows.
bool FitsEngineRowLayout(const BitmapData& record);

// Null when the record or its pixel buffer cannot be allocated.
BitmapData* MakeFilterCopy(const BitmapData& source) noexcept;

#endif
