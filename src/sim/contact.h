// Contact records: what a collision test found for one ball in one step.
#ifndef SRC_SIM_CONTACT_H_
#define SRC_SIM_CONTACT_H_

#include <vector>

#include "math/vector.h"

struct SimBall;
class SimStaticObj;

// One collision (swept over the step) or resting contact (overlap at the start, t 0).
struct Contact {
    double t = 0.0;  // time of impact as a fraction of the step
    Vector3 point;
    Vector3 normal;
    SimBall *a = nullptr;
    SimBall *b = nullptr;         // the other ball, or null
    SimStaticObj *obj = nullptr;  // the static object, or null

    Contact() : point(0, 0, 0), normal(0, 0, 0) {}

    // Contact lists are stable-sorted on this, so equal times keep the order of discovery.
    bool operator<(const Contact &other) const { return t < other.t; }
};

using ContactList = std::vector<Contact>;

// Called by a static object once its test has filled the record; false makes the object
// ignore the contact, so the ball passes. Runs on the thread that runs the test.
using ContactCallback = bool (*)(SimStaticObj *obj, SimBall *ball, Contact *contact, void *data);

#endif  // SRC_SIM_CONTACT_H_
