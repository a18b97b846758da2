#include "src/net/client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/portability/clock.h"
#include "src/portability/threads.h"
#include "src/proto/protocol.h"
#include "src/proto/session.h"
#include "src/settings/board_params.h"
#include "src/settings/collection.h"
#include "src/settings/settings.h"
#include "src/sim/world.h"

namespace {

// client_sock, the thread handle and client_running change only under client_send_lock,
// which every send on client_sock holds.
int client_sock = -1;
std::atomic<bool> client_quit{false};
const char *saved_host = nullptr;
int saved_port = 0;
pt::pthread_t client_thread_handle;  // the newest receive thread
bool client_running = false;         // a receive thread was started and not yet joined
pt::pthread_mutex_t client_send_lock;

constexpr int MAX_RETRY_WAIT_SEC = 10;
// Waits are cut into slices of this length, so that a disconnect is seen promptly.
constexpr unsigned WAIT_SLICE_MS = 100;

bool handle_sync(const MsgHeader &hdr, const char *payload) {
    pt::pthread_mutex_lock(&stats_lock);
    int num_exits = stats.num_exits;
    bool fits = hdr.len == sync_payload_size(num_exits);
    bool read = fits && read_sync(payload, &stats);
    pt::pthread_mutex_unlock(&stats_lock);
    if (!fits) {
        check_payload_len(hdr, sync_payload_size(num_exits));
    } else if (!read) {
        fprintf(stderr, "dropped SYNC message for another number of exit slots than %d\n",
                num_exits);
    }
    return true;
}

bool handle_message(const MsgHeader &hdr, const char *payload) {
    switch (hdr.type) {
        case SYNC:
            return handle_sync(hdr, payload);
        case SPAWN:
            pt::pthread_mutex_lock(&stats_lock);
            count_up(&stats.spawned);
            pt::pthread_mutex_unlock(&stats_lock);
            return true;
        default:
            unexpected_message(hdr);
            return true;
    }
}

const PeerSide client_side = {&client_quit,       &client_send_lock, true,
                              client_pass_ball,   handle_message,    false,
                              client_send_collect};

// Connects within CONNECT_TIMEOUT_MS, giving up early when the client is told to quit; on
// failure errno tells why.
bool connect_with_timeout(int s, const sockaddr *addr, socklen_t addr_len) {
    int flags = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
    bool connected = connect(s, addr, addr_len) == 0;
    int error = errno;
    if (!connected && error == EINPROGRESS) {
        error = ETIMEDOUT;
        uint32_t start = get_time_msec();
        while (get_time_msec() - start < CONNECT_TIMEOUT_MS) {
            if (client_quit) {
                error = ECANCELED;
                break;
            }
            pollfd p = {s, POLLOUT, 0};
            int ready = poll(&p, 1, WAIT_SLICE_MS);
            if (ready < 0 && errno != EINTR) {
                error = errno;
                break;
            }
            if (ready > 0) {
                socklen_t len = sizeof error;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
                connected = error == 0;
                break;
            }
        }
    }
    fcntl(s, F_SETFL, flags);
    errno = error;
    return connected;
}

// The greeting: HELLO with a text that begins with "TUMBRA"; the version after it is not
// examined.
bool client_greet(int s) {
    MsgHeader hdr;
    if (!recv_header(s, &hdr, RECV_TIMEOUT_MS)) {
        fprintf(stderr, "timed out while waiting for a greeting from the server\n");
        return false;
    }
    if (hdr.type != HELLO) {
        fprintf(stderr, "protocol error, server didn't greet me properly...\n");
        return false;
    }
    char text[DATA_BUF_SIZE];
    if (recv_data(s, text, hdr.len, RECV_TIMEOUT_MS) < hdr.len) {
        fprintf(stderr, "timed out while waiting for greeting text\n");
        return false;
    }
    text[hdr.len] = 0;
    if (strstr(text, "TUMBRA") != text) {
        fprintf(stderr, "protocol error, server didn't greet me properly...\n");
        return false;
    }
    printf("connected, server greeting: %s\n", text);
    return true;
}

void wait_before_retry(int seconds) {
    uint32_t start = get_time_msec();
    while (!client_quit && get_time_msec() - start < unsigned(seconds) * 1000) {
        sleep_msec(WAIT_SLICE_MS);
    }
}

void *client_thread(void *) {
    pt::pthread_mutex_lock(&client_send_lock);
    int s = client_sock;
    pt::pthread_mutex_unlock(&client_send_lock);
    // Published and greeted before this thread starts.
    run_connection(s, client_side);

    int attempt = 0;
    while (!client_quit) {
        if (client_connect(saved_host, saved_port)) {
            pt::pthread_detach(pt::pthread_self());  // the new connection has its own thread
            return nullptr;
        }
        attempt++;
        int wait = std::min(attempt, MAX_RETRY_WAIT_SEC);
        fprintf(stderr, "will try again in: %d sec\n", wait);
        wait_before_retry(wait);
    }
    return nullptr;
}

// Publishes the greeted socket, closing the one of an ended connection, and starts its
// receive thread, unless a disconnect has begun: then no thread may start that nobody joins.
bool start_session(int s) {
    pt::MutexHold hold(&client_send_lock);
    if (client_quit) {
        return false;
    }
    if (client_sock != -1) {
        close(client_sock);
    }
    client_sock = s;
    pt::pthread_t thread;
    bool started = pt::pthread_create(&thread, nullptr, client_thread, nullptr) == 0;
    if (started) {
        client_thread_handle = thread;
        client_running = true;
    } else {
        perror("failed to create thread\n");
        client_sock = -1;
    }
    return started;
}

}  // namespace

