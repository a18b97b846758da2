#include "src/sim/broad_phase.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "src/sim/collider.h"
#include "src/sim/sort_few.h"

namespace {

// Room around the objects and balls that the grids still cover.
constexpr float REGION_PAD = 50;
// Balls near the objects but beyond the region that make the grids grow to hold them; fewer
// are kept in the list that every query reads.
constexpr int MAX_OUTSIDE = 8;
// Cells of each grid at most, whatever the radius: larger cells beyond.
constexpr double MAX_CELLS = 1 << 20;
// Listed balls that a query reads one by one; more are looked up in the sweep index.
constexpr size_t SWEEP_FROM = 64;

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

void include(Bounds *b, const Vector3 &p) {
    b->lo = Vector3(std::min(b->lo.x, p.x), std::min(b->lo.y, p.y), std::min(b->lo.z, p.z));
    b->hi = Vector3(std::max(b->hi.x, p.x), std::max(b->hi.y, p.y), std::max(b->hi.z, p.z));
}

// The largest coordinate of b in size; NaN when b has one.
float magnitude(const Bounds &b) {
    float m = std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x),
                        std::fabs(b.hi.y), std::fabs(b.hi.z)});
    return std::isnan(b.lo.x + b.lo.y + b.lo.z + b.hi.x + b.hi.y + b.hi.z) ? NAN : m;
}

bool finite_within_reach(const Bounds &b) {
    return magnitude(b) <= MAX_REACH;  // false for NaN
}

}  // namespace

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

void BroadPhase::Grid::lay_out(const Bounds &region, float side) {
    Vector3 extent = region.hi - region.lo;
    double volume = static_cast<double>(extent.x) * extent.y * extent.z;
    size = std::max(side, static_cast<float>(std::cbrt(volume / MAX_CELLS)));
    inv = 1 / size;
    nx = std::max(1, static_cast<int>(std::ceil(extent.x * inv)));
    ny = std::max(1, static_cast<int>(std::ceil(extent.y * inv)));
    nz = std::max(1, static_cast<int>(std::ceil(extent.z * inv)));
}

float BroadPhase::margin_for(float m) const {
    // The float dot products of the swept tests, squares of coordinates up to m, round by
    // E = 3e-6 m^2 at most; a hit found with that error lies at most E / 2R (and never more
    // than sqrt E) beyond touching distance R, which is at least the smallest ball radius. The
    // tests' own tolerances (1e-4 at most) are far below the rest.
    float rounding = 3e-6f * m * m;
    return 0.05f + (smallest_sized > 0
                        ? std::min(std::sqrt(rounding), rounding / (2 * smallest_sized))
                        : std::sqrt(rounding));
}

void BroadPhase::prepare(const std::vector<SimStaticObj *> &statics,
                         const std::vector<SimBall *> &balls, double largest_radius,
                         double smallest_radius) {
    float radius = static_cast<float>(largest_radius);
    if (!(radius > 0) || !std::isfinite(radius)) {
        radius = 1;
    }
    float smallest = static_cast<float>(smallest_radius);
    if (!(smallest > 0) || !(smallest <= radius)) {
        smallest = 0;  // the margin falls back to sqrt E
    }
    const bool same =
        statics.size() == num_statics && radius <= 2 * sized_radius && smallest >= smallest_sized;
    std::vector<Bounds> bounds(statics.size());
    std::vector<char> known(statics.size());
    if (!same) {
        lay_out_zone(statics, radius, &bounds, &known);
    }
    // The balls near the objects; with the same objects, only those beyond the region, and
    // the region only grows.
    Bounds near(Vector3(HUGE_VALF, HUGE_VALF, HUGE_VALF),
                Vector3(-HUGE_VALF, -HUGE_VALF, -HUGE_VALF));
    int outside = 0;
    for (const SimBall *ball : balls) {
        if (zone.contains(ball->pos) && !(same && region.contains(ball->pos))) {
            include(&near, ball->pos);
            outside++;
        }
    }
    if (same) {
        if (outside <= MAX_OUTSIDE) {
            return;
        }
        lay_out_zone(statics, radius, &bounds, &known);
        if (balls_extent.lo.x <= balls_extent.hi.x) {
            include(&near, balls_extent.lo);
            include(&near, balls_extent.hi);
        }
    }
    build(statics, bounds, known, near, radius, smallest);
}

