/*
 * Keeps a global, ordered list of directory prefixes, each ending in '/', built from
 * colon-separated strings. get_path joins the list back with ':', and find_file tries the prefixes
 * in order for a name.
 */
#include "morva/src/base/datapath.h"

#include <sys/stat.h>

#include <cstring>
#include <exception>

#include "morva/src/base/log.h"

namespace morva {

std::vector<std::string> data_path;

bool set_path(const char *paths) {
    data_path.clear();
    return add_path(paths);
}

bool add_path(const char *paths) {
    try {
        std::string text(paths);
        size_t start = 0;
        // Empty segments are skipped: "data::/usr/x" gives "data/" and "/usr/x/".
        while (start <= text.size()) {
            size_t end = text.find(':', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (end > start) {
                std::string entry = text.substr(start, end - start);
                if (entry.back() != '/') {
                    entry += '/';
                }
                data_path.push_back(entry);
            }
            start = end + 1;
        }
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// The result lives in a static string that the next call overwrites.
const char *get_path() {
    static std::string joined;
    joined.clear();
    for (size_t i = 0; i < data_path.size(); ++i) {
        if (i > 0) {
            joined += ':';
        }
        joined += data_path[i];
    }
    return joined.c_str();
}

bool find_file(const char *name, char *buf, int size) {
    for (const std::string &entry : data_path) {
        std::string candidate = entry + name;
        struct stat info;
        // Any entry that stat finds counts, a directory included, and the first prefix in list
        // order wins.
        if (stat(candidate.c_str(), &info) != 0) {
            continue;
        }
        // A null buf only tests whether the file exists. Otherwise size counts the terminator, so
        // 10 bytes hold 9 characters. A longer path ends the search with false, and later prefixes
        // are not tried.
        if (buf) {
            // Cutting the path would name another file: refuse it instead.
            if (size <= 0 || candidate.size() >= size_t(size)) {
                log_warning("path too long for its buffer: %s\n", candidate.c_str());
                return false;
            }
            memcpy(buf, candidate.c_str(), candidate.size() + 1);
        }
        return true;
    }
    return false;
}

}  // namespace morva
