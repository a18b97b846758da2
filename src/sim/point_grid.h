// Points of two kinds bucketed in cubes of one side, so that those near a point are found
// without reading them all: the pile rule of a world's offered balls looks around each of the
// thousands that a flood may bring in at once, on the thread that reads the peer, which must
// keep up with it. The kinds are the balls of the last snapshot and those handed over since.
//
// The cubes in use lie in a table with open addressing, each with a chain of its points per
// kind, so that a look at a cube costs a probe or two and adding a point costs no allocation
// but the arrays' own growth. The loops are written out with plain pointers and few calls:
// they run thousands of times per flood, and a build for the sanitizers checks every call and
// every access.
#ifndef SRC_SIM_POINT_GRID_H_
#define SRC_SIM_POINT_GRID_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "math/vector.h"

class PointGrid {
public:
    static constexpr int KINDS = 2;
    // The cubes a look can reach: 3 along each axis, or 4 where rounding widens its box.
    static constexpr int MAX_LOOK_CUBES = 4 * 4 * 4;

private:
    struct Slot {
        uint64_t key = 0;
        bool in_use = false;
        int head[KINDS] = {-1, -1};  // per kind, the last point added to the cube, or -1
        int count[KINDS] = {0, 0};
    };

public:
    // The cubes in use that the box of half side r about p reaches, which hold every point
    // within r of p, and how many points of each kind they hold. With r at most the side
    // they are 27 at most, or MAX_LOOK_CUBES where rounding puts the box's ends a cube further
    // apart.
    struct Look {
        Look(const Vector3 &at, float radius) : p(at), r(radius) {}
        Vector3 p;
        float r;
        int bound[KINDS] = {0, 0};
        int cubes = 0;
        const Slot *found[MAX_LOOK_CUBES];
    };

    // Empties the grid, with cubes of the given side from now on.
    void reset(float side) {
        side_ = side;
        size_ = 0;
        slots.assign(MIN_SLOTS, Slot());
        shift_ = MIN_SHIFT;
        used = 0;
    }
    float side() const { return side_; }
    size_t size() const { return size_; }

    // A point with a coordinate that is not finite, or too large for a cube's number, is left
    // out: no ball that could be counted lies there.
    void add(const Vector3 &p, int kind) {
        int c[3];
        if (!cube_of(p, c)) {
            return;
        }
        if (2 * (used + 1) > slots.size()) {
            grow();
        }
        if (size_ == points.size()) {
            points.resize(2 * size_ + 64);
            next.resize(points.size());
        }
        const uint64_t k = (uint64_t(c[0]) & KEY_MASK) << 42 | (uint64_t(c[1]) & KEY_MASK) << 21 |
                           (uint64_t(c[2]) & KEY_MASK);
        Slot *table = slots.data();
        const size_t mask = slots.size() - 1;
        const int shift = shift_;
        size_t i = static_cast<size_t>((k * HASH) >> shift);
        while (table[i].in_use && table[i].key != k) {
            i = (i + 1) & mask;
        }
        Slot &s = table[i];
        if (!s.in_use) {
            s.in_use = true;
            s.key = k;
            used++;
        }
        points.data()[size_] = p;
        next.data()[size_] = s.head[kind];
        s.head[kind] = static_cast<int>(size_);
        s.count[kind]++;
        size_++;
    }

