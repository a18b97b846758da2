// A bar graph of one worker's load: a ring of the last samples of the share of time the
// worker spent busy and idle, drawn oldest first over the picture.
//
// Main thread only: update and draw run during the frame, when the workers are idle; the
// worker's statistics are read without a lock, field by field.
#ifndef SRC_DRAW_LOAD_GRAPH_H_
#define SRC_DRAW_LOAD_GRAPH_H_

#include <cstdint>

#include "math/vector.h"
#include "src/sim/thread_pool.h"

// The ring length start-up gives every graph.
constexpr int LOAD_GRAPH_SAMPLES = 64;
// Running time between two samples.
constexpr uint32_t LOAD_SAMPLE_INTERVAL_MSEC = 500;

struct LoadSample {
    float busy = 0;  // fraction of the time since the previous sample
    float idle = 0;
};

class LoadGraph {
public:
    LoadGraph() = default;
    ~LoadGraph();

    LoadGraph(const LoadGraph &) = delete;
    LoadGraph &operator=(const LoadGraph &) = delete;

    void set_position(const Vector2 &p) { pos = p; }
    void set_size(const Vector2 &s) { size = s; }

    // A new ring of n zero samples for worker thread of pool; false (the graph unchanged)
    // for n below 1.
    bool init(int thread, ThreadPool *pool, int n);
    // Takes one sample from the worker's statistics now; nothing before init.
    void update();
    // The sample from a copy of the worker's statistics taken at clock reading now.
    void add_sample(const ThreadStatsSnapshot &stats, uint32_t now);
    // Draws the graph in overlay units (x from 0 to xres / yres, y from 0 at the bottom to
    // 1); nothing before init.
    void draw() const;

    // The height of a sample's bar in the graph's -1..1 square.
    static float bar_top(const LoadSample &sample);

    Vector2 pos{0, 0};  // centre, overlay units
    Vector2 size{1, 1};
    LoadSample *samples = nullptr;  // the ring
    int num_samples = 0;
    int next = 0;  // where the next sample goes: the oldest one
    int thread = 0;
    ThreadPool *pool = nullptr;
    ThreadStatsSnapshot last;  // the worker's statistics at the last sample
    uint32_t last_time = 0;    // clock at the last sample
};

#endif  // SRC_DRAW_LOAD_GRAPH_H_
