// Balls sent to one point of the board, as a peer may send them: they move apart within a few
// steps and stay finite, and the runs stay mirror-symmetric and the same for any number of
// workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/sim/step.h"
#include "tests/board/board_fixture.h"

namespace {

constexpr int HEAP = 300;
constexpr int FULL_WORLD = 4000;
constexpr int ALL_PAIRS = HEAP * (HEAP - 1) / 2;

struct BallState {
    Vector3 pos, vel;
};

class HeapTest : public BoardTest {
protected:
    // A board with HEAP balls of every material in turn at one point, all with one velocity.
    void build_with_heap(int threads, const Vector3 &at, const Vector3 &vel) {
        ASSERT_TRUE(build(threads));
        heap.clear();
        for (int i = 0; i < HEAP; i++) {
            const int material = i % NUM_BALL_MATERIALS;
            SimBall *ball =
                new SimBall(at, ball_rad, ball_mass[material], ball_elasticity[material]);
            ball->material = material;
            ball->vel = vel;
            heap.push_back(ball);
            world->add_ball(ball);
        }
    }

    // The heap after the given number of steps; the board goes with it.
    std::vector<BallState> run(int threads, const Vector3 &at, const Vector3 &vel, int steps) {
        build_with_heap(threads, at, vel);
        for (int i = 0; i < steps; i++) {
            world->step(0.0025);
        }
        std::vector<BallState> states;
        for (const SimBall *ball : heap) {
            states.push_back({ball->pos, ball->vel});
        }
        world.reset();
        free_board_colliders();
        return states;
    }

    // Pairs of the heap whose centres are closer than d.
    int pairs_closer_than(float d) const {
        int n = 0;
        for (size_t i = 0; i < heap.size(); i++) {
            for (size_t j = i + 1; j < heap.size(); j++) {
                n += (heap[i]->pos - heap[j]->pos).length() < d;
            }
        }
        return n;
    }

    std::vector<SimBall *> heap;
};

TEST_F(HeapTest, HeapAtOnePointMovesApartWithinAFewSteps) {
    // Every pair starts closer than a radius; 20 steps later (0.05 s) next to none is. On the
    // floor a few stay close longer: balls at rest there move less than the collision search's
    // 0.001 per step and are left alone until the floor's reaction lifts them.
    struct Case {
        const char *name;
        Vector3 at;
        int close_pairs_left;
    };
    const Case cases[] = {
        {"above the pins", {0.3f, 145, 0.1f}, 0},
        {"among the pins", {7, 60, 0.1f}, 0},
        {"on the floor", {0.3f, -17, 0.1f}, ALL_PAIRS / 500},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        build_with_heap(1, tc.at, Vector3(3, -5, 0));
        const float floor_y = floor_quad->corners[0].y;
        ASSERT_EQ(pairs_closer_than(ball_rad), ALL_PAIRS);
        for (int step = 0; step < 20; step++) {
            world->step(0.0025);
            ASSERT_EQ(world->get_num_balls(), HEAP) << "step " << step;
            for (const SimBall *ball : heap) {
                SCOPED_TRACE(testing::Message() << "step " << step << ", ball at " << ball->pos);
                ASSERT_TRUE(std::isfinite(ball->pos.x + ball->pos.y + ball->pos.z));
                ASSERT_TRUE(std::isfinite(ball->vel.x + ball->vel.y + ball->vel.z));
                ASSERT_GE(ball->pos.y, floor_y + ball_rad - 1e-3f);
            }
        }
        EXPECT_LE(pairs_closer_than(ball_rad), tc.close_pairs_left);
        world.reset();
        free_board_colliders();
    }
}

TEST_F(HeapTest, MirroredHeapsStayMirrored) {
    const std::vector<BallState> a = run(2, Vector3(7, 60, 0.1f), Vector3(3, -5, 0), 60);
    const std::vector<BallState> b = run(2, Vector3(-7, 60, 0.1f), Vector3(-3, -5, 0), 60);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        SCOPED_TRACE(i);
        // Equal as floats: bit for bit up to the sign of a zero.
        EXPECT_EQ(b[i].pos.x, -a[i].pos.x);
        EXPECT_EQ(b[i].pos.y, a[i].pos.y);
        EXPECT_EQ(b[i].pos.z, a[i].pos.z);
        EXPECT_EQ(b[i].vel.x, -a[i].vel.x);
        EXPECT_EQ(b[i].vel.y, a[i].vel.y);
        EXPECT_EQ(b[i].vel.z, a[i].vel.z);
    }
}

