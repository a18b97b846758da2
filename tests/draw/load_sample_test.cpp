// Load samples without GL: the busy and idle shares from a worker's statistics, the ring,
// the bar heights, and a graph without a ring.
#include <gtest/gtest.h>

#include "src/draw/load_graph.h"
#include "src/portability/clock.h"

namespace {

TEST(LoadSample, SharesOfTheTimeSinceTheLastSample) {
    struct Case {
        const char *name;
        ThreadStatsSnapshot last;
        uint32_t last_time;
        ThreadStatsSnapshot now_stats;
        uint32_t now;
        float busy, idle;
    } cases[] = {
        // Busy since before the last sample and still busy: a full bar.
        {"busy throughout", {0, 40, 60, 0, 900, 1}, 1000, {0, 40, 60, 0, 900, 1}, 1500, 1, 0},
        // Waiting since before the last sample: an empty column.
        {"waiting throughout", {0, 40, 60, 900, 0, 1}, 1000, {0, 40, 60, 900, 0, 1}, 1500, 0, 1},
        // Ran 200 ms, then began waiting 300 ms ago.
        {"began waiting", {0, 40, 60, 0, 0, 1}, 1000, {0, 240, 60, 1200, 0, 2}, 1500, 0.4f, 0.6f},
        // Neither state now: the growth of the totals.
        {"totals", {0, 40, 60, 0, 0, 1}, 1000, {0, 140, 460, 0, 0, 3}, 1500, 0.2f, 0.8f},
        // The clock wraps between the samples: 512 ms, busy for the last 384.
        {"clock wrap",
         {0, 0, 0, 0, 0, 0},
         0xffffff00u,
         {0, 0, 128, 0, 0xffffff80u, 1},
         0x100,
         0.75f,
         0.25f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadGraph graph;
        ASSERT_TRUE(graph.init(0, nullptr, 4));
        graph.last = c.last;
        graph.last_time = c.last_time;
        graph.add_sample(c.now_stats, c.now);
        EXPECT_FLOAT_EQ(graph.samples[0].busy, c.busy);
        EXPECT_FLOAT_EQ(graph.samples[0].idle, c.idle);
        EXPECT_EQ(graph.next, 1);
        EXPECT_EQ(graph.last_time, c.now);
        EXPECT_EQ(graph.last.busy_time, c.now_stats.busy_time);
    }
}

TEST(LoadSample, TheRingOverwritesTheOldestSample) {
    LoadGraph graph;
    ASSERT_TRUE(graph.init(2, nullptr, 3));
    ThreadStatsSnapshot stats;
    for (uint32_t i = 1; i <= 4; ++i) {
        stats.busy_time += 100 * i;  // busy the i-th interval's first 100 i ms of 1000
        graph.add_sample(stats, 1000 * i);
    }
    EXPECT_EQ(graph.next, 1);  // the oldest now: the second sample
    EXPECT_FLOAT_EQ(graph.samples[0].busy, 0.4f);
    EXPECT_FLOAT_EQ(graph.samples[1].busy, 0.2f);
    EXPECT_FLOAT_EQ(graph.samples[2].busy, 0.3f);
}

TEST(LoadSample, BarTopFollowsTheLargerShare) {
    const float cases[][3] = {
        {1, 0, 1}, {0, 1, -1}, {0.5f, 0.5f, 0}, {0.7f, 0.2f, 0.4f}, {0.25f, 0.5f, 0}, {0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1]);
        LoadSample sample;
        sample.busy = c[0];
        sample.idle = c[1];
        EXPECT_FLOAT_EQ(LoadGraph::bar_top(sample), c[2]);
    }
}

TEST(LoadSample, ARingOfFewerThanOneSampleIsRefused) {
    LoadGraph graph;
    EXPECT_FALSE(graph.init(0, nullptr, 0));
    EXPECT_FALSE(graph.init(0, nullptr, -3));
    EXPECT_EQ(graph.samples, nullptr);
    // Without a ring sampling does nothing.
    graph.update();
    graph.add_sample(ThreadStatsSnapshot{}, 500);
    EXPECT_EQ(graph.last_time, 0u);

    ASSERT_TRUE(graph.init(0, nullptr, 2));
    EXPECT_FALSE(graph.init(0, nullptr, 0));
    EXPECT_EQ(graph.num_samples, 2);  // the refused ring leaves the old one
    graph.add_sample(ThreadStatsSnapshot{}, 500);
    graph.add_sample(ThreadStatsSnapshot{}, 1000);
    graph.add_sample(ThreadStatsSnapshot{}, 1500);
    EXPECT_EQ(graph.next, 1);
}

TEST(LoadSample, AWaitingWorkerOfARealPoolReadsAsIdle) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(1));
    const uint32_t deadline = get_time_msec() + 5000;
    while (snapshot(*pool.get_stats(0)).idle_since == 0 && get_time_msec() < deadline) {
        sleep_msec(1);
    }
    LoadGraph graph;
    ASSERT_TRUE(graph.init(0, &pool, LOAD_GRAPH_SAMPLES));
    graph.update();
    sleep_msec(5);
    graph.update();
    EXPECT_FLOAT_EQ(graph.samples[1].busy, 0);
    EXPECT_FLOAT_EQ(graph.samples[1].idle, 1);
    pool.stop();
}

}  // namespace
