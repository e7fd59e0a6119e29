// A 5 x 7 block font for the capitals and digits that the demo pictures
// print; other characters are blank.
#ifndef HOST_DEMO_GLYPH_FONT_H
#define HOST_DEMO_GLYPH_FONT_H

namespace demo
{
const int GLYPH_COLUMNS = 5;
const int GLYPH_ROWS = 7;
// Columns and spacing together: the advance from one character to the next.
const int GLYPH_ADVANCE = GLYPH_COLUMNS + 1;

// True when the cell (column, row) of the character's glyph is inked.
bool GlyphCellInked(char character, int column, int row);
}

#endif