TEST_F(HeapTest, SameHeapWithOneTwoAndEightWorkers) {
    const std::vector<BallState> first = run(1, Vector3(7, 60, 0.1f), Vector3(3, -5, 0), 60);
    for (int threads : {2, 8}) {
        SCOPED_TRACE(threads);
        const std::vector<BallState> again =
            run(threads, Vector3(7, 60, 0.1f), Vector3(3, -5, 0), 60);
        ASSERT_EQ(again.size(), first.size());
        EXPECT_EQ(0, memcmp(again.data(), first.data(), first.size() * sizeof(BallState)));
    }
}

// A peer's floods on the board, offered as the network offers them (the bound of a full
// world far off): what the world takes, and what is left of it after a tenth of a second of
// steps with the balls beyond the limits taken out every 20 ms, as the program steps. The
// balls refused never existed here, and count as missing; so do those that fly away.
class PeerFloodTest : public BoardTest {
protected:
    // n spots on a cubic lattice `spacing` apart around the middle of the board, in the order
    // of a raster.
    static std::vector<Vector3> lattice(int n, float spacing, const Vector3 &middle) {
        const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
        std::vector<Vector3> spots;
        for (int i = 0; i < n; i++) {
            spots.push_back(middle + Vector3(static_cast<float>(i % side - side / 2),
                                             static_cast<float>(i / side % side - side / 2),
                                             static_cast<float>(i / side / side - side / 2)) *
                                         spacing);
        }
        return spots;
    }
    // n spots on a square lattice `spacing` apart across the board, level.
    static std::vector<Vector3> layer(int n, float spacing, const Vector3 &middle) {
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        std::vector<Vector3> spots;
        for (int i = 0; i < n; i++) {
            spots.push_back(middle + Vector3(static_cast<float>(i % side - side / 2), 0,
                                             static_cast<float>(i / side - side / 2)) *
                                         spacing);
        }
        return spots;
    }
};

TEST_F(PeerFloodTest, WhatTheWorldTakesAndKeeps) {
    const Vector3 middle(0.3f, 60, 0.1f);
    struct Case {
        const char *name;
        std::vector<Vector3> spots;
        Vector3 vel;
        int taken;  // -1: some, not all
        int kept;   // after the steps; -1: some
    };
    const Case cases[] = {
        {"one point", std::vector<Vector3>(500, middle), Vector3(3, -5, 0), PILE_NEAR_BALLS, -1},
        // Balls just apart from one another are what a peer's balls may be, at most.
        {"lattice of balls apart", lattice(1000, 4.1f, middle), Vector3(0, 0, 0), 1000, -1},
        {"lattice of balls overlapping", lattice(1000, 3.0f, middle), Vector3(0, 0, 0), -1, -1},
        {"beyond the reach", lattice(100, 5, Vector3(0, 1e5f, 0)), Vector3(0, 0, 0), 0, 0},
        // Side by side, so that none meets where another's step ended.
        {"flying away fast", layer(1000, 4.5f, Vector3(0, 300, 0)), Vector3(0, 1e5f, 0), 1000, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(build(1));
        int taken = 0;
        for (size_t i = 0; i < tc.spots.size(); i++) {
            SimBall *ball =
                new SimBall(tc.spots[i], ball_rad, ball_mass[i % 3], ball_elasticity[i % 3]);
            ball->material = static_cast<int>(i % 3);
            ball->vel = tc.vel;
            if (world->offer_ball(ball, FULL_WORLD) == Offer::taken) {
                taken++;
            } else {
                delete ball;
            }
        }
        if (tc.taken >= 0) {
            EXPECT_EQ(taken, tc.taken);
        } else {
            EXPECT_GT(taken, 0);
            EXPECT_LT(taken, static_cast<int>(tc.spots.size()));
        }
        for (int i = 0; i < 40; i++) {
            world->step(0.0025);
            if (i % 8 == 7) {
                world->remove_escaped();
            }
        }
        if (tc.kept >= 0) {
            EXPECT_EQ(world->get_num_balls(), tc.kept);
        } else {
            EXPECT_GT(world->get_num_balls(), 0);
        }
        // Gone for good: the world takes the peer's balls again.
        SimBall *next = new SimBall(Vector3(30, 100, 0), ball_rad, 1, 1);
        EXPECT_EQ(world->offer_ball(next, world->get_num_balls() + 1), Offer::taken);
        world.reset();
        free_board_colliders();
    }
}

}  // namespace
