// Opening data files named by other data files: only regular files are read, so a name that
// leads to a pipe cannot block the loader and a directory is not read as an empty file.
#ifndef MORVA_BASE_REGULAR_FILE_H_
#define MORVA_BASE_REGULAR_FILE_H_

#include <cstdio>

namespace morva {

// The file at path opened for binary reading, or null when it cannot be opened or is not a
// regular file. The open itself never waits for a writer.
FILE *open_regular_file(const char *path);

// True when path names a regular file (after following links); for readers that open the
// path themselves.
bool is_regular_file(const char *path);

}  // namespace morva

#endif  // MORVA_BASE_REGULAR_FILE_H_
