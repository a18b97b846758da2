// The simulation world: balls, static collision objects, physical parameters, the vertical
// limits with their exit callback, the drawing snapshot, the debug traces and the worker
// pool that runs the step passes.
//
// Threads: the main thread builds, steps and walks the world. add_ball, offer_ball,
// get_num_balls, set_limits, get_limits and set_exit_callback may also be called from other
// threads at any time, and none of them waits for a step (remove_all_balls alone does): the ball
// list is guarded by balls_lock, which the main thread holds across each step and each walk (the
// exit callbacks of remove_escaped included), while add_ball and offer_ball only append to a
// short hand-over list under its own lock (arrivals_lock), which the main thread empties into the
// ball list, in the order the balls came, when it takes balls_lock (before each step and each
// walk). The limits and the callback are read and
// replaced as one unit under limits_lock. Locks are taken in the order balls_lock, vis_lock,
// arrivals_lock.
//
// Ownership: from add_ball on the world owns a ball; it frees the balls it removes and
// those still in it when it is destroyed. Static objects are owned by whoever built them.
#ifndef SRC_SIM_WORLD_H_
#define SRC_SIM_WORLD_H_

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "math/vector.h"
#include "src/portability/threads.h"
#include "src/settings/settings.h"
#include "src/sim/ball.h"
#include "src/sim/broad_phase.h"
#include "src/sim/collider.h"
#include "src/sim/contact.h"
#include "src/sim/point_grid.h"
#include "src/sim/thread_pool.h"

// Told of each ball that leaves the world's vertical limits; the world frees the ball
// right after the call.
using ExitCallback = void (*)(SimBall *ball, void *data);

// The shortest step the world takes: 10,000 steps per second of running time. A float, the
// precision the timestep setting is read in: the setting 0.0001 reads as 9.99999997e-05,
// which is below the double 0.0001.
constexpr float MIN_TIMESTEP = 0.0001f;

// The longest step start-up accepts: 100 steps per second of running time. The longer the step,
// the further a ball travels on a path nobody tested (after a response, or past the earlier of
// two contacts), so that more balls go through the deflectors and panes, or pass a slot without
// crossing its trigger on a tested path. On the default board, 300 balls dropped as the program
// drops them lose about 2 at the default step, 5 at this one, 19 at 0.02 and 100 at 0.05; a
// smaller ball or a taller board loses more at every step. Also a float, compared as one: the
// setting 0.01 reads as 0.00999999978.
constexpr float MAX_TIMESTEP = 0.01f;

// The largest drag * timestep / mass, for the lightest ball, that start-up accepts. The step is
// explicit: apart from gravity and contacts it multiplies a ball's velocity by
// 1 - drag * dt / mass. Up to 1 that only slows the ball; from 1 to 2 it turns the velocity round
// each step, less each time, so that the ball still settles at the speed the drag leaves it;
// above 2 it turns it round harder each step, without end, until the ball flies off the board
// or beyond the world's reach. On the default board, 300 balls dropped as the program drops them
// lose 4 with no drag and 4 to 7 at every drag up to this one (the slower balls are still on
// their way down at the end), 31 at 2.01, 64 at 2.05, 80 at 2.1, 120 at 3 and nearly all at 10.
// At the steps 0.0001 and 0.01, and at a hundredth and a hundred times the masses, they lose 0
// to 5 at 2 and 63 to 100 at 2.1. Slow motion only shortens the simulated step.
constexpr double MAX_DRAG_STEP = 2;

// The largest elasticity start-up accepts, the plain rule that no bounce adds energy. On the
// default board, 300 balls dropped as the program drops them lose 4 at the default elasticities,
// 2 to 4 with one material's at 1, and 15 with all three at 1 (7 with all at 0.95, 9 at 0.98);
// with all three at 1.01 they lose 27, at 1.02 40, at 1.05 215, at 1.1 281 and at 1.3 293, and
// with one material alone at 1.3, 122 to 189.
constexpr float MAX_ELASTICITY = 1;

