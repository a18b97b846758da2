#include "src/sim/step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "src/sim/sort_few.h"
#include "src/sim/world.h"

std::map<SimBall *, SimBall *> collided_pairs;
pt::pthread_mutex_t collided_pairs_lock = nullptr;  // made on first use
SimQuad *floor_quad = nullptr;

namespace {

bool finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Solid objects only: those with a contact callback (the exit triggers) let balls through.
bool push_out(SimStaticObj *obj, SolidKind kind, SimBall *ball) {
    if (obj->callback) {
        return false;
    }
    if (kind == SolidKind::pin) {
        return static_cast<SimCylinder *>(obj)->push_out(ball);
    }
    if (kind == SolidKind::quad) {
        return static_cast<SimQuad *>(obj)->push_out(ball);
    }
    return false;
}

// How far, in radii of the ball, the guard may push a ball from where its candidate balls were
// taken before it takes them afresh. The collision search takes the balls that far beyond its
// path as well, so that they serve a ball that ends near its path rather than on it.
constexpr float ROOM = 0.25f;
// The room doubles with each query afresh for the same ball, up to this many radii: a ball
// pushed on and on is in a crowd (balls sent to one point), all of which every query reads.
constexpr float MAX_ROOM = 8;

void record(const Contact &c, ContactList *out, bool tracing, ContactList *trace) {
    out->push_back(c);
    if (tracing) {
        trace->push_back(c);
    }
}

}  // namespace

JobSizing job_sizing(int num_balls, int num_threads) {
    JobSizing sizing;
    sizing.size = num_balls < 10 * num_threads ? num_balls / num_threads : 10;
    if (sizing.size == 0) {
        sizing.size = 1;
    }
    sizing.jobs = num_balls / sizing.size;
    if (sizing.jobs * sizing.size < num_balls) {
        sizing.jobs++;
    }
    return sizing;
}

void SimWorld::advance(double t) {
    double c = t - sim_time;
    if (c < timestep) {
        return;
    }
    while (c >= timestep) {
        step(timestep * time_scale);
        c -= timestep;
        sim_time += timestep;
    }
}

void SimWorld::step(double dt) {
    lock_balls();
    // The kinds of the objects added since the last step, looked up once rather than per test.
    for (size_t i = solid_kinds.size(); i < statics.size(); i++) {
        SimStaticObj *obj = statics[i];
        solid_kinds.push_back(dynamic_cast<SimCylinder *>(obj) ? SolidKind::pin
                              : dynamic_cast<SimQuad *>(obj)   ? SolidKind::quad
                                                               : SolidKind::other);
        const std::type_info &type = typeid(*obj);
        touch_kinds.push_back(type == typeid(SimTrigger) ? TouchKind::never
                              : type == typeid(SimCylinder) || type == typeid(SimQuad)
                                  ? TouchKind::plain
                                  : TouchKind::other);
    }
    // The objects whose resting test can matter to the predict pass: the floor, and those
    // whose test can call back (with a callback, or of a kind that may answer contacts its own
    // way; an exit trigger never reports one). Each step, since callbacks and the floor can
    // change between steps.
    loud_statics.clear();
    floor_in_world = false;
    for (size_t i = 0; i < statics.size(); i++) {
        floor_in_world |= statics[i] == floor_quad;
        const bool quiet = touch_kinds[i] == TouchKind::never ||
                           (touch_kinds[i] == TouchKind::plain && !statics[i]->callback);
        if (!quiet || statics[i] == floor_quad) {
            loud_statics.push_back(static_cast<int>(i));
        }
    }
    passes_running = true;
    leaving_seen = false;
    non_finite_seen = false;
    // A pool whose workers all failed to start runs the tasks itself; size it as one.
    int threads = std::max(pool.get_num_threads(), 1);
    JobSizing sizing = job_sizing(num_balls, threads);
    std::vector<Job> jobs(sizing.jobs);
    std::vector<Task> tasks(sizing.jobs);
    for (int i = 0; i < sizing.jobs; i++) {
        jobs[i].dt = dt;
        jobs[i].world = this;
        tasks[i] = Task(predict_job, nullptr, &jobs[i]);
    }
    // Every ball goes to the first job: the resolve pass reads and writes other balls
    // without a lock, which is sound only while one worker runs the whole pass.
    if (sizing.jobs > 0) {
        jobs[0].balls = balls;
    }

    // Only the first job holds balls; the others would return at once, and queuing them only
    // woke every idle worker twice per step for nothing (most of a step's cost with few balls
    // and many workers). The pool's statistics count the tasks it really ran.
    const int busy_jobs = std::min(sizing.jobs, 1);
    pool.add_tasks(tasks.data(), busy_jobs);
    pool.wait();
    if (leaving_seen) {
        remove_leaving();
        if (sizing.jobs > 0) {
            jobs[0].balls = balls;
        }
    }
    for (Task &task : tasks) {
        task.work = resolve_job;
    }
    pool.add_tasks(tasks.data(), busy_jobs);
    pool.wait();

    passes_running = false;
    if (non_finite_seen) {
        remove_non_finite();
    }
    collided_pairs.clear();  // the workers are idle
    update_vis();
    pt::pthread_mutex_unlock(&balls_lock);
}

