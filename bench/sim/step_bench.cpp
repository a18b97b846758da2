// The cost of one step on the default board with N balls and a given number of workers.
// BM_Step: balls placed once above the pins. BM_KeepInPlay: N balls kept in play, a ball that
// reaches the slots being replaced by a new one above the pins, timed with the broad phase and
// then with the full scan on the same world (their trajectories are the same bit for bit);
// full_scan_ratio is the full scan's time over the broad phase's. realtime_factor is steps per
// second over the steps one second of running time needs at the default step (400, 2.5 ms
// each): above 1 the world keeps up with the clock.
//
// For choosing the bound on the balls a world takes from its peer, run only when a filter names
// them (--benchmark_filter=Bound): BM_BoundInPlay, BM_KeepInPlay's game with up to 6400 balls
// and the broad phase alone, and BM_BoundFlood, the floods of balls a peer may send.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "src/board/colliders.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

constexpr double DEFAULT_STEP = 0.0025;

bool pass_through(SimStaticObj *, SimBall *, Contact *, void *) {
    return false;
}

// Layers of balls 4.2 apart from just above the pins upwards, inside the panes.
void add_balls(SimWorld *world, int count) {
    int placed = 0;
    for (int layer = 0; placed < count; layer++) {
        for (int row = 0; row < 4 && placed < count; row++) {
            for (int col = 0; col < 21 && placed < count; col++) {
                int material = placed % NUM_BALL_MATERIALS;
                SimBall *ball = new SimBall(Vector3(0, 0, 0), 1.0, 1.0, 1.0);
                ball->radius = ball_rad;
                ball->mass = ball_mass[material];
                ball->elasticity = ball_elasticity[material];
                ball->material = material;
                ball->pos = Vector3(-42 + col * 4.2f + (layer % 2) * 0.7f, 125 + layer * 4.2f,
                                    -6.3f + row * 4.2f);
                world->add_ball(ball);
                placed++;
            }
        }
    }
}

// The default board as start-up builds it, with the benchmark's worker count.
std::unique_ptr<SimWorld> make_board(const benchmark::State &state) {
    game_config.set_float("threads", static_cast<float>(state.range(1)));
    auto world = std::make_unique<SimWorld>();
    create_board_colliders(world.get(), pass_through);
    world->set_gravity(Vector3(0, -980, 0));
    return world;
}

void BM_Step(benchmark::State &state) {
    const int balls = static_cast<int>(state.range(0));
    {
        std::unique_ptr<SimWorld> board = make_board(state);
        SimWorld &world = *board;
        add_balls(&world, balls);
        // Let the balls reach the pins first.
        for (int i = 0; i < 100; i++) {
            world.step(DEFAULT_STEP);
        }
        auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            world.step(DEFAULT_STEP);
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Steps per second over the steps per second of running time.
        state.counters["realtime_factor"] = state.iterations() / elapsed.count() * DEFAULT_STEP;
    }
    free_board_colliders();
}

// Deterministic spots, so that every run plays the same game.
struct Sequence {
    unsigned state = 2024;
    float next(float range) {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xffff) / 65535.0f * range - range / 2;
    }
};

// Tops the world up to n balls at free spots over the pins, in a slab as deep as n needs.
void top_up(SimWorld *world, int n, Sequence *seq, ContactList *tmp) {
    const float half_w = board_params.width / 2 - ball_rad;
    const float half_d = board_params.pin_length / 2 - ball_rad;
    const float depth = 15 + n * 0.15f;
    int made = 0;
    while (world->get_num_balls() < n) {
        int material = made++ % NUM_BALL_MATERIALS;
        SimBall *ball =
            new SimBall(Vector3(0, 0, 0), ball_rad, ball_mass[material], ball_elasticity[material]);
        ball->material = material;
        ball->pos = Vector3(seq->next(2 * half_w),
                            board_params.height + ball_rad + depth / 2 + seq->next(depth),
                            seq->next(2 * half_d));
        if (world->find_contacts(ball, tmp, false) == 0) {
            world->add_ball(ball);
        } else {
            delete ball;
        }
    }
}

// Milliseconds per step (the step alone) over the given steps, keeping n balls in play.
double keep_in_play(SimWorld *world, int n, int steps, Sequence *seq, ContactList *tmp) {
    std::chrono::duration<double, std::milli> stepping(0);
    for (int i = 0; i < steps; i++) {
        auto start = std::chrono::steady_clock::now();
        world->step(DEFAULT_STEP);
        stepping += std::chrono::steady_clock::now() - start;
        world->remove_escaped();
        top_up(world, n, seq, tmp);
    }
    return stepping.count() / steps;
}

// A board with n balls kept in play, in its steady state: the first balls have reached the
// slots.
std::unique_ptr<SimWorld> board_in_play(const benchmark::State &state, int n, Sequence *seq,
                                        ContactList *tmp) {
    std::unique_ptr<SimWorld> world = make_board(state);
    world->set_limits(-10, 1e9);  // out just below the slots
    top_up(world.get(), n, seq, tmp);
    keep_in_play(world.get(), n, 400, seq, tmp);
    return world;
}