    // Fills in the look's cubes and bounds; r must not exceed the side.
    void look(Look *look) const {
        const float r = look->r;
        int lo[3], hi[3];
        if (size_ == 0 || !cube_of(Vector3(look->p.x - r, look->p.y - r, look->p.z - r), lo) ||
            !cube_of(Vector3(look->p.x + r, look->p.y + r, look->p.z + r), hi)) {
            return;
        }
        const Slot *table = slots.data();
        const size_t mask = slots.size() - 1;
        const int shift = shift_;
        const int x0 = lo[0], x1 = hi[0], y0 = lo[1], y1 = hi[1], z0 = lo[2], z1 = hi[2];
        int cubes = 0, bound0 = 0, bound1 = 0;
        for (int x = x0; x <= x1; x++) {
            const uint64_t kx = (uint64_t(x) & KEY_MASK) << 42;
            for (int y = y0; y <= y1; y++) {
                const uint64_t kxy = kx | (uint64_t(y) & KEY_MASK) << 21;
                for (int z = z0; z <= z1; z++) {
                    const uint64_t k = kxy | (uint64_t(z) & KEY_MASK);
                    size_t i = static_cast<size_t>((k * HASH) >> shift);
                    while (table[i].in_use && table[i].key != k) {
                        i = (i + 1) & mask;
                    }
                    if (table[i].in_use && cubes < MAX_LOOK_CUBES) {
                        look->found[cubes++] = &table[i];
                        bound0 += table[i].count[0];
                        bound1 += table[i].count[1];
                    }
                }
            }
        }
        look->cubes = cubes;
        look->bound[0] = bound0;
        look->bound[1] = bound1;
    }
    // The number of points of each kind within the look's r of its p, read from its cubes.
    void count_within(const Look &look, int within[KINDS]) const {
        const float r_sq = look.r * look.r;
        const float px = look.p.x, py = look.p.y, pz = look.p.z;
        const Vector3 *pts = points.data();
        const int *after = next.data();
        for (int kind = 0; kind < KINDS; kind++) {
            int n = 0;
            for (int c = 0; c < look.cubes; c++) {
                for (int i = look.found[c]->head[kind]; i >= 0; i = after[i]) {
                    const float dx = pts[i].x - px, dy = pts[i].y - py, dz = pts[i].z - pz;
                    n += dx * dx + dy * dy + dz * dz < r_sq;
                }
            }
            within[kind] = n;
        }
    }

private:
    static constexpr size_t MIN_SLOTS = 64;
    static constexpr int MIN_SHIFT = 64 - 6;
    // Cube numbers stay within 21 bits each, far beyond the world's reach for any side a ball
    // gives.
    static constexpr float MAX_CUBE = 1 << 20;
    static constexpr uint64_t KEY_MASK = (uint64_t(1) << 21) - 1;
    static constexpr uint64_t HASH = 0x9E3779B97F4A7C15ull;

    bool cube_of(const Vector3 &p, int c[3]) const {
        const float v[3] = {p.x / side_, p.y / side_, p.z / side_};
        for (int i = 0; i < 3; i++) {
            const float f = std::floor(v[i]);
            if (!(std::fabs(f) < MAX_CUBE)) {  // false for NaN
                return false;
            }
            c[i] = static_cast<int>(f);
        }
        return true;
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots);
        slots.assign(2 * old.size(), Slot());
        shift_--;
        const size_t mask = slots.size() - 1;
        const int shift = shift_;
        for (const Slot &s : old) {
            if (s.in_use) {
                size_t i = static_cast<size_t>((s.key * HASH) >> shift);
                while (slots[i].in_use) {
                    i = (i + 1) & mask;
                }
                slots[i] = s;
            }
        }
    }

    float side_ = 1;
    size_t size_ = 0;             // the points added
    std::vector<Vector3> points;  // grown ahead, the first size_ in use
    std::vector<int> next;        // per point, the one before it in its cube's chain
    std::vector<Slot> slots = std::vector<Slot>(MIN_SLOTS);
    // A cube's slot is found from the top bits of its key times HASH, as many as the table's
    // size needs: every bit of the key reaches those.
    int shift_ = MIN_SHIFT;
    size_t used = 0;  // slots with a cube
};

// Points in two grids, of cubes for a near look and for a look around.
struct PointGrids {
    PointGrid near, around;
    void reset(float near_side, float around_side) {
        near.reset(2 * near_side);  // a box of half that side reaches eight cubes at most
        around.reset(around_side);
    }
    void add(const Vector3 &p, int kind) {
        near.add(p, kind);
        around.add(p, kind);
    }
};

#endif  // SRC_SIM_POINT_GRID_H_
