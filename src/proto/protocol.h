// The peer protocol, TUMBRA/1.0: a 2-byte header (type, payload length) and a big-endian
// payload of at most 255 bytes, over one connected TCP stream socket. Framing, the encoders and
// decoders of the eight messages, and the timed receive that every read goes through.
//
// Nothing here takes a lock: the caller holds its side's send lock across all sends of one
// message, so that messages from different threads never interleave on a socket.
#ifndef SRC_PROTO_PROTOCOL_H_
#define SRC_PROTO_PROTOCOL_H_

#include <cstdint>

struct SimBall;
struct Stats;

enum MsgType {
    HELLO = 0,  // server to client, first: the greeting text
    SYNC,       // server to client, right after HELLO: the statistics
    PING,       // both ways, answered by ALIVE
    ALIVE,
    SPAWN,      // server to client, per ball spawned
    COLLECT,    // client to server, per ball collected: the slot
    PASS_BALL,  // both ways: a ball handed to the peer
    BYE,        // client to server, when it disconnects
};

struct MsgHeader {
    int type;
    int len;  // payload bytes, 0..255
};

constexpr int MSG_HEADER_SIZE = 2;
constexpr int MAX_PAYLOAD = 255;
constexpr int DATA_BUF_SIZE = MAX_PAYLOAD + 1;  // holds any payload, or a greeting and its end
constexpr int COLLECT_SIZE = 1;
constexpr int PASS_BALL_SIZE = 25;
// The largest coordinate a PASS_BALL may carry, in units and in units per second: far beyond
// any board and any speed gravity gives a ball on one.
constexpr float MAX_PASS_BALL_VALUE = 1e6f;
// (3 + n) words must fit the length byte.
constexpr int MAX_SYNC_EXITS = 60;
constexpr char GREETING[] = "TUMBRA/1.0";
constexpr int GREETING_LEN = sizeof(GREETING) - 1;

// Every receive of a connection's loop waits at most this long.
constexpr unsigned RECV_TIMEOUT_MS = 3000;
// A send that cannot go on for this long fails (a peer that never reads).
constexpr unsigned SEND_TIMEOUT_MS = 2000;

// "HELLO" .. "BYE" for 0..7, "<invalid message>" for anything else.
const char *msg_name(int type);

// The SYNC payload size for n slots, (3 + n) x 4.
int sync_payload_size(int num_exits);

// Writes the whole buffer, resuming after partial sends and signals; never raises SIGPIPE.
// A failed send (error, or SEND_TIMEOUT_MS without progress) shuts the socket down, so that
// the connection's receive loop ends at once and later sends fail fast.
bool send_all(int s, const void *buf, int len);
// Gives the socket the send time-out above.
void set_send_timeout(int s);

// False, sending nothing, for a length outside 0..255; else the 2 header bytes.
bool send_header(int s, const MsgHeader *h);
// The header, then the len bytes of the payload (none for 0); false when either fails.
bool send_message(int s, int type, const void *payload, int len);
bool send_ping(int s);
bool send_alive(int s);
bool send_pass_ball(int s, const SimBall *ball);
// False, sending nothing, for more than MAX_SYNC_EXITS slots.
bool send_sync(int s, const Stats *stats);

// Waits for s to become readable, resuming after signals; -1 on error (errno tells why), 0 on
// time-out, else the poll flags.
int wait_readable(int s, unsigned timeout_ms);
// Receives len bytes into buf, waiting at most timeout_ms for the whole call (at least one
// wait, also for len 0, which thus returns once data is waiting or the time is up). Returns
// the bytes received: len, or fewer on time-out, error or a closed connection. When closed is
// given it tells whether the connection closed or failed (rather than timing out).
int recv_data(int s, char *buf, int len, unsigned timeout_ms, bool *closed = nullptr);
// The 2 header bytes as unsigned values. False when fewer arrived; closed is then also set
// when only one byte came, since the stream can no longer be framed.
bool recv_header(int s, MsgHeader *h, unsigned timeout_ms, bool *closed = nullptr);

// Payload builders, for the senders and the tests; they return the payload size.
int encode_pass_ball(const SimBall *ball, unsigned char out[PASS_BALL_SIZE]);
// -1 for a slot count outside 0..MAX_SYNC_EXITS.
int encode_sync(const Stats *stats, unsigned char *out);

// Position, velocity and material of a PASS_BALL payload into the ball. A material above 2
// or a coordinate that is not finite or beyond MAX_PASS_BALL_VALUE refuses the ball: false,
// and the ball is left alone.
bool read_pass_ball(const char *payload, SimBall *ball);
// A SYNC payload into the record, whose slot array keeps its size: false, writing nothing,
// when the payload carries another slot count. The caller checked the length against
// sync_payload_size of its own count and holds stats_lock.
bool read_sync(const char *payload, Stats *stats);

#endif  // SRC_PROTO_PROTOCOL_H_
