/*
 * Reads the command-line flags into Options, then decides the port, preferring a -p value over the
 * configured setting and checking either against MIN_PORT..MAX_PORT.
 */
#include "src/app/args.h"

#include <cctype>
#include <cstdio>

namespace {

void print_usage(FILE *out, const char *program) {
    fprintf(out, "Usage: %s [-s|-c <host|ip>] [-p <port>] [-h]\n", program);
}

// The leading decimal number of text, saturated just above MAX_PORT so that no digit string
// overflows.
long leading_number(const char *text) {
    long value = 0;
    // Only leading digits count: "8080x" gives 8080, and value goes 8, 80, 808, 8080.
    for (; isdigit(static_cast<unsigned char>(*text)); text++) {
        value = value * 10 + (*text - '0');
        if (value > MAX_PORT) {
            // A long digit string stops as soon as it passes MAX_PORT, so the range check that
            // follows always refuses it.
            return MAX_PORT + 1;
        }
    }
    return value;
}

bool port_in_range(long port) {
    return port >= MIN_PORT && port <= MAX_PORT;
}

}  // namespace

bool parse_args(int argc, char **argv, Options *opts) {
    const char *program = argv[0];
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Each argument must be exactly a dash and one letter: "-s" passes, while "-sp", "-" and
        // "host" are refused.
        if (arg[0] != '-' || arg[1] == 0 || arg[2] != 0) {
            fprintf(stderr, "unexpected argument: %s\n", arg);
            print_usage(stderr, program);
            return false;
        }
        switch (arg[1]) {
            case 'c':
                opts->server_mode = false;
                // The host is optional: in "-c -p 80" the next argument starts with '-', so host
                // keeps its earlier value and -p is parsed next.
                if (i + 1 < argc && argv[i + 1][0] != '-') {
                    opts->host = argv[++i];
                }
                break;
            case 's':
                opts->server_mode = true;
                break;
            case 'p': {
                // The next argument is consumed whatever it is, so "-p -5" fails here because its
                // first character is not a digit.
                const char *value = i + 1 < argc ? argv[++i] : nullptr;
                if (!value || !isdigit(static_cast<unsigned char>(value[0]))) {
                    fprintf(stderr, "-p must be followed by a port number\n");
                    return false;
                }
                opts->port = leading_number(value);
                if (!port_in_range(opts->port)) {
                    fprintf(stderr, "-p %s refused: a port lies in %d..%d\n", value, MIN_PORT,
                            MAX_PORT);
                    return false;
                }
                opts->port_given = true;
                break;
            }
            case 'h':
                print_usage(stdout, program);
                // Help also returns false, after the usage has been printed to stdout, so the
                // caller stops without starting.
                return false;
            default:
                fprintf(stderr, "unrecognized argument: %s\n", arg);
                print_usage(stdout, program);
                return false;
        }
    }
    return true;
}

bool choose_port(const Options &opts, int setting, int *port) {
    // A port given with -p wins and was already range-checked by parse_args. The configured
    // setting is checked only when no -p was given.
    if (opts.port_given) {
        *port = static_cast<int>(opts.port);
        return true;
    }
    if (!port_in_range(setting)) {
        fprintf(stderr, "game.cfg: port %d refused: a port lies in %d..%d\n", setting, MIN_PORT,
                MAX_PORT);
        return false;
    }
    *port = setting;
    return true;
}
