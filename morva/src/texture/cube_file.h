// The GL-free half of cube-map loading: reading a "CUBE" list file and checking and cutting
// a vertical-cross image, so that every size is settled before anything is allocated or
// uploaded.
#ifndef MORVA_TEXTURE_CUBE_FILE_H_
#define MORVA_TEXTURE_CUBE_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace morva {

constexpr int CUBE_FACES = 6;
// Longer list-file lines keep this many characters; the rest is dropped with a warning.
constexpr int CUBE_LINE_SIZE = 1024;

enum cube_list_result {
    CUBE_LIST_OK,     // "CUBE" and six face names
    CUBE_NOT_A_LIST,  // the first line is not exactly "CUBE": read the file as a cross
    CUBE_LIST_SHORT,  // "CUBE" but fewer than six face names
};

// Reads one text line without its "\n"; a last line without a line end is still a line.
// Past CUBE_LINE_SIZE characters the rest of the line is dropped and *cut set. False at the
// end of the file.
bool read_cube_line(FILE *fp, std::string *line, bool *cut);

// Reads a list file from its first line. Face names are whole lines, verbatim, in the order
// +X, -X, +Y, -Y, +Z, -Z.
cube_list_result read_cube_list(FILE *fp, std::string names[CUBE_FACES]);

// The face size of list-file faces given as image sizes: every face square, all of one
// size, between 1 and max_size. 0 (logged) when they are not.
int cube_list_face_size(const int widths[CUBE_FACES], const int heights[CUBE_FACES], int max_size);

// The face size of a w x h vertical cross (three faces wide, four tall): h / 4, which
// w / 3 must equal. 0 when the proportions are wrong (silently, as the caller reports
// nothing either), when the face size is 0 or above max_size (logged).
int cross_face_size(int w, int h, int max_size);
// Column and row of a face's square in a cross of w x h, face 0..5 as +X ... -Z.
int cross_face_x(int face, int w);
int cross_face_y(int face, int h);
// Copies face `face` (a x a, a = cross_face_size) out of the cross. The -Z face is stored
// turned by 180 degrees: its first image row becomes the last face row, each reversed.
void cut_cross_face(const uint32_t *pixels, int w, int h, int face, uint32_t *out);

// The file name for a saved face: "px_", "nx_", "py_", "ny_", "pz_" or "nz_" in front of
// the last path component, so "dir/env.png" gives "dir/px_env.png".
std::string cube_face_file_name(int face, const char *file);

}  // namespace morva

#endif  // MORVA_TEXTURE_CUBE_FILE_H_
