// A small proportional bitmap font built into the SDK, for stamping short texts (a render host's
// name) into images without a font file.
#pragma once

namespace NUtils {

// The glyph index of a character (digits 0..9, "+" 10, "-" 11, "." 12, A..Z 14..39, a..z 40..65,
// then 29 punctuation characters), or -1 when the font has none.
int textGlyphIndex(char c);
// The width of a glyph: its rightmost inked column plus 1.
int textGlyphWidth(int index);

// Renders the text into a new bitmap of width * height bytes (1 ink, 0 background; free it with
// delete[]). Glyphs are one column apart; a character without a glyph takes 5 blank columns. The
// text wraps where the next glyph would pass the wrap width (7 when wrapWidth is below 8), each
// line 10 rows below the last; a wrapped bitmap is the wrap width wide, a single line as wide as
// its glyphs. Height is 8 rows for the first line plus 10 per wrap; an empty text gives 1 x 8.
unsigned char* renderTextBitmap(const char* text, int& outWidth, int& outHeight, int wrapWidth);

}  // namespace NUtils
