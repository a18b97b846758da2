// The frame and the window callbacks around it: display advances the world to the running
// time, draws the scene from the camera, the overlays and the load graphs, and swaps; idle
// asks for the next frame; reshape sets the projection. Main thread, GL context current.
#ifndef SRC_APP_FRAME_H_
#define SRC_APP_FRAME_H_

#include <cstdint>

// Running time between two load-graph samples.
constexpr uint32_t SAMPLE_INTERVAL_MS = 500;

void display();
void idle();
void reshape(int width, int height);

// Everything display draws, for the running time t, without stepping or swapping.
void draw_frame(uint32_t t);

// The collision objects and the traced contacts of the last steps, over the picture.
void draw_debug();

// Draws the world's quads for its debug view (installed at start-up).
void install_collider_drawing();

#endif  // SRC_APP_FRAME_H_
