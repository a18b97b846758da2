// The library's log: printf-style messages at three levels, handed to every registered
// target, each of which keeps only the levels in its mask.
#ifndef MORVA_BASE_LOG_H_
#define MORVA_BASE_LOG_H_

#include <cstdio>
#include <string>
#include <vector>

namespace morva {

// Levels are bit masks; a target's mask is any OR of them.
enum {
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 4,
};

// A formatted message is cut to fit this buffer, terminator included.
constexpr int LOG_MSG_SIZE = 2048;

class log_target {
public:
    int mask;

    explicit log_target(int mask) : mask(mask) {}
    virtual ~log_target() = default;
    virtual void output(const char *msg, int level) = 0;

    log_target(const log_target &) = delete;
    log_target &operator=(const log_target &) = delete;
};

// Opens, appends to and closes the file for every message, so the file is complete after
// each one and no handle stays open.
class log_file : public log_target {
public:
    std::string path;
    bool report_failure = true;

    log_file(const char *path, int mask) : log_target(mask), path(path) {}
    void output(const char *msg, int level) override;
};

// The stream is not owned. Errors are flushed at once, so they are seen even if the
// process dies right after.
class log_stream : public log_target {
public:
    FILE *stream;

    log_stream(FILE *stream, int mask) : log_target(mask), stream(stream) {}
    void output(const char *msg, int level) override;
};

class log_callback : public log_target {
public:
    void (*func)(const char *msg);

    log_callback(void (*func)(const char *msg), int mask) : log_target(mask), func(func) {}
    void output(const char *msg, int level) override;
};

// Owned targets in registration order. Before the first registration, warnings and errors
// go to standard error.
extern std::vector<log_target *> log_targets;

// Each registers destroy_log_targets with atexit on the first registration of any kind.
// False when the target could not be made or stored; the other targets stay.
bool add_log_file(const char *path, int level_mask);
bool add_log_stream(FILE *stream, int level_mask);
bool add_log_callback(void (*func)(const char *msg), int level_mask);

// No line end is added: formats carry their own.
void log_info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Deletes every target and empties the list; later messages go nowhere.
void destroy_log_targets();

}  // namespace morva

#endif  // MORVA_BASE_LOG_H_