void predict_job(void *data) {
    Job *job = static_cast<Job *>(data);
    SimWorld *world = job->world;
    const Vector3 g = world->gravity;
    const float drag = static_cast<float>(world->drag);
    const float dt = static_cast<float>(job->dt);
    ContactList contacts;
    // Of the resting contacts only the floor's count here: the others change nothing unless
    // they are traced or call back, so without tracing the step tests only the floor and the
    // objects that may call back (its list of them is made for the step's passes).
    const bool all_contacts = world->full_scan || world->contact_tracing || !world->passes_running;
    if (!job->balls.empty() && world->passes_running) {
        // Here rather than on the main thread, which would fetch every ball into its own cache
        // just before this worker writes them.
        world->prepare_broad_phase();
    }
    if (!job->balls.empty() && all_contacts) {
        world->enter_balls(false);
    }
    for (SimBall *ball : job->balls) {
        const float m = static_cast<float>(ball->mass);
        if (all_contacts) {
            world->contacts_of(ball, &contacts, false);
        } else {
            world->loud_contacts_of(ball, &contacts);
        }
        for (const Contact &c : contacts) {
            if (floor_quad && c.obj == floor_quad) {
                // Cancels the weight and pushes along the floor normal with a force of 1.
                ball->force += c.normal + (-g) * m;
            }
        }
        Vector3 forces = (g * m + ball->force) - ball->vel * drag;
        Vector3 accel = forces / m;
        ball->start_vel = ball->vel;
        ball->vel += accel * dt;
        ball->end_pos = ball->pos + ball->vel * dt;
        world->leaving_seen |= !within_reach(ball->end_pos);
    }
}