void BroadPhase::lay_out_zone(const std::vector<SimStaticObj *> &statics, float radius,
                              std::vector<Bounds> *bounds, std::vector<char> *known) {
    // The objects' finite extent, with the origin.
    core = Bounds();
    for (size_t i = 0; i < statics.size(); i++) {
        (*known)[i] = static_bounds(statics[i], &(*bounds)[i]);
        if (!(*known)[i]) {
            continue;
        }
        const Bounds &b = (*bounds)[i];
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        float *clo[3] = {&core.lo.x, &core.lo.y, &core.lo.z};
        float *chi[3] = {&core.hi.x, &core.hi.y, &core.hi.z};
        for (int k = 0; k < 3; k++) {
            if (std::isfinite(lo[k])) {
                *clo[k] = std::min(*clo[k], lo[k]);
            }
            if (std::isfinite(hi[k])) {
                *chi[k] = std::max(*chi[k], hi[k]);
            }
        }
    }
    Vector3 size = core.hi - core.lo;
    zone = core;
    widen(&zone, std::max(2 * std::max({size.x, size.y, size.z}), REGION_PAD + 4 * radius));
    zone.lo = Vector3(std::max(zone.lo.x, -MAX_REACH), std::max(zone.lo.y, -MAX_REACH),
                      std::max(zone.lo.z, -MAX_REACH));
    zone.hi = Vector3(std::min(zone.hi.x, MAX_REACH), std::min(zone.hi.y, MAX_REACH),
                      std::min(zone.hi.z, MAX_REACH));
}

void BroadPhase::build(const std::vector<SimStaticObj *> &statics,
                       const std::vector<Bounds> &bounds, const std::vector<char> &known,
                       const Bounds &balls, float radius, float smallest) {
    smallest_sized = smallest;
    num_statics = statics.size();
    sized_radius = radius;

    region = core;
    balls_extent = balls;
    if (balls.lo.x <= balls.hi.x) {
        include(&region, balls.lo);
        include(&region, balls.hi);
    }
    widen(&region, REGION_PAD + 4 * radius);
    region_reach = magnitude(region);
    margin = margin_for(region_reach);
    const float cell = 2 * (radius + margin);

    // The balls' grid, in cells two balls wide.
    balls_grid.lay_out(region, 2 * cell);
    head.assign(balls_grid.cells(), -1);
    std::fill(ball_cell.begin(), ball_cell.end(), NOWHERE);
    ball_listed.clear();
    listed_box.clear();
    clear_sweep();

    // The statics' grid: each object in every cell that comes within `loose` of its extent
    // widened by the margin, and a little more for the rounding of a query's centre and cell.
    Vector3 size = region.hi - region.lo;
    statics_grid.lay_out(region, 2 * cell);
    loose = 2 * radius;
    const float slack = loose + 1e-4f + 1e-5f * (region_reach + std::max({size.x, size.y, size.z}));
    static_box.assign(statics.size(), Bounds(Vector3(-HUGE_VALF, -HUGE_VALF, -HUGE_VALF),
                                             Vector3(HUGE_VALF, HUGE_VALF, HUGE_VALF)));
    std::vector<CellRange> ranges(statics.size());
    for (size_t i = 0; i < statics.size(); i++) {
        if (known[i]) {
            static_box[i] = bounds[i];
            widen(&static_box[i], margin);
        }
        Bounds reach = static_box[i];
        widen(&reach, slack);
        ranges[i] = statics_grid.cells_of(reach, region.lo);
    }
    // Counted, then filled: the lists lie one after another.
    static_start.assign(statics_grid.cells() + 1, 0);
    for (const CellRange &r : ranges) {
        for (int z = r.z0; z <= r.z1; z++) {
            for (int y = r.y0; y <= r.y1; y++) {
                for (int x = r.x0; x <= r.x1; x++) {
                    static_start[statics_grid.index(x, y, z) + 1]++;
                }
            }
        }
    }
    for (size_t c = 0; c < statics_grid.cells(); c++) {
        static_start[c + 1] += static_start[c];
    }
    static_items.resize(static_start.back());
    std::vector<int> fill(static_start.begin(), static_start.end() - 1);
    for (size_t i = 0; i < statics.size(); i++) {
        const CellRange &r = ranges[i];
        for (int z = r.z0; z <= r.z1; z++) {
            for (int y = r.y0; y <= r.y1; y++) {
                for (int x = r.x0; x <= r.x1; x++) {
                    static_items[fill[statics_grid.index(x, y, z)]++] = static_cast<int>(i);
                }
            }
        }
    }
    static_marks.resize(statics.size());
}

