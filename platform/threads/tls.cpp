/*
 * Maps the thread-local-storage calls directly onto pthread keys. Keys are created without a
 * destructor, so a thread's stored value is left untouched when that thread ends.
 */
#include "platform/threads/tls.h"

#include <pthread.h>

namespace plat {

bool tls_alloc(TlsIndex *index) {
    ::pthread_key_t key;
    if (::pthread_key_create(&key, nullptr) != 0) {
        return false;
    }
    *index = key;
    return true;
}

bool tls_free(TlsIndex index) {
    return ::pthread_key_delete(index) == 0;
}

void *tls_get_value(TlsIndex index) {
    return ::pthread_getspecific(index);
}

bool tls_set_value(TlsIndex index, void *value) {
    return ::pthread_setspecific(index, value) == 0;
}

}  // namespace plat
