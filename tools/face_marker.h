// The faint marker make_data puts in the top-left corner of every cube face, shared with the
// tests that tell the faces apart: a flat panel of MARKER_PANEL_W x MARKER_PANEL_H pixels in
// the colour of the face's corner, with face-number-plus-one dots (face 0 .. 5 as +X ... -Z),
// dot k a MARKER_DOT square at (MARKER_X0 + k * MARKER_STEP, MARKER_Y0), each channel
// MARKER_DARKEN below the panel.
#ifndef TOOLS_FACE_MARKER_H_
#define TOOLS_FACE_MARKER_H_

constexpr int MARKER_PANEL_W = 48;
constexpr int MARKER_PANEL_H = 12;
constexpr int MARKER_X0 = 4;
constexpr int MARKER_Y0 = 4;
constexpr int MARKER_STEP = 7;
constexpr int MARKER_DOT = 4;
constexpr int MARKER_DARKEN = 16;

#endif  // TOOLS_FACE_MARKER_H_