// A ball offered from outside (offer_ball) is dropped when it would lie deep inside balls already
// there: with its centre within PILE_NEAR_RADII of PILE_NEAR_BALLS of their centres (a heap
// sent to one point), within PILE_AROUND_RADII of PILE_AROUND_BALLS (balls packed tighter than
// a jammed board packs them), or within PILE_AROUND_RADII of PILE_ARRIVING_BALLS of the balls
// offered since the last step (a flood at once, which no step has parted yet). A peer passes
// only balls that have just crossed the middle of the board, on their own paths, apart from
// one another on its side. On the default board, with the other side dropping a hundred balls
// every second or two for minutes, balls bouncing back and forth across the middle, frames of
// up to 100 ms, and a side too slow for the balls, whose board jams up to the middle row, at
// most 5, 196 and 39 lay that near a ball as it arrived. A world paused for seconds gathers the
// balls crossing into it at the middle, untouched, and meets the rule after some hundreds.
constexpr double PILE_NEAR_RADII = 0.5;
constexpr int PILE_NEAR_BALLS = 8;
constexpr double PILE_AROUND_RADII = 6;
constexpr int PILE_AROUND_BALLS = 256;
constexpr int PILE_ARRIVING_BALLS = 64;

// How offer_ball dealt with a ball.
enum class Offer {
    taken,
    full,          // the world held the bound, and no ball out of play could give way
    beyond_reach,  // a coordinate beyond MAX_REACH
    piled,         // deep inside balls already there
};

// The material of a snapshot entry that holds no ball.
constexpr int BALL_VIS_EMPTY = 0xffff;

struct BallVis {
    Vector3 pos;
    int material = BALL_VIS_EMPTY;

    BallVis() : pos(0, 0, 0) {}
};

// What keep_out_of_solids can push a ball out of.
enum class SolidKind : char { pin, quad, other };

class SimWorld {
public:
    SimWorld();
    ~SimWorld();

    SimWorld(const SimWorld &) = delete;
    SimWorld &operator=(const SimWorld &) = delete;

    // Hands the ball over; it joins the ball list at the latest when the next step begins.
    void add_ball(SimBall *ball);
    // A ball from outside the program (the peer), handed over as add_ball does unless it lies
    // beyond MAX_REACH, would lie deep inside balls already there (in the last step's snapshot,
    // or handed over since), or finds the world holding `bound` balls with none out of play to
    // give way (see set_out_of_play_below). The world owns the ball only when it was taken. Any
    // thread; waits for no step.
    Offer offer_ball(SimBall *ball, int bound);
    // Balls whose centre lies below y are out of the game (beneath the exit slots, counted or
    // lost): when a ball offered finds the world full, one of them gives way, the one longest
    // in the world first, and leaves before the next step, freed with no exit callback. None
    // by default. Before the first step.
    void set_out_of_play_below(double y) { out_of_play_level = y; }
    // Frees every ball, those handed over included, told to no exit callback, and empties the
    // snapshot. Any thread; waits for a step or a walk in progress, so that none of their
    // callbacks comes after it.
    void remove_all_balls();
    void add_static(SimStaticObj *obj);  // while the board is built, before the first step
    // The balls in the world, those handed over and not yet in the list included.
    int get_num_balls();
    // In insertion order; for inspecting a built board.
    const std::vector<SimStaticObj *> &get_statics() const { return statics; }

    void set_gravity(const Vector3 &g) { gravity = g; }
    const Vector3 &get_gravity() const { return gravity; }
    void set_drag(double drag) { this->drag = drag; }
    double get_drag() const { return drag; }
    // False, with a line on standard error naming the settings at fault, for a drag below 0 or
    // not a finite number, or one above MAX_DRAG_STEP times the lightest ball's mass over the
    // step, for start-up to refuse before it makes a window. A step or a mass that is not a
    // positive number, which start-up refuses by itself, is not held against the drag.
    static bool check_drag(const SettingValue &drag, const SettingValue &timestep,
                           const SettingValue &lightest_mass);
    // False, with a line on standard error, for a threads setting above MAX_WORKERS, for
    // start-up to refuse before it makes a window.
    static bool check_threads(int threads);
    // A step that is not a finite number of seconds of at least MIN_TIMESTEP is refused with a
    // message (advance would never end); the old one stays. sim_time does not move. A step
    // above MAX_TIMESTEP is taken: advance still ends, only the board loses more balls.
    bool set_timestep(double timestep);
    // The check set_timestep makes, and a step above MAX_TIMESTEP, each refused with a line on
    // standard error, for start-up to refuse the setting before it makes a window.
    static bool check_timestep(double timestep);
    double get_timestep() const { return timestep; }
    void set_time_scale(double scale) { time_scale = scale; }
    double get_time_scale() const { return time_scale; }
    double get_sim_time() const { return sim_time; }

