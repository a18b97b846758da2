// The data search path: how entries are split and stored, and which file find_file picks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "morva/src/base/datapath.h"

namespace {

using morva::add_path;
using morva::find_file;
using morva::get_path;
using morva::set_path;

TEST(DataPath, EntriesAreSplitAtColonsAndEndInSlash) {
    const struct {
        const char *set, *add, *want;
    } cases[] = {
        {"x", "", "x/"},
        {".", "data", "./:data/"},
        {"", "a:b/", "a/:b/"},
        {"", ":a::b:", "a/:b/"},
        {"", "", ""},
        {"old", nullptr, "old/"},
        {"a/:/abs", "b", "a/:/abs/:b/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_TRUE(add_path("stale"));
        ASSERT_TRUE(set_path(c.set));
        if (c.add) {
            ASSERT_TRUE(add_path(c.add));
        }
        EXPECT_STREQ(get_path(), c.want);
    }
}

// Cases share the working directory and may run at once: each works in its own folder.
class FindFile : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/data").c_str(), 0755);
        mkdir((dir + "/data/sub").c_str(), 0755);
        touch(dir + "/both.png");
        touch(dir + "/data/both.png");
        touch(dir + "/data/only_data.png");
    }
    static void touch(const std::string &path) {
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fclose(f);
    }
};

TEST_F(FindFile, FirstEntryWins) {
    set_path(dir.c_str());
    add_path((dir + "/data").c_str());
    char buf[260];
    ASSERT_TRUE(find_file("both.png", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), dir + "/both.png");
    ASSERT_TRUE(find_file("only_data.png", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), dir + "/data/only_data.png");
    // A directory exists too; a null buffer only asks.
    EXPECT_TRUE(find_file("sub", nullptr, 0));
}

TEST_F(FindFile, WorkingDirectoryEntryIsWrittenWithDotSlash) {
    set_path(".");
    add_path("data");
    char buf[260];
    ASSERT_TRUE(find_file((dir + "/both.png").c_str(), buf, sizeof buf));
    EXPECT_EQ(std::string(buf), "./" + dir + "/both.png");
}

TEST_F(FindFile, MissingFileLeavesBufferUntouched) {
    set_path(dir.c_str());
    char buf[16];
    memset(buf, 'z', sizeof buf);
    EXPECT_FALSE(find_file("nothing.png", buf, sizeof buf));
    EXPECT_EQ(buf[0], 'z');
    // An absolute name is joined to the entry like any other: not found as it stands.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_FALSE(find_file((std::string(cwd) + "/" + dir + "/both.png").c_str(), nullptr, 0));
    set_path("");
    EXPECT_FALSE(find_file("both.png", nullptr, 0));
}

// A path cut to the buffer would name another file: refused, never cut.
TEST_F(FindFile, PathThatDoesNotFitIsRefused) {
    set_path(dir.c_str());
    std::string found = dir + "/both.png";
    char buf[260];
    memset(buf, 'z', sizeof buf);
    EXPECT_FALSE(find_file("both.png", buf, int(found.size())));
    EXPECT_EQ(buf[0], 'z');
    EXPECT_FALSE(find_file("both.png", buf, 0));
    ASSERT_TRUE(find_file("both.png", buf, int(found.size()) + 1));
    EXPECT_EQ(std::string(buf), found);
}

}  // namespace
