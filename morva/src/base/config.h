// A table of named settings read from a key-value text file: one "key value" per line,
// separated by any run of blanks, ':' and '=', with '#' comments. A value is a vector when it
// begins with a number, a truth value when it is exactly one of true/false/yes/no, and a
// string otherwise.
#ifndef MORVA_BASE_CONFIG_H_
#define MORVA_BASE_CONFIG_H_

#include <map>
#include <string>

#include "math/vector.h"
#include "morva/src/base/text_scan.h"

namespace morva {

enum {
    CONFIG_UNSET = 0,
    CONFIG_NUMBER = 1,
    CONFIG_VECTOR = 2,
    CONFIG_STRING = 3,
    CONFIG_BOOL = 4,
};

// Bytes per line read, terminator included: a line holds at most 511 characters.
constexpr int CONFIG_LINE_SIZE = TEXT_LINE_SIZE;

struct config_value {
    int type = CONFIG_UNSET;
    float number = 0.0f;
    Vector4 vector = Vector4(0, 0, 0, 0);
    std::string text;  // the value exactly as it stood in the file
    bool flag = false;
};

class config {
public:
    // Entries already present stay unless the file names the same key. False, logged and with
    // the table unchanged, when the path is not a regular file that opens and reads to its
    // end; malformed lines are reported and skipped.
    bool load(const char *path);

    // Each sets the type and its own field only; the text stays (set_string aside).
    void set_float(const char *key, float value);
    void set_vector(const char *key, const Vector4 &value);
    void set_string(const char *key, const char *value);
    void set_bool(const char *key, bool value);

    // False, with *out untouched, when the key is missing or its type does not convert, so
    // callers store the default in *out first.
    bool get_float(const char *key, float *out) const;
    bool get_vector(const char *key, Vector4 *out) const;
    bool get_bool(const char *key, bool *out) const;
    bool get_int(const char *key, int *out) const;
    // The pointer stays valid while the entry is neither replaced nor destroyed.
    bool get_str(const char *key, const char **out) const;
    bool get_string(const char *key, std::string *out) const;

private:
    const config_value *find(const char *key) const;

    std::map<std::string, config_value> values;
};

// Reads one to four numbers separated by ',' and whitespace; missing y and z repeat the one
// before, a missing w is 1. True when at least one number was read.
bool parse_vector(const char *text, Vector4 *out);

// Exactly "true", "false", "yes" or "no".
bool is_bool_word(const char *text);

}  // namespace morva

#endif  // MORVA_BASE_CONFIG_H_
