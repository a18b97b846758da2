// Files of the image tests. Each case names its files after itself: CTest gives every case a
// fresh working directory, but a binary started by hand runs all its cases in one.
#ifndef TESTS_IMAGE_TEST_FILES_H_
#define TESTS_IMAGE_TEST_FILES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string current_test_name() {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    for (char &c : name) {
        c = c == '/' ? '_' : c;
    }
    return name;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

#endif  // TESTS_IMAGE_TEST_FILES_H_