void resolve_job(void *data) {
    Job *job = static_cast<Job *>(data);
    SimWorld *world = job->world;
    const Vector3 g = world->gravity;
    const float drag = static_cast<float>(world->drag);
    const double dt = job->dt;
    ContactList list;
    if (!job->balls.empty()) {
        world->enter_balls(true);
    }
    for (size_t i = 0; i < job->balls.size(); i++) {
        SimBall *ball = job->balls[i];
        const float m = static_cast<float>(ball->mass);
        // The collision search's own rule: a ball that moves less than 0.001 is left alone.
        const bool moved = !((ball->pos - ball->end_pos).length_sq() < 1e-6);
        int count = world->collisions_of(ball, &list, false);
        for (Contact &c : list) {
            collision_response(ball, c.b, &c);
        }
        if (count > 0) {
            // Start velocity up to the last contact, then the new velocity for the rest.
            const Contact &last = list.back();
            ball->pos += ball->start_vel * static_cast<float>(last.t * dt);
            double rem = (1 - last.t) * dt;
            Vector3 accel = ((g * m + ball->force) - ball->vel * drag) / m;
            ball->vel += accel * static_cast<float>(rem);
            ball->pos += ball->vel * static_cast<float>(rem);
        } else {
            ball->pos = ball->end_pos;
        }
        // The rest of the step after a response, the start velocity up to the last contact and
        // the velocity from another ball's response are all travelled untested.
        if (moved) {
            world->keep_out_of_solids(ball);
        } else if (world->floor_in_world) {
            // Too slow for the collision search, a ball on the floor is held by the floor's
            // reaction alone: one pressed into it by a neighbour's response would sink until
            // that reaction turned it round.
            push_out(floor_quad, SolidKind::quad, ball);
        }
        ball->force = Vector3(0, 0, 0);
        // The balls after it test it where it ended.
        world->broad.place_ball(
            static_cast<int>(i),
            Bounds::around(ball->pos, ball->end_pos, static_cast<float>(ball->radius)));
    }
    // Whether remove_non_finite has anything to do: looked at here, where the balls are at
    // hand, once every response (which can change a ball already resolved) is in.
    for (SimBall *ball : job->balls) {
        if (!finite(ball->pos) || !finite(ball->vel)) {
            world->non_finite_seen = true;
            break;
        }
    }
}

void SimWorld::prepare_broad_phase() {
    double largest = 0, smallest = HUGE_VAL;
    for (SimBall *ball : balls) {
        largest = std::max(largest, ball->radius);
        smallest = std::min(smallest, ball->radius);
    }
    broad.prepare(statics, balls, largest, smallest);
}

void SimWorld::enter_balls(bool with_path) {
    broad.reset_balls(num_balls);
    for (int i = 0; i < num_balls; i++) {
        SimBall *ball = balls[i];
        broad.place_ball(i, Bounds::around(ball->pos, with_path ? ball->end_pos : ball->pos,
                                           static_cast<float>(ball->radius)));
    }
}

SimWorld::Candidates SimWorld::nearby(const Bounds &b) {
    return {statics_nearby(b), balls_nearby(b)};
}

SimWorld::Span SimWorld::statics_nearby(const Bounds &b) {
    if (passes_running && !full_scan && broad.statics_near(b, &near_statics)) {
        return {near_statics.data(), near_statics.data() + near_statics.size()};
    }
    return every(&all_statics, statics.size());
}

SimWorld::Span SimWorld::balls_nearby(const Bounds &b) {
    if (passes_running && !full_scan && broad.balls_near(b, &near_balls)) {
        return {near_balls.data(), near_balls.data() + near_balls.size()};
    }
    return every(&all_balls, balls.size());
}

SimWorld::Span SimWorld::every(std::vector<int> *all, size_t n) {
    while (all->size() < n) {
        all->push_back(static_cast<int>(all->size()));
    }
    return {all->data(), all->data() + n};
}

void SimWorld::keep_out_of_solids(SimBall *ball) {
    // Leaving one object can put the ball into a neighbour (a pin where a deflector meets it,
    // a ball next to a pin): a few rounds until none moves it.
    constexpr int MAX_ROUNDS = 4;
    // The collision search's balls serve while the ball is on its path, as it mostly ends.
    NearBalls near;
    if (searched_ball == ball) {
        near = searched;
    }
    float room = ROOM * static_cast<float>(ball->radius);
    for (int round = 0; round < MAX_ROUNDS; round++) {
        bool moved = leave_solids(ball);
        moved |= move_away_from_balls(ball, &near, &room);
        if (!moved) {
            return;
        }
    }
}

