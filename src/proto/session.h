// What both ends of a connection share once the greeting is done: the receive loop with its
// keep-alive, and the hand-over of balls between the two worlds.
#ifndef SRC_PROTO_SESSION_H_
#define SRC_PROTO_SESSION_H_

#include <atomic>

#include "src/portability/threads.h"
#include "src/proto/protocol.h"

struct SimBall;

// A peer that leaves an outstanding PING unanswered this long is given up.
constexpr unsigned PING_TIMEOUT_MS = 8000;

// A world holding this many balls takes no more from its peer, unless balls out of play (below
// the exit slots) give way: each step tests every ball, so a flood of balls from the peer would
// otherwise slow the frames without end. Chosen from the keep-in-play benchmark (bench/sim,
// BM_BoundInPlay): on the default board a step of 4000 balls in play takes 4 to 7 ms on one
// worker, of 4800 already 8 to 12 ms, and the cost climbs steeply beyond; 4000 keeps a full
// world near 10 ms with room for a busy machine.
constexpr int FULL_WORLD_BALLS = 4000;
// The lines about balls refused come at most this often.
constexpr unsigned FULL_WORLD_LINE_MS = 1000;

// The bound in force, FULL_WORLD_BALLS; a test tool lowers it, before it connects, to play a
// session of more balls than the bound in a short time.
extern int full_world_balls;

// One side of a connection as the receive loop sees it.
struct PeerSide {
    const std::atomic<bool> *quit;  // ends the loop at the next iteration
    pt::pthread_mutex_t *send_lock;
    // The client keeps the lower half of the board and prints the material of every ball it
    // receives; the server keeps the upper half.
    bool is_client;
    // The world's exit callback while connected: hands the balls beyond the middle to the peer.
    void (*pass_ball)(SimBall *ball, void *data);
    // Handles the types the loop leaves to the side (all but PING, ALIVE and PASS_BALL);
    // false ends the connection.
    bool (*handle)(const MsgHeader &hdr, const char *payload);
    // Leaves out the console lines that come with each message (the pings, the messages
    // received, the balls received or refused), for a fuzzer that sends thousands a second.
    bool quiet = false;
    // For the side with the exit slots (the client): reports a ball counted as it arrived
    // beneath them (count_ball_beneath_slots). Null for the other side.
    bool (*report_collect)(int slot) = nullptr;
};

// Where the two worlds meet while connected.
double board_middle();

// Serves a connection whose socket is published and greeted: the world shrinks to the side's
// half of the board, with the side's exit callback, for as long as the receive loop runs, and
// then gets its limits back.
void run_connection(int s, const PeerSide &side);

// Reads and dispatches the peer's messages, pinging it whenever no PING is outstanding,
// until the quit flag is set, the peer misses the ping time-out, the side's handler says so,
// or the stream breaks (closed, failed, or a header or payload cut short).
void run_receive_loop(int s, const PeerSide &side);

// False, with a line on standard error unless quiet, when the message's payload is not
// `expected` bytes long; such a message is dropped undecoded.
bool check_payload_len(const MsgHeader &hdr, int expected, bool quiet = false);

// Prints "unexpected message: %s\n" for a type the side does not handle.
void unexpected_message(const MsgHeader &hdr);

// Builds the ball of a PASS_BALL payload with this side's settings for its material and offers
// it to the program's world (SimWorld::offer_ball). On the side with the slots, a ball that
// arrives beneath them is counted and reported first: it crossed one, whether or not the world
// takes it. A refused ball (bad material or coordinates) is dropped with a line on standard
// error; so is a ball that finds the world full, lies beyond its reach or would lie deep inside
// balls already there, with one line for each reason for all those dropped within
// FULL_WORLD_LINE_MS. Nothing is made of a dropped ball: it never existed here, and the counts
// show it as missing, like a ball that flew off the board.
void receive_ball(const char *payload, const PeerSide &side);

// The console line of a ball going to the peer.
void print_passing_ball(const SimBall *ball);

// How an exit callback's attempt to hand a ball to the peer ended.
enum class HandOver {
    sent,
    not_sent,     // no connection, or the ball left through the world's own limit
    send_failed,  // the connection is ending; its limits are about to be widened again
    kept,         // counted here: the peer would take it for a new ball, counted again later
};

// For the exit callbacks, which the world follows by freeing the ball. A ball meant for the
// peer that did not reach it goes back into the world, as a copy, when it was kept, when its
// send failed or when it lies within the world's limits as they are now (they were widened
// while it was taken out); otherwise it leaves. Either way the collection bookkeeping forgets
// the old ball, and a copy of a counted ball stays counted.
void finish_hand_over(const SimBall *ball, HandOver result);

#endif  // SRC_PROTO_SESSION_H_
