// Shared by the model tests: vector checks, a stream over bytes in memory and a record of
// the log.
#ifndef TESTS_MORVA_MODEL_MODEL_TEST_UTIL_H_
#define TESTS_MORVA_MODEL_MODEL_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "math/vector.h"
#include "morva/src/base/log.h"
#include "tests/morva_model/ms3d_builder.h"

inline void expect_vec3(const Vector3 &v, const Vector3 &want) {
    EXPECT_FLOAT_EQ(v.x, want.x);
    EXPECT_FLOAT_EQ(v.y, want.y);
    EXPECT_FLOAT_EQ(v.z, want.z);
}

inline void expect_vec4(const Vector4 &v, const Vector4 &want) {
    EXPECT_FLOAT_EQ(v.x, want.x);
    EXPECT_FLOAT_EQ(v.y, want.y);
    EXPECT_FLOAT_EQ(v.z, want.z);
    EXPECT_FLOAT_EQ(v.w, want.w);
}

// A stream over an anonymous temporary file holding the bytes, rewound.
struct memory_file {
    FILE *fp;
    explicit memory_file(const std::string &bytes) : fp(tmpfile()) {
        fwrite(bytes.data(), 1, bytes.size(), fp);
        rewind(fp);
    }
    ~memory_file() { fclose(fp); }
    memory_file(const memory_file &) = delete;
    memory_file &operator=(const memory_file &) = delete;
};

// Every log message of every level while started.
class log_capture {
public:
    void start() {
        morva::destroy_log_targets();
        lines().clear();
        morva::add_log_callback(collect, morva::LOG_INFO | morva::LOG_WARNING | morva::LOG_ERROR);
    }
    void stop() { morva::destroy_log_targets(); }
    void clear() { lines().clear(); }
    std::string text() const {
        std::string all;
        for (const std::string &line : lines()) {
            all += line;
        }
        return all;
    }
    int count(const std::string &line) const {
        int n = 0;
        for (const std::string &l : lines()) {
            n += l == line;
        }
        return n;
    }

private:
    static std::vector<std::string> &lines() {
        static std::vector<std::string> all;
        return all;
    }
    static void collect(const char *msg) { lines().push_back(msg); }
};

#endif  // TESTS_MORVA_MODEL_MODEL_TEST_UTIL_H_