    void set_limits(double lower, double upper);
    void get_limits(double *lower, double *upper);
    void set_exit_callback(ExitCallback callback, void *data);

    void set_trace_collisions(bool on) { collision_tracing = on; }
    void set_trace_contacts(bool on) { contact_tracing = on; }

    // With full_scan every query of the step passes tests every static object and every ball;
    // otherwise the broad phase picks the candidates. Both give the same records, bit for bit:
    // the full scan is the reference the broad phase is checked against. Main thread.
    void set_full_scan(bool on) { full_scan = on; }
    bool get_full_scan() const { return full_scan; }

    // Copies every ball's position and material into vis under vis_lock.
    void update_vis();
    // Takes out the balls strictly beyond the limits, keeping the order of the rest, then
    // tells the exit callback of each (in list order) and frees it. The callback runs under
    // balls_lock: it may add balls and read the limits, but not walk, step or remove them.
    void remove_escaped();
    void draw_colliders(const Vector4 &colour);

    // Runs whole steps of timestep up to the time t of the caller's clock; each simulates
    // timestep * time_scale seconds.
    void advance(double t);
    void step(double dt);

    // Collisions along the ball's path in this step, then its resting contacts, sorted by t
    // unless appending; the number of records added.
    int find_collisions(SimBall *ball, ContactList *out, bool append);
    // Resting contacts at the ball's position; the ball need not be in the world.
    int find_contacts(SimBall *ball, ContactList *out, bool append);
    int find_all_collisions(ContactList *out);

private:
    friend void predict_job(void *job);
    friend void resolve_job(void *job);

    // set_timestep's check, with its line on standard error: a step advance can take.
    static bool step_ends(double timestep);

    // The indices into statics and balls that one query tests, ascending.
    struct Span {
        const int *first, *last;
        const int *begin() const { return first; }
        const int *end() const { return last; }
    };
    struct Candidates {
        Span statics, balls;
    };
    // Every ball that can overlap a ball centred anywhere within `within`, ascending; none
    // and nowhere by default.
    struct NearBalls {
        Span balls{nullptr, nullptr};
        Bounds within{Vector3(HUGE_VALF, HUGE_VALF, HUGE_VALF),
                      Vector3(-HUGE_VALF, -HUGE_VALF, -HUGE_VALF)};
    };
    // 0, 1, 2, ... n - 1 from the list all, grown as needed: a full scan's candidates.
    static Span every(std::vector<int> *all, size_t n);
    // The candidates of a query whose tests stay within b: all objects outside the step passes,
    // with full_scan, or where the broad phase cannot tell. Each list alone for a query of the
    // static objects or the balls alone.
    Candidates nearby(const Bounds &b);
    Span statics_nearby(const Bounds &b);
    Span balls_nearby(const Bounds &b);
    // Enters every ball into the broad phase with the bounds the pass's tests read: its start
    // position (predict), or the path from there to its end position (resolve).
    void enter_balls(bool with_path);
    // Lays out the broad phase for this step's balls and statics.
    void prepare_broad_phase();

    // Locks balls_lock and moves the balls handed over since into the list, in their order,
    // then lets the balls out of play that offer_ball claimed give way. Unlocked as usual;
    // recursive like the lock itself.
    void lock_balls();
    // Frees the first `count` balls of the list whose centre lies below out_of_play_level.
    void give_way(int count);
    // The pile rule of offer_ball, over the snapshot and the balls handed over since. The caller
    // holds vis_lock and arrivals_lock.
    bool piled_into(const SimBall &ball);
    // Appends the ball to arrivals, and where it came in to pending_pos and placed. The caller
    // holds arrivals_lock.
    void hand_over(SimBall *ball);

