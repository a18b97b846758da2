// The whole board, built once at start-up: the drawable half into the scene and the
// collision half into the world, each builder adding its colliders at its place. The
// geometry and the ball properties come from board_params and the per-material tables, which
// start-up reads from game_config and checks before it makes the window.
//
// Scene objects, in order: sky, ground, back pane, front pane, pins row by row, deflectors
// row by row (left before right). Render function: the balls. The slot counts are no part of
// the scene: the frame draws them over it (draw_exit_counts). The three ball objects are kept
// apart in ball_meshes. Main thread.
#ifndef SRC_BOARD_BOARD_H_
#define SRC_BOARD_BOARD_H_

class SimWorld;
namespace morva {
class scene;
}  // namespace morva

// board_params and the per-material tables must have passed check_board_params. False as
// soon as one part fails: a cube map ("sky.cube", "dark_sky.cube", searched under data/) that
// does not load, named on standard error. What was built stays.
bool create_board(morva::scene *sc, SimWorld *world);

bool create_sky(morva::scene *sc);
bool create_ground(morva::scene *sc, SimWorld *world);
// The panes, then the pins with their deflectors.
bool create_frame(morva::scene *sc, SimWorld *world);
bool create_walls(morva::scene *sc, SimWorld *world);
bool create_pins(morva::scene *sc, SimWorld *world);
bool create_balls(morva::scene *sc, SimWorld *world);
// The slots' triggers, counting into stats.exits.
bool create_exits(SimWorld *world);

#endif  // SRC_BOARD_BOARD_H_
