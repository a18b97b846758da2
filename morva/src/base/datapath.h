// The data search path: directory prefixes through which every data file of the library is
// found, first entry first.
#ifndef MORVA_BASE_DATAPATH_H_
#define MORVA_BASE_DATAPATH_H_

#include <string>
#include <vector>

namespace morva {

// Each entry ends in "/". Empty until the library start-up sets "./".
extern std::vector<std::string> data_path;

// Empties the path, then adds the ":"-separated entries of `paths`.
bool set_path(const char *paths);
// Appends the ":"-separated entries of `paths` (empty ones skipped), each given a trailing
// "/" when it lacks one. False on allocation failure, keeping the entries added so far.
bool add_path(const char *paths);
// The entries joined with ":"; valid until the next call.
const char *get_path();

// The path buffer the library's loaders hand to find_file.
constexpr int PATH_SIZE = 260;

// The first entry under which `name` exists (file or directory), written to `buf` when
// non-null. A path that does not fit `size` characters with its terminator is refused
// (false, with a warning), never cut; `buf` is left untouched whenever the result is false.
bool find_file(const char *name, char *buf, int size);

}  // namespace morva

#endif  // MORVA_BASE_DATAPATH_H_
