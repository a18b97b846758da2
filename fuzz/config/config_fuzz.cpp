// Feeds arbitrary bytes to the configuration reader as a file, then reads a few keys back
// through every getter.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "morva/src/base/config.h"

namespace {

void read_back(const morva::config &cfg, const char *key) {
    float number;
    Vector4 vector;
    bool flag;
    int integer;
    const char *text;
    std::string copy;
    cfg.get_float(key, &number);
    cfg.get_vector(key, &vector);
    cfg.get_bool(key, &flag);
    cfg.get_int(key, &integer);
    cfg.get_str(key, &text);
    cfg.get_string(key, &copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An anonymous in-memory file: no disk traffic, no clash between parallel fuzz jobs.
    int fd = memfd_create("config", 0);
    if (fd < 0) {
        return 0;
    }
    if (write(fd, data, size) == ssize_t(size)) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        morva::config cfg;
        cfg.load(path.c_str());
        for (const char *key : {"", "a", "xres", "color", "fullscreen", "tex"}) {
            read_back(cfg, key);
        }
    }
    close(fd);

    std::string text(reinterpret_cast<const char *>(data), size);
    Vector4 vector;
    morva::parse_vector(text.c_str(), &vector);
    morva::is_bool_word(text.c_str());
    return 0;
}
