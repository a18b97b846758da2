// Keyframe tracks: the values of one transform component over time (milliseconds), with
// the value at any time interpolated between the keys around it.
#ifndef MORVA_SCENE_TRACK_H_
#define MORVA_SCENE_TRACK_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "math/curves.h"
#include "math/quaternion.h"
#include "math/vector.h"

namespace morva {

// Interpolation between two keys; any other value behaves as INTERP_STEP.
enum { INTERP_STEP = 0, INTERP_LINEAR = 1, INTERP_CUBIC = 2 };
// Outside the keys' time range; any other value behaves as EXTRAP_CLAMP.
enum { EXTRAP_CLAMP = 0, EXTRAP_REPEAT = 1 };

// Vectors blend with the math library's lerp; rotations along the arc.
inline Quaternion lerp(const Quaternion &a, const Quaternion &b, float s) {
    return slerp(a, b, s);
}

// The curve through p1 (s = 0) and p2 (s = 1), each component on its own.
inline Vector3 spline(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3,
                      float s) {
    return Vector3(catmull_rom(p0.x, p1.x, p2.x, p3.x, s), catmull_rom(p0.y, p1.y, p2.y, p3.y, s),
                   catmull_rom(p0.z, p1.z, p2.z, p3.z, s));
}

// Rotations have no cubic form here: the arc between the two inner keys.
inline Quaternion spline(const Quaternion &, const Quaternion &p1, const Quaternion &p2,
                         const Quaternion &, float s) {
    return slerp(p1, p2, s);
}

template <typename T>
struct track_key {
    T value;
    int time;

    track_key(const T &value, int time) : value(value), time(time) {}
    bool operator<(const track_key &k) const { return time < k.time; }
};

template <typename T>
class track {
public:
    T value;                         // without keys
    std::vector<track_key<T>> keys;  // ascending time, no two at one time
    int interpolation = INTERP_LINEAR;
    int extrapolation = EXTRAP_CLAMP;

    track() : value() {}

    void reset(const T &v) {
        keys.clear();
        interpolation = INTERP_LINEAR;
        extrapolation = EXTRAP_CLAMP;
        value = v;
    }

    void set_interpolator(int mode) { interpolation = mode; }
    void set_extrapolator(int mode) { extrapolation = mode; }

    void add_key(const track_key<T> &k) {
        if (!keys.empty()) {
            track_key<T> *p = find_key(k.time);
            if (p->time == k.time) {
                p->value = k.value;
                return;
            }
        }
        keys.push_back(k);
        std::sort(keys.begin(), keys.end());
    }

    // The value of the key at exactly this time, to overwrite in place; null without one.
    T *get_key(int time) {
        track_key<T> *p = find_key(time);
        return p && p->time == time ? &p->value : nullptr;
    }

    track_key<T> *find_key(int time) {
        return keys.empty() ? nullptr : search_key(0, (int)keys.size() - 1, time);
    }

    // The key at t when there is one, else a key next to t's place in the sequence (not
    // always the nearest). Of two keys left, the later one wins a tie.
    track_key<T> *search_key(int lo, int hi, int t) {
        while (hi - lo > 1) {
            int mid = (lo + hi) / 2;
            if (t < keys[mid].time) {
                hi = mid;
            } else if (t > keys[mid].time) {
                lo = mid + 1;
            } else {
                return &keys[mid];
            }
        }
        if (lo == hi) {
            return &keys[lo];
        }
        // Wide arithmetic: the distance between two ints may not fit in one.
        int64_t to_lo = std::llabs((int64_t)t - keys[lo].time);
        int64_t to_hi = std::llabs((int64_t)keys[hi].time - t);
        return to_lo < to_hi ? &keys[lo] : &keys[hi];
    }

    // (the key at t, null), (the first or last key, null) outside the range, else the keys
    // before and after t; (null, null) without keys.
    void get_key_interval(int t, track_key<T> **k0, track_key<T> **k1) {
        track_key<T> *p = find_key(t);
        *k0 = p;
        *k1 = nullptr;
        if (!p) {
            return;
        }
        if (t < p->time && p != &keys.front()) {
            *k0 = p - 1;
            *k1 = p;
        } else if (t > p->time && p != &keys.back()) {
            *k1 = p + 1;
        }
    }

    T evaluate(int t) {
        if (keys.empty()) {
            return value;
        }
        const int first = keys.front().time;
        const int last = keys.back().time;
        if (keys.size() > 1 && first != last && (t < first || t > last) &&
            extrapolation == EXTRAP_REPEAT) {
            t = wrap_time(t, first, last);
        }

        track_key<T> *k0, *k1;
        get_key_interval(t, &k0, &k1);
        if (!k1 || (interpolation != INTERP_LINEAR && interpolation != INTERP_CUBIC)) {
            return k0->value;
        }

        float s = (float)((double)((int64_t)t - k0->time) / (double)((int64_t)k1->time - k0->time));
        if (interpolation == INTERP_LINEAR) {
            return lerp(k0->value, k1->value, s);
        }
        const track_key<T> *p0 = k0 != &keys.front() ? k0 - 1 : k0;
        const track_key<T> *p3 = k1 != &keys.back() ? k1 + 1 : k1;
        return spline(p0->value, k0->value, k1->value, p3->value, s);
    }

private:
    // first + ((t - first) modulo span), the remainder taken non-negative, in one step
    // rather than by adding span until t reaches first (far times would loop for long).
    static int wrap_time(int t, int first, int last) {
        int64_t span = (int64_t)last - first;
        int64_t offset = ((int64_t)t - first) % span;
        if (offset < 0) {
            offset += span;
        }
        return (int)(first + offset);
    }
};

}  // namespace morva

#endif  // MORVA_SCENE_TRACK_H_
