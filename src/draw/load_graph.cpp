/*
 * Keeps a ring of one worker thread's busy and idle shares and draws it as a bar graph. init
 * allocates the ring and binds the pool and worker index. update copies that worker's statistics
 * and passes them, with the clock, to add_sample, which turns the time spent in each state since
 * the previous sample into fractions of the elapsed time. Each sample's snapshot and clock reading
 * become the baseline for the next sample, and draw walks the ring from next, the oldest slot.
 */
#include "src/draw/load_graph.h"

#include <GL/glew.h>

#include "src/portability/clock.h"
#include "src/settings/settings.h"

namespace {

// Milliseconds of the last interval spent in one state: up to now since the state began when
// the worker is in it now, else the growth of its running total.
uint32_t time_in_state(uint32_t since, uint32_t total, uint32_t last_total, uint32_t last_time,
                       uint32_t now, uint32_t elapsed) {
    // The worker is in the state now. If since is 1200, the last sample was at 1000 and now is
    // 1500, the result is 300; if since is 800, before the last sample, the result is the whole
    // 500.
    if (since != 0) {
        return since > last_time ? now - since : elapsed;
    }
    // The worker is not in the state now, so the result is the growth of its total, e.g. 4200
    // after 3900 gives 300.
    return total - last_total;
}

}  // namespace

LoadGraph::~LoadGraph() {
    delete[] samples;
}

bool LoadGraph::init(int thread_index, ThreadPool *thread_pool, int n) {
    if (n < 1) {
        return false;
    }
    // A second init replaces the old ring, and the new samples start at zero.
    delete[] samples;
    samples = new LoadSample[n];
    num_samples = n;
    next = 0;
    thread = thread_index;
    pool = thread_pool;
    return true;
}

void LoadGraph::update() {
    if (!samples || !pool) {
        return;
    }
    add_sample(snapshot(*pool->get_stats(thread)), get_time_msec());
}

void LoadGraph::add_sample(const ThreadStatsSnapshot &stats, uint32_t now) {
    if (!samples) {
        return;
    }
    // Unsigned subtraction keeps the difference right across a wrap of the clock.
    const uint32_t elapsed = now - last_time;
    const uint32_t idle =
        time_in_state(stats.idle_since, stats.idle_time, last.idle_time, last_time, now, elapsed);
    const uint32_t busy =
        time_in_state(stats.busy_since, stats.busy_time, last.busy_time, last_time, now, elapsed);
    // The division is done in double, e.g. 300 busy milliseconds of 500 elapsed store 0.6.
    samples[next].busy = static_cast<float>(static_cast<double>(busy) / elapsed);
    samples[next].idle = static_cast<float>(static_cast<double>(idle) / elapsed);
    next = (next + 1) % num_samples;
    last = stats;
    last_time = now;
}

// Idle 0.7 gives 2 * 0.3 - 1 = -0.4; busy 0.6, with idle below it, gives 0.2.
float LoadGraph::bar_top(const LoadSample &sample) {
    if (sample.idle > sample.busy) {
        return 2 * (1 - sample.idle) - 1;
    }
    return 2 * sample.busy - 1;
}

void LoadGraph::draw() const {
    if (!samples) {
        return;
    }
    const float aspect = static_cast<float>(xres) / static_cast<float>(yres);

    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, aspect, 0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(pos.x, pos.y, 0);
    glScalef(size.x / 2, size.y / 2, 1);

    glBegin(GL_QUADS);
    glColor3f(0.25f, 0.25f, 0.25f);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);

    // 1.98 leaves a margin of 0.01 on each side inside the frame, since the bars start at -0.99.
    const float bar_width = 1.98f / num_samples;
    for (int i = 0; i < num_samples; ++i) {
        const LoadSample &sample = samples[(next + i) % num_samples];
        const float x0 = -0.99f + i * bar_width;
        const float x1 = x0 + bar_width;
        const float top = bar_top(sample);
        glColor3f(1.0f, 0.8f, 0.52f);
        glVertex2f(x0, -1);
        glVertex2f(x1, -1);
        glVertex2f(x1, top);
        glVertex2f(x0, top);
        glColor3f(0.62f, 0.78f, 0.81f);
        glVertex2f(x0, top);
        glVertex2f(x1, top);
        glVertex2f(x1, 1);
        glVertex2f(x0, 1);
    }
    glEnd();

    glBegin(GL_LINE_LOOP);
    glColor3f(1, 1, 1);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