bool SimWorld::leave_solids(SimBall *ball) {
    // The candidates hold for a ball within this of where it began; one pushed further
    // (seldom: a push-out is about as deep as the ball went in) meets the objects after in
    // insertion order as a full scan would.
    const float slack = static_cast<float>(0.5 * ball->radius);
    const float reach = static_cast<float>(ball->radius) + slack;
    const Vector3 start = ball->pos;
    const Bounds near_start = Bounds::around(start, start, slack);
    bool moved = false;
    int next = 0;
    for (int i : statics_nearby(Bounds::around(start, start, reach))) {
        next = i + 1;
        moved |= push_out(statics[i], solid_kinds[i], ball);
        if (moved && !near_start.contains(ball->pos)) {
            for (size_t j = next; j < statics.size(); j++) {
                push_out(statics[j], solid_kinds[j], ball);
            }
            break;
        }
    }
    return moved;
}

bool SimWorld::move_away_from_balls(SimBall *ball, NearBalls *near, float *room) {
    // Pushed beyond where the candidates hold, the ball takes those of where it is, after the
    // balls already tried: the balls in list order as a full scan would.
    const float r = static_cast<float>(ball->radius);
    const int *it = near->balls.begin();
    int next = 0;
    bool moved = false;
    bool beyond = !near->within.contains(ball->pos);
    for (;;) {
        if (beyond) {
            near->balls = balls_nearby(Bounds::around(ball->pos, ball->pos, r + *room));
            near->within = Bounds::around(ball->pos, ball->pos, *room);
            it = std::lower_bound(near->balls.begin(), near->balls.end(), next);
            *room = std::min(2 * *room, MAX_ROOM * r);
            beyond = false;
        }
        if (it == near->balls.end()) {
            return moved;
        }
        const int i = *it++;
        next = i + 1;
        if (balls[i] != ball && push_out_of_ball(ball, balls[i])) {
            moved = true;
            // Out of the solids before the next push: as a push is at most half a radius, no
            // push takes the ball through a pane, the floor or a pin.
            leave_solids(ball);
            beyond = !near->within.contains(ball->pos);
        }
    }
}

void SimWorld::remove_leaving() {
    free_balls_if(
        [](const SimBall *ball) { return !within_reach(ball->end_pos) && finite(ball->end_pos); });
}

void SimWorld::remove_non_finite() {
    free_balls_if([](const SimBall *ball) {
        if (finite(ball->pos) && finite(ball->vel)) {
            return false;
        }
        fprintf(stderr, "ball removed from the world: its position or velocity is not finite\n");
        return true;
    });
}

int SimWorld::find_collisions(SimBall *ball, ContactList *out, bool append) {
    lock_balls();
    int count = collisions_of(ball, out, append);
    pt::pthread_mutex_unlock(&balls_lock);
    return count;
}

int SimWorld::find_contacts(SimBall *ball, ContactList *out, bool append) {
    lock_balls();
    int count = contacts_of(ball, out, append);
    pt::pthread_mutex_unlock(&balls_lock);
    return count;
}

int SimWorld::find_all_collisions(ContactList *out) {
    lock_balls();
    out->clear();
    int count = 0;
    for (SimBall *ball : balls) {
        count += collisions_of(ball, out, true);
    }
    std::stable_sort(out->begin(), out->end());
    pt::pthread_mutex_unlock(&balls_lock);
    return count;
}

int SimWorld::collisions_of(SimBall *ball, ContactList *out, bool append) {
    if (!append) {
        out->clear();
    }
    searched_ball = nullptr;
    if ((ball->pos - ball->end_pos).length_sq() < 1e-6) {
        return 0;  // moves less than 0.001 in this step
    }
    const float r = static_cast<float>(ball->radius);
    const Candidates near = {statics_nearby(Bounds::around(ball->pos, ball->end_pos, r)),
                             balls_nearby(Bounds::around(ball->pos, ball->end_pos, r + ROOM * r))};
    searched_ball = ball;
    searched.balls = near.balls;
    searched.within = Bounds::around(ball->pos, ball->end_pos, ROOM * r);
    int count = 0;
    for (int i : near.statics) {
        Contact c;
        if (statics[i]->collide(ball, &c)) {
            record(c, out, collision_tracing, &collision_trace);
            count++;
        }
    }
    for (int i : near.balls) {
        SimBall *other = balls[i];
        Contact c;
        if (other != ball && collide_balls(ball, other, &c)) {
            record(c, out, collision_tracing, &collision_trace);
            count++;
        }
    }
    // The path's bounds hold the start position too.
    count += contacts_among(ball, near, out, true);
    if (!append) {
        stable_sort_few(out);
    }
    return count;
}