bool client_connect(const char *host, int port) {
    saved_host = host;
    saved_port = port;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        perror("failed to create socket");
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        fprintf(stderr, "%s: %s\n", "name resolution failed", host);
        close(s);
        return false;
    }
    sockaddr_in addr = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    freeaddrinfo(found);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (!connect_with_timeout(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) {
        fprintf(stderr, "failed to connect to: %s: %s\n", host, strerror(errno));
        close(s);
        return false;
    }
    set_send_timeout(s);
    if (!client_greet(s)) {
        close(s);
        return false;
    }
    // The balls of a lost connection go: a server started since never sent them, and would
    // count them as they reached the slots. This waits for a step in progress, whose slots may
    // still report to the old socket, never to this one.
    world->remove_all_balls();
    forget_collected_balls();
    if (!start_session(s)) {
        close(s);
        return false;
    }
    return true;
}

void client_disconnect() {
    pt::pthread_t thread;
    {
        pt::MutexHold hold(&client_send_lock);
        if (!client_running) {
            return;
        }
        // Quit before BYE: a server that closes on BYE must not send the thread reconnecting.
        client_quit = true;
        send_message(client_sock, BYE, nullptr, 0);
        thread = client_thread_handle;
    }

    printf("waiting for client thread to exit ...");
    fflush(stdout);
    pt::pthread_join(thread, nullptr);
    printf("done\n");

    pt::pthread_mutex_lock(&client_send_lock);
    close(client_sock);
    client_sock = -1;
    client_running = false;
    pt::pthread_mutex_unlock(&client_send_lock);
    client_quit = false;  // back where client_connect found it
}

bool client_send_collect(int slot) {
    pt::MutexHold hold(&client_send_lock);
    if (client_sock == -1) {
        return false;
    }
    printf("sending collect msg, slot: %d\n", slot);
    unsigned char byte = static_cast<unsigned char>(slot);
    return send_message(client_sock, COLLECT, &byte, COLLECT_SIZE);
}

void client_pass_ball(SimBall *ball, void *) {
    double lower, upper;
    world->get_limits(&lower, &upper);
    HandOver result = HandOver::not_sent;
    if (ball->pos.y > upper && was_collected(ball)) {
        // It bounced back up from the slots: the server would hand it down again as a new
        // ball, counted twice.
        result = HandOver::kept;
    } else if (ball->pos.y > upper) {
        print_passing_ball(ball);
        pt::pthread_mutex_lock(&client_send_lock);
        bool sent = client_sock != -1 && send_pass_ball(client_sock, ball);
        pt::pthread_mutex_unlock(&client_send_lock);
        result = sent ? HandOver::sent : HandOver::send_failed;
    }
    finish_hand_over(ball, result);
}
