// The broad phase of the step: for each ball's collision, contact and push-out queries, the
// static objects and the balls that could give a record at all, so that the narrow tests skip
// everything far away.
//
// Both grids cover one region: the static objects and the balls near them, with room to
// spare. Static objects lie in a grid of cubes, each object in every cell that comes within
// LOOSE of it (a pin, unbounded in z, at every depth), so that a query no larger than LOOSE
// about its centre reads the one cell that holds its centre. Balls lie in a grid of cubes a
// few ball sizes wide, a chain of balls per cell, each ball in the cell that holds the centre
// of its bounds (a ball moves on within a pass); a query looks as far around itself as the
// widest ball reaches. The rare ball that reaches too far for that (a very fast one) or lies
// beyond the region (one flung off the board) is kept in a short list that every query reads.
//
// Exactness: candidates come back as indices in ascending order, so the caller tests them in the
// order of a full scan (statics in insertion order, balls in list order) and finds the very
// records of a full scan, sorted and answered the same way. Every entry is widened by a margin
// that covers the tests' tolerances and the rounding of their float dot products, which grows
// with the coordinates: beyond MAX_REACH, or for a non-finite ball, everything is tested.
//
// Threads: used by the one worker that runs a pass, and by nobody else meanwhile.
#ifndef SRC_SIM_BROAD_PHASE_H_
#define SRC_SIM_BROAD_PHASE_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/vector.h"

class SimStaticObj;
class SimBall;

// The grids cover coordinates up to this far from the origin; beyond it everything is tested.
// The world keeps no ball there.
constexpr float MAX_REACH = 4000;

// No coordinate of p lies beyond MAX_REACH; false for NaN.
inline bool within_reach(const Vector3 &p) {
    return std::fabs(p.x) <= MAX_REACH && std::fabs(p.y) <= MAX_REACH &&
           std::fabs(p.z) <= MAX_REACH;
}

// An axis-aligned box.
struct Bounds {
    Vector3 lo, hi;

    Bounds() : lo(0, 0, 0), hi(0, 0, 0) {}
    Bounds(const Vector3 &lo, const Vector3 &hi) : lo(lo), hi(hi) {}
    // The segment from a to b, widened by r on every side.
    static Bounds around(const Vector3 &a, const Vector3 &b, float r) {
        return Bounds(
            Vector3(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r),
            Vector3(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r));
    }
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
    // and a margin for the smallest, over a region that holds the objects and the balls near
    // them. Again only when the statics changed, the balls' radii moved out of that range, or
    // many balls near the objects lie beyond the region.
    void prepare(const std::vector<SimStaticObj *> &statics, const std::vector<SimBall *> &balls,
                 double largest_radius, double smallest_radius);

    // Empties the ball entries and makes room for n balls, indexed by list position.
    void reset_balls(int n);
    // Enters ball i with the bounds its tests read, or moves it there.
    void place_ball(int i, const Bounds &b);

    // The candidates of a query whose own tests stay within b, each list in ascending order.
    // False, with the lists untouched, when the broad phase cannot tell: the caller then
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
    // A grid of cubes over the region.
    struct Grid {
        float size = 1, inv = 1;  // a cell's side and its inverse
        int nx = 1, ny = 1, nz = 1;
        void lay_out(const Bounds &region, float side);
        size_t cells() const { return static_cast<size_t>(nx) * ny * nz; }
        size_t index(int x, int y, int z) const {
            return (static_cast<size_t>(z) * ny + y) * nx + x;
        }
        // The cells that b reaches, clamped to the grid.
        CellRange cells_of(const Bounds &b, const Vector3 &origin) const {
            CellRange r;
            r.x0 = step(b.lo.x - origin.x, nx);
            r.x1 = step(b.hi.x - origin.x, nx);
            r.y0 = step(b.lo.y - origin.y, ny);
            r.y1 = step(b.hi.y - origin.y, ny);
            r.z0 = step(b.lo.z - origin.z, nz);
            r.z1 = step(b.hi.z - origin.z, nz);
            return r;
        }
        // The cell that holds p, clamped to the grid.
        size_t cell_at(const Vector3 &p, const Vector3 &origin) const {
            return index(step(p.x - origin.x, nx), step(p.y - origin.y, ny),
                         step(p.z - origin.z, nz));
        }
        // Any cell index that never decreases with the coordinate does: an entry and a query
        // that overlap then share a cell. Clamped as a float, so that an extent reaching
        // beyond the region (a pin's infinite depth) fills the cells up to its edge; within
        // [0, n - 1] truncation rounds down.
        int step(float offset, int n) const {
            float f = offset * inv;
            f = f > 0 ? f : 0;
            const float last = static_cast<float>(n - 1);
            return static_cast<int>(f < last ? f : last);
        }
    };

