// For the fuzz entries that play a peer: the input as bytes a peer sent on a socket pair.
#ifndef FUZZ_PEER_BYTES_H_
#define FUZZ_PEER_BYTES_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/proto/protocol.h"

// Ends the run as a finding when a property does not hold.
inline void check(bool ok) {
    if (!ok) {
        abort();
    }
}

// A new socket pair whose fds[0] has the input waiting to be read; false, with nothing open,
// for an input longer than max_size (which must fit the pair's buffer) or when no pair can be
// made.
inline bool peer_sent(const uint8_t *data, size_t size, size_t max_size, int fds[2]) {
    if (size > max_size || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return false;
    }
    check(send_all(fds[1], data, static_cast<int>(size)));
    return true;
}

#endif  // FUZZ_PEER_BYTES_H_
