// The board's own drawing, called back during the scene's render (the balls, the slot
// counts, the mirror look of the pins and the steel balls, the sky) and by the frame (the
// totals line). Main thread, GL context current.
#ifndef SRC_DRAW_BOARD_DRAW_H_
#define SRC_DRAW_BOARD_DRAW_H_

namespace morva {
class robject;
}  // namespace morva

// Scene render functions. data: the SimWorld; the slot's count in stats.exits.
void draw_balls(int time, void *data);
void draw_exit_count(int time, void *data);

// Object render callbacks: the object's mesh with its cube map reflected, added to the lit
// colour; the sky sphere seen from inside around the eye. The data is not read.
void envball_render(morva::robject *obj, int time, void *data);
void sky_render(morva::robject *obj, int time, void *data);

// "Balls collected: C / S   Missing: M" at the top left of the window, "Missing:" at 40 % of
// its width or, when the counts reach past that, right after them; the missing count red while
// not 0, green at 0.
void draw_hud();

#endif  // SRC_DRAW_BOARD_DRAW_H_
