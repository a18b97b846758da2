#include "src/sim/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/settings/settings.h"

SimWorld::SimWorld() : vis(50) {
    pt::pthread_mutex_init(&vis_lock, nullptr);
    pt::pthread_mutex_init(&balls_lock, nullptr);
    pt::pthread_mutex_init(&arrivals_lock, nullptr);
    pt::pthread_mutex_init(&limits_lock, nullptr);
    pool.start(read_setting(game_keys::threads));
}

SimWorld::~SimWorld() {
    pool.stop();
    lock_balls();
    for (SimBall *ball : balls) {
        delete ball;
    }
    pt::pthread_mutex_unlock(&balls_lock);
    pt::pthread_mutex_destroy(&limits_lock);
    pt::pthread_mutex_destroy(&arrivals_lock);
    pt::pthread_mutex_destroy(&balls_lock);
    pt::pthread_mutex_destroy(&vis_lock);
}

void SimWorld::add_ball(SimBall *ball) {
    // Not balls_lock: the network's receive thread calls this, and it must go on reading and
    // answering its peer while the main thread steps.
    pt::MutexHold hold(&arrivals_lock);
    hand_over(ball);
}

Offer SimWorld::offer_ball(SimBall *ball, int bound) {
    if (!within_reach(ball->pos)) {
        return Offer::beyond_reach;
    }
    pt::MutexHold vis_hold(&vis_lock);
    pt::MutexHold hold(&arrivals_lock);
    const int held = num_balls + static_cast<int>(arrivals.size()) - giving_way;
    const bool room = held < bound;
    if (!room && giving_way >= out_of_play) {
        return Offer::full;
    }
    if (piled_into(*ball)) {
        return Offer::piled;
    }
    if (!room) {
        giving_way++;
    }
    hand_over(ball);
    return Offer::taken;
}

bool SimWorld::piled_into(const SimBall &ball) {
    const float near = static_cast<float>(PILE_NEAR_RADII * ball.radius);
    const float around = static_cast<float>(PILE_AROUND_RADII * ball.radius);
    if (!placed_current || placed.around.side() != around) {
        placed.reset(near, around);
        for (int i = 0; i < num_vis; i++) {
            placed.add(vis[i].pos, SNAPSHOT);
        }
        for (const Vector3 &pos : pending_pos) {
            placed.add(pos, HANDED_OVER);
        }
        placed_current = true;
    }
    // The counts of the cubes around bound those within reach: the points are read only where
    // a bound reaches its rule.
    int within[PointGrid::KINDS];
    PointGrid::Look close(ball.pos, near);
    placed.near.look(&close);
    if (close.bound[SNAPSHOT] + close.bound[HANDED_OVER] >= PILE_NEAR_BALLS) {
        placed.near.count_within(close, within);
        if (within[SNAPSHOT] + within[HANDED_OVER] >= PILE_NEAR_BALLS) {
            return true;
        }
    }
    PointGrid::Look wide(ball.pos, around);
    placed.around.look(&wide);
    if (wide.bound[HANDED_OVER] < PILE_ARRIVING_BALLS &&
        wide.bound[SNAPSHOT] + wide.bound[HANDED_OVER] < PILE_AROUND_BALLS) {
        return false;
    }
    placed.around.count_within(wide, within);
    return within[HANDED_OVER] >= PILE_ARRIVING_BALLS ||
           within[SNAPSHOT] + within[HANDED_OVER] >= PILE_AROUND_BALLS;
}

void SimWorld::hand_over(SimBall *ball) {
    arrivals.push_back(ball);
    pending_pos.push_back(ball->pos);
    if (placed_current) {
        placed.add(ball->pos, HANDED_OVER);
    }
}

void SimWorld::lock_balls() {
    pt::pthread_mutex_lock(&balls_lock);
    int claimed;
    {
        pt::MutexHold hold(&arrivals_lock);
        balls.insert(balls.end(), arrivals.begin(), arrivals.end());
        num_balls += static_cast<int>(arrivals.size());
        arrivals.clear();
        claimed = giving_way;
        giving_way = 0;
        out_of_play -= claimed;
    }
    if (claimed > 0) {
        give_way(claimed);
    }
}

void SimWorld::give_way(int count) {
    free_balls_if([&](const SimBall *ball) {
        const bool gives_way = count > 0 && ball->pos.y < out_of_play_level;
        count -= gives_way;
        return gives_way;
    });
}

void SimWorld::remove_all_balls() {
    lock_balls();
    free_balls_if([](const SimBall *) { return true; });
    update_vis();
    pt::pthread_mutex_unlock(&balls_lock);
}

void SimWorld::add_static(SimStaticObj *obj) {
    statics.push_back(obj);
}

int SimWorld::get_num_balls() {
    pt::MutexHold hold(&arrivals_lock);
    return num_balls + static_cast<int>(arrivals.size());
}

bool SimWorld::check_timestep(double timestep) {
    if (!step_ends(timestep)) {
        return false;
    }
    // As a float, the precision the setting is read in; a double beyond a float's range does
    // not convert, and is far above the limit anyway.
    if (static_cast<float>(std::min(timestep, 1.0)) > MAX_TIMESTEP) {
        fprintf(stderr, "timestep %g refused: a step must be at most %g seconds\n", timestep,
                MAX_TIMESTEP);
        return false;
    }
    return true;
}

