// A lightweight lock for short sections that never nest.
#ifndef PLATFORM_THREADS_CRITICAL_SECTION_H
#define PLATFORM_THREADS_CRITICAL_SECTION_H

#include <mutex>

namespace plat {

class CriticalSection {
public:
    void enter() { lock_.lock(); }
    void leave() { lock_.unlock(); }

private:
    std::mutex lock_;
};

}  // namespace plat

#endif
