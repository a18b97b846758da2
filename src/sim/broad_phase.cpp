#include "src/sim/broad_phase.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "src/sim/collider.h"

namespace {

// Room around the static objects that the grid still covers.
constexpr float REGION_PAD = 100;
// A ball over more cells than this (a very fast one) is simply tested by everybody.
constexpr int MAX_BALL_CELLS = 64;
// Cells per side at most, whatever the radius.
constexpr int MAX_CELLS_PER_SIDE = 512;

// The extent an object's tests can reach, in x and y (z is not used by the grid); false for an
// object of a kind the grid does not know.
bool static_bounds(const SimStaticObj *obj, Bounds *b) {
    if (typeid(*obj) == typeid(SimCylinder)) {
        const SimCylinder *pin = static_cast<const SimCylinder *>(obj);
        float r = static_cast<float>(pin->radius);
        *b = Bounds(Vector3(pin->centre.x - r, pin->centre.y - r, 0),
                    Vector3(pin->centre.x + r, pin->centre.y + r, 0));
        return std::isfinite(r);
    }
    if (typeid(*obj) == typeid(SimQuad) || typeid(*obj) == typeid(SimTrigger)) {
        const SimQuad *quad = static_cast<const SimQuad *>(obj);
        *b = Bounds(quad->corners[0], quad->corners[0]);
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

void BroadPhase::prepare(const std::vector<SimStaticObj *> &statics, double ball_radius) {
    float radius = static_cast<float>(ball_radius);
    if (!(radius > 0) || !std::isfinite(radius)) {
        radius = 1;
    }
    if (statics.size() == num_statics && radius <= 2 * sized_radius) {
        return;
    }
    num_statics = statics.size();
    sized_radius = radius;

    // The region: the objects' extent (a pin's depth is unbounded, a quad's is not) around
    // the origin, with room to spare.
    std::vector<Bounds> bounds(statics.size());
    std::vector<char> known(statics.size());
    region = Bounds();
    float depth = 0;
    for (size_t i = 0; i < statics.size(); i++) {
        known[i] = static_bounds(statics[i], &bounds[i]);
        if (!known[i]) {
            continue;
        }
        const Bounds &b = bounds[i];
        region.lo = Vector3(std::min(region.lo.x, b.lo.x), std::min(region.lo.y, b.lo.y), 0);
        region.hi = Vector3(std::max(region.hi.x, b.hi.x), std::max(region.hi.y, b.hi.y), 0);
        depth = std::max(depth, std::max(std::fabs(b.lo.z), std::fabs(b.hi.z)));
    }
    region.lo.z = -depth;
    region.hi.z = depth;
    widen(&region, REGION_PAD + 4 * radius);

    // Within the region the float dot products of the swept tests (squares of coordinates up to
    // `reach`) round by a few units in the last place; what that moves a root by, together with
    // the tests' own tolerances (1e-4 at most), stays far below this margin.
    float reach = std::max({std::fabs(region.lo.x), std::fabs(region.hi.x), std::fabs(region.lo.y),
                            std::fabs(region.hi.y), depth + REGION_PAD + 4 * radius});
    margin = 1.0f + 4e-3f * reach;

    cell = std::max(4 * radius + 2 * margin, 1.0f);
    cell = std::max(cell, (region.hi.x - region.lo.x) / MAX_CELLS_PER_SIDE);
    cell = std::max(cell, (region.hi.y - region.lo.y) / MAX_CELLS_PER_SIDE);
    nx = static_cast<int>(std::ceil((region.hi.x - region.lo.x) / cell));
    ny = static_cast<int>(std::ceil((region.hi.y - region.lo.y) / cell));

    static_cells.assign(static_cast<size_t>(nx) * ny, std::vector<int>());
    static_everywhere.clear();
    static_marks.assign(statics.size(), -1);
    for (size_t i = 0; i < statics.size(); i++) {
        if (!known[i]) {
            static_everywhere.push_back(static_cast<int>(i));
            continue;
        }
        Bounds b = bounds[i];
        widen(&b, margin);
        CellRange r = cells_of(b);
        for (int y = r.y0; y <= r.y1; y++) {
            for (int x = r.x0; x <= r.x1; x++) {
                static_cells[static_cast<size_t>(y) * nx + x].push_back(static_cast<int>(i));
            }
        }
    }
    ball_cells.assign(static_cast<size_t>(nx) * ny, std::vector<int>());
    reset_balls(static_cast<int>(ball_ranges.size()));
}

bool BroadPhase::within_region(const Bounds &b) const {
    // Written so that NaN bounds are never within.
    return b.lo.x >= region.lo.x && b.lo.y >= region.lo.y && b.lo.z >= region.lo.z &&
           b.hi.x <= region.hi.x && b.hi.y <= region.hi.y && b.hi.z <= region.hi.z;
}

BroadPhase::CellRange BroadPhase::cells_of(const Bounds &b) const {
    auto index = [this](float v, float lo, int n) {
        int i = static_cast<int>(std::floor((std::max(v, lo) - lo) / cell));
        return std::min(std::max(i, 0), n - 1);
    };
    CellRange r;
    r.x0 = index(b.lo.x, region.lo.x, nx);
    r.x1 = index(b.hi.x, region.lo.x, nx);
    r.y0 = index(b.lo.y, region.lo.y, ny);
    r.y1 = index(b.hi.y, region.lo.y, ny);
    return r;
}

void BroadPhase::reset_balls(int n) {
    for (std::vector<int> &c : ball_cells) {
        c.clear();
    }
    ball_everywhere.clear();
    ball_ranges.assign(n, CellRange());
    ball_is_everywhere.assign(n, 0);
    ball_marks.assign(n, -1);
}

void BroadPhase::remove_ball(int i) {
    if (ball_is_everywhere[i]) {
        ball_everywhere.erase(std::find(ball_everywhere.begin(), ball_everywhere.end(), i));
        ball_is_everywhere[i] = 0;
        return;
    }
    const CellRange &r = ball_ranges[i];
    for (int y = r.y0; y <= r.y1; y++) {
        for (int x = r.x0; x <= r.x1; x++) {
            std::vector<int> &c = ball_cells[static_cast<size_t>(y) * nx + x];
            auto it = std::find(c.begin(), c.end(), i);
            *it = c.back();
            c.pop_back();
        }
    }
    ball_ranges[i] = CellRange();
}

void BroadPhase::place_ball(int i, const Bounds &b) {
    remove_ball(i);
    Bounds wide = b;
    widen(&wide, margin);
    CellRange r = cells_of(wide);
    if (!within_region(b) || (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > MAX_BALL_CELLS) {
        ball_everywhere.push_back(i);
        ball_is_everywhere[i] = 1;
        return;
    }
    for (int y = r.y0; y <= r.y1; y++) {
        for (int x = r.x0; x <= r.x1; x++) {
            ball_cells[static_cast<size_t>(y) * nx + x].push_back(i);
        }
    }
    ball_ranges[i] = r;
}

void BroadPhase::collect(const std::vector<std::vector<int>> &cells, const CellRange &range,
                         const std::vector<int> &everywhere, std::vector<int> *marks,
                         std::vector<int> *out) {
    out->clear();
    query++;
    auto take = [&](int i) {
        if ((*marks)[i] != query) {
            (*marks)[i] = query;
            out->push_back(i);
        }
    };
    for (int y = range.y0; y <= range.y1; y++) {
        for (int x = range.x0; x <= range.x1; x++) {
            for (int i : cells[static_cast<size_t>(y) * nx + x]) {
                take(i);
            }
        }
    }
    for (int i : everywhere) {
        take(i);
    }
    std::sort(out->begin(), out->end());
}

bool BroadPhase::statics_near(const Bounds &b, std::vector<int> *out) {
    if (!within_region(b)) {
        return false;
    }
    collect(static_cells, cells_of(b), static_everywhere, &static_marks, out);
    return true;
}

bool BroadPhase::balls_near(const Bounds &b, std::vector<int> *out) {
    if (!within_region(b)) {
        return false;
    }
    collect(ball_cells, cells_of(b), ball_everywhere, &ball_marks, out);
    return true;
}
