// Transform nodes: keyed position, rotation and scaling about a pivot, below a parent.
#include "morva/src/scene/xform_node.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "morva/src/base/log.h"

namespace morva {

namespace {

// A null name stays null. Otherwise the caller owns a new array, which it releases with delete[].
char *copy_name(const char *name) {
    if (!name) {
        return nullptr;
    }
    char *copy = new char[strlen(name) + 1];
    strcpy(copy, name);
    return copy;
}

// Rx Ry Rz, so that the rotation about z acts first.
Quaternion euler_quaternion(const Vector3 &euler) {
    Quaternion qx, qy, qz;
    qx.set_rotation(Vector3(1, 0, 0), euler.x);
    qy.set_rotation(Vector3(0, 1, 0), euler.y);
    qz.set_rotation(Vector3(0, 0, 1), euler.z);
    return (qx * qy) * qz;
}

// Combines the argument into the key at time, or adds a key holding the argument itself.
template <typename T, typename F>
void update_key(track<T> &trk, const T &arg, int time, F combine) {
    // When the track already holds a key at this time, combine edits that key in place. Only a
    // missing key adds a new one.
    if (T *key = trk.get_key(time)) {
        combine(*key, arg);
    } else {
        trk.add_key(track_key<T>(arg, time));
    }
}

template <typename T>
void set_key(track<T> &trk, const T &value, int time) {
    update_key(trk, value, time, [](T &key, const T &v) { key = v; });
}

Matrix4x4 translation(const Vector3 &v) {
    Matrix4x4 m;
    m.set_translation(v);
    return m;
}

}  // namespace

// reset_xform runs after the members are set, so the three tracks begin with zero position, a
// default quaternion and unit scaling.
xform_node::xform_node()
    : name(nullptr), pivot(0, 0, 0), parent(nullptr), cache_time(-1), cache_valid(false) {
    reset_xform();
}

// Delegating to the default constructor first leaves name null, so the delete[] in copy_from acts
// on nothing.
xform_node::xform_node(const xform_node &node) : xform_node() {
    copy_from(&node);
}

xform_node &xform_node::operator=(const xform_node &node) {
    copy_from(&node);
    return *this;
}

xform_node::~xform_node() {
    delete[] name;
}

// Both are cleared, so the cache misses for every time, including -1.
void xform_node::invalidate() {
    cache_time = -1;
    cache_valid = false;
}

// A change at any other time leaves the cached matrix in place.
void xform_node::touched(int time) {
    if (time == cache_time) {
        invalidate();
    }
}

// The walk starts at the parent, so the node itself is not counted. It ends only because add_child
// and copy_from refuse links that would close a loop.
bool xform_node::is_ancestor(const xform_node *node) const {
    for (const xform_node *p = parent; p; p = p->parent) {
        if (p == node) {
            return true;
        }
    }
    return false;
}

xform_node *xform_node::copy_from(const xform_node *other) {
    // Without this return, delete[] name would free the string that is about to be copied.
    if (other == this) {
        return this;
    }
    delete[] name;
    name = copy_name(other->name);

    // Taking the other node's parent must not make this node its own ancestor.
    if (other->parent == this || (other->parent && other->parent->is_ancestor(this))) {
        log_warning("xform_node: parent link refused, it would make a node its own ancestor\n");
    } else {
        parent = other->parent;
    }
    // The child pointers are shared, not copied. A pointer to this node is skipped so the node
    // never lists itself. The children's parent links are left as they are.
    children.clear();
    for (xform_node *child : other->children) {
        if (child != this) {
            children.push_back(child);
        }
    }

    position = other->position;
    rotation = other->rotation;
    scaling = other->scaling;
    pivot = other->pivot;
    // The cache travels with the data, so the copy returns the same matrix for cache_time without
    // recomputing it.
    xform = other->xform;
    cache_time = other->cache_time;
    cache_valid = other->cache_valid;
    return this;
}

xform_node *xform_node::clone() const {
    printf("xform_node::clone\n");
    return new xform_node(*this);
}

void xform_node::set_interpolator(int mode) {
    position.set_interpolator(mode);
    rotation.set_interpolator(mode);
    scaling.set_interpolator(mode);
    // A new interpolation mode can change the values at every time, so the cache is dropped
    // whatever its time.
    invalidate();
}

void xform_node::set_extrapolator(int mode) {
    position.set_extrapolator(mode);
    rotation.set_extrapolator(mode);
    scaling.set_extrapolator(mode);
    invalidate();
}

void xform_node::set_name(const char *new_name) {
    // The copy is made before the old name is freed, so set_name(get_name()) still copies valid
    // memory.
    char *copy = copy_name(new_name);
    delete[] name;
    name = copy;
}

const char *xform_node::get_name() const {
    return name;
}

void xform_node::add_child(xform_node *child) {
    // A child already in the list is ignored silently, before the cycle check and without a
    // warning.
    if (std::find(children.begin(), children.end(), child) != children.end()) {
        return;
    }
    if (child == this || is_ancestor(child)) {
        log_warning("xform_node: child refused, it would make a node its own ancestor\n");
        return;
    }
    child->parent = this;
    // The child's cached matrix was built with its old parent, so it is dropped.
    child->invalidate();
    children.push_back(child);
}

void xform_node::remove_child(xform_node *child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) {
        child->invalidate();
        children.erase(it);
    }
}

xform_node **xform_node::get_children() {
    // The pointer stays valid only until the children list next changes. An empty list gives null,
    // not an empty array.
    return children.empty() ? nullptr : children.data();
}

