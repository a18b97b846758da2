// The program's command line: [-s | -c [host]] [-p port] [-h], each option a dash and one
// letter, taken left to right, a later one overriding an earlier one.
#ifndef SRC_APP_ARGS_H_
#define SRC_APP_ARGS_H_

// Ports a server can listen on and a client can join.
constexpr int MIN_PORT = 1;
constexpr int MAX_PORT = 65535;

struct Options {
    bool server_mode = true;
    const char *host = "localhost";  // points into the argument vector after -c host
    bool port_given = false;         // -p decides over the port setting when given
    long port = 1234;                // the -p value, saturated far beyond MAX_PORT
};

// Fills opts from argv[1] to argv[argc - 1]. False when start-up must stop: on -h (the usage
// on standard output), on an argument that is not a dash and one character ("unexpected
// argument" and the usage, both on standard error), on an unknown letter ("unrecognized
// argument" on standard error, the usage on standard output), and on -p without a number or
// with a port outside MIN_PORT..MAX_PORT (a line on standard error).
bool parse_args(int argc, char **argv, Options *opts);

// The port to use: the -p value when given, else the port setting of game.cfg. False, with a
// line on standard error, when the setting is outside MIN_PORT..MAX_PORT.
bool choose_port(const Options &opts, int setting, int *port);

#endif  // SRC_APP_ARGS_H_
