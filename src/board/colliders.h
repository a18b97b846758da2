// The collision half of the board: floor, panes, pins with their side deflectors and the
// exit-slot triggers, added to the world in this order from board_params, ball_rad and the
// per-material tables. The drawable half is built by the board application, which calls
// these in the order of its own builders.
#ifndef SRC_BOARD_COLLIDERS_H_
#define SRC_BOARD_COLLIDERS_H_

#include <vector>

#include "math/vector.h"
#include "src/sim/contact.h"

class SimWorld;

// Depth of the slab just above the board in which balls appear.
constexpr float SPAWN_SLAB = 15;
// The panes rise this far above the board's height, over the spawn slab.
constexpr float PANE_HEADROOM = 50;

// Refuses, with a line on standard error each naming the settings at fault (those of its rule
// that game.cfg changes, see name_settings) and what they must be: a board that would index out
// of bounds (rows < 1, columns < 3, or more than 60 exit slots, whose statistics no message can
// carry: 62 columns, 61 with an odd number of rows), more than 1000 rows (whose pins would exhaust
// memory), a geometry that cannot stand (a pin radius, pin length, row or pin distance or ball
// radius that is not a positive number, an exit slot's trigger of no width), ball masses that are
// not positive and elasticities outside 0..MAX_ELASTICITY, a board that does not lie within the
// world's reach (MAX_REACH), which drops every ball beyond it: from the floor to the panes' tops
// and the spawn slab, and from side to side, and panes too close together for any ball to spawn
// between them. A ball too wide to pass between neighbouring pins is allowed, with a warning line.
// Start-up checks before it makes the window; create_board_colliders checks again for its own
// callers.
bool check_board_params();

// Half the width of an exit slot's trigger: the part of the gap between two pins of the
// bottom row that a ball's centre crosses.
float slot_trigger_half_width();
// The free space between neighbouring pins, in a row or across to the next row: a ball at
// least as wide never gets through.
float narrowest_pin_gap();
// Whether a ball midway between the panes touches neither, as spawn_balls needs of the spot it
// draws: pin_length / 2 more than ball_rad + TOUCH_SLACK. On a thinner board no ball spawns
// between the panes (one of a radius above 35 could appear above their tops, but no more fits
// between them as it falls).
bool ball_fits_between_panes();

// Where the pins stand, from board_params: their centres row by row (the top row first), left
// to right, and the ends of the side deflectors: the outermost pin centres of each row, with
// a point 10 above the top row's first (rows + 1 points on each side).
struct PinLayout {
    std::vector<Vector3> pins;
    std::vector<Vector3> left, right;
};
PinLayout pin_layout();

// The floor quad 2 row distances below the bottom row; sets floor_quad.
void add_floor_collider(SimWorld *world);
// Back pane then front pane, each as two quads one unit apart.
void add_pane_colliders(SimWorld *world);
// The pins row by row, left to right, then the deflectors row by row, left before right.
void add_pin_colliders(SimWorld *world);
// Makes stats.exits (all 0) for the exit_slot_count slots, one under each gap of the bottom
// row, and one trigger per slot, left to right, whose callback gets the address of its count;
// balls wholly beneath the slots are out of play.
void add_exit_colliders(SimWorld *world, ContactCallback collect);

// check_board_params, then all four in order; false, with nothing added, for a refused
// board.
bool create_board_colliders(SimWorld *world, ContactCallback collect);

// Frees every object made above, stats.exits with it, and clears floor_quad. The worlds
// that held them must be gone or never step again.
void free_board_colliders();

#endif  // SRC_BOARD_COLLIDERS_H_
