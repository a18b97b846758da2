// The broad phase of the step: for each ball's collision, contact and push-out queries, the
// static objects and the balls that could give a record at all, so that the narrow tests skip
// everything far away. A uniform grid over the board's plane (x and y: pins are unbounded in z),
// its cells sized from the ball radius.
//
// Exactness: candidates come back as indices in ascending order, so the caller tests them in the
// order of a full scan (statics in insertion order, balls in list order) and finds the very
// records of a full scan, sorted and answered the same way. Every entry is widened by a margin
// that covers the tests' tolerances and the rounding of their float dot products, which grows
// with the coordinates: the grid covers a bounded region around the static objects, and a query
// or a ball beyond it falls back to every object.
//
// Threads: used by the one worker that runs a pass, and by nobody else meanwhile.
#ifndef SRC_SIM_BROAD_PHASE_H_
#define SRC_SIM_BROAD_PHASE_H_

#include <vector>

#include "math/vector.h"

class SimStaticObj;

// An axis-aligned box.
struct Bounds {
    Vector3 lo, hi;

    Bounds() : lo(0, 0, 0), hi(0, 0, 0) {}
    Bounds(const Vector3 &lo, const Vector3 &hi) : lo(lo), hi(hi) {}
    // The segment from a to b, widened by r on every side.
    static Bounds around(const Vector3 &a, const Vector3 &b, float r);
    bool contains(const Vector3 &p) const {
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
};

class BroadPhase {
public:
    // Lays the static objects into the grid, with cells sized for balls of the given radius.
    // Again only when the statics changed or the balls grew well beyond that radius.
    void prepare(const std::vector<SimStaticObj *> &statics, double ball_radius);

    // Empties the ball entries and makes room for n balls, indexed by list position.
    void reset_balls(int n);
    // Enters ball i with the bounds its tests read, or moves it there.
    void place_ball(int i, const Bounds &b);

    // The candidates of a query whose own tests stay within b, each list in ascending order.
    // False, with the lists untouched, when b is not within the grid's region: the caller then
    // tests every object.
    bool statics_near(const Bounds &b, std::vector<int> *out);
    bool balls_near(const Bounds &b, std::vector<int> *out);

private:
    struct CellRange {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // empty
    };

    bool within_region(const Bounds &b) const;
    CellRange cells_of(const Bounds &b) const;
    // Ascending, without repeats, from the marks of this query.
    void collect(const std::vector<std::vector<int>> &cells, const CellRange &range,
                 const std::vector<int> &everywhere, std::vector<int> *marks,
                 std::vector<int> *out);
    void remove_ball(int i);

    size_t num_statics = static_cast<size_t>(-1);
    float sized_radius = 0;
    Bounds region;
    float margin = 0;
    float cell = 1;
    int nx = 0, ny = 0;

    std::vector<std::vector<int>> static_cells;
    std::vector<int> static_everywhere;  // objects of unknown extent
    std::vector<int> static_marks;

    std::vector<std::vector<int>> ball_cells;
    std::vector<int> ball_everywhere;  // balls beyond the region or over too many cells
    std::vector<CellRange> ball_ranges;
    std::vector<char> ball_is_everywhere;
    std::vector<int> ball_marks;
    int query = 0;
};

#endif  // SRC_SIM_BROAD_PHASE_H_
