// Thread-local-storage indices: one value slot per thread for each allocated index, null
// until the thread sets it. No destructors: whoever allocates an index runs its own.
#ifndef PLATFORM_THREADS_TLS_H
#define PLATFORM_THREADS_TLS_H

namespace plat {

typedef unsigned int TlsIndex;

// False when every index is taken.
bool tls_alloc(TlsIndex *index);
// False for an index that is not allocated.
bool tls_free(TlsIndex index);
// The calling thread's value; null when unset or the index is not allocated.
void *tls_get_value(TlsIndex index);
bool tls_set_value(TlsIndex index, void *value);

}  // namespace plat

#endif