    // The queries without balls_lock, for the passes, which run while the main thread
    // holds it.
    int collisions_of(SimBall *ball, ContactList *out, bool append);
    int contacts_of(SimBall *ball, ContactList *out, bool append);
    int contacts_among(SimBall *ball, const Candidates &near, ContactList *out, bool append);
    // The predict pass's resting contacts when nothing is traced: those of the objects in
    // loud_statics alone, in insertion order (the others' records would go unread).
    void loud_contacts_of(SimBall *ball, ContactList *out);
    // After a ball's resolution: nothing ends a step inside a pin, the floor or a pane, and
    // balls that overlap move apart. Moves the ball out of every solid static object it
    // overlaps, in insertion order, and away from every ball it overlaps, in list order;
    // objects with a contact callback (the exit triggers) are left alone.
    void keep_out_of_solids(SimBall *ball);
    // One round of keep_out_of_solids: out of the solids it overlaps, in insertion order, and
    // away from the balls it overlaps, in list order (out of the solids again after each
    // push), reading the candidates in near while the ball is within them and taking them
    // afresh for room around it when it is not; true when the ball moved.
    bool leave_solids(SimBall *ball);
    bool move_away_from_balls(SimBall *ball, NearBalls *near, float *room);
    // A ball whose position or velocity is no longer finite leaves the world with a line on
    // standard error, told to no exit callback: it could never reach a limit or a slot, and
    // every ball it met would turn NaN too.
    void remove_non_finite();
    // Between the passes: a ball whose step would end beyond MAX_REACH leaves the world,
    // silently and told to no exit callback, before its path is searched: it flies away for
    // good (the peer would drop it), and beyond the reach every query would test it. A
    // non-finite one is left to remove_non_finite, which tells of it.
    void remove_leaving();
    // Frees the balls of the list for which leaves(ball) is true; the others keep their order.
    template <class Leaves>
    void free_balls_if(Leaves leaves) {
        size_t kept = 0;
        for (SimBall *ball : balls) {
            if (leaves(ball)) {
                delete ball;
            } else {
                balls[kept++] = ball;
            }
        }
        balls.resize(kept);
        num_balls = static_cast<int>(kept);
    }

    std::vector<SimBall *> balls;
    // Entries of balls: changed by the main thread under balls_lock, read by get_num_balls
    // from any thread.
    std::atomic<int> num_balls{0};
    std::vector<SimStaticObj *> statics;
    Vector3 gravity{0, -9.8f, 0};
    double drag = 0;
    double timestep = 0.0025;
    double sim_time = 0.0025;
    double upper = std::numeric_limits<double>::max();
    double lower = -40.0;
    ExitCallback exit_callback = nullptr;
    void *exit_data = nullptr;
    bool collision_tracing = false;
    bool contact_tracing = false;
    double time_scale = 1.0;
    bool full_scan = false;

    // The broad phase's state; only the passes use it (passes_running), on their one worker.
    BroadPhase broad;
    bool passes_running = false;
    bool leaving_seen = false;     // by the predict pass: a ball for remove_leaving
    bool non_finite_seen = false;  // by the resolve pass: a ball's position or velocity
    std::vector<int> all_statics;  // 0, 1, 2, ...: the full scan's candidates
    std::vector<int> all_balls;
    std::vector<int> near_statics;
    std::vector<int> near_balls;
    // The last collision search's ball and its candidates, for keep_out_of_solids.
    SimBall *searched_ball = nullptr;
    NearBalls searched;
    std::vector<SolidKind> solid_kinds;  // per static object, for keep_out_of_solids
    // Per static object, for the predict pass: what its resting test can do besides report.
    enum class TouchKind : char { never, plain, other };
    std::vector<TouchKind> touch_kinds;
    std::vector<int> loud_statics;  // see step()
    bool floor_in_world = false;    // the board's floor is one of statics

public:
    std::vector<BallVis> vis;
    int num_vis = 0;  // the entries filled by the last update_vis
    pt::pthread_mutex_t vis_lock = nullptr;
    ContactList collision_trace;
    ContactList contact_trace;

private:
    pt::pthread_mutex_t balls_lock = nullptr;
    // Guarded by arrivals_lock, which is never held for long:
    std::vector<SimBall *> arrivals;  // handed over, not yet in balls
    // Where the balls handed over since the last update_vis came in.
    std::vector<Vector3> pending_pos;
    // For the pile rule, the snapshot's balls (SNAPSHOT) and those of pending_pos (HANDED_OVER)
    // by place, with cubes as wide as the rule looks: made when the rule is asked after
    // update_vis, kept up by hand_over until the next.
    enum { SNAPSHOT, HANDED_OVER };
    PointGrids placed;
    bool placed_current = false;
    int out_of_play = 0;  // balls below out_of_play_level at the last update_vis
    int giving_way = 0;   // of those, claimed by offer_ball
    pt::pthread_mutex_t arrivals_lock = nullptr;
    double out_of_play_level = -HUGE_VAL;
    pt::pthread_mutex_t limits_lock = nullptr;

public:
    ThreadPool pool;  // last, so that it stops before anything else goes
};

#endif  // SRC_SIM_WORLD_H_
