// Reading the library's text files: one bounded line at a time, and decimal numbers in the
// C locale. The configuration reader and the model readers share them, so every text file
// handles long lines, line ends and numbers the same way.
#ifndef MORVA_BASE_TEXT_SCAN_H_
#define MORVA_BASE_TEXT_SCAN_H_

#include <cstdint>
#include <cstdio>

namespace morva {

// Bytes per line read, terminator included: a line holds at most 511 characters.
constexpr int TEXT_LINE_SIZE = 512;

// Blank, tab, line feed, vertical tab, form feed, carriage return: exactly this set, so bytes
// of 128 and above are ordinary characters whatever the locale.
bool is_text_space(char c);

// Reads one line without its line end ("\n" or "\r\n") into buf (TEXT_LINE_SIZE bytes). The
// rest of a line that does not fit is read and dropped, never taken as a line of its own;
// *too_long tells. A last line without a line end is still a line. False at the end of the
// file (or on a read error).
bool read_text_line(FILE *fp, char *buf, bool *too_long);

// Converts the decimal number at text: leading whitespace, an optional sign, digits with an
// optional fraction, an optional exponent, read in the C locale. Nothing else counts as a
// number (no "inf", "nan" or hexadecimal: "0x10" is the number 0 followed by the text "x10").
// Returns the end of the number, or text itself (with *out = 0) when there is none.
const char *read_number(const char *text, double *out);

// The same for a base-10 integer: leading whitespace, an optional sign, digits. A value
// outside the int range sets *in_range to false (and *out to 0) but still counts as read.
const char *read_integer(const char *text, int *out, bool *in_range);

}  // namespace morva

#endif  // MORVA_BASE_TEXT_SCAN_H_