    bool within_region(const Bounds &b) const;
    // The objects' extents (`known` false for a kind the grid does not know), their core and
    // the zone around it.
    void lay_out_zone(const std::vector<SimStaticObj *> &statics, float radius,
                      std::vector<Bounds> *bounds, std::vector<char> *known);
    // The region around the core and the given balls, and both grids over it.
    void build(const std::vector<SimStaticObj *> &statics, const std::vector<Bounds> &bounds,
               const std::vector<char> &known, const Bounds &balls, float radius, float smallest);
    // The margin for tests among coordinates up to m in size.
    float margin_for(float m) const;
    void remove_ball(int i);
    void list_ball(int i, const Bounds &box);

    size_t num_statics = static_cast<size_t>(-1);
    float sized_radius = 0;
    float smallest_sized = 0;
    Bounds region;
    float region_reach = 0;  // the largest coordinate within the region
    Bounds core;             // the objects' finite extent, with the origin
    Bounds balls_extent;     // the balls the region was made to hold (may be empty)
    Bounds zone;             // where balls count as near the objects
    float margin = 0;

    // Statics: per cell, the objects in ascending order (cell c holds
    // static_items[static_start[c] .. static_start[c + 1]]); their extents widened by the
    // margin in static_box.
    float loose = 0;
    Grid statics_grid;
    std::vector<int> static_start;
    std::vector<int> static_items;
    std::vector<Bounds> static_box;
    Marks static_marks;

    // Balls: chains through `next` from the head of each cell; -1 ends a chain.
    Grid balls_grid;
    std::vector<int> head;
    std::vector<int> next;
    // Per ball: its cell, or where else it is.
    enum : int { NOWHERE = -1, LISTED = -2 };
    std::vector<int> ball_cell;
    std::vector<Bounds> ball_box;  // per ball in a cell, widened by the margin
    // Balls out of the grid, each tested by every query whose box meets the ball's: listed_box[k]
    // is the box of ball_listed[k], everywhere for a ball beyond MAX_REACH or not finite, and
    // listed_at[i] is where ball i stands in the list.
    std::vector<int> ball_listed;
    std::vector<Bounds> listed_box;
    std::vector<int> listed_at;
    // Many listed balls (a flood of fast ones) are looked up in a sweep index: their boxes'
    // lower ends along the axis in which the widest is narrowest, sorted, so that a query reads
    // those within that width of its own. A ball listed since the index was made, or with a
    // box without bounds, is read by every query (swept_fresh); an entry whose ball has been
    // placed again since (its stamp changed) is passed over.
    struct SweptBall {
        float lo;
        int ball;
        unsigned stamp;
        bool operator<(const SweptBall &o) const { return lo < o.lo; }
    };
    struct StampedBall {
        int ball;
        unsigned stamp;
    };
    bool listed_now(const StampedBall &b) const {
        return ball_cell[b.ball] == LISTED && list_stamp[b.ball] == b.stamp;
    }
    void make_sweep();
    void clear_sweep();
    std::vector<unsigned> list_stamp;  // per ball, counts its listings
    std::vector<SweptBall> swept;
    std::vector<StampedBall> swept_fresh;
    int sweep_axis = -1;  // none: every query reads the list
    float sweep_width = 0;
    Vector3 ball_reach = Vector3(0, 0, 0);  // per axis, the largest half size of a cell's ball
};

#endif  // SRC_SIM_BROAD_PHASE_H_