bool SimWorld::step_ends(double timestep) {
    if (!(timestep > 0) || !std::isfinite(timestep)) {
        fprintf(stderr, "timestep %g refused: a step must be a positive number of seconds\n",
                timestep);
        return false;
    }
    if (timestep < MIN_TIMESTEP) {
        // Far below it advance would spin for ever on a step that no longer changes the
        // remaining time; just above it, millions of pool round-trips per second.
        fprintf(stderr, "timestep %g refused: a step must be at least %g seconds\n", timestep,
                MIN_TIMESTEP);
        return false;
    }
    return true;
}

bool SimWorld::check_drag(const SettingValue &drag, const SettingValue &timestep,
                          const SettingValue &lightest_mass) {
    // A negative drag pushes every ball along its path, faster each step without end.
    if (!(drag.value >= 0) || !std::isfinite(drag.value)) {
        fprintf(stderr, "drag %g refused: a drag coefficient must be a number of at least 0\n",
                drag.value);
        return false;
    }
    const bool others_usable = timestep.value > 0 && std::isfinite(timestep.value) &&
                               lightest_mass.value > 0 && std::isfinite(lightest_mass.value);
    if (others_usable && drag.value * timestep.value / lightest_mass.value > MAX_DRAG_STEP) {
        fprintf(stderr,
                "%s refused: a step of %g seconds carries a drag of at most %g with the "
                "lightest balls' mass of %g (%g times the mass over the step): a larger one "
                "turns their velocity round harder each step, until they leave the board\n",
                name_settings({drag, timestep, lightest_mass}).c_str(), timestep.value,
                MAX_DRAG_STEP * lightest_mass.value / timestep.value, lightest_mass.value,
                MAX_DRAG_STEP);
        return false;
    }
    return true;
}

bool SimWorld::check_threads(int threads) {
    if (threads > MAX_WORKERS) {
        fprintf(stderr, "threads %d refused: at most %d worker threads are allowed\n", threads,
                MAX_WORKERS);
        return false;
    }
    return true;
}

bool SimWorld::set_timestep(double timestep) {
    if (!step_ends(timestep)) {
        return false;
    }
    this->timestep = timestep;
    return true;
}

void SimWorld::set_limits(double lower, double upper) {
    pt::pthread_mutex_lock(&limits_lock);
    this->lower = lower;
    this->upper = upper;
    pt::pthread_mutex_unlock(&limits_lock);
}

void SimWorld::get_limits(double *lower, double *upper) {
    pt::pthread_mutex_lock(&limits_lock);
    *lower = this->lower;
    *upper = this->upper;
    pt::pthread_mutex_unlock(&limits_lock);
}

void SimWorld::set_exit_callback(ExitCallback callback, void *data) {
    pt::pthread_mutex_lock(&limits_lock);
    exit_callback = callback;
    exit_data = data;
    pt::pthread_mutex_unlock(&limits_lock);
}

void SimWorld::update_vis() {
    lock_balls();
    pt::pthread_mutex_lock(&vis_lock);
    if (static_cast<int>(vis.size()) < num_balls) {
        vis.resize(2 * num_balls);
    }
    int k = 0;
    int below = 0;
    for (SimBall *ball : balls) {
        vis[k].pos = ball->pos;
        vis[k].material = ball->material;
        below += ball->pos.y < out_of_play_level;
        k++;
    }
    num_vis = k;
    {
        // The snapshot has the balls handed over before, all but those handed over since.
        pt::MutexHold hold(&arrivals_lock);
        pending_pos.clear();
        for (const SimBall *ball : arrivals) {
            pending_pos.push_back(ball->pos);
        }
        placed_current = false;
        out_of_play = below;
    }
    pt::pthread_mutex_unlock(&vis_lock);
    pt::pthread_mutex_unlock(&balls_lock);
}

void SimWorld::remove_escaped() {
    pt::pthread_mutex_lock(&limits_lock);
    double low = lower;
    double high = upper;
    ExitCallback callback = exit_callback;
    void *data = exit_data;
    pt::pthread_mutex_unlock(&limits_lock);

    std::vector<SimBall *> escaped;
    lock_balls();
    size_t kept = 0;
    for (SimBall *ball : balls) {
        if (ball->pos.y > high || ball->pos.y < low) {
            escaped.push_back(ball);
        } else {
            balls[kept++] = ball;
        }
    }
    balls.resize(kept);
    num_balls = static_cast<int>(kept);

    // Still under balls_lock, for remove_all_balls to wait for: a callback may put a ball back
    // (as a copy), which must not outlive a removal of every ball that began meanwhile. The
    // network's callbacks send to the peer and add balls, neither of which waits for the list.
    for (SimBall *ball : escaped) {
        if (callback) {
            callback(ball, data);
        }
        delete ball;
    }
    pt::pthread_mutex_unlock(&balls_lock);
}

void SimWorld::draw_colliders(const Vector4 &colour) {
    for (SimStaticObj *obj : statics) {
        obj->draw(colour);
    }
}
