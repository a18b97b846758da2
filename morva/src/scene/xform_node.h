// The scene-graph transform node: a named position, rotation and scaling, each a keyframe
// track, about a pivot, optionally below a parent, with a one-entry cache of its matrix.
//
// A node owns its name and tracks, never its parent or children: a parent must outlive
// every node whose parent link still names it. The cache is kept for one time and is
// invalidated only by the node's own changes at that time; a change in the parent chain
// leaves it in place, so callers that move a parent invalidate the children themselves.
#ifndef MORVA_SCENE_XFORM_NODE_H_
#define MORVA_SCENE_XFORM_NODE_H_

#include <vector>

#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "morva/src/scene/track.h"

namespace morva {

class xform_node {
public:
    char *name;
    track<Vector3> position;
    track<Vector3> scaling;
    track<Quaternion> rotation;
    Vector3 pivot;
    xform_node *parent;
    std::vector<xform_node *> children;
    Matrix4x4 xform;
    int cache_time;  // -1 when invalid
    // Time -1 is a time like any other: the cache is valid only with this flag set.
    bool cache_valid;

    xform_node();
    xform_node(const xform_node &node);
    // Copies as copy_from does; the name is the node's own copy.
    xform_node &operator=(const xform_node &node);

    void invalidate();

    virtual xform_node *copy_from(const xform_node *other);
    virtual ~xform_node();
    virtual xform_node *clone() const;

    virtual void set_interpolator(int mode);
    virtual void set_extrapolator(int mode);

    virtual void set_name(const char *name);
    virtual const char *get_name() const;

    // A node that is this node or one of its ancestors is refused (with a warning): it
    // would make this node its own ancestor.
    virtual void add_child(xform_node *child);
    virtual void remove_child(xform_node *child);
    virtual xform_node **get_children();
    virtual int get_children_count() const;

    virtual void set_pivot(const Vector3 &p);
    virtual const Vector3 &get_pivot() const;

    virtual void reset_position();
    virtual void reset_rotation();
    virtual void reset_scaling();
    virtual void reset_xform();

    // Set the key at time, or add one.
    virtual void set_position(const Vector3 &p, int time);
    virtual void set_rotation(double angle, const Vector3 &axis, int time);
    virtual void set_rotation(const Vector3 &euler, int time);
    virtual void set_rotation(const Quaternion &q, int time);
    virtual void set_scaling(const Vector3 &s, int time);

    // Compose with the key at time, or add a key holding the argument itself.
    virtual void translate(const Vector3 &v, int time);
    virtual void rotate(double angle, const Vector3 &axis, int time);
    virtual void rotate(const Vector3 &euler, int time);
    virtual void rotate(const Quaternion &q, int time);
    virtual void scale(const Vector3 &s, int time);

    // World values, the parent chain included.
    virtual Vector3 get_position(int time);
    virtual Quaternion get_rotation(int time);
    virtual Vector3 get_scaling(int time);

    // The node's own track values.
    virtual Vector3 get_node_position(int time);
    virtual Quaternion get_node_rotation(int time);
    virtual Vector3 get_node_scaling(int time);

    virtual Matrix4x4 get_xform_matrix(int time);
    virtual Matrix4x4 get_inv_xform_matrix(int time);
    virtual Matrix3x3 get_rot_matrix(int time);

private:
    bool is_ancestor(const xform_node *node) const;
    void touched(int time);
};

}  // namespace morva

#endif  // MORVA_SCENE_XFORM_NODE_H_
