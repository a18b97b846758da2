// The broad phase of the step: for each ball's collision, contact and push-out queries, the
// static objects and the balls that could give a record at all, so that the narrow tests skip
// everything far away. Static objects lie in a coarse grid of cubes, each in every cell it
// reaches (a pin, unbounded in z, at every depth). Balls lie in a uniform grid of cubes sized
// from the ball radius, kept as a small hash table of chains, each ball in the one cell that
// holds the centre of its bounds (a ball moves on within a pass); a query looks as far around
// itself as the widest ball reaches.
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

#include <cstdint>
#include <vector>

#include "math/vector.h"

class SimStaticObj;

// The grid covers coordinates up to this far from the origin; beyond it everything is tested.
constexpr float MAX_REACH = 4000;

// An axis-aligned box.
struct Bounds {
    Vector3 lo, hi;

    Bounds() : lo(0, 0, 0), hi(0, 0, 0) {}
    Bounds(const Vector3 &lo, const Vector3 &hi) : lo(lo), hi(hi) {}
    // The segment from a to b, widened by r on every side.
    static Bounds around(const Vector3 &a, const Vector3 &b, float r);
    // Written so that NaN bounds meet nothing.
    bool meets(const Bounds &o) const {
        return lo.x <= o.hi.x && hi.x >= o.lo.x && lo.y <= o.hi.y && hi.y >= o.lo.y &&
               lo.z <= o.hi.z && hi.z >= o.lo.z;
    }
    bool contains(const Vector3 &p) const {
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
};

class BroadPhase {
public:
    // Lays the static objects into the grid, with cells sized for balls of the largest radius
    // and a margin for the smallest, over a region that holds the objects and the balls'
    // positions (those within MAX_REACH of the origin). Again only when the statics changed,
    // the balls' radii moved out of that range or one of them left the region.
    void prepare(const std::vector<SimStaticObj *> &statics, const Bounds &balls,
                 double largest_radius, double smallest_radius);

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
        int x0 = 0, y0 = 0, z0 = 0, x1 = -1, y1 = -1, z1 = -1;  // empty
    };
    // Indices marked in a bit set, read back in ascending order.
    struct Marks {
        std::vector<uint64_t> bits;
        size_t low = SIZE_MAX, high = 0;  // the words touched
        void resize(size_t n) { bits.assign((n + 63) / 64, 0); }
        void mark(int i);
        void take(std::vector<int> *out);
    };

    bool within_region(const Bounds &b) const;
    // The statics' cells that b reaches, clamped to the grid.
    CellRange static_cells_of(const Bounds &b) const;
    // The balls' cells (unbounded: they are hashed) that b reaches.
    CellRange ball_cells_of(const Bounds &b) const;
    size_t bucket_of(int x, int y, int z) const;
    size_t static_cell_index(int x, int y, int z) const {
        return (static_cast<size_t>(z) * sy + y) * sx + x;
    }
    void remove_ball(int i);

    size_t num_statics = static_cast<size_t>(-1);
    float sized_radius = 0;
    float smallest_sized = 0;
    Bounds region;
    float margin = 0;

    // Statics: per cell, the objects in ascending order with their extent widened by the margin
    // (cell c holds static_items[static_start[c] .. static_start[c + 1]]).
    struct StaticEntry {
        Bounds box;
        int index;
    };
    float static_cell = 1;
    float static_inv = 1;  // 1 / static_cell
    int sx = 0, sy = 0, sz = 0;
    std::vector<int> static_start;
    std::vector<StaticEntry> static_items;
    std::vector<int> static_everywhere;  // objects of unknown extent
    Marks static_marks;

    // Balls: chains through `next` from the head of each bucket; -1 ends a chain.
    float cell = 1;
    float cell_inv = 1;  // 1 / cell
    size_t bucket_mask = 0;
    std::vector<int> head;
    std::vector<int> next;
    std::vector<int> ball_bucket;        // -1 while in ball_everywhere or not placed
    std::vector<Bounds> ball_box;        // per ball in a bucket, its bounds widened by the margin
    std::vector<int> ball_everywhere;    // balls beyond the region or reaching too far
    float ball_reach = 0;                // the largest half size of a ball's bounds
    std::vector<unsigned> bucket_query;  // per bucket, the last query that read it
    unsigned query = 0;
};

#endif  // SRC_SIM_BROAD_PHASE_H_
