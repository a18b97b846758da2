// Scripted peers for the network tests: raw sockets that write and read protocol bytes by
// hand, byte builders for the messages, and waits on conditions and console output.
#ifndef TESTS_NET_RAW_PEER_H_
#define TESTS_NET_RAW_PEER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "math/vector.h"

using Bytes = std::vector<uint8_t>;

struct RawMessage {
    int type = -1;
    Bytes payload;
};

// One end of a connection, closed when it goes.
class RawSocket {
public:
    explicit RawSocket(int fd = -1) : fd_(fd) {}
    ~RawSocket() { close(); }
    RawSocket(RawSocket &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawSocket &operator=(RawSocket &&other) noexcept;
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();

    void send_bytes(const Bytes &bytes);
    // Up to n bytes: fewer when the time runs out or the peer closes.
    Bytes read_exact(size_t n, int timeout_ms = 3000);
    // One whole message; false when none arrives in time.
    bool read_message(RawMessage *m, int timeout_ms = 3000);
    // The next message that is not a PING.
    bool read_message_skipping_pings(RawMessage *m, int timeout_ms = 3000);
    // True once the peer has closed, reading and dropping whatever it sends meanwhile.
    bool closed_by_peer(int timeout_ms = 3000);

private:
    int fd_;
};

// Connected to the loopback port; a receive buffer of rcvbuf bytes unless 0.
RawSocket connect_raw(int port, int rcvbuf = 0);
// A connection attempt to the loopback port that is left to finish (or not) on its own.
RawSocket start_connect(int port);

// A listening loopback socket on a port the system picks.
class RawListener {
public:
    RawListener(int backlog = 5);
    ~RawListener() { close(); }
    int port() const { return port_; }
    RawSocket accept_peer(int timeout_ms = 3000);
    void close();

private:
    int fd_ = -1;
    int port_ = 0;
};

Bytes message(int type, const Bytes &payload = {});
Bytes concat(const std::vector<Bytes> &parts);
Bytes word_bytes(uint32_t v);
Bytes float_bytes(float f);
Bytes pass_ball_payload(float x, float y, float z, float vx, float vy, float vz, int material);
Bytes sync_payload(int spawned, int collected, const std::vector<int> &exits);
// HELLO with the text, then SYNC of the counts.
Bytes greeting(const std::string &text, int spawned, int collected, const std::vector<int> &exits);

// Sends one of the process's output streams (1 or 2) into a file that can be read while
// threads write to it, until the watch goes.
class OutputWatch {
public:
    explicit OutputWatch(int fd);
    ~OutputWatch();
    OutputWatch(const OutputWatch &) = delete;
    OutputWatch &operator=(const OutputWatch &) = delete;
    std::string text();
    bool wait_for(const std::string &needle, int timeout_ms = 3000);

private:
    int fd_;
    int saved_;
    FILE *file_;
};

// A vector's components, for comparing vectors in expectations.
std::vector<float> xyz(const Vector3 &v);

// Polls the condition until it holds or the time runs out.
bool eventually(const std::function<bool()> &condition, int timeout_ms = 3000);

#endif  // TESTS_NET_RAW_PEER_H_
