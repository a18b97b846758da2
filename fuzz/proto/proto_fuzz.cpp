// The message decoders over arbitrary bytes: the input goes through a socket pair into the timed
// receive, message by message, and every payload the receivers would decode is decoded, then
// encoded again, which must give back the same bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/peer_bytes.h"
#include "src/proto/protocol.h"
#include "src/settings/board_params.h"
#include "src/sim/ball.h"

namespace {

constexpr size_t MAX_INPUT = 16 * 1024;  // fits the socket pair's buffer
constexpr int NUM_EXITS = 8;

void decode(const MsgHeader &h, const char *payload) {
    check(msg_name(h.type) != nullptr);
    if (h.type == PASS_BALL && h.len == PASS_BALL_SIZE) {
        SimBall ball(Vector3(0, 0, 0), 1.0, 1.0, 1.0);
        if (read_pass_ball(payload, &ball)) {
            unsigned char again[PASS_BALL_SIZE];
            encode_pass_ball(&ball, again);
            check(ball.material >= 0 && ball.material < NUM_BALL_MATERIALS);
            check(memcmp(again, payload, PASS_BALL_SIZE) == 0);
        }
    } else if (h.type == SYNC && h.len == sync_payload_size(NUM_EXITS)) {
        int exits[NUM_EXITS] = {};
        Stats stats = {0, 0, exits, NUM_EXITS};
        if (read_sync(payload, &stats)) {
            unsigned char again[MAX_PAYLOAD];
            check(encode_sync(&stats, again) == h.len);
            check(memcmp(again, payload, h.len) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fds[2];
    if (!peer_sent(data, size, MAX_INPUT, fds)) {
        return 0;
    }
    close(fds[1]);

    MsgHeader h;
    char payload[DATA_BUF_SIZE];
    bool closed = false;
    while (recv_header(fds[0], &h, 0, &closed)) {
        check(h.type >= 0 && h.type <= 255 && h.len >= 0 && h.len <= MAX_PAYLOAD);
        if (recv_data(fds[0], payload, h.len, 0) < h.len) {
            break;
        }
        decode(h, payload);
    }
    close(fds[0]);
    return 0;
}
