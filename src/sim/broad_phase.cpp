#include "src/sim/broad_phase.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "src/sim/collider.h"

namespace {

// Room around the static objects that the grid still covers.
constexpr float REGION_PAD = 50;
// A ball whose bounds reach further than this many cells from their centre (a very fast one)
// is simply tested by everybody: it would widen every query.
constexpr float MAX_BALL_REACH = 2;
// Cells per side of the statics' grid at most, whatever the radius: larger cells beyond.
constexpr float MAX_STATIC_CELLS = 256;

// The extent an object's tests can reach (a pin's depth is unbounded); false for an object of
// a kind the grid does not know.
bool static_bounds(const SimStaticObj *obj, Bounds *b) {
    if (typeid(*obj) == typeid(SimCylinder)) {
        const SimCylinder *pin = static_cast<const SimCylinder *>(obj);
        float r = static_cast<float>(pin->radius);
        *b = Bounds(Vector3(pin->centre.x - r, pin->centre.y - r, -HUGE_VALF),
                    Vector3(pin->centre.x + r, pin->centre.y + r, HUGE_VALF));
        return std::isfinite(r);
    }
    if (typeid(*obj) == typeid(SimQuad) || typeid(*obj) == typeid(SimTrigger)) {
        const SimQuad *quad = static_cast<const SimQuad *>(obj);
        *b = Bounds::around(quad->corners[0], quad->corners[1], 0);
        for (const Vector3 &c : quad->corners) {
            b->lo = Vector3(std::min(b->lo.x, c.x), std::min(b->lo.y, c.y), std::min(b->lo.z, c.z));
            b->hi = Vector3(std::max(b->hi.x, c.x), std::max(b->hi.y, c.y), std::max(b->hi.z, c.z));
        }
        return true;
    }
    return false;
}

void widen(Bounds *b, float by) {
    b->lo = b->lo - Vector3(by, by, by);
    b->hi = b->hi + Vector3(by, by, by);
}

}  // namespace