bool BroadPhase::within_region(const Bounds &b) const {
    // Written so that NaN bounds are never within.
    return b.lo.x >= region.lo.x && b.lo.y >= region.lo.y && b.lo.z >= region.lo.z &&
           b.hi.x <= region.hi.x && b.hi.y <= region.hi.y && b.hi.z <= region.hi.z;
}

void BroadPhase::reset_balls(int n) {
    // Only the cells in use are emptied: the grid is large and mostly empty.
    for (int c : ball_cell) {
        if (c >= 0) {
            head[c] = -1;
        }
    }
    next.assign(n, -1);
    ball_cell.assign(n, NOWHERE);
    ball_box.resize(n);
    listed_at.resize(n);
    list_stamp.resize(n);
    ball_listed.clear();
    listed_box.clear();
    clear_sweep();
    ball_reach = Vector3(0, 0, 0);
}

void BroadPhase::remove_ball(int i) {
    const int where = ball_cell[i];
    ball_cell[i] = NOWHERE;
    if (where >= 0) {
        int *link = &head[where];
        while (*link != i) {
            link = &next[*link];
        }
        *link = next[i];
    } else if (where == LISTED) {
        // The last entry takes its place: the queries sort what they find.
        const int k = listed_at[i];
        const int last = ball_listed.back();
        ball_listed[k] = last;
        listed_box[k] = listed_box.back();
        listed_at[last] = k;
        ball_listed.pop_back();
        listed_box.pop_back();
    }
}

void BroadPhase::list_ball(int i, const Bounds &box) {
    remove_ball(i);
    ball_cell[i] = LISTED;
    listed_at[i] = static_cast<int>(ball_listed.size());
    ball_listed.push_back(i);
    listed_box.push_back(box);
    list_stamp[i]++;
    if (sweep_axis >= 0) {
        swept_fresh.push_back({i, list_stamp[i]});
    }
}

void BroadPhase::clear_sweep() {
    swept.clear();
    swept_fresh.clear();
    sweep_axis = -1;
}

void BroadPhase::make_sweep() {
    clear_sweep();
    // Along each axis the width that all but an eighth of the boxes keep within; the axis where
    // it is least is swept, and the wider boxes (a ball flying across it, or one without
    // bounds) are read by every query instead.
    const size_t n = listed_box.size();
    std::vector<float> widths(n);
    float keep_within[3];
    for (int axis = 0; axis < 3; axis++) {
        for (size_t k = 0; k < n; k++) {
            const Bounds &b = listed_box[k];
            const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
            const float w = hi[axis] - lo[axis];
            widths[k] = w <= MAX_REACH ? w : HUGE_VALF;  // false for NaN
        }
        auto at = widths.begin() + n * 7 / 8;
        std::nth_element(widths.begin(), at, widths.end());
        keep_within[axis] = *at;
    }
    sweep_axis = static_cast<int>(std::min_element(keep_within, keep_within + 3) - keep_within);
    sweep_width = keep_within[sweep_axis];
    for (size_t k = 0; k < n; k++) {
        const Bounds &b = listed_box[k];
        const int i = ball_listed[k];
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        if (hi[sweep_axis] - lo[sweep_axis] <= sweep_width) {
            swept.push_back({lo[sweep_axis], i, list_stamp[i]});
        } else {
            swept_fresh.push_back({i, list_stamp[i]});
        }
    }
    std::sort(swept.begin(), swept.end());
}

void BroadPhase::place_ball(int i, const Bounds &b) {
    if (!within_region(b)) {
        // Flung off the board: a box with the margin its coordinates need, or everywhere.
        Bounds box(Vector3(-HUGE_VALF, -HUGE_VALF, -HUGE_VALF),
                   Vector3(HUGE_VALF, HUGE_VALF, HUGE_VALF));
        if (finite_within_reach(b)) {
            box = b;
            widen(&box, margin_for(std::max(region_reach, magnitude(b))));
        }
        list_ball(i, box);
        return;
    }
    Bounds wide = b;
    widen(&wide, margin);
    Vector3 half = (wide.hi - wide.lo) * 0.5f;
    if (!(std::max({half.x, half.y, half.z}) <= 0.5f * balls_grid.size)) {
        // Too fast for the grid: it would widen every query.
        list_ball(i, wide);
        return;
    }
    ball_box[i] = wide;
    ball_reach = Vector3(std::max(ball_reach.x, half.x), std::max(ball_reach.y, half.y),
                         std::max(ball_reach.z, half.z));
    const int c = static_cast<int>(balls_grid.cell_at(wide.lo + half, region.lo));
    if (ball_cell[i] == c) {
        return;  // moved within its cell
    }
    remove_ball(i);
    next[i] = head[c];
    head[c] = i;
    ball_cell[i] = c;
}

