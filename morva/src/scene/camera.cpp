// Cameras: the view matrix of a node, and of a node looking at a target with a roll.
#include "morva/src/scene/camera.h"

#include <cstdio>

#include <GL/glew.h>

#include "math/quaternion.h"
#include "morva/src/opengl/opengl.h"

namespace morva {

// ---- camera ----

camera::~camera() = default;

camera *camera::clone() const {
    printf("camera::clone\n");
    return new camera(*this);
}

Matrix4x4 camera::get_view_matrix(int time) {
    // The view is the inverse of the node's transform at that time.
    return get_xform_matrix(time).inverse();
}

void camera::apply_view(int time) {
    // GL_MODELVIEW is selected first, so the load replaces the modelview matrix rather than
    // whichever matrix was current.
    glMatrixMode(GL_MODELVIEW);
    load_matrix(get_view_matrix(time));
}

// ---- target_camera ----

target_camera::target_camera() : target_camera(Vector3(0, 5, 10), Vector3(0, 0, 0)) {}

target_camera::target_camera(const Vector3 &pos, const Vector3 &look_at) {
    xform_node::set_position(pos, 0);
    set_target(look_at, 0);
    set_roll(0, 0);
}

target_camera::~target_camera() = default;

target_camera *target_camera::clone() const {
    printf("target_camera::clone\n");
    return new target_camera(*this);
}

void target_camera::set_target(const Vector3 &p, int time) {
    target.set_position(p, time);
}

Vector3 target_camera::get_target(int time) {
    return target.get_position(time);
}

void target_camera::set_roll(float roll, int time) {
    // The roll lives in the target node's scaling, so it is keyed over time together with the
    // target position.
    target.set_scaling(Vector3(roll, roll, roll), time);
}

float target_camera::get_roll(int time) {
    return target.get_scaling(time).x;
}

Matrix4x4 target_camera::get_view_matrix(int time) {
    Vector3 eye = get_position(time);
    Vector3 dir = (target.get_position(time) - eye).normalized();
    // Right is dir × world up, then up is right × dir. For an eye at (0,5,10) looking at the
    // origin this gives dir ≈ (0,-0.447,-0.894), right (1,0,0) and up ≈ (0,0.894,-0.447).
    Vector3 right = cross_product(dir, Vector3(0, 1, 0)).normalized();
    Vector3 up = cross_product(right, dir);

    // Turns up and right about the line of sight by get_roll radians; a roll of 0 leaves them
    // unchanged.
    Quaternion roll(dir, get_roll(time));
    up.transform(roll);
    right.transform(roll);

    Vector3 back = -dir;
    // The rows are the camera axes, each with translation -dot(axis, eye), so the eye maps to the
    // origin and the target lies on -z. In the example the back row's translation is -√125 ≈
    // -11.18.
    return Matrix4x4(right.x, right.y, right.z, -dot_product(right, eye),  //
                     up.x, up.y, up.z, -dot_product(up, eye),              //
                     back.x, back.y, back.z, -dot_product(back, eye),      //
                     0, 0, 0, 1);
}

}  // namespace morva
