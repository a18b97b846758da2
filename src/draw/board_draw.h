// The board's own drawing, called back during the scene's render (the balls, the mirror look
// of the pins and the steel balls, the sky) and by the frame (the slot counts and the totals
// line, over the scene). Main thread, GL context current.
#ifndef SRC_DRAW_BOARD_DRAW_H_
#define SRC_DRAW_BOARD_DRAW_H_

namespace morva {
class robject;
}  // namespace morva

// Scene render function. data: the SimWorld.
void draw_balls(int time, void *data);

// A slot's count (data: its element of stats.exits) under the slot, just in front of the
// front pane, in the current model-view transform, over everything drawn before it. The time is
// not read.
void draw_exit_count(int time, void *data);
// Every slot's count, with the camera's model-view loaded: the frame draws them once the scene
// is drawn, since the scene draws its panes after its render functions and would tint them.
void draw_exit_counts();

// Object render callbacks: the object's mesh with its cube map reflected, added to the lit
// colour; the sky sphere seen from inside around the eye. The data is not read.
void envball_render(morva::robject *obj, int time, void *data);
void sky_render(morva::robject *obj, int time, void *data);

// "Balls collected: C / S   Missing: M" at the top left of the window, "Missing:" at 40 % of
// its width or, when the counts reach past that, right after them; the missing count red while
// not 0, green at 0.
void draw_hud();

#endif  // SRC_DRAW_BOARD_DRAW_H_
