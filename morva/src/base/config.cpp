/*
 * Parses a settings file into a table of typed values and converts them when they are read back.
 * load reads every line into a staging map and merges it into values only after the whole file has
 * been read without error. The setters write to values directly. Each getter looks its key up
 * through find and converts between number, vector and truth value; text converts to none of them.
 */
#include "morva/src/base/config.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "morva/src/base/log.h"
#include "morva/src/base/regular_file.h"
#include "morva/src/base/text_scan.h"

namespace morva {

namespace {

// The same set both ends the key and is skipped before the value. So a key never holds ':', '=' or
// a blank, and "size = : 3" gives key "size" and value "3".
bool is_separator(char c) {
    return c == ':' || c == '=' || is_text_space(c);
}

}  // namespace

bool parse_vector(const char *text, Vector4 *out) {
    float *components[4] = {&out->x, &out->y, &out->z, &out->w};
    const char *p = text;
    int count = 0;
    // Reading stops after four numbers or where read_number consumes nothing, so text after the
    // numbers is not part of the vector. Any run of commas and blanks separates two numbers, so
    // "1,, 2" reads as two.
    while (count < 4) {
        double value;
        const char *end = read_number(p, &value);
        *components[count] = float(value);
        if (end == p) {
            break;
        }
        for (p = end; *p == ',' || is_text_space(*p); ++p) {
        }
        ++count;
    }
    // Worked through: "5" gives (5, 5, 5, 1), and "1, 2" gives (1, 2, 2, 1).
    if (count < 2) {
        out->y = out->x;
    }
    if (count < 3) {
        out->z = out->y;
    }
    if (count < 4) {
        out->w = 1.0f;
    }
    return count > 0;
}

// strcmp is case-sensitive, so "True" or "YES" stays a string.
bool is_bool_word(const char *text) {
    return strcmp(text, "true") == 0 || strcmp(text, "false") == 0 || strcmp(text, "yes") == 0 ||
           strcmp(text, "no") == 0;
}

bool config::load(const char *path) {
    // Regular files only: a directory opens and reads as empty, a device may never end.
    FILE *fp = open_regular_file(path);
    if (!fp) {
        log_error("failed to open config file: %s\n", path);
        return false;
    }

    // Read into a table of its own, so that a file that fails half-way changes nothing.
    std::map<std::string, config_value> read;

    char line[CONFIG_LINE_SIZE];
    bool too_long;
    for (int line_num = 1; read_text_line(fp, line, &too_long); ++line_num) {
        if (too_long) {
            log_warning("config line too long, rest ignored: %s line: %d\n", path, line_num);
        }
        // A '#' anywhere ends the line, so no value can contain one.
        char *comment = strchr(line, '#');
        if (comment) {
            *comment = '\0';
        }
        char *p = line;
        while (is_text_space(*p)) {
            ++p;
        }
        if (!*p) {
            continue;
        }

        const char *key = p;
        while (*p && !is_separator(*p)) {
            ++p;
        }
        const char *key_end = p;
        while (is_separator(*p)) {
            ++p;
        }
        // A key with no value after it is reported, and nothing is stored for it.
        if (!*p) {
            log_warning("malformed config file: %s line: %d\n", path, line_num);
            continue;
        }

        config_value value;
        // The text is kept for every type, so get_str also answers for vectors and truth values
        // read from the file.
        value.text = p;
        Vector4 vec;
        // The vector test comes first, and load never sets CONFIG_NUMBER; that type comes only
        // from set_float.
        if (parse_vector(p, &vec)) {
            value.type = CONFIG_VECTOR;
            value.vector = vec;
        } else if (is_bool_word(p)) {
            value.type = CONFIG_BOOL;
            value.flag = strcmp(p, "true") == 0 || strcmp(p, "yes") == 0;
        } else {
            value.type = CONFIG_STRING;
        }
        // A key repeated in the same file keeps its last value.
        read[std::string(key, key_end)] = value;
    }
    // A failed read ends the loop as the end of the file does.
    const bool failed = ferror(fp) != 0;
    fclose(fp);
    if (failed) {
        log_error("failed to read config file: %s\n", path);
        return false;
    }
    // Each key read replaces its whole entry, text included. Keys the file does not name keep
    // their values.
    for (auto &entry : read) {
        values[entry.first] = entry.second;
    }
    return true;
}

void config::set_float(const char *key, float value) {
    config_value &entry = values[key];
    entry.type = CONFIG_NUMBER;
    entry.number = value;
}

void config::set_vector(const char *key, const Vector4 &value) {
    config_value &entry = values[key];
    entry.type = CONFIG_VECTOR;
    entry.vector = value;
}

void config::set_string(const char *key, const char *value) {
    config_value &entry = values[key];
    entry.type = CONFIG_STRING;
    entry.text = value;
}

void config::set_bool(const char *key, bool value) {
    config_value &entry = values[key];
    entry.type = CONFIG_BOOL;
    entry.flag = value;
}

const config_value *config::find(const char *key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

bool config::get_float(const char *key, float *out) const {
    const config_value *value = find(key);
    if (!value) {
        return false;
    }
    switch (value->type) {
        case CONFIG_NUMBER:
            *out = value->number;
            return true;
        // A vector gives its x, so "2 3" reads as 2.
        case CONFIG_VECTOR:
            *out = value->vector.x;
            return true;
        case CONFIG_BOOL:
            *out = value->flag ? 1.0f : 0.0f;
            return true;
        default:
            return false;
    }
}

bool config::get_vector(const char *key, Vector4 *out) const {
    const config_value *value = find(key);
    if (!value) {
        return false;
    }
    switch (value->type) {
        // A number or truth value fills all four components, w included, unlike parse_vector,
        // where a missing w is 1. So 0.5 gives (0.5, 0.5, 0.5, 0.5).
        case CONFIG_NUMBER: {
            float n = value->number;
            *out = Vector4(n, n, n, n);
            return true;
        }
        case CONFIG_VECTOR:
            *out = value->vector;
            return true;
        case CONFIG_BOOL: {
            float b = value->flag ? 1.0f : 0.0f;
            *out = Vector4(b, b, b, b);
            return true;
        }
        default:
            return false;
    }
}

bool config::get_bool(const char *key, bool *out) const {
    const config_value *value = find(key);
    if (!value || value->type == CONFIG_STRING || value->type == CONFIG_UNSET) {
        return false;
    }
    if (value->type == CONFIG_BOOL) {
        *out = value->flag;
        return true;
    }
    // A value of magnitude up to 0.0001 counts as false: 0.00005 gives false, and -0.5 gives true.
    float n = value->type == CONFIG_NUMBER ? value->number : value->vector.x;
    *out = n > 0.0001 || n < -0.0001;
    return true;
}

// int() truncates toward zero: a stored 2.9 gives 2, and -2.9 gives -2.
bool config::get_int(const char *key, int *out) const {
    float n;
    if (!get_float(key, &n)) {
        return false;
    }
    // Converting a float outside the int range (or NaN) is undefined; such a value does not
    // convert, like a string, and the caller's default stays.
    double d = n;
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        return false;
    }
    *out = int(n);
    return true;
}

// An entry created by set_float, set_vector or set_bool for a new key holds empty text, so this
// gives an empty string for it.
bool config::get_str(const char *key, const char **out) const {
    const config_value *value = find(key);
    if (!value) {
        return false;
    }
    *out = value->text.c_str();
    return true;
}

bool config::get_string(const char *key, std::string *out) const {
    const config_value *value = find(key);
    if (!value) {
        return false;
    }
    *out = value->text;
    return true;
}

}  // namespace morva
