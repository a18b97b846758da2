// How often balls end a step inside a solid object on the default board, per 100 balls:
// single drops of each material from the spawn slab, one ball on the board at a time, and a
// crowd of 300 mixed balls falling together. A ball counts once per kind of object and depth,
// the first time a step leaves it more than that depth inside: its centre nearer than pin
// radius + ball radius - depth to a pin's axis, or, for the floor, a pane or a deflector, its
// path over the step crossing the plane at its radius - depth in front of the quad, with the
// crossing over the quad (a ball that goes round the end of a deflector does not count).
// Depth 0.1 is any real overlap; depth 2 (the ball radius) takes the centre through the
// surface. Run by hand, never by CTest.
#include <cmath>
#include <cstdio>
#include <memory>
#include <typeinfo>
#include <vector>

#include "src/board/colliders.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/step.h"
#include "src/sim/world.h"

namespace {

constexpr double STEP = 0.0025;
constexpr int NUM_DEPTHS = 2;
const float depths[NUM_DEPTHS] = {0.1f, 2.0f};  // 0.1: well beyond the tests' tolerances

enum Kind { PIN, PANE, FLOOR, NUM_KINDS };
const char *const kind_names[NUM_KINDS] = {"pin", "pane/deflector", "floor"};

bool pass(SimStaticObj *, SimBall *, Contact *, void *) {
    return false;
}

// A fixed sequence, so that before and after see the same balls.
struct Sequence {
    unsigned state;
    float next(float range) {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xffff) / 65535.0f * range;
    }
};

SimBall *spawn_ball(Sequence *seq, int material) {
    const float xr = board_params.width - 2 * ball_rad;
    const float zr = board_params.pin_length - 2 * ball_rad;
    SimBall *ball =
        new SimBall(Vector3(0, 0, 0), ball_rad, ball_mass[material], ball_elasticity[material]);
    ball->material = material;
    ball->pos = Vector3(seq->next(xr) - xr / 2, board_params.height + ball_rad + seq->next(15),
                        seq->next(zr) - zr / 2);
    return ball;
}

// Signed depth of the ball inside each solid object it overlaps, by kind.
struct Watch {
    std::vector<SimCylinder *> pins;
    std::vector<SimQuad *> quads;  // floor, panes, deflectors; not the triggers

    explicit Watch(SimWorld *world) {
        for (SimStaticObj *obj : world->get_statics()) {
            if (typeid(*obj) == typeid(SimCylinder)) {
                pins.push_back(static_cast<SimCylinder *>(obj));
            } else if (typeid(*obj) == typeid(SimQuad)) {
                quads.push_back(static_cast<SimQuad *>(obj));
            }
        }
    }

    // Sets sunk[k] when the ball, which moved from prev to its position in this step, lies more
    // than depth inside a pin, or crossed the plane depth inside a quad's front over the quad.
    void check(const SimBall *b, const Vector3 &prev, float depth, bool sunk[NUM_KINDS]) const {
        for (const SimCylinder *pin : pins) {
            float dx = b->pos.x - pin->centre.x, dy = b->pos.y - pin->centre.y;
            if (std::sqrt(dx * dx + dy * dy) < pin->radius + b->radius - depth) {
                sunk[PIN] = true;
            }
        }
        const float level = static_cast<float>(b->radius) - depth;
        for (const SimQuad *q : quads) {
            float before = dot_product(prev - q->corners[0], q->normal) - level;
            float now = dot_product(b->pos - q->corners[0], q->normal) - level;
            if (!(before >= 0 && now < 0)) {
                continue;
            }
            Vector3 cross = prev + (b->pos - prev) * (before / (before - now));
            Vector3 on_plane = cross - q->normal * dot_product(cross - q->corners[0], q->normal);
            if (inside_quad(q->corners, q->normal, on_plane)) {
                sunk[q == floor_quad ? FLOOR : PANE] = true;
            }
        }
    }
};

struct Tally {
    int balls = 0;
    int counts[NUM_DEPTHS][NUM_KINDS] = {};
    void print(const char *what) const {
        for (int d = 0; d < NUM_DEPTHS; d++) {
            printf("%-22s %4d balls, deeper than %.1f:", what, balls, depths[d]);
            for (int k = 0; k < NUM_KINDS; k++) {
                printf("  %s %5.1f", kind_names[k], 100.0 * counts[d][k] / balls);
            }
            printf("  (per 100 balls)\n");
        }
    }
};

std::unique_ptr<SimWorld> make_board() {
    auto world = std::make_unique<SimWorld>();
    create_board_colliders(world.get(), pass);
    world->set_gravity(Vector3(0, -980, 0));
    world->set_limits(-40, 1e9);
    return world;
}

// Runs the world for the given time, watching every ball after every step.
void run(SimWorld *world, const std::vector<SimBall *> &balls, double seconds, Tally *tally) {
    Watch watch(world);
    const size_t n = balls.size();
    std::vector<std::vector<bool>> seen(NUM_DEPTHS * n, std::vector<bool>(NUM_KINDS, false));
    std::vector<Vector3> prev;
    for (const SimBall *b : balls) {
        prev.push_back(b->pos);
    }
    for (int s = 0; s < static_cast<int>(seconds / STEP); s++) {
        world->step(STEP);
        for (int d = 0; d < NUM_DEPTHS; d++) {
            for (size_t i = 0; i < n; i++) {
                bool sunk[NUM_KINDS] = {};
                watch.check(balls[i], prev[i], depths[d], sunk);
                for (int k = 0; k < NUM_KINDS; k++) {
                    if (sunk[k] && !seen[d * n + i][k]) {
                        seen[d * n + i][k] = true;
                        tally->counts[d][k]++;
                    }
                }
            }
        }
        for (size_t i = 0; i < n; i++) {
            prev[i] = balls[i]->pos;
        }
    }
    tally->balls += static_cast<int>(balls.size());
}

}  // namespace

int main() {
    game_config.set_float("threads", 1);
    Sequence seq{12345};
    const char *const material_names[NUM_BALL_MATERIALS] = {
        "single drops, rubber", "single drops, wood", "single drops, steel"};
    for (int m = 0; m < NUM_BALL_MATERIALS; m++) {
        Tally tally;
        for (int i = 0; i < 100; i++) {
            auto world = make_board();
            SimBall *ball = spawn_ball(&seq, m);
            world->add_ball(ball);
            run(world.get(), {ball}, 5.0, &tally);
            world.reset();  // no ball leaves the world: the floor holds them
            free_board_colliders();
        }
        tally.print(material_names[m]);
    }

    Tally crowd;
    for (int round = 0; round < 3; round++) {
        auto world = make_board();
        std::vector<SimBall *> balls;
        ContactList touching;
        while (balls.size() < 300) {
            SimBall *ball = spawn_ball(&seq, static_cast<int>(seq.next(2.999f)));
            ball->pos.y += seq.next(60);  // a taller slab: 300 balls do not fit the program's
            if (world->find_contacts(ball, &touching, false) == 0) {
                balls.push_back(ball);
                world->add_ball(ball);
            } else {
                delete ball;
            }
        }
        run(world.get(), balls, 5.0, &crowd);
        world.reset();
        free_board_colliders();
    }
    crowd.print("crowd of 300, mixed");
    return 0;
}
