// The process entry. Built as its own object target and linked only into programs, so
// that test binaries can link the kit with a main of their own.
#include "platform/window/kit.h"

int main(int argc, char **argv) {
    return wkit::run(argc, argv);
}