int SimWorld::contacts_of(SimBall *ball, ContactList *out, bool append) {
    Candidates near =
        nearby(Bounds::around(ball->pos, ball->pos, static_cast<float>(ball->radius)));
    return contacts_among(ball, near, out, append);
}

void SimWorld::loud_contacts_of(SimBall *ball, ContactList *out) {
    out->clear();
    Contact c;  // a test that reports fills the whole record
    for (int i : loud_statics) {
        if (statics[i]->touch(ball, &c)) {
            out->push_back(c);
        }
    }
}

int SimWorld::contacts_among(SimBall *ball, const Candidates &near, ContactList *out, bool append) {
    if (!append) {
        out->clear();
    }
    int count = 0;
    for (int i : near.statics) {
        Contact c;
        if (statics[i]->touch(ball, &c)) {
            record(c, out, contact_tracing, &contact_trace);
            count++;
        }
    }
    for (int i : near.balls) {
        SimBall *other = balls[i];
        Contact c;
        if (other != ball && touch_balls(ball, other, &c)) {
            record(c, out, contact_tracing, &contact_trace);
            count++;
        }
    }
    return count;
}

bool already_collided(SimBall *a, SimBall *b) {
    pt::pthread_mutex_lock(&collided_pairs_lock);
    auto it = collided_pairs.find(a);
    bool answered = it != collided_pairs.end() && it->second == b;
    pt::pthread_mutex_unlock(&collided_pairs_lock);
    return answered;
}

void collision_response(SimBall *ball, SimBall *other, Contact *c) {
    const Vector3 n = c->normal;
    if (!other) {
        // Takes the normal part out and puts it back reversed, scaled by the elasticity;
        // resting contacts included, whatever the direction of motion.
        float s = static_cast<float>(dot_product(ball->vel, n) * (1.0 + ball->elasticity));
        ball->vel -= s * n;
        return;
    }
    SimBall *a = ball;
    SimBall *b = other;
    const float e = static_cast<float>(a->elasticity * b->elasticity);
    const float m1 = static_cast<float>(a->mass);
    const float m2 = static_cast<float>(b->mass);
    // One lock for the look-up and the entry: taking it twice per pair was a good part of the
    // response's cost.
    pt::pthread_mutex_lock(&collided_pairs_lock);
    auto it = collided_pairs.lower_bound(a);
    const bool known = it != collided_pairs.end() && it->first == a;
    if (known && it->second == b) {
        pt::pthread_mutex_unlock(&collided_pairs_lock);
        return;
    }
    Vector3 v1n = dot_product(a->vel, n) * n;
    Vector3 v2n = dot_product(b->vel, n) * n;
    Vector3 u1 = (m1 * v1n + m2 * v2n - m2 * (v1n - v2n)) / (m1 + m2);
    Vector3 u2 = (m1 * v1n + m2 * v2n - m1 * (v2n - v1n)) / (m1 + m2);
    a->vel = u1 * e + (a->vel - v1n) * 0.95f;
    b->vel = u2 * e + (b->vel - v2n) * 0.95f;
    if (known) {
        it->second = b;
    } else {
        collided_pairs.emplace_hint(it, a, b);
    }
    collided_pairs[b] = a;
    pt::pthread_mutex_unlock(&collided_pairs_lock);
}
