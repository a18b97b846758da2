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
// and the broad phase alone, and BM_BoundFlood, N balls received at one point.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/board/colliders.h"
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

// Milliseconds per step (the step alone) over steps [from, to) of the world, which takes out the
// balls beyond its limits after each step as the program does.
double steps_from(SimWorld *world, int from, int to, int *done) {
    std::chrono::duration<double, std::milli> stepping(0);
    for (; *done < to; ++*done) {
        auto start = std::chrono::steady_clock::now();
        world->step(DEFAULT_STEP);
        if (*done >= from) {
            stepping += std::chrono::steady_clock::now() - start;
        }
        world->remove_escaped();
    }
    return stepping.count() / (to - from);
}

// N balls received at one point among the pins, as a flooding peer sends them: the first step,
// the next 19 while they part, and steps 200 to 240 (0.5 s on), when they have parted and lie
// on the floor or are on their way there. None has left yet: they leave as they roll off the
// floor, over the next few seconds.
void BM_BoundFlood(benchmark::State &state) {
    const int balls = static_cast<int>(state.range(0));
    {
        std::unique_ptr<SimWorld> board = make_board(state);
        for (int i = 0; i < balls; i++) {
            const int material = i % NUM_BALL_MATERIALS;
            SimBall *ball = new SimBall(Vector3(0.3f, 60, 0.1f), ball_rad, ball_mass[material],
                                        ball_elasticity[material]);
            ball->material = material;
            ball->vel = Vector3(3, -5, 0);
            board->add_ball(ball);
        }
        for (auto _ : state) {
            int done = 0;
            const double first = steps_from(board.get(), 0, 1, &done);
            const double parting = steps_from(board.get(), 1, 20, &done);
            const double parted = steps_from(board.get(), 200, 240, &done);
            state.SetIterationTime(parted / 1000);
            state.counters["first_ms"] = first;
            state.counters["parting_ms"] = parting;
            state.counters["parted_ms"] = parted;
        }
    }
    free_board_colliders();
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
    ->ArgNames({"balls", "workers"})
    ->ArgsProduct({{300, 1000, 2000, 3000, 4000, 4800}, {1}})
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
