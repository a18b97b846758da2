// The pile rule's point grid: what it counts around a point matches a scan of every point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "src/sim/point_grid.h"

namespace {

struct Point {
    Vector3 at;
    int kind;
};

int scan_within(const std::vector<Point> &points, const Vector3 &p, float r, int kind) {
    int n = 0;
    for (const Point &q : points) {
        n += q.kind == kind && (q.at - p).length_sq() < r * r;
    }
    return n;
}

// Clumps of points of both kinds on both sides of zero and on cube edges, with the table grown
// many times, asked about at points among them, on edges and in between, for radii up to the
// cube's side.
TEST(PointGridTest, CountsMatchAScanOfEveryPoint) {
    const float side = 3;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> centre(-60, 60), offset(-4, 4);
    std::vector<Point> points;
    for (int clump = 0; clump < 40; clump++) {
        const Vector3 c(centre(rng), centre(rng), centre(rng) / 10);
        for (int i = 0; i < 50; i++) {
            points.push_back(
                {c + Vector3(offset(rng), offset(rng), offset(rng)), (clump + i) % 3 / 2});
        }
    }
    for (int i = -3; i <= 3; i++) {  // on the cubes' faces, edges and corners
        points.push_back({Vector3(i * side, 0, 0), i & 1});
        points.push_back({Vector3(i * side, i * side, -i * side), 0});
    }
    PointGrid grid;
    grid.reset(side);
    for (const Point &p : points) {
        grid.add(p.at, p.kind);
    }
    // Left out: no finite ball lies there.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    grid.add(Vector3(nan, 0, 0), 0);
    grid.add(Vector3(0, 1e30f, 0), 1);
    EXPECT_EQ(grid.size(), points.size());

    std::vector<Vector3> asked;
    for (int i = 0; i < 300; i++) {
        asked.push_back(points[i].at);
        asked.push_back(Vector3(centre(rng), centre(rng), centre(rng) / 10));
    }
    for (const Vector3 &p : asked) {
        for (float r : {0.5f, 1.5f, side}) {
            PointGrid::Look look(p, r);
            grid.look(&look);
            int within[PointGrid::KINDS];
            grid.count_within(look, within);
            for (int kind = 0; kind < PointGrid::KINDS; kind++) {
                ASSERT_EQ(within[kind], scan_within(points, p, r, kind))
                    << "kind " << kind << " at " << p.x << " " << p.y << " " << p.z;
                ASSERT_GE(look.bound[kind], within[kind]);
            }
        }
    }

    grid.reset(side);
    PointGrid::Look emptied(points[0].at, side);
    grid.look(&emptied);
    EXPECT_EQ(emptied.bound[0] + emptied.bound[1], 0);
}

}  // namespace
