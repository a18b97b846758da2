// The keyboard and the mouse: the spawn keys, the mode switches and the camera, with the
// state they change. Window callbacks, main thread only.
#ifndef SRC_APP_INPUT_H_
#define SRC_APP_INPUT_H_

// The camera: the board turned by pitch about x and yaw about y (degrees), moved down by the
// height, aside by the pan and away by the distance.
extern float cam_pitch;  // -90..90
extern float cam_yaw;
extern float cam_dist;
extern float cam_height;
extern float cam_pan_x;

extern int balls_per_press;  // 0..MAX_BALLS_PER_PRESS
extern int spawn_material;   // a BallMaterial, or BALL_RANDOM
extern bool slow_motion, wind, wireframe;
extern bool trace_collisions, trace_contacts;
extern bool show_colliders, show_graphs;

constexpr int NUM_MOUSE_BUTTONS = 16;
extern int button_down[NUM_MOUSE_BUTTONS];  // 1 while held
extern int last_x, last_y;                  // pointer at the last press or motion; -1: released

constexpr int MAX_BALLS_PER_PRESS = 100;

// Puts every value above back to its start.
void reset_input_state();

void keyboard(unsigned char key, int x, int y);
// Buttons outside 0..NUM_MOUSE_BUTTONS - 1 are ignored.
void mouse(int button, int state, int x, int y);
void motion(int x, int y);

#endif  // SRC_APP_INPUT_H_
