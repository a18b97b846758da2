#include "src/proto/session.h"

#include <cstdio>

#include "src/portability/clock.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

int full_world_balls = FULL_WORLD_BALLS;

namespace {

// The balls refused since the last lines that told of them, by reason.
struct Drops {
    int full = 0;
    int beyond_reach = 0;
    int piled = 0;
};
pt::pthread_mutex_t drops_lock = nullptr;  // made on first use
Drops drops;
bool drops_told = false;
uint32_t drops_told_at = 0;

void ping_peer(int s, const PeerSide &side) {
    pt::pthread_mutex_lock(side.send_lock);
    if (!side.quiet) {
        printf("ping...\n");
    }
    send_ping(s);
    pt::pthread_mutex_unlock(side.send_lock);
}

// Tells of the balls refused since the last such lines, a line for each reason, unless there
// are none or, when not `anyway`, the last lines are younger than FULL_WORLD_LINE_MS: a flood
// must not become a flood of lines, but every ball dropped is told of in the end.
void tell_drops(bool anyway) {
    pt::MutexHold hold(&drops_lock);
    uint32_t now = get_time_msec();
    if (drops.full + drops.beyond_reach + drops.piled == 0 ||
        (!anyway && drops_told && now - drops_told_at < FULL_WORLD_LINE_MS)) {
        return;
    }
    if (drops.full > 0) {
        fprintf(stderr, "dropped PASS_BALL messages: %d, the world is full (%d balls)\n",
                drops.full, full_world_balls);
    }
    if (drops.beyond_reach > 0) {
        fprintf(stderr, "dropped PASS_BALL messages: %d, beyond the world's reach (%g units)\n",
                drops.beyond_reach, MAX_REACH);
    }
    if (drops.piled > 0) {
        fprintf(stderr, "dropped PASS_BALL messages: %d, piled into the balls already there\n",
                drops.piled);
    }
    drops = Drops();
    drops_told = true;
    drops_told_at = now;
}

void drop_ball(Offer why) {
    {
        pt::MutexHold hold(&drops_lock);
        int *count = why == Offer::full           ? &drops.full
                     : why == Offer::beyond_reach ? &drops.beyond_reach
                                                  : &drops.piled;
        ++*count;
    }
    tell_drops(false);
}

void receive_messages(int s, const PeerSide &side) {
    uint32_t ping_time = 0;  // 0: no PING outstanding
    MsgHeader hdr;
    char data_buf[DATA_BUF_SIZE];
    while (!*side.quit) {
        // Those dropped in the last second of a flood, once the second is up.
        tell_drops(false);
        if (ping_time == 0) {
            ping_peer(s, side);
            ping_time = get_time_msec();
        } else if (get_time_msec() - ping_time > PING_TIMEOUT_MS) {
            printf("ping timeout...\n");
            return;
        }

        bool closed = false;
        if (!recv_header(s, &hdr, RECV_TIMEOUT_MS, &closed)) {
            if (closed) {
                return;
            }
            continue;
        }
        if (recv_data(s, data_buf, hdr.len, RECV_TIMEOUT_MS) < hdr.len) {
            printf("huh?\n");
            return;  // the rest of the payload would be read as the next header
        }
        if (!side.quiet) {
            printf("got message: %s\n", msg_name(hdr.type));
        }

        switch (hdr.type) {
            case PING:
                pt::pthread_mutex_lock(side.send_lock);
                send_alive(s);
                pt::pthread_mutex_unlock(side.send_lock);
                break;
            case ALIVE:
                ping_time = 0;
                break;
            case PASS_BALL:
                if (check_payload_len(hdr, PASS_BALL_SIZE, side.quiet)) {
                    receive_ball(data_buf, side);
                }
                break;
            default:
                if (!side.handle(hdr, data_buf)) {
                    return;
                }
                break;
        }
    }
}

}  // namespace

double board_middle() {
    return board_params.rows * board_params.row_dist / 2.0;
}

void run_connection(int s, const PeerSide &side) {
    // Narrowed only once a ball beyond the middle has somewhere to go, and widened again as soon
    // as the connection ends, so that no ball is sent into a dead one. The callback comes first,
    // so that escaped balls removed between the two are handed over, not freed.
    double lower, upper;
    world->get_limits(&lower, &upper);
    world->set_exit_callback(side.pass_ball, nullptr);
    if (side.is_client) {
        world->set_limits(lower, board_middle());
    } else {
        world->set_limits(board_middle(), upper);
    }
    run_receive_loop(s, side);
    world->set_limits(lower, upper);
}

void run_receive_loop(int s, const PeerSide &side) {
    receive_messages(s, side);
    // The balls dropped since the last line would otherwise wait for the next connection.
    tell_drops(true);
}

bool check_payload_len(const MsgHeader &hdr, int expected, bool quiet) {
    if (hdr.len == expected) {
        return true;
    }
    if (quiet) {
        return false;
    }
    fprintf(stderr, "dropped %s message with a payload of %d bytes instead of %d\n",
            msg_name(hdr.type), hdr.len, expected);
    return false;
}

void unexpected_message(const MsgHeader &hdr) {
    fprintf(stderr, "unexpected message: %s\n", msg_name(hdr.type));
}

void receive_ball(const char *payload, const PeerSide &side) {
    // A ball from the peer is a new ball here: PASS_BALL carries no mark that it was counted
    // (the wire format stays as it is). A ball counted in a client slot that bounces back above
    // the middle therefore stays in the client's world (HandOver::kept), so that it is counted
    // once.
    SimBall received(Vector3(0, 0, 0), 1.0, 1.0, 1.0);
    if (!read_pass_ball(payload, &received)) {
        if (!side.quiet) {
            fprintf(stderr, "dropped PASS_BALL message with an invalid material or coordinate\n");
        }
        return;
    }
    received.radius = get_ball_radius(received.material);
    received.mass = get_ball_mass(received.material);
    received.elasticity = get_ball_elasticity(received.material);
    // Spawning is not bounded and may take the world past the bound; only the peer is refused.
    SimBall *ball = new SimBall(received);
    new_ball_made(ball);
    if (side.report_collect) {
        const int slot = count_ball_beneath_slots(ball);
        if (slot >= 0) {
            side.report_collect(slot);
        }
    }
    const Offer taken = world->offer_ball(ball, full_world_balls);
    if (taken != Offer::taken) {
        forget_collected_ball(ball);
        delete ball;
        drop_ball(taken);
        return;
    }
    if (side.is_client && !side.quiet) {
        printf("got ball of type: %d\n", received.material);
    }
}

void print_passing_ball(const SimBall *ball) {
    printf("passing ball: [%.3f, %.3f, %.3f]\n", ball->pos.x, ball->pos.y, ball->pos.z);
}

void finish_hand_over(const SimBall *ball, HandOver result) {
    double lower, upper;
    world->get_limits(&lower, &upper);
    bool inside = ball->pos.y >= lower && ball->pos.y <= upper;
    if (result == HandOver::kept || result == HandOver::send_failed ||
        (result == HandOver::not_sent && inside)) {
        SimBall *copy = new SimBall(*ball);
        forget_collected_ball(ball, copy);
        world->add_ball(copy);
    } else {
        forget_collected_ball(ball);
    }
}
