#include "morva/src/base/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace morva {

// Constructed at static initialisation, before any exit handler of ours is registered, so
// destroy_log_targets runs while the list still exists.
std::vector<log_target *> log_targets;

namespace {

// Set with the exit handler, on the first registration. Until then warnings and errors go to
// standard error, where the library's start-up sends them, so that a call made before it (the
// program reads its settings file first) is not lost.
bool any_target_registered = false;

template <class Target, class Arg>
bool add_target(Arg arg, int level_mask) {
    if (!any_target_registered) {
        atexit(destroy_log_targets);
        any_target_registered = true;
    }
    try {
        auto target = std::make_unique<Target>(arg, level_mask);
        log_targets.push_back(target.get());
        target.release();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void log_message(int level, const char *fmt, va_list ap) {
    char msg[LOG_MSG_SIZE];
    // Longer messages are cut at the buffer's end; an encoding error leaves an empty text.
    if (vsnprintf(msg, sizeof msg, fmt, ap) < 0) {
        msg[0] = '\0';
    }
    if (!any_target_registered) {
        static log_stream before_any_target(stderr, LOG_WARNING | LOG_ERROR);
        before_any_target.output(msg, level);
    }
    for (log_target *target : log_targets) {
        target->output(msg, level);
    }
}

}  // namespace

void log_file::output(const char *msg, int level) {
    if (!(level & mask)) {
        return;
    }
    FILE *fp = fopen(path.c_str(), "a");
    if (!fp) {
        if (report_failure) {
            report_failure = false;
            fprintf(stderr, "failed to open log file: %s: %s", path.c_str(), strerror(errno));
        }
        return;
    }
    fputs(msg, fp);
    fclose(fp);
}

void log_stream::output(const char *msg, int level) {
    if (!(level & mask)) {
        return;
    }
    fputs(msg, stream);
    if (level == LOG_ERROR) {
        fflush(stream);
    }
}

void log_callback::output(const char *msg, int level) {
    if (!(level & mask)) {
        return;
    }
    func(msg);
}

bool add_log_file(const char *path, int level_mask) {
    return add_target<log_file>(path, level_mask);
}

bool add_log_stream(FILE *stream, int level_mask) {
    return add_target<log_stream>(stream, level_mask);
}

bool add_log_callback(void (*func)(const char *msg), int level_mask) {
    return add_target<log_callback>(func, level_mask);
}

void log_info(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_message(LOG_INFO, fmt, ap);
    va_end(ap);
}

void log_warning(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_message(LOG_WARNING, fmt, ap);
    va_end(ap);
}

void log_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_message(LOG_ERROR, fmt, ap);
    va_end(ap);
}

void destroy_log_targets() {
    for (log_target *target : log_targets) {
        delete target;
    }
    log_targets.clear();
}

}  // namespace morva
