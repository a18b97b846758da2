/*
 * Provides the single process-wide mutex that create_once locks; as a function-local static it is
 * built on first call.
 */
#include "platform/threads/once.h"

namespace plat {

std::mutex &first_use_guard() {
    static std::mutex guard;
    return guard;
}

}  // namespace plat
