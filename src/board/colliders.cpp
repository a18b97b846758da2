#include "src/board/colliders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "src/settings/board_params.h"
#include "src/sim/collider.h"
#include "src/sim/step.h"
#include "src/sim/world.h"

namespace {

// The board's collision objects live until the process ends (or free_board_colliders):
// the world never deletes them.
std::vector<std::unique_ptr<SimStaticObj>> board_colliders;

template <typename T>
T *keep(T *obj, SimWorld *world) {
    board_colliders.emplace_back(obj);
    world->add_static(obj);
    return obj;
}

// Beyond 60 slots the per-slot counts no longer fit one statistics message: 62 columns, or 61
// with an odd number of rows, whose bottom row is a full one.
constexpr int MAX_SLOTS = 60;
// Far beyond any board one looks at; a huge count would exhaust memory building the pins.
constexpr int MAX_ROWS = 1000;

// A setting checked against a rule, with what it must be.
struct BoardValue {
    const FloatSetting &setting;
    float value;
    const char *what;
};

// From a pin's centre to those of its neighbours in the next row: a pin of the next row stands
// below the middle of a gap of its row, whose pins stand pin_dist apart, row_dist lower. Without
// a next row, infinity.
float centres_across_rows() {
    const BoardParams &p = board_params;
    return p.rows > 1 ? std::hypot(p.pin_dist / 2, p.row_dist) : HUGE_VALF;
}

// Every part of the board lies within the world's reach, which drops a ball beyond it: else
// every ball would be dropped as it appears, or as it reaches the floor or a side.
bool board_within_reach() {
    const BoardParams &p = board_params;
    namespace k = game_keys;
    bool ok = true;
    // The panes' tops, or the top of a ball at the top of the spawn slab when balls are large.
    const bool balls_reach_higher = 2 * ball_rad + SPAWN_SLAB > PANE_HEADROOM;
    const float top = p.height + (balls_reach_higher ? 2 * ball_rad + SPAWN_SLAB : PANE_HEADROOM);
    if (!(top <= MAX_REACH)) {
        const std::string named =
            balls_reach_higher
                ? name_settings({{k::rows, p.rows},
                                 {k::row_dist, p.row_dist},
                                 {k::pin_rad, p.pin_rad},
                                 {k::ball_rad, ball_rad}})
                : name_settings(
                      {{k::rows, p.rows}, {k::row_dist, p.row_dist}, {k::pin_rad, p.pin_rad}});
        fprintf(stderr,
                "board: %s refused: the board would rise %g units above its bottom row, beyond "
                "the world's reach of %g\n",
                named.c_str(), top, MAX_REACH);
        ok = false;
    }
    const float floor_depth = 2 * p.row_dist;
    if (!(floor_depth <= MAX_REACH)) {
        fprintf(stderr,
                "board: %s refused: the floor would lie %g units below the bottom row, beyond the "
                "world's reach of %g\n",
                name_settings({{k::row_dist, p.row_dist}}).c_str(), floor_depth, MAX_REACH);
        ok = false;
    }
    if (!(p.width / 2 <= MAX_REACH)) {
        fprintf(stderr,
                "board: %s refused: the board would reach %g units to each side, beyond the "
                "world's reach of %g\n",
                name_settings(
                    {{k::columns, p.columns}, {k::pin_dist, p.pin_dist}, {k::pin_rad, p.pin_rad}})
                    .c_str(),
                p.width / 2, MAX_REACH);
        ok = false;
    }
    // The outer quad of each pane stands one unit beyond it.
    if (!(p.pin_length / 2 + 1 <= MAX_REACH)) {
        fprintf(stderr,
                "board: %s refused: the panes would stand %g units in front of and behind the "
                "pins, beyond the world's reach of %g\n",
                name_settings({{k::pin_length, p.pin_length}}).c_str(), p.pin_length / 2 + 1,
                MAX_REACH);
        ok = false;
    }
    return ok;
}

}  // namespace

