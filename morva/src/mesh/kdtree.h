// A small unbalanced k-d tree of points with a data value each, and range queries that
// return every point within a distance of a query point.
//
// Insertion, search and deletion walk the tree with loops and an explicit stack: points
// inserted in sorted order turn the tree into a list as deep as the number of points, which
// would overflow the call stack if walked recursively.
#ifndef MORVA_MESH_KDTREE_H_
#define MORVA_MESH_KDTREE_H_

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace morva {

template <typename D, typename C = float>
struct kdnode {
    C *pos;   // k coordinates, owned
    int dir;  // the axis this node splits on
    D data;
    C dist_sq;  // squared distance to the query point of the last range query that found it
    kdnode *left;
    kdnode *right;
};

// The nodes belong to the tree; the caller owns the result and deletes it.
template <typename D, typename C = float>
class kdtree_result {
public:
    std::vector<kdnode<D, C> *> nodes;
    int cur = 0;

    int size() const { return (int)nodes.size(); }

    // Null when the walk has passed the last point (or nothing was found).
    D *item_data() { return cur < size() ? &nodes[cur]->data : nullptr; }

    bool next() {
        if (cur < size()) {
            cur++;
        }
        return cur < size();
    }

    void rewind() { cur = 0; }
};

template <typename D, typename C = float>
class kdtree {
public:
    typedef kdnode<D, C> node;
    typedef kdtree_result<D, C> result;

    int k;
    node *root = nullptr;

    // A tree of fewer than one dimension stores nothing: every insert fails.
    explicit kdtree(int k) : k(k) {}
    ~kdtree() { clear(); }

    // Nodes own their coordinates and the tree owns its nodes: no shallow copies.
    kdtree(const kdtree &) = delete;
    kdtree &operator=(const kdtree &) = delete;

    void clear() {
        walk([](node *n, std::vector<node *> &stack) {
            if (n->left) {
                stack.push_back(n->left);
            }
            if (n->right) {
                stack.push_back(n->right);
            }
            delete[] n->pos;
            delete n;
        });
        root = nullptr;
    }

    bool insert(const C *pos, const D &d) {
        if (k < 1) {
            return false;
        }
        node **place = &root;
        int dir = 0;
        while (*place) {
            node *n = *place;
            place = pos[n->dir] < n->pos[n->dir] ? &n->left : &n->right;
            dir = (n->dir + 1) % k;
        }

        C *coords = new (std::nothrow) C[k];
        node *n = coords ? new (std::nothrow) node : nullptr;
        if (!n) {
            delete[] coords;
            return false;
        }
        std::copy(pos, pos + k, coords);
        n->pos = coords;
        n->dir = dir;
        n->data = d;
        n->dist_sq = C();
        n->left = n->right = nullptr;
        *place = n;
        return true;
    }

    bool insert(float x, float y, float z, const D &d) {
        C *pos = make_point(x, y, z);
        if (!pos) {
            return false;
        }
        bool res = insert(pos, d);
        delete[] pos;
        return res;
    }

    // Every point whose squared distance to pos is at most range * range. The unordered
    // result lists a node before its subtrees and the near subtree before the far one;
    // an ordered one is sorted by distance (stable, so ties keep the search order).
    result *query_range(const C *pos, float range, bool ordered) {
        result *res = new result;
        const C range_sq = range * range;

        walk([&](node *n, std::vector<node *> &stack) {
            C s = C();
            for (int i = 0; i < k; i++) {
                C diff = n->pos[i] - pos[i];
                s += diff * diff;
            }
            if (s <= range_sq) {
                n->dist_sq = s;
                res->nodes.push_back(n);
            }

            C diff = pos[n->dir] - n->pos[n->dir];
            node *near_side = diff <= 0 ? n->left : n->right;
            node *far_side = diff <= 0 ? n->right : n->left;
            // Pushed first so that it is popped after the whole near subtree.
            if (far_side && std::fabs(diff) < range) {
                stack.push_back(far_side);
            }
            if (near_side) {
                stack.push_back(near_side);
            }
        });

        if (ordered) {
            std::stable_sort(res->nodes.begin(), res->nodes.end(),
                             [](const node *a, const node *b) { return a->dist_sq < b->dist_sq; });
        }
        res->rewind();
        return res;
    }

    result *query_range(float x, float y, float z, float range, bool ordered) {
        C *pos = make_point(x, y, z);
        if (!pos) {
            return nullptr;
        }
        result *res = query_range(pos, range, ordered);
        delete[] pos;
        return res;
    }

private:
    // Depth-first walk with an explicit stack; visit(n, stack) pushes the children that
    // are to follow n, the last pushed being visited first.
    template <typename F>
    void walk(F visit) {
        std::vector<node *> stack;
        if (root) {
            stack.push_back(root);
        }
        while (!stack.empty()) {
            node *n = stack.back();
            stack.pop_back();
            visit(n, stack);
        }
    }

    // A zeroed array of k coordinates holding x, y, z in its first min(k, 3) entries.
    C *make_point(float x, float y, float z) const {
        int n = std::max(k, 1);
        C *pos = new (std::nothrow) C[n]();
        if (!pos) {
            return nullptr;
        }
        const float xyz[3] = {x, y, z};
        for (int i = 0; i < std::min(n, 3); i++) {
            pos[i] = xyz[i];
        }
        return pos;
    }
};

}  // namespace morva

#endif  // MORVA_MESH_KDTREE_H_
