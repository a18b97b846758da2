#include "src/net/server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/portability/threads.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

int server_listen_sock = -1;
// Set and cleared under server_send_lock, which every send on it holds.
int server_client_sock = -1;
pt::pthread_t accept_thread_handle;
std::atomic<bool> server_quit{false};
pt::pthread_mutex_t server_send_lock;

constexpr int LISTEN_BACKLOG = 5;
constexpr unsigned ACCEPT_WAIT_MS = 2000;

bool handle_collect(const char *payload) {
    int slot = static_cast<unsigned char>(payload[0]);
    pt::pthread_mutex_lock(&stats_lock);
    bool valid = slot < stats.num_exits;
    // A slot outside the board counts nowhere, so that collected stays the sum of the slots.
    if (valid) {
        count_up(&stats.collected);
        count_up(&stats.exits[slot]);
    }
    pt::pthread_mutex_unlock(&stats_lock);
    if (!valid) {
        fprintf(stderr, "invalid exit slot in COLLECT message: %d\n", slot);
    }
    return true;
}

bool handle_message(const MsgHeader &hdr, const char *payload) {
    switch (hdr.type) {
        case COLLECT:
            return !check_payload_len(hdr, COLLECT_SIZE) || handle_collect(payload);
        case BYE:
            return false;
        default:
            unexpected_message(hdr);
            return true;
    }
}

const PeerSide server_side = {&server_quit, &server_send_lock, false, server_pass_ball,
                              handle_message};

// Publishes the socket and greets the client in one hold of the send lock, so that no SPAWN or
// PASS_BALL from another thread can go out before HELLO and SYNC. From the counts in SYNC on,
// the client's slots count: the server's stop in the same hold of stats_lock.
bool publish_and_greet(int s) {
    pt::pthread_mutex_lock(&server_send_lock);
    server_client_sock = s;
    bool greeted = send_message(s, HELLO, GREETING, GREETING_LEN);
    if (greeted) {
        pt::pthread_mutex_lock(&stats_lock);
        send_sync(s, &stats);
        set_slots_counting(false);
        pt::pthread_mutex_unlock(&stats_lock);
    }
    pt::pthread_mutex_unlock(&server_send_lock);
    return greeted;
}

void serve_client(int s) {
    if (publish_and_greet(s)) {
        run_connection(s, server_side);
        set_slots_counting(true);  // the whole board is the server's again
    }
}

// Waits for the listening socket; false on time-out or error.
bool wait_for_client() {
    int ready = wait_readable(server_listen_sock, ACCEPT_WAIT_MS);
    if (ready < 0) {
        perror("select failed");
    }
    return ready > 0 && (ready & POLLIN);
}

void *accept_thread(void *) {
    while (!server_quit) {
        if (!wait_for_client()) {
            continue;
        }
        int s = accept(server_listen_sock, nullptr, nullptr);
        if (s < 0) {
            perror("accept failed");
            continue;
        }
        set_send_timeout(s);
        serve_client(s);
        pt::pthread_mutex_lock(&server_send_lock);
        server_client_sock = -1;
        pt::pthread_mutex_unlock(&server_send_lock);
        close(s);
    }
    return nullptr;
}

}  // namespace

bool server_start(int port) {
    printf("starting up server (port: %d) ...", port);
    fflush(stdout);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        perror("failed to create socket");
        return false;
    }
    // A connection of the last run that waits out its close here would otherwise hold the port
    // for a minute, and a server started again at once could not serve.
    int reuse = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0) {
        perror("setsockopt SO_REUSEADDR failed");
    }
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        fprintf(stderr, "cannot bind socket to port: %d: %s\n", port, strerror(errno));
        close(s);
        return false;
    }
    if (listen(s, LISTEN_BACKLOG) < 0) {
        perror("listen failed");
        close(s);
        return false;
    }
    server_listen_sock = s;
    server_quit = false;
    if (pt::pthread_create(&accept_thread_handle, nullptr, accept_thread, nullptr) != 0) {
        perror("failed to spawn \"accept\" thread");
        close(s);
        server_listen_sock = -1;
        return false;
    }
    printf("done\n");
    return true;
}

void server_stop() {
    if (server_listen_sock == -1) {
        return;
    }
    printf("waiting for server to shut down ...");
    fflush(stdout);
    server_quit = true;
    pt::pthread_join(accept_thread_handle, nullptr);
    close(server_listen_sock);
    server_listen_sock = -1;
    server_quit = false;  // back where server_start found it
    printf("done\n");
}

int server_port() {
    if (server_listen_sock == -1) {
        return -1;
    }
    sockaddr_in addr = {};
    socklen_t len = sizeof addr;
    if (getsockname(server_listen_sock, reinterpret_cast<sockaddr *>(&addr), &len) < 0) {
        return -1;
    }
    return ntohs(addr.sin_port);
}

bool server_send_spawn() {
    pt::MutexHold hold(&server_send_lock);
    return server_client_sock != -1 && send_message(server_client_sock, SPAWN, nullptr, 0);
}

void server_pass_ball(SimBall *ball, void *) {
    double lower, upper;
    world->get_limits(&lower, &upper);
    HandOver result = HandOver::not_sent;
    pt::pthread_mutex_lock(&server_send_lock);
    if (server_client_sock != -1 && ball->pos.y < lower) {
        if (was_collected(ball)) {
            // Counted here before the client came: the client would take it for a new ball and
            // count it again as it fell through a slot.
            result = HandOver::kept;
        } else {
            print_passing_ball(ball);
            bool sent = send_pass_ball(server_client_sock, ball);
            result = sent ? HandOver::sent : HandOver::send_failed;
        }
    }
    pt::pthread_mutex_unlock(&server_send_lock);
    finish_hand_over(ball, result);
}