bool check_board_params() {
    const BoardParams &p = board_params;
    bool ok = true;
    if (p.rows < 1 || p.rows > MAX_ROWS) {
        fprintf(stderr, "board: rows %d refused: 1 to %d rows of pins are needed\n", p.rows,
                MAX_ROWS);
        ok = false;
    }
    if (p.columns < 3 || exit_slot_count(p.rows, p.columns) > MAX_SLOTS) {
        if (p.rows % 2 == 0) {
            fprintf(stderr, "board: columns %d refused: 3 to %d pins per row are needed\n",
                    p.columns, MAX_SLOTS + 2);
        } else {
            fprintf(stderr,
                    "board: columns %d refused: 3 to %d pins per row are needed with an odd "
                    "number of rows (%d), whose bottom row is a full one\n",
                    p.columns, MAX_SLOTS + 1, p.rows);
        }
        ok = false;
    }

    namespace k = game_keys;
    std::vector<BoardValue> positive = {
        {k::pin_rad, p.pin_rad, "a pin radius"},
        {k::pin_length, p.pin_length, "a pin length"},
        {k::row_dist, p.row_dist, "a distance between rows"},
        {k::pin_dist, p.pin_dist, "a distance between pins"},
        {k::ball_rad, ball_rad, "a ball radius"},
    };
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        positive.push_back({*BALL_MASS_SETTINGS[m], ball_mass[m], "a mass"});
    }
    for (const BoardValue &v : positive) {
        if (!(v.value > 0) || !std::isfinite(v.value)) {
            fprintf(stderr, "board: %s %g refused: %s must be a positive number\n", v.setting.key,
                    v.value, v.what);
            ok = false;
        }
    }
    // Above MAX_ELASTICITY a bounce adds energy, and the balls soon leave the board.
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        const float e = ball_elasticity[m];
        if (!(e >= 0 && e <= MAX_ELASTICITY)) {
            fprintf(stderr, "board: %s %g refused: an elasticity must be a number from 0 to %g\n",
                    BALL_ELASTICITY_SETTINGS[m]->key, e, MAX_ELASTICITY);
            ok = false;
        }
    }
    if (!ok) {
        return false;  // the rules below need sound sizes
    }

    if (!board_within_reach()) {
        return false;
    }
    if (!(slot_trigger_half_width() > 0)) {
        fprintf(stderr,
                "board: %s refused: an exit slot's trigger needs a ball radius (%g) below half of "
                "pin_dist (%g)\n",
                name_settings({{k::pin_dist, p.pin_dist}, {k::ball_rad, ball_rad}}).c_str(),
                ball_rad, p.pin_dist / 2);
        return false;
    }
    if (!ball_fits_between_panes()) {
        fprintf(stderr,
                "board: %s refused: a ball spawns only where it touches no pane, and the panes, "
                "pin_length (%g) apart, would need to stand more than %g apart for a ball of "
                "ball_rad %g\n",
                name_settings({{k::pin_length, p.pin_length}, {k::ball_rad, ball_rad}}).c_str(),
                p.pin_length, 2 * (ball_rad + TOUCH_SLACK), ball_rad);
        return false;
    }
    // Allowed, as a board, but not one a ball gets through.
    const float gap = narrowest_pin_gap();
    if (2 * ball_rad >= gap) {
        const std::string named = centres_across_rows() < p.pin_dist
                                      ? name_settings({{k::pin_dist, p.pin_dist},
                                                       {k::row_dist, p.row_dist},
                                                       {k::pin_rad, p.pin_rad},
                                                       {k::ball_rad, ball_rad}})
                                      : name_settings({{k::pin_dist, p.pin_dist},
                                                       {k::pin_rad, p.pin_rad},
                                                       {k::ball_rad, ball_rad}});
        fprintf(stderr,
                "board: warning: %s: a ball %g across does not pass the %g gap between "
                "neighbouring pins, so balls stay on the pins\n",
                named.c_str(), 2 * ball_rad, std::max(gap, 0.0f));
    }
    return true;
}

float slot_trigger_half_width() {
    return board_params.pin_dist / 2 - ball_rad;
}

float narrowest_pin_gap() {
    const BoardParams &p = board_params;
    return std::min(p.pin_dist, centres_across_rows()) - 2 * p.pin_rad;
}

bool ball_fits_between_panes() {
    // As touch measures it from a ball midway between the panes.
    return static_cast<double>(board_params.pin_length / 2) >
           static_cast<double>(ball_rad) + TOUCH_SLACK;
}

void add_floor_collider(SimWorld *world) {
    float y = -2 * board_params.row_dist;
    SimQuad *quad = new SimQuad(Vector3(-100, y, 100), Vector3(100, y, 100), Vector3(100, y, -100),
                                Vector3(-100, y, -100));
    quad->normal = Vector3(0, 1, 0);
    floor_quad = keep(quad, world);
}

