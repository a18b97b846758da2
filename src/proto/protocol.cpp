/*
 * Frames peer messages over a connected stream socket and converts their payloads to and from
 * big-endian bytes. Sends go send_message, then send_header, then send_all, which loops until
 * every byte is out or the socket is shut down. Receives go recv_header, then recv_data, which
 * waits through wait_readable within one time budget for the whole call. The encoders fill a
 * caller's buffer, and the decoders check every field before writing any. The only shared state is
 * the constant name table.
 */
#include "src/proto/protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/portability/clock.h"
#include "src/settings/board_params.h"
#include "src/sim/ball.h"

namespace {

// Indexed by the MsgType value, so its order must match the enum.
const char *const msg_names[] = {"HELLO", "SYNC",    "PING",      "ALIVE",
                                 "SPAWN", "COLLECT", "PASS_BALL", "BYE"};
constexpr int NUM_MSG_TYPES = sizeof(msg_names) / sizeof(msg_names[0]);

// Most significant byte first: 0x01020304 becomes 01 02 03 04.
void put_word(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The bytes are read as unsigned so that values above 0x7f are not sign-extended into the higher
// bits.
uint32_t get_word(const char *p) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

// The float's bit pattern is copied with memcpy and sent as one word, so it arrives bit for bit.
void put_float(unsigned char *p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_word(p, bits);
}

float get_float(const char *p) {
    uint32_t bits = get_word(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Two's complement on the wire, whatever the host does with out-of-range conversions.
int get_int(const char *p) {
    uint32_t w = get_word(p);
    // Example: w = 0xFFFFFFFE gives ~w = 1, then -1 - 1 = -2.
    return w <= uint32_t(INT_MAX) ? int(w) : -int(~w) - 1;
}

}  // namespace

const char *msg_name(int type) {
    if (type < 0 || type >= NUM_MSG_TYPES) {
        return "<invalid message>";
    }
    return msg_names[type];
}

int sync_payload_size(int num_exits) {
    return (3 + num_exits) * 4;
}

int wait_readable(int s, unsigned timeout_ms) {
    pollfd p = {s, POLLIN, 0};
    // poll takes a signed millisecond count, so larger timeouts are clamped to INT_MAX.
    int wait = timeout_ms > unsigned(INT_MAX) ? INT_MAX : int(timeout_ms);
    int r;
    do {
        r = poll(&p, 1, wait);
    } while (r < 0 && errno == EINTR);
    return r <= 0 ? r : p.revents;
}

bool send_all(int s, const void *buf, int len) {
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = send(s, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 also ends the loop, since retrying would make no progress.
        if (n <= 0) {
            shutdown(s, SHUT_RDWR);
            return false;
        }
        p += n;
        len -= n;
    }
    return true;
}

void set_send_timeout(int s) {
    // Example: 2500 ms gives 2 seconds and 500000 microseconds.
    timeval tv = {SEND_TIMEOUT_MS / 1000, (SEND_TIMEOUT_MS % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_header(int s, const MsgHeader *h) {
    if (h->len < 0 || h->len > MAX_PAYLOAD) {
        return false;
    }
    // The length fits one byte after the check above; the type is sent as its low 8 bits.
    unsigned char bytes[MSG_HEADER_SIZE] = {static_cast<unsigned char>(h->type),
                                            static_cast<unsigned char>(h->len)};
    return send_all(s, bytes, MSG_HEADER_SIZE);
}

bool send_message(int s, int type, const void *payload, int len) {
    MsgHeader h = {type, len};
    // The payload is not sent when the header fails.
    return send_header(s, &h) && send_all(s, payload, len);
}

bool send_ping(int s) {
    return send_message(s, PING, nullptr, 0);
}

bool send_alive(int s) {
    return send_message(s, ALIVE, nullptr, 0);
}

bool send_pass_ball(int s, const SimBall *ball) {
    unsigned char payload[PASS_BALL_SIZE];
    int len = encode_pass_ball(ball, payload);
    return send_message(s, PASS_BALL, payload, len);
}

bool send_sync(int s, const Stats *stats) {
    // 60 slots need (3 + 60) x 4 = 252 bytes, which fits.
    unsigned char payload[MAX_PAYLOAD];
    int len = encode_sync(stats, payload);
    return len >= 0 && send_message(s, SYNC, payload, len);
}

int recv_data(int s, char *buf, int len, unsigned timeout_ms, bool *closed) {
    bool broken = false;
    int got = 0;
    // One budget covers every wait of the call, so a slow trickle of bytes cannot stretch the call
    // past timeout_ms.
    unsigned remaining = timeout_ms;
    do {
        uint32_t before = get_time_msec();
        int ready = wait_readable(s, remaining);
        // Unsigned subtraction stays correct when the millisecond clock wraps between the two
        // reads.
        uint32_t spent = get_time_msec() - before;
        remaining = spent >= remaining ? 0 : remaining - spent;
        if (ready <= 0 || (ready & POLLNVAL)) {
            // A time-out (0) is not a closed connection; a poll error or an invalid descriptor is.
            broken = ready != 0;
            break;
        }
        if (!(ready & (POLLIN | POLLHUP | POLLERR))) {
            fprintf(stderr, "wtf?\n");
            continue;
        }
        if (got == len) {
            break;  // len 0: the wait alone was asked for
        }
        ssize_t n;
        do {
            n = recv(s, buf + got, len - got, 0);
        } while (n < 0 && errno == EINTR);
        // A return of 0 means the peer closed the stream in order.
        if (n <= 0) {
            broken = true;
            break;
        }
        got += n;
    } while (got < len);
    if (closed) {
        *closed = broken;
    }
    return got;
}

bool recv_header(int s, MsgHeader *h, unsigned timeout_ms, bool *closed) {
    char bytes[MSG_HEADER_SIZE];
    bool broken = false;
    int got = recv_data(s, bytes, MSG_HEADER_SIZE, timeout_ms, &broken);
    if (closed) {
        *closed = broken || got == 1;
    }
    if (got < MSG_HEADER_SIZE) {
        return false;
    }
    // Read as unsigned, so lengths from 128 to 255 stay positive.
    h->type = static_cast<unsigned char>(bytes[0]);
    h->len = static_cast<unsigned char>(bytes[1]);
    return true;
}

int encode_pass_ball(const SimBall *ball, unsigned char out[PASS_BALL_SIZE]) {
    // Layout: six floats at offsets 0 to 20, then the material byte at 24, 25 bytes in all.
    const float values[6] = {ball->pos.x, ball->pos.y, ball->pos.z,
                             ball->vel.x, ball->vel.y, ball->vel.z};
    for (int i = 0; i < 6; i++) {
        put_float(out + 4 * i, values[i]);
    }
    out[24] = static_cast<unsigned char>(ball->material);
    return PASS_BALL_SIZE;
}

int encode_sync(const Stats *stats, unsigned char *out) {
    int n = stats->num_exits;
    if (n < 0 || n > MAX_SYNC_EXITS) {
        return -1;
    }
    // Layout: spawned, collected and the slot count, then one word per slot.
    put_word(out, uint32_t(stats->spawned));
    put_word(out + 4, uint32_t(stats->collected));
    put_word(out + 8, uint32_t(n));
    for (int i = 0; i < n; i++) {
        put_word(out + 12 + 4 * i, uint32_t(stats->exits[i]));
    }
    // Example: 2 slots give (3 + 2) x 4 = 20 bytes.
    return sync_payload_size(n);
}

bool read_pass_ball(const char *payload, SimBall *ball) {
    float values[6];
    for (int i = 0; i < 6; i++) {
        values[i] = get_float(payload + 4 * i);
        // Also refuses NaN and the infinities. A finite but huge value would overflow in the
        // collision arithmetic and turn this ball and every ball it meets NaN.
        if (!(std::fabs(values[i]) <= MAX_PASS_BALL_VALUE)) {
            return false;
        }
    }
    int material = static_cast<unsigned char>(payload[24]);
    if (material >= NUM_BALL_MATERIALS) {
        return false;
    }
    // Every check above ran before this write, so a refused payload leaves the ball as it was.
    ball->pos = Vector3(values[0], values[1], values[2]);
    ball->vel = Vector3(values[3], values[4], values[5]);
    ball->material = material;
    return true;
}

bool read_sync(const char *payload, Stats *stats) {
    int prev_exits = stats->num_exits;
    // The count at offset 8 must equal the record's own count: a record with 4 slots refuses a
    // payload that says 5.
    if (get_int(payload + 8) != prev_exits) {
        return false;
    }
    stats->spawned = get_int(payload);
    stats->collected = get_int(payload + 4);
    // The loop uses the record's own count, whose payload length the caller already checked.
    for (int i = 0; i < prev_exits; i++) {
        stats->exits[i] = get_int(payload + 12 + 4 * i);
    }
    return true;
}
