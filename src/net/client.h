// The client end of the peer protocol. The client connects to a server, checks its greeting
// and runs a receive thread that applies the server's statistics and spawn notices, adds the
// balls the server hands down and keeps the connection alive; a lost connection is retried
// with a growing wait. Its world is the lower half of the board: balls rising above the middle
// go back to the server, unless they were counted in a slot, and every collected ball is
// reported with its slot.
#ifndef SRC_NET_CLIENT_H_
#define SRC_NET_CLIENT_H_

struct SimBall;

// A connection attempt gives up after this long (an unreachable host).
constexpr unsigned CONNECT_TIMEOUT_MS = 5000;

// Connects, checks the greeting, lets every ball in the world go (those of a lost connection,
// which the server may never have sent) and starts the receive thread; false, with the reason
// on standard error, when any of it fails. The host string must outlive the client: reconnection
// uses it again.
bool client_connect(const char *host, int port);
// Says BYE, ends the receive thread (and any reconnection) and closes the connection; nothing
// when no connection was ever made.
void client_disconnect();

// Reports a collected ball's slot to the server; false when not connected or the send failed.
bool client_send_collect(int slot);

// The world's exit callback: a ball above the middle goes to the server.
void client_pass_ball(SimBall *ball, void *data);

#endif  // SRC_NET_CLIENT_H_