void add_pane_colliders(SimWorld *world) {
    const BoardParams &p = board_params;
    struct Pane {
        float z;
        float outward;
        Vector3 normal;  // into the board
    };
    const Pane panes[2] = {{-p.pin_length / 2, -1, Vector3(0, 0, 1)},
                           {p.pin_length / 2, 1, Vector3(0, 0, -1)}};
    for (const Pane &pane : panes) {
        for (float z : {pane.z, pane.z + pane.outward}) {
            SimQuad *quad =
                new SimQuad(Vector3(-p.width / 2, -ball_rad, z), Vector3(p.width / 2, -ball_rad, z),
                            Vector3(p.width / 2, p.height + PANE_HEADROOM, z),
                            Vector3(-p.width / 2, p.height + PANE_HEADROOM, z));
            quad->normal = pane.normal;
            keep(quad, world);
        }
    }
}

PinLayout pin_layout() {
    const BoardParams &p = board_params;
    PinLayout layout;
    layout.left.assign(p.rows + 1, Vector3(0, 0, 0));
    layout.right.assign(p.rows + 1, Vector3(0, 0, 0));
    for (int i = 0; i < p.rows; i++) {
        int n = i % 2 == 0 ? p.columns : p.columns - 1;
        for (int j = 0; j < n; j++) {
            Vector3 centre((j - (n - 1) * 0.5) * p.pin_dist, (p.rows - 1 - i) * p.row_dist, 0);
            if (j == 0) {
                layout.left[i + 1] = centre;
            } else if (j == n - 1) {
                layout.right[i + 1] = centre;
            }
            layout.pins.push_back(centre);
        }
    }
    layout.left[0] = layout.left[1] + Vector3(0, 10, 0);
    layout.right[0] = layout.right[1] + Vector3(0, 10, 0);
    return layout;
}

void add_pin_colliders(SimWorld *world) {
    const BoardParams &p = board_params;
    PinLayout layout = pin_layout();
    for (const Vector3 &centre : layout.pins) {
        keep(new SimCylinder(Vector2(centre.x, centre.y), p.pin_rad), world);
    }

    // Deflectors join the outermost pins, so no ball slips past the ends of a row.
    const Vector3 half_depth(0, 0, p.pin_length / 2);
    for (int k = 1; k <= p.rows; k++) {
        for (const std::vector<Vector3> *side : {&layout.left, &layout.right}) {
            const Vector3 &a = (*side)[k - 1];
            const Vector3 &b = (*side)[k];
            SimQuad *quad =
                new SimQuad(a + half_depth, b + half_depth, b - half_depth, a - half_depth);
            Vector3 d = a - b;
            Vector3 turned = side == &layout.left ? Vector3(d.y, -d.x, 0) : Vector3(-d.y, d.x, 0);
            quad->normal = turned / d.length();
            keep(quad, world);
        }
    }
}

void add_exit_colliders(SimWorld *world, ContactCallback collect) {
    const BoardParams &p = board_params;
    int n = exit_slot_count(p.rows, p.columns);
    if (!stats_lock) {
        pt::pthread_mutex_init(&stats_lock, nullptr);  // once: a rebuilt board keeps it
    }
    delete[] stats.exits;
    stats.exits = new int[n]();
    stats.num_exits = n;

    float y = -ball_rad;
    // A ball wholly beneath the slots has been counted or is lost: it gives way to a ball from
    // the peer when the world is full.
    world->set_out_of_play_below(y - ball_rad);
    float hw = slot_trigger_half_width();
    float hz = p.pin_length / 2;
    for (int i = 0; i < n; i++) {
        // The exact half, as the slot labels have it: with an odd count the integer half
        // would leave one gap of the bottom row without a trigger.
        float c = exit_slot_centre(i, n, p.pin_dist);
        SimTrigger *trigger = new SimTrigger();
        trigger->corners[0] = Vector3(c - hw, y, hz);
        trigger->corners[1] = Vector3(c + hw, y, hz);
        trigger->corners[2] = Vector3(c + hw, y, -hz);
        trigger->corners[3] = Vector3(c - hw, y, -hz);
        trigger->normal = Vector3(0, 1, 0);
        trigger->set_callback(collect, &stats.exits[i]);
        keep(trigger, world);
    }
}

bool create_board_colliders(SimWorld *world, ContactCallback collect) {
    if (!check_board_params()) {
        return false;
    }
    add_floor_collider(world);
    add_pane_colliders(world);
    add_pin_colliders(world);
    add_exit_colliders(world, collect);
    return true;
}

void free_board_colliders() {
    board_colliders.clear();
    floor_quad = nullptr;
    pt::pthread_mutex_lock(&stats_lock);
    delete[] stats.exits;
    stats.exits = nullptr;
    stats.num_exits = 0;
    pt::pthread_mutex_unlock(&stats_lock);
}
