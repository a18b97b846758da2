/*
 * Reads text files one line at a time into a fixed buffer and parses numbers without depending on
 * the process locale. read_text_line stores characters up to a line end, treats "\r\n" as a single
 * line end and drops what does not fit. read_number and read_integer first scan the longest prefix
 * they accept, then convert only that prefix and return where it ended, so a caller can read
 * several values along one line.
 */
#include "morva/src/base/text_scan.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

namespace morva {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Numbers use '.' whatever the process locale says.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

}  // namespace

bool is_text_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool read_text_line(FILE *fp, char *buf, bool *too_long) {
    int len = 0;
    int c;
    *too_long = false;
    while ((c = getc(fp)) != EOF && c != '\n') {
        // A "\r" not followed by "\n" is kept as an ordinary character, and the byte after it is
        // pushed back for the next pass.
        if (c == '\r') {
            int next = getc(fp);
            if (next == '\n') {
                break;
            }
            if (next != EOF) {
                ungetc(next, fp);
            }
        }
        if (len < TEXT_LINE_SIZE - 1) {
            buf[len++] = char(c);
        } else {
            *too_long = true;
        }
    }
    buf[len] = '\0';
    // False only when the end of the file comes before any character: a final "\n" is not followed
    // by an empty extra line.
    return c != EOF || len > 0;
}

const char *read_number(const char *text, double *out) {
    const char *p = text;
    while (is_text_space(*p)) {
        ++p;
    }
    const char *start = p;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int num_digits = 0;
    for (; is_digit(*p); ++p) {
        ++num_digits;
    }
    if (*p == '.') {
        for (++p; is_digit(*p); ++p) {
            ++num_digits;
        }
    }
    // Tested before the exponent, so "." or "e5" alone is no number.
    if (num_digits == 0) {
        *out = 0.0;
        return text;
    }
    if (*p == 'e' || *p == 'E') {
        const char *exp = p + 1;
        if (*exp == '+' || *exp == '-') {
            ++exp;
        }
        // An "e" without digits after it, as in "1e+", stays outside the number, which then ends
        // just before the "e".
        if (is_digit(*exp)) {
            for (p = exp; is_digit(*p); ++p) {
            }
        }
    }
    // A copy of exactly the scanned text, so the conversion cannot read further than it.
    std::string number(start, p);
    *out = strtod_l(number.c_str(), nullptr, c_locale());
    return p;
}

const char *read_integer(const char *text, int *out, bool *in_range) {
    const char *p = text;
    while (is_text_space(*p)) {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    *out = 0;
    *in_range = true;
    if (!is_digit(*p)) {
        return text;
    }
    // Accumulated as a magnitude that stops growing past the int range, so any run of digits
    // is read without overflow.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    int64_t magnitude = 0;
    for (; is_digit(*p); ++p) {
        // Past the limit the digits are still consumed but no longer added, so magnitude stays
        // below about ten times the limit; "-2147483648" fits because the negative limit is one
        // larger.
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    if (magnitude > limit) {
        *in_range = false;
        return p;
    }
    *out = int(negative ? -magnitude : magnitude);
    return p;
}

}  // namespace morva