void BM_KeepInPlay(benchmark::State &state) {
    const int balls = static_cast<int>(state.range(0));
    {
        Sequence seq;
        ContactList tmp;
        std::unique_ptr<SimWorld> board = board_in_play(state, balls, &seq, &tmp);
        SimWorld &world = *board;
        // Alternating rounds, so that both see the same stretch of the game and the same
        // load on the machine.
        const int rounds = 5;
        const int steps = balls <= 100 ? 400 : 40;
        for (auto _ : state) {
            double broad = 0, full = 0;
            for (int r = 0; r < rounds; r++) {
                world.set_full_scan(false);
                broad += keep_in_play(&world, balls, steps, &seq, &tmp) / rounds;
                world.set_full_scan(true);
                full += keep_in_play(&world, balls, steps, &seq, &tmp) / rounds;
            }
            state.SetIterationTime(broad / 1000);
            state.counters["broad_ms"] = broad;
            state.counters["full_scan_ms"] = full;
            state.counters["full_scan_ratio"] = full / broad;
            state.counters["realtime_factor"] = DEFAULT_STEP * 1000 / broad;
        }
    }
    free_board_colliders();
}

// The sizes that choose the bound on a world's balls: BM_KeepInPlay beyond 1600 balls, with the
// broad phase alone (a full scan of thousands takes seconds a step). Thousands of balls start
// in a slab hundreds of units high: 600 more steps, until its top has come down to the pins.
void BM_BoundInPlay(benchmark::State &state) {
    const int balls = static_cast<int>(state.range(0));
    {
        Sequence seq;
        ContactList tmp;
        std::unique_ptr<SimWorld> board = board_in_play(state, balls, &seq, &tmp);
        keep_in_play(board.get(), balls, 600, &seq, &tmp);
        for (auto _ : state) {
            const double ms = keep_in_play(board.get(), balls, 200, &seq, &tmp);
            state.SetIterationTime(ms / 1000);
            state.counters["broad_ms"] = ms;
            state.counters["realtime_factor"] = DEFAULT_STEP * 1000 / ms;
        }
    }
    free_board_colliders();
}

// A peer's flood: where its balls are, and how fast they go. A stream offers the balls not
// taken again after every step, as a peer that sends all the time would.
struct Flood {
    const char *name;
    std::vector<Vector3> spots;
    Vector3 vel;
    bool stream = false;
};

// n spots on a cubic lattice `spacing` apart, `per_spot` at each, centred on `middle`.
std::vector<Vector3> lattice(int n, float spacing, int per_spot, const Vector3 &middle) {
    const int sites = (n + per_spot - 1) / per_spot;
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(sites))));
    std::vector<Vector3> spots;
    for (int i = 0; static_cast<int>(spots.size()) < n; i++) {
        const Vector3 at = middle + Vector3(static_cast<float>(i % side - side / 2),
                                            static_cast<float>(i / side % side - side / 2),
                                            static_cast<float>(i / side / side - side / 2)) *
                                        spacing;
        for (int k = 0; k < per_spot && static_cast<int>(spots.size()) < n; k++) {
            spots.push_back(at);
        }
    }
    return spots;
}

SimBall *peer_ball(const Vector3 &pos, const Vector3 &vel, int i) {
    const int material = i % NUM_BALL_MATERIALS;
    SimBall *ball = new SimBall(pos, ball_rad, ball_mass[material], ball_elasticity[material]);
    ball->material = material;
    ball->vel = vel;
    return ball;
}

// The balls of the flood a world takes from its peer, offered as the receive thread offers
// them; the spots of those not taken stay in `left`.
int offer_flood(SimWorld *world, const std::vector<Vector3> &spots, const Vector3 &vel,
                std::vector<Vector3> *left = nullptr) {
    int taken = 0;
    for (size_t i = 0; i < spots.size(); i++) {
        SimBall *ball = peer_ball(spots[i], vel, static_cast<int>(i));
        if (world->offer_ball(ball, FULL_WORLD_BALLS) == Offer::taken) {
            taken++;
        } else {
            delete ball;
            if (left) {
                left->push_back(spots[i]);
            }
        }
    }
    return taken;
}

// The densest lattice of single balls, or of clumps of per_spot balls at one point, that a
// world takes whole: the closest spacing, to a twentieth of a unit, at which every ball of it
// is taken.
float densest_taken(int n, int per_spot, const Vector3 &middle) {
    for (float spacing = 0.5f;; spacing += 0.05f) {
        SimWorld world;
        if (offer_flood(&world, lattice(n, spacing, per_spot, middle), Vector3(0, 0, 0)) == n) {
            return spacing;
        }
    }
}

constexpr int FLOOD_BALLS = FULL_WORLD_BALLS - 50;
constexpr int FLOOD_STEPS = 120;
constexpr int FLOOD_ROUNDS = 5;