Bounds Bounds::around(const Vector3 &a, const Vector3 &b, float r) {
    Bounds out(Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
               Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
    widen(&out, r);
    return out;
}

void BroadPhase::Marks::mark(int i) {
    size_t w = static_cast<size_t>(i) >> 6;
    bits[w] |= uint64_t(1) << (i & 63);
    low = std::min(low, w);
    high = std::max(high, w);
}

void BroadPhase::Marks::take(std::vector<int> *out) {
    for (size_t w = low; w <= high && w < bits.size(); w++) {
        uint64_t word = bits[w];
        while (word) {
            out->push_back(static_cast<int>(w * 64 + __builtin_ctzll(word)));
            word &= word - 1;
        }
        bits[w] = 0;
    }
    low = SIZE_MAX;
    high = 0;
}

void BroadPhase::prepare(const std::vector<SimStaticObj *> &statics, const Bounds &balls,
                         double largest_radius, double smallest_radius) {
    float radius = static_cast<float>(largest_radius);
    if (!(radius > 0) || !std::isfinite(radius)) {
        radius = 1;
    }
    float smallest = static_cast<float>(smallest_radius);
    if (!(smallest > 0) || !(smallest <= radius)) {
        smallest = 0;  // the margin falls back to sqrt E
    }
    if (statics.size() == num_statics && radius <= 2 * sized_radius && smallest >= smallest_sized &&
        region.contains(balls.lo) && region.contains(balls.hi)) {
        return;
    }
    smallest_sized = smallest;
    num_statics = statics.size();
    sized_radius = radius;

    // The region: the objects' finite extent and the balls around the origin, with room to
    // spare.
    std::vector<Bounds> bounds(statics.size());
    std::vector<char> known(statics.size());
    region = balls;
    region.lo = Vector3(std::min(region.lo.x, 0.0f), std::min(region.lo.y, 0.0f),
                        std::min(region.lo.z, 0.0f));
    region.hi = Vector3(std::max(region.hi.x, 0.0f), std::max(region.hi.y, 0.0f),
                        std::max(region.hi.z, 0.0f));
    for (size_t i = 0; i < statics.size(); i++) {
        known[i] = static_bounds(statics[i], &bounds[i]);
        if (!known[i]) {
            continue;
        }
        const Bounds &b = bounds[i];
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        float *rlo[3] = {&region.lo.x, &region.lo.y, &region.lo.z};
        float *rhi[3] = {&region.hi.x, &region.hi.y, &region.hi.z};
        for (int k = 0; k < 3; k++) {
            if (std::isfinite(lo[k])) {
                *rlo[k] = std::min(*rlo[k], lo[k]);
            }
            if (std::isfinite(hi[k])) {
                *rhi[k] = std::max(*rhi[k], hi[k]);
            }
        }
    }
    widen(&region, REGION_PAD + 4 * radius);

    // Within the region the float dot products of the swept tests, squares of coordinates up
    // to `reach`, round by E = 3e-6 reach^2 at most; a hit found with that error lies at most
    // E / 2R (and never more than sqrt E) beyond touching distance R, which is at least the
    // smallest ball radius. The tests' own tolerances (1e-4 at most) are far below the rest.
    float reach =
        std::max({std::fabs(region.lo.x), std::fabs(region.hi.x), std::fabs(region.lo.y),
                  std::fabs(region.hi.y), std::fabs(region.lo.z), std::fabs(region.hi.z)});
    float rounding = 3e-6f * reach * reach;
    margin = 0.05f + std::min(std::sqrt(rounding), rounding / (2 * smallest));
    cell = 2 * (radius + margin);

    // The statics' grid, in cells of a few ball sizes, at most MAX_STATIC_CELLS per side.
    Vector3 size = region.hi - region.lo;
    static_cell = std::max({2 * cell, size.x / MAX_STATIC_CELLS, size.y / MAX_STATIC_CELLS,
                            size.z / MAX_STATIC_CELLS});
    sx = std::max(1, static_cast<int>(std::ceil(size.x / static_cell)));
    sy = std::max(1, static_cast<int>(std::ceil(size.y / static_cell)));
    sz = std::max(1, static_cast<int>(std::ceil(size.z / static_cell)));
    static_inv = 1 / static_cell;
    cell_inv = 1 / cell;
    std::vector<std::vector<StaticEntry>> cells(static_cast<size_t>(sx) * sy * sz);
    static_everywhere.clear();
    for (size_t i = 0; i < statics.size(); i++) {
        if (!known[i]) {
            static_everywhere.push_back(static_cast<int>(i));
            continue;
        }
        Bounds b = bounds[i];
        widen(&b, margin);
        CellRange r = static_cells_of(b);
        for (int z = r.z0; z <= r.z1; z++) {
            for (int y = r.y0; y <= r.y1; y++) {
                for (int x = r.x0; x <= r.x1; x++) {
                    cells[static_cell_index(x, y, z)].push_back({b, static_cast<int>(i)});
                }
            }
        }
    }
    static_start.assign(1, 0);
    static_items.clear();
    for (const std::vector<StaticEntry> &c : cells) {
        static_items.insert(static_items.end(), c.begin(), c.end());
        static_start.push_back(static_cast<int>(static_items.size()));
    }
    static_marks.resize(statics.size());
}

bool BroadPhase::within_region(const Bounds &b) const {
    // Written so that NaN bounds are never within.
    return b.lo.x >= region.lo.x && b.lo.y >= region.lo.y && b.lo.z >= region.lo.z &&
           b.hi.x <= region.hi.x && b.hi.y <= region.hi.y && b.hi.z <= region.hi.z;
}

// Any cell index that never decreases with the coordinate does: an entry and a query that
// overlap then share a cell.

BroadPhase::CellRange BroadPhase::static_cells_of(const Bounds &b) const {
    // Clamped as floats, so that an object reaching beyond the region (a pin's infinite depth)
    // fills the cells up to its edge; within [0, n - 1] truncation rounds down.
    auto index = [this](float v, float lo, int n) {
        float f = (v - lo) * static_inv;
        return static_cast<int>(std::min(std::max(f, 0.0f), static_cast<float>(n - 1)));
    };
    CellRange r;
    r.x0 = index(b.lo.x, region.lo.x, sx);
    r.x1 = index(b.hi.x, region.lo.x, sx);
    r.y0 = index(b.lo.y, region.lo.y, sy);
    r.y1 = index(b.hi.y, region.lo.y, sy);
    r.z0 = index(b.lo.z, region.lo.z, sz);
    r.z1 = index(b.hi.z, region.lo.z, sz);
    return r;
}

BroadPhase::CellRange BroadPhase::ball_cells_of(const Bounds &b) const {
    auto index = [this](float v, float lo) {
        float f = (v - lo) * cell_inv;
        f = std::min(std::max(f, -1e6f), 1e6f);
        int i = static_cast<int>(f);
        return i - (static_cast<float>(i) > f);  // rounded down
    };
    CellRange r;
    r.x0 = index(b.lo.x, region.lo.x);
    r.x1 = index(b.hi.x, region.lo.x);
    r.y0 = index(b.lo.y, region.lo.y);
    r.y1 = index(b.hi.y, region.lo.y);
    r.z0 = index(b.lo.z, region.lo.z);
    r.z1 = index(b.hi.z, region.lo.z);
    return r;
}

size_t BroadPhase::bucket_of(int x, int y, int z) const {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(z) * 83492791u;
    return h & bucket_mask;
}

void BroadPhase::reset_balls(int n) {
    size_t buckets = 64;
    while (buckets < 2 * static_cast<size_t>(n)) {
        buckets *= 2;
    }
    bucket_mask = buckets - 1;
    head.assign(buckets, -1);
    next.assign(n, -1);
    ball_bucket.assign(n, -1);
    ball_box.resize(n);
    ball_everywhere.clear();
    ball_reach = 0;
    bucket_query.assign(buckets, 0);
    query = 0;
}

void BroadPhase::remove_ball(int i) {
    if (ball_bucket[i] < 0) {
        auto it = std::find(ball_everywhere.begin(), ball_everywhere.end(), i);
        if (it != ball_everywhere.end()) {
            ball_everywhere.erase(it);
        }
        return;
    }
    int *link = &head[ball_bucket[i]];
    while (*link != i) {
        link = &next[*link];
    }
    *link = next[i];
    ball_bucket[i] = -1;
}

void BroadPhase::place_ball(int i, const Bounds &b) {
    remove_ball(i);
    Bounds wide = b;
    widen(&wide, margin);
    Vector3 half = (wide.hi - wide.lo) * 0.5f;
    float reach = std::max({half.x, half.y, half.z});
    if (!within_region(b) || !(reach <= MAX_BALL_REACH * cell)) {
        ball_everywhere.push_back(i);
        return;
    }
    Vector3 centre = wide.lo + half;
    CellRange r = ball_cells_of(Bounds(centre, centre));
    size_t bucket = bucket_of(r.x0, r.y0, r.z0);
    next[i] = head[bucket];
    head[bucket] = i;
    ball_bucket[i] = static_cast<int>(bucket);
    ball_box[i] = wide;
    ball_reach = std::max(ball_reach, reach);
}

bool BroadPhase::statics_near(const Bounds &b, std::vector<int> *out) {
    if (!within_region(b)) {
        return false;
    }
    out->clear();
    // Only the objects whose widened extent meets b: the others cannot give a record.
    CellRange r = static_cells_of(b);
    if (r.x0 == r.x1 && r.y0 == r.y1 && r.z0 == r.z1 && static_everywhere.empty()) {
        // One cell: its list is already in ascending order.
        size_t c = static_cell_index(r.x0, r.y0, r.z0);
        for (int k = static_start[c]; k < static_start[c + 1]; k++) {
            const StaticEntry &e = static_items[k];
            if (e.box.meets(b)) {
                out->push_back(e.index);
            }
        }
        return true;
    }
    for (int z = r.z0; z <= r.z1; z++) {
        for (int y = r.y0; y <= r.y1; y++) {
            for (int x = r.x0; x <= r.x1; x++) {
                size_t c = static_cell_index(x, y, z);
                for (int k = static_start[c]; k < static_start[c + 1]; k++) {
                    const StaticEntry &e = static_items[k];
                    if (e.box.meets(b)) {
                        static_marks.mark(e.index);
                    }
                }
            }
        }
    }
    for (int i : static_everywhere) {
        static_marks.mark(i);
    }
    static_marks.take(out);
    return true;
}

bool BroadPhase::balls_near(const Bounds &b, std::vector<int> *out) {
    if (!within_region(b)) {
        return false;
    }
    // Every ball whose bounds meet b has the centre of its bounds within ball_reach of b; only
    // those are candidates.
    Bounds wide = b;
    widen(&wide, ball_reach);
    CellRange r = ball_cells_of(wide);
    out->clear();
    query++;
    for (int z = r.z0; z <= r.z1; z++) {
        for (int y = r.y0; y <= r.y1; y++) {
            for (int x = r.x0; x <= r.x1; x++) {
                // Two cells may share a bucket: read each once, so that no ball comes twice.
                size_t bucket = bucket_of(x, y, z);
                if (bucket_query[bucket] == query) {
                    continue;
                }
                bucket_query[bucket] = query;
                for (int i = head[bucket]; i >= 0; i = next[i]) {
                    if (ball_box[i].meets(b)) {
                        out->push_back(i);
                    }
                }
            }
        }
    }
    out->insert(out->end(), ball_everywhere.begin(), ball_everywhere.end());
    std::sort(out->begin(), out->end());
    return true;
}
