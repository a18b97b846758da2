// The server end of the peer protocol. It listens on a TCP port and serves one client at a
// time on its accept thread: greets it with HELLO and SYNC, answers its pings, counts the balls
// it collects and adds the balls it hands back. While a client is connected the world ends at
// the middle of the board and the balls that fall below it go to the client.
#ifndef SRC_NET_SERVER_H_
#define SRC_NET_SERVER_H_

struct SimBall;

// Listens on the port (0: one the system picks) and starts the accept thread; false, with
// the reason on standard error, when that fails.
bool server_start(int port);
// Ends the accept thread and stops listening; nothing when not listening.
void server_stop();
// The port listened on, or -1.
int server_port();

// Announces one spawned ball to a connected client; false without one.
bool server_send_spawn();

// The world's exit callback while serving: a ball below the middle goes to the client.
void server_pass_ball(SimBall *ball, void *data);

#endif  // SRC_NET_SERVER_H_