Flood flood_of_shape(int shape) {
    const Vector3 middle(0.3f, 60, 0.1f);  // among the pins, in the middle of the board
    const Vector3 still(0, 0, 0);
    switch (shape) {
        case 0:
            return {"one point", std::vector<Vector3>(FLOOD_BALLS, middle), Vector3(3, -5, 0)};
        case 1: {
            const float spacing = densest_taken(FLOOD_BALLS, 1, middle);
            return {"densest lattice", lattice(FLOOD_BALLS, spacing, 1, middle), still};
        }
        case 2: {
            const int clump = PILE_NEAR_BALLS - 1;
            const float spacing = densest_taken(FLOOD_BALLS, clump, middle);
            return {"densest clumps", lattice(FLOOD_BALLS, spacing, clump, middle), still};
        }
        case 3:  // a dense lattice, sent again and again while the world steps
            return {"lattice streamed", lattice(FLOOD_BALLS, 2.5f, 1, middle), still, true};
        case 4:  // a line far above the board
            return {"beyond the reach", lattice(FLOOD_BALLS, 5, 1, Vector3(0, 1e5f, 0)), still};
        case 5:  // a block over the board, flying up and away
            return {"fast", lattice(FLOOD_BALLS, 4.5f, 1, Vector3(0, 300, 0)), Vector3(0, 1e5f, 0)};
        case 6:  // at the reach, flying out across it in their first step
            return {"fast across the reach",
                    lattice(FLOOD_BALLS, 4.5f, 1, Vector3(0, MAX_REACH - 50, 0)),
                    Vector3(0, 1e5f, 0)};
        default: {  // side by side in one layer far above the board, flying up and away
            std::vector<Vector3> spots;
            for (int i = 0; i < FLOOD_BALLS; i++) {
                spots.push_back(Vector3(-130 + 4.2f * (i % 63), 1000, -130 + 4.2f * (i / 63)));
            }
            return {"fast, one layer", spots, Vector3(0, 1e5f, 0)};
        }
    }
}

// What became of one flood.
struct FloodRun {
    int taken = 0;
    double offer_ms = 0, first_ms = 0, longest_ms = 0, mean_ms = 0;
    int left = 0;
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A flood from the peer into a board of its own, stepped as the program steps it (the balls
// beyond its limits taken out every 20 ms) for FLOOD_STEPS: the balls taken, the time their
// offers took (what a message sent after the flood waits for, a ping or a ball that goes
// straight back), the first step, the longest and the mean.
FloodRun run_flood(const benchmark::State &state, const Flood &flood) {
    FloodRun run;
    {
        std::unique_ptr<SimWorld> board = make_board(state);
        std::vector<Vector3> left;
        const auto offered = std::chrono::steady_clock::now();
        run.taken = offer_flood(board.get(), flood.spots, flood.vel, &left);
        run.offer_ms = ms_since(offered);
        double total = 0;
        for (int i = 0; i < FLOOD_STEPS; i++) {
            auto start = std::chrono::steady_clock::now();
            board->step(DEFAULT_STEP);
            const double ms = ms_since(start);
            run.first_ms = i == 0 ? ms : run.first_ms;
            run.longest_ms = std::max(run.longest_ms, ms);
            total += ms;
            if (i % 8 == 7) {
                board->remove_escaped();
            }
            if (flood.stream) {
                std::vector<Vector3> spots;
                spots.swap(left);
                run.taken += offer_flood(board.get(), spots, flood.vel, &left);
            }
        }
        run.mean_ms = total / FLOOD_STEPS;
        run.left = board->get_num_balls();
    }
    free_board_colliders();
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each flood FLOOD_ROUNDS times on one worker, for the medians of its first and longest steps:
// a single step's time on a shared machine strays by half.
void BM_BoundFlood(benchmark::State &state) {
    const Flood flood = flood_of_shape(static_cast<int>(state.range(0)));
    state.SetLabel(flood.name);
    for (auto _ : state) {
        std::vector<double> offer, first, longest, mean;
        FloodRun run;
        for (int round = 0; round < FLOOD_ROUNDS; round++) {
            run = run_flood(state, flood);
            offer.push_back(run.offer_ms);
            first.push_back(run.first_ms);
            longest.push_back(run.longest_ms);
            mean.push_back(run.mean_ms);
        }
        state.SetIterationTime(median(longest) / 1000);
        state.counters["taken"] = run.taken;
        state.counters["left"] = run.left;
        state.counters["offer_ms"] = median(offer);
        state.counters["first_ms"] = median(first);
        state.counters["longest_ms"] = median(longest);
        state.counters["mean_ms"] = median(mean);
    }
}

BENCHMARK(BM_KeepInPlay)
    ->ArgNames({"balls", "workers"})
    ->ArgsProduct({{10, 100, 400, 800, 1600}, {1, 2, 8}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Step)
    ->ArgNames({"balls", "workers"})
    ->ArgsProduct({{1, 10, 50, 100, 200, 400, 800}, {1, 2, 8}})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_BoundInPlay)
    ->ArgNames({"balls", "workers"})
    ->ArgsProduct({{1600, 2400, 3200, 4000, 4800, 5600, 6400}, {1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BoundFlood)
    ->ArgNames({"shape", "workers"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The bound's sizes take minutes: only when a filter asks for them.
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "." || filter == "all") {
        benchmark::SetBenchmarkFilter("-Bound");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
