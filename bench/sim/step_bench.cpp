// The cost of one step on the default board with N balls and a given number of workers.
// The step is quadratic in the balls by design (no broad phase). Besides the time per step,
// realtime_factor is steps per second over the steps one second of running time needs at
// the default step (400): above 1 the world keeps up with the clock.
#include <benchmark/benchmark.h>

#include <chrono>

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

void BM_Step(benchmark::State &state) {
    const int balls = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    game_config.set_float("threads", static_cast<float>(threads));
    {
        SimWorld world;
        create_board_colliders(&world, pass_through);
        world.set_gravity(Vector3(0, -980, 0));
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

BENCHMARK(BM_Step)
    ->ArgNames({"balls", "workers"})
    ->ArgsProduct({{1, 10, 50, 100, 200, 400, 800}, {1, 2, 8}})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