bool BroadPhase::statics_near(const Bounds &b, std::vector<int> *out) {
    if (!within_region(b)) {
        // Beyond the grid each object's box still tells, for a query widened for its own
        // coordinates as balls_near widens one from there: a flood flung off the board would
        // otherwise test every object for every ball.
        if (!finite_within_reach(b)) {
            return false;
        }
        Bounds q = b;
        widen(&q, margin_for(std::max(region_reach, magnitude(b))) - margin);
        out->clear();
        for (size_t i = 0; i < static_box.size(); i++) {
            if (static_box[i].meets(q)) {
                out->push_back(static_cast<int>(i));
            }
        }
        return true;
    }
    out->clear();
    Vector3 half = (b.hi - b.lo) * 0.5f;
    if (half.x <= loose && half.y <= loose && half.z <= loose) {
        // The cell of b's centre holds every object that b can meet, in ascending order.
        size_t c = statics_grid.cell_at(b.lo + half, region.lo);
        for (int k = static_start[c]; k < static_start[c + 1]; k++) {
            int i = static_items[k];
            if (static_box[i].meets(b)) {
                out->push_back(i);
            }
        }
        return true;
    }
    CellRange r = statics_grid.cells_of(b, region.lo);
    for (int z = r.z0; z <= r.z1; z++) {
        for (int y = r.y0; y <= r.y1; y++) {
            for (int x = r.x0; x <= r.x1; x++) {
                size_t c = statics_grid.index(x, y, z);
                for (int k = static_start[c]; k < static_start[c + 1]; k++) {
                    int i = static_items[k];
                    if (static_box[i].meets(b)) {
                        static_marks.mark(i);
                    }
                }
            }
        }
    }
    static_marks.take(out);
    return true;
}

bool BroadPhase::balls_near(const Bounds &b, std::vector<int> *out) {
    Bounds q = b;
    if (!within_region(b)) {
        // A query from beyond the region: its coordinates need a wider margin than the
        // entries in the grid carry.
        if (!finite_within_reach(b)) {
            return false;
        }
        widen(&q, margin_for(std::max(region_reach, magnitude(b))) - margin);
    }
    out->clear();
    // Every ball in a cell whose bounds meet q has the centre of its bounds within ball_reach
    // of q; only those are candidates.
    Bounds cells(q.lo - ball_reach, q.hi + ball_reach);
    if (cells.meets(region)) {
        CellRange r = balls_grid.cells_of(cells, region.lo);
        // Read through plain pointers: out's growth could otherwise change them for all the
        // compiler knows.
        const int *heads = head.data();
        const int *chain = next.data();
        const Bounds *boxes = ball_box.data();
        for (int z = r.z0; z <= r.z1; z++) {
            for (int y = r.y0; y <= r.y1; y++) {
                const int *row = heads + balls_grid.index(0, y, z);
                for (int x = r.x0; x <= r.x1; x++) {
                    for (int i = row[x]; i >= 0; i = chain[i]) {
                        if (boxes[i].meets(q)) {
                            out->push_back(i);
                        }
                    }
                }
            }
        }
    }
    if (ball_listed.size() < SWEEP_FROM) {
        clear_sweep();
        for (size_t k = 0; k < ball_listed.size(); k++) {
            if (listed_box[k].meets(q)) {
                out->push_back(ball_listed[k]);
            }
        }
    } else {
        // Made again once the balls listed since outnumber a quarter of those in it.
        if (sweep_axis < 0 || swept_fresh.size() > SWEEP_FROM + swept.size() / 4) {
            make_sweep();
        }
        const float q_lo[3] = {q.lo.x, q.lo.y, q.lo.z}, q_hi[3] = {q.hi.x, q.hi.y, q.hi.z};
        const float from = q_lo[sweep_axis] - sweep_width;
        auto it = std::lower_bound(swept.begin(), swept.end(), SweptBall{from, 0, 0});
        for (; it != swept.end() && it->lo <= q_hi[sweep_axis]; ++it) {
            const StampedBall b = {it->ball, it->stamp};
            if (listed_now(b) && listed_box[listed_at[b.ball]].meets(q)) {
                out->push_back(b.ball);
            }
        }
        for (const StampedBall &b : swept_fresh) {
            if (listed_now(b) && listed_box[listed_at[b.ball]].meets(q)) {
                out->push_back(b.ball);
            }
        }
    }
    // Usually a handful.
    stable_sort_few(out);
    return true;
}
