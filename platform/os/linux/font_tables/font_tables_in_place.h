#pragma once

// The toolkit's text shaper reads a font's layout tables (GSUB, GPOS, GDEF: ligatures, kerning,
// glyph classes) through a callback that copies each table into a heap block of its own, once per
// font file, for as long as the file is open: about a hundred kilobytes for a typeface with full
// kerning, with every weight a file of its own. The font engine already holds the whole file
// mapped read-only, so linking this code into an executable gives the shaper a face made over
// that mapping instead: the tables are read in place, from pages the system shares with every
// other program that maps the same file, and nothing is copied.
//
// It works by definitions the executable exports (see the build's export list): the shaper's face
// constructor, and the font engine's face constructors and destructor, whose faces it keeps a set
// of. A face is made over the mapping only for the toolkit's own callback, with a font handle of
// the set that has its file in memory; every other call goes on to the library unchanged.

namespace tamvo::os {

// How many shaper faces this process made over a font file's mapping so far.
int fontFacesReadInPlace();

}  // namespace tamvo::os
