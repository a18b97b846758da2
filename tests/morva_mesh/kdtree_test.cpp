/*
 * Tests of the kd-tree with int data and float coordinates: points are inserted with a data value,
 * and query_range returns a result that the caller walks with item_data, next and rewind, and then
 * deletes. A true last argument sorts the result by squared distance; otherwise it follows the
 * order in which the tree was visited. Small cases pin down the tree's shape (equal coordinates go
 * right), the inclusive range, duplicates, the visit order, clear and low dimensions. Seeded
 * random and sorted point sets are checked against a brute-force search, and a hand-built chain a
 * million deep checks that insert, query and clear do not recurse.
 */
#include "morva/src/mesh/kdtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using morva::kdtree;
// Data type int, coordinate type float.
typedef kdtree<int, float> tree3;
typedef morva::kdtree_result<int, float> result3;

// Walks a result the way callers do: read, then next(), size() times.
std::vector<int> walk(result3 *res) {
    std::vector<int> data;
    // item_data points at the current node's data; the caller owns the result, so walk deletes it.
    for (int i = 0; i < res->size(); i++) {
        data.push_back(*res->item_data());
        res->next();
    }
    delete res;
    return data;
}

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(KdTree, EmptyTreeGivesEmptyResult) {
    tree3 tree(3);
    // Even an empty tree returns a result object, which the caller must still delete.
    result3 *res = tree.query_range(0, 0, 0, 10, false);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->size(), 0);
    EXPECT_EQ(res->item_data(), nullptr);
    EXPECT_FALSE(res->next());
    delete res;
}

// The range is compared on squared distance, inclusively: from (1,1,1), (0,0,0) is at 3 and is
// left out, while (1,1,2) is at exactly 1 and is kept.
TEST(KdTree, RangeIsInclusiveOnSquaredDistance) {
    tree3 tree(3);
    tree.insert(0, 0, 0, 0);
    tree.insert(1, 1, 1, 1);
    tree.insert(1, 1, 2, 2);
    EXPECT_EQ(sorted(walk(tree.query_range(1, 1, 1, 1, false))), (std::vector<int>{1, 2}));
}

TEST(KdTree, EqualCoordinateGoesRightAndIsFound) {
    tree3 tree(3);
    tree.insert(1, 0, 0, 0);
    tree.insert(1, 5, 5, 1);
    // The root splits on x, and an equal x sends the second point to the right.
    ASSERT_NE(tree.root->right, nullptr);
    EXPECT_EQ(tree.root->left, nullptr);
    EXPECT_EQ(tree.root->right->data, 1);
    // The child splits on the next axis, y.
    EXPECT_EQ(tree.root->right->dir, 1);
    EXPECT_EQ(walk(tree.query_range(1, 5, 5, 0.0001f, false)), (std::vector<int>{1}));
}

TEST(KdTree, DuplicatePointsAreBothFound) {
    tree3 tree(3);
    tree.insert(2, 3, 4, 7);
    tree.insert(2, 3, 4, 8);
    EXPECT_EQ(sorted(walk(tree.query_range(2, 3, 4, 0.0001f, false))), (std::vector<int>{7, 8}));
}

