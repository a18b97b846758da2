// Feeds arbitrary bytes to a particle system as its particle file, then runs a few updates,
// among them a long pause and the end of the clock. Texture keys are dropped: they would
// load images, which the image fuzz entry covers, and there is no GL context here.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "morva/src/scene/particle_system.h"

namespace {

bool names_a_texture(const std::string &line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return false;
    }
    size_t end = line.find_first_of(" \t:=", start);
    std::string key = line.substr(start, end == std::string::npos ? end : end - start);
    return key == "tex" || key == "halo";
}

std::string without_textures(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string out;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t eol = in.find('\n', pos);
        size_t next = eol == std::string::npos ? in.size() : eol + 1;
        std::string line = in.substr(pos, next - pos);
        if (!names_a_texture(line)) {
            out += line;
        }
        pos = next;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text = without_textures(data, size);
    // An anonymous in-memory file: no disk traffic, no clash between parallel fuzz jobs.
    int fd = memfd_create("particles", 0);
    if (fd < 0) {
        return 0;
    }
    if (write(fd, text.data(), text.size()) == ssize_t(text.size())) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        // A library cap keeps each input quick whatever its birth rate and life.
        morva::set_max_live_particles(100);
        {
            morva::particle_system ps(path.c_str());
            for (unsigned int msec : {0u, 20u, 500u, 400u, 3600000u, 4294967295u}) {
                morva::set_particle_time(msec);
                ps.update(Vector3(0, 0, 0));
            }
            morva::particle_system copy(ps);
            copy.update(Vector3(0, 0, 0));
        }
        morva::set_particle_time(0);
    }
    close(fd);
    return 0;
}
