// Cameras: `camera`, a transform node whose view is the inverse of its own transform, and
// `target_camera`, which looks from its position at a target point with a roll about the
// line of sight. Position, target and roll are keyed over time like any node transform.
//
// Cameras are made with new and handed to a scene, which owns them unless told otherwise.
// Degenerate set-ups are not reported: a target at the eye, or straight above or below it,
// and a singular node transform give not-a-number elements in the view. GL thread only.
#ifndef MORVA_SCENE_CAMERA_H_
#define MORVA_SCENE_CAMERA_H_

#include "math/matrix.h"
#include "math/vector.h"
#include "morva/src/scene/xform_node.h"

namespace morva {

class camera : public xform_node {
public:
    camera() = default;
    camera(const camera &cam) = default;
    ~camera() override;

    camera *clone() const override;

    virtual Matrix4x4 get_view_matrix(int time);
    // Replaces the modelview matrix with this camera's view (through the virtual
    // get_view_matrix, so a derived camera's view is used).
    void apply_view(int time);
};

class target_camera : public camera {
public:
    // Its position is the look-at point; its scaling holds the roll (radians) in all three
    // components, of which only x is read. Its rotation plays no part.
    xform_node target;

    target_camera();
    target_camera(const Vector3 &pos, const Vector3 &target);
    target_camera(const target_camera &cam) = default;
    ~target_camera() override;

    target_camera *clone() const override;

    Matrix4x4 get_view_matrix(int time) override;

    void set_target(const Vector3 &p, int time);
    Vector3 get_target(int time);
    void set_roll(float roll, int time);
    float get_roll(int time);
};

}  // namespace morva

#endif  // MORVA_SCENE_CAMERA_H_
