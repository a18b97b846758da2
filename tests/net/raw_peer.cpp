/*
 * Implements the scripted peer: blocking loopback sockets that the test drives byte by byte,
 * builders that lay out messages as a type byte, a length byte and big-endian 32-bit words, and
 * polling helpers. Each read is bounded by one time-out measured from the call's start, and left()
 * hands every later wait only what remains, so a chain of reads never runs past the time asked
 * for. OutputWatch points a process output descriptor at a temporary file, so text written by
 * other threads can be searched while they run.
 */
#include "tests/net/raw_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "src/portability/clock.h"

namespace {

// Address and port go into network byte order. Port 0 lets bind pick a free port.
sockaddr_in loopback(int port) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Milliseconds left of a time-out that began at start, at least 0.
int left(uint32_t start, int timeout_ms) {
    // With a 3000 ms time-out and 1200 ms spent, 1800 remain. Past 3000 the result is 0, which
    // makes poll return at once. The unsigned subtraction stays correct across a wrap of the
    // millisecond clock.
    int spent = static_cast<int>(get_time_msec() - start);
    return spent >= timeout_ms ? 0 : timeout_ms - spent;
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd p = {fd, POLLIN, 0};
    // A time-out (0) and an error (-1) both give false. A closed peer counts as readable, and recv
    // then returns 0.
    return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

RawSocket &RawSocket::operator=(RawSocket &&other) noexcept {
    // Without this check, a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void RawSocket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Reset so that the destructor and any second close() do nothing.
        fd_ = -1;
    }
}

void RawSocket::send_bytes(const Bytes &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. send may
        // write only part of the buffer, so the loop resumes where it stopped.
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // An ASSERT in a void function returns from send_bytes only; the failure is recorded and
        // the calling test carries on.
        ASSERT_GT(n, 0) << strerror(errno);
        done += n;
    }
}

Bytes RawSocket::read_exact(size_t n, int timeout_ms) {
    Bytes out;
    uint32_t start = get_time_msec();
    while (out.size() < n && wait_readable(fd_, left(start, timeout_ms))) {
        uint8_t buf[512];
        // Never asks for more than is still missing, so the bytes of the next message stay in the
        // socket.
        ssize_t got = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
        // 0 means the peer closed and below 0 means an error. Either way the bytes read so far are
        // returned.
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

bool RawSocket::read_message(RawMessage *m, int timeout_ms) {
    uint32_t start = get_time_msec();
    Bytes header = read_exact(2, timeout_ms);
    // When fewer than 2 bytes arrive, m is left untouched.
    if (header.size() < 2) {
        return false;
    }
    m->type = header[0];
    // The payload read gets only the time that is left, so header and payload together stay within
    // timeout_ms. A length of 0 reads nothing and succeeds.
    m->payload = read_exact(header[1], left(start, timeout_ms));
    return m->payload.size() == header[1];
}

bool RawSocket::read_message_skipping_pings(RawMessage *m, int timeout_ms) {
    uint32_t start = get_time_msec();
    while (read_message(m, left(start, timeout_ms))) {
        // Type 2 is PING. The loop also ends with false once the whole time-out has been spent on
        // pings.
        if (m->type != 2) {
            return true;
        }
    }
    return false;
}

bool RawSocket::closed_by_peer(int timeout_ms) {
    uint32_t start = get_time_msec();
    while (wait_readable(fd_, left(start, timeout_ms))) {
        uint8_t buf[512];
        // Data is read and dropped until recv reports end of stream or an error; both count as
        // closed.
        if (recv(fd_, buf, sizeof buf, 0) <= 0) {
            return true;
        }
    }
    return false;
}

RawSocket connect_raw(int port, int rcvbuf) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) {
        // Set before connect, so the connection is made with this receive buffer.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    }
    sockaddr_in addr = loopback(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << strerror(errno);
    return RawSocket(fd);
}

RawSocket start_connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr = loopback(port);
    // The socket is non-blocking, so connect returns at once. Its result is not checked, and the
    // attempt goes on without the caller.
    connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    return RawSocket(fd);
}

RawListener::RawListener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd_, backlog), 0);
    socklen_t len = sizeof addr;
    // Reads back the port the system chose for port 0.
    getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

RawSocket RawListener::accept_peer(int timeout_ms) {
    // On time-out an invalid RawSocket (fd -1) is returned instead of blocking in accept.
    if (!wait_readable(fd_, timeout_ms)) {
        return RawSocket();
    }
    return RawSocket(accept(fd_, nullptr, nullptr));
}

void RawListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Bytes message(int type, const Bytes &payload) {
    // Type and payload size are each cut to one byte, so a payload that is to be framed correctly
    // must be at most 255 bytes.
    Bytes out = {static_cast<uint8_t>(type), static_cast<uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes concat(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes word_bytes(uint32_t v) {
    // Most significant byte first: 0x01020304 gives 1, 2, 3, 4. Negative ints arrive as their
    // two's-complement bits, so -1 gives four 0xFF bytes.
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes float_bytes(float f) {
    // The float's bit pattern is copied unchanged, so NaN and the infinities can be built for the
    // decoder tests.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return word_bytes(bits);
}

Bytes pass_ball_payload(float x, float y, float z, float vx, float vy, float vz, int material) {
    Bytes out = concat({float_bytes(x), float_bytes(y), float_bytes(z), float_bytes(vx),
                        float_bytes(vy), float_bytes(vz)});
    out.push_back(static_cast<uint8_t>(material));
    return out;
}

Bytes sync_payload(int spawned, int collected, const std::vector<int> &exits) {
    // The slot count is taken from exits.size(), so a payload can claim whatever number of slots
    // it is given, such as nine.
    Bytes out = concat({word_bytes(spawned), word_bytes(collected), word_bytes(exits.size())});
    for (int e : exits) {
        Bytes w = word_bytes(e);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

Bytes greeting(const std::string &text, int spawned, int collected, const std::vector<int> &exits) {
    return concat({message(0, Bytes(text.begin(), text.end())),
                   message(1, sync_payload(spawned, collected, exits))});
}

bool eventually(const std::function<bool()> &condition, int timeout_ms) {
    uint32_t start = get_time_msec();
    // The condition is checked before the clock, so one that already holds succeeds even with a
    // time-out of 0.
    while (!condition()) {
        if (left(start, timeout_ms) == 0) {
            return false;
        }
        sleep_msec(5);
    }
    return true;
}

OutputWatch::OutputWatch(int fd) : fd_(fd) {
    // Flushes every stdio stream, so output written before the watch still goes to the old target.
    fflush(nullptr);
    // The original descriptor is kept so the destructor can put it back.
    saved_ = dup(fd);
    file_ = tmpfile();
    dup2(fileno(file_), fd);
}

OutputWatch::~OutputWatch() {
    fflush(nullptr);
    dup2(saved_, fd_);
    ::close(saved_);
    fclose(file_);
}

std::string OutputWatch::text() {
    fflush(nullptr);
    std::string out;
    char buf[4096];
    ssize_t n;
    // pread reads at an offset without moving the shared file position, so writers appending
    // through fd keep writing at the end.
    for (off_t at = 0; (n = pread(fileno(file_), buf, sizeof buf, at)) > 0; at += n) {
        out.append(buf, n);
    }
    return out;
}

bool OutputWatch::wait_for(const std::string &needle, int timeout_ms) {
    return eventually([&] { return text().find(needle) != std::string::npos; }, timeout_ms);
}

std::vector<float> xyz(const Vector3 &v) {
    return {v.x, v.y, v.z};
}