// The range of 2 covers all three points. From x = 0.5 the query lies on the root's right side, so
// the root comes first, then the right subtree, then the left; from -0.5 the two subtrees swap.
TEST(KdTree, UnorderedResultVisitsNodeThenNearThenFar) {
    tree3 tree(3);
    tree.insert(0, 0, 0, 0);
    tree.insert(1, 0, 0, 1);   // right of the root
    tree.insert(-1, 0, 0, 2);  // left of the root
    EXPECT_EQ(walk(tree.query_range(0.5f, 0, 0, 2, false)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(walk(tree.query_range(-0.5f, 0, 0, 2, false)), (std::vector<int>{0, 2, 1}));
}

TEST(KdTree, OrderedResultIsSortedByDistance) {
    tree3 tree(3);
    tree.insert(0, 0, 0, 0);
    tree.insert(3, 0, 0, 3);
    tree.insert(-1, 0, 0, 1);
    tree.insert(2, 0, 0, 2);
    result3 *res = tree.query_range(0, 0, 0, 5, true);
    ASSERT_EQ(res->size(), 4);
    // The squared distances are 0, 1, 4 and 9, so the farthest node, at x = 3, holds 9.
    EXPECT_FLOAT_EQ(res->nodes[3]->dist_sq, 9.0f);
    EXPECT_EQ(walk(res), (std::vector<int>{0, 1, 2, 3}));
}

TEST(KdTree, RewindRestartsTheWalk) {
    tree3 tree(3);
    tree.insert(0, 0, 0, 4);
    result3 *res = tree.query_range(0, 0, 0, 1, false);
    // With one item, next fails and leaves no current item; rewind goes back to the first.
    EXPECT_FALSE(res->next());
    EXPECT_EQ(res->item_data(), nullptr);
    res->rewind();
    ASSERT_NE(res->item_data(), nullptr);
    EXPECT_EQ(*res->item_data(), 4);
    delete res;
}

TEST(KdTree, ClearLeavesAFreshTree) {
    tree3 tree(3);
    tree.insert(0, 0, 0, 1);
    // After clear the tree is empty and takes new points as if new.
    tree.clear();
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(walk(tree.query_range(0, 0, 0, 1, false)), std::vector<int>{});
    tree.insert(0, 0, 0, 2);
    EXPECT_EQ(walk(tree.query_range(0, 0, 0, 1, false)), (std::vector<int>{2}));
}

TEST(KdTree, FewerCoordinatesThanThreeAndZeroDimensions) {
    kdtree<int, float> line(1);
    EXPECT_TRUE(line.insert(1, 100, 100, 0));
    EXPECT_TRUE(line.insert(5, 0, 0, 1));
    // Only x counts in one dimension.
    EXPECT_EQ(walk(line.query_range(1, -50, 7, 0.5f, false)), (std::vector<int>{0}));

    kdtree<int, float> none(0);
    // A zero-dimensional tree refuses inserts and returns an empty result.
    EXPECT_FALSE(none.insert(1, 2, 3, 0));
    EXPECT_EQ(walk(none.query_range(1, 2, 3, 1, false)), std::vector<int>{});
}

struct point {
    float c[3];
};

// Coordinates on a coarse grid give many ties on the split axes and many points exactly
// on the query sphere; the sorted run makes the tree a list.
void check_against_brute_force(const std::vector<point> &points, std::mt19937 &rng) {
    tree3 tree(3);
    for (size_t i = 0; i < points.size(); i++) {
        ASSERT_TRUE(tree.insert(points[i].c, (int)i));
    }
    // Query centres run from -0.5 to 5 in steps of 0.5, a little beyond the points' grid, and
    // radii from 0.25 to 4.25.
    std::uniform_int_distribution<int> cell(-1, 10);
    std::uniform_int_distribution<int> radius(0, 8);
    for (int q = 0; q < 200; q++) {
        float pos[3] = {cell(rng) * 0.5f, cell(rng) * 0.5f, cell(rng) * 0.5f};
        float range = radius(rng) * 0.5f + 0.25f;
        std::vector<int> expect;
        for (size_t i = 0; i < points.size(); i++) {
            float s = 0;
            for (int a = 0; a < 3; a++) {
                float d = points[i].c[a] - pos[a];
                s += d * d;
            }
            // Inclusive, as RangeIsInclusiveOnSquaredDistance requires of the tree.
            if (s <= range * range) {
                expect.push_back((int)i);
            }
        }
        result3 *res = tree.query_range(pos, range, true);
        // An ordered result must never decrease in squared distance.
        for (int i = 0; i + 1 < res->size(); i++) {
            ASSERT_LE(res->nodes[i]->dist_sq, res->nodes[i + 1]->dist_sq);
        }
        // Compared after sorting, since the tree orders by distance and expect is in index order.
        ASSERT_EQ(sorted(walk(res)), expect) << "query " << q;
    }
}

TEST(KdTree, MatchesBruteForceOnRandomPoints) {
    // A fixed seed makes each failing query reproducible by its number.
    std::mt19937 rng(12345);
    // 3000 points on a grid of 1000 cells give many exact duplicates.
    std::uniform_int_distribution<int> cell(0, 9);
    std::vector<point> points(3000);
    for (point &p : points) {
        p = {{cell(rng) * 0.5f, cell(rng) * 0.5f, cell(rng) * 0.5f}};
    }
    check_against_brute_force(points, rng);
}

TEST(KdTree, MatchesBruteForceOnSortedPoints) {
    std::mt19937 rng(777);
    std::vector<point> points(3000);
    for (size_t i = 0; i < points.size(); i++) {
        // Integer division gives ten consecutive points the same v, so the runs hold duplicates,
        // and y is the same for every point.
        float v = (float)(i / 10) * 0.01f;
        points[i] = {{v, 2.0f, v}};
    }
    check_against_brute_force(points, rng);
}

// A sorted insertion makes a list; walking a million-deep one recursively would
// overflow the stack. The chain is linked by hand since inserting into a list is
// quadratic.
TEST(KdTree, DeepListIsQueriedAndClearedWithoutRecursion) {
    const int depth = 1000000;
    tree3 tree(3);
    tree3::node **place = &tree.root;
    for (int i = 0; i < depth; i++) {
        // Every coordinate grows along the chain, so each node is the right child of the one
        // before, as insert would place it.
        tree3::node *n = new tree3::node;
        n->pos = new float[3]{(float)i, (float)i, (float)i};
        // The split axis cycles through x, y and z with the depth.
        n->dir = i % 3;
        n->data = i;
        n->dist_sq = 0;
        n->left = n->right = nullptr;
        *place = n;
        place = &n->right;
    }
    // The new point is larger on every axis, so it must go past all million nodes to the end of
    // the chain.
    EXPECT_TRUE(tree.insert(depth, depth, depth, depth));
    EXPECT_EQ(walk(tree.query_range(depth, depth, depth, 0.5f, false)), (std::vector<int>{depth}));
    tree.clear();
    EXPECT_EQ(tree.root, nullptr);
}

}  // namespace