int xform_node::get_children_count() const {
    return (int)children.size();
}

void xform_node::set_pivot(const Vector3 &p) {
    pivot = p;
    invalidate();
}

const Vector3 &xform_node::get_pivot() const {
    return pivot;
}

void xform_node::reset_position() {
    position.reset(Vector3(0, 0, 0));
    invalidate();
}

void xform_node::reset_rotation() {
    rotation.reset(Quaternion());
    invalidate();
}

void xform_node::reset_scaling() {
    scaling.reset(Vector3(1, 1, 1));
    invalidate();
}

void xform_node::reset_xform() {
    reset_position();
    reset_rotation();
    reset_scaling();
}

void xform_node::set_position(const Vector3 &p, int time) {
    set_key(position, p, time);
    touched(time);
}

void xform_node::set_rotation(double angle, const Vector3 &axis, int time) {
    // The angle is narrowed to float before the quaternion is built.
    set_key(rotation, Quaternion(axis, (float)angle), time);
    touched(time);
}

void xform_node::set_rotation(const Vector3 &euler, int time) {
    set_key(rotation, euler_quaternion(euler), time);
    touched(time);
}

void xform_node::set_rotation(const Quaternion &q, int time) {
    set_key(rotation, q, time);
    touched(time);
}

void xform_node::set_scaling(const Vector3 &s, int time) {
    set_key(scaling, s, time);
    touched(time);
}

void xform_node::translate(const Vector3 &v, int time) {
    // With a key (1,2,3) at time 10, translate((1,0,0), 10) leaves (2,2,3). At a time without a
    // key, the new key is (1,0,0) itself, not the evaluated position plus the offset.
    update_key(position, v, time, [](Vector3 &key, const Vector3 &arg) { key += arg; });
    touched(time);
}

void xform_node::rotate(double angle, const Vector3 &axis, int time) {
    rotate(Quaternion(axis, (float)angle), time);
}

void xform_node::rotate(const Vector3 &euler, int time) {
    rotate(euler_quaternion(euler), time);
}

void xform_node::rotate(const Quaternion &q, int time) {
    // arg * key places the new rotation in front of the existing key's rotation.
    update_key(rotation, q, time, [](Quaternion &key, const Quaternion &arg) { key = arg * key; });
    touched(time);
}

void xform_node::scale(const Vector3 &s, int time) {
    // s multiplies the key's scaling in place, or becomes the key when there is none at this time.
    update_key(scaling, s, time, [](Vector3 &key, const Vector3 &arg) { key *= arg; });
    touched(time);
}

Vector3 xform_node::get_position(int time) {
    Vector3 pos = position.evaluate(time);
    if (!parent) {
        return pos;
    }
    Vector3 parent_pos = parent->get_position(time);
    Quaternion inv_rot = get_rotation(time).conjugate();
    Vector3 parent_scale = parent->get_scaling(time);

    pos = pos - parent_pos;
    pos.transform(inv_rot);
    pos = pos + (parent_pos + parent_pos.transformed(inv_rot));
    return pos * parent_scale;
}

Quaternion xform_node::get_rotation(int time) {
    Quaternion rot = rotation.evaluate(time);
    // The parent's world rotation is recursively multiplied in front of the node's own, so the
    // chain is composed from the root down.
    return parent ? parent->get_rotation(time) * rot : rot;
}

Vector3 xform_node::get_scaling(int time) {
    Vector3 s = scaling.evaluate(time);
    return parent ? s * parent->get_scaling(time) : s;
}

Vector3 xform_node::get_node_position(int time) {
    return position.evaluate(time);
}

Quaternion xform_node::get_node_rotation(int time) {
    return rotation.evaluate(time);
}

Vector3 xform_node::get_node_scaling(int time) {
    return scaling.evaluate(time);
}

Matrix4x4 xform_node::get_xform_matrix(int time) {
    // The cached matrix is the world matrix, parent chain included. A parent's change does not
    // clear it, as the header says.
    if (cache_valid && time == cache_time) {
        return xform;
    }
    Vector3 p = position.evaluate(time);
    Quaternion q = rotation.evaluate(time);
    Vector3 s = scaling.evaluate(time);

    Matrix4x4 rot(q.get_rotation_matrix());
    Matrix4x4 scl;
    scl.set_scaling(Vector4(s.x, s.y, s.z, 1));
    // Read from right to left: move the pivot to the origin, scale, rotate, translate by p, then
    // move the pivot back. With pivot (1,0,0), p zero and a half turn about z, the point (2,0,0)
    // becomes (1,0,0), then (-1,0,0), then (0,0,0).
    Matrix4x4 m = translation(pivot) * translation(p) * rot * scl * translation(-pivot);
    if (parent) {
        // The parent's own cache is used or refilled on the way up.
        m = parent->get_xform_matrix(time) * m;
    }
    xform = m;
    cache_time = time;
    cache_valid = true;
    return m;
}

Matrix4x4 xform_node::get_inv_xform_matrix(int time) {
    // The call is made for its side effect: afterwards xform holds the world matrix for this time,
    // whether it came from the cache or was recomputed.
    get_xform_matrix(time);
    return xform.inverse();
}

Matrix3x3 xform_node::get_rot_matrix(int time) {
    // The result holds rotation only. Scaling and position from the chain are left out.
    return get_rotation(time).get_rotation_matrix();
}

}  // namespace morva
