// A program on the real process entry, run by glut_gl_test. argv[1] says what its start-up
// does: "fail" returns argv[2] without the main loop; "run" opens the window, enters the
// main loop and closes the window at the first idle step; "run-late" leaves the window to
// the entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/glut/gxglut.h"

using namespace glut;

namespace {

void close_at_idle() {
    printf("event loop\n");
    glut_app.window.Close();
    glutIdleFunc(nullptr);
}

}  // namespace

int program_main(int argc, char **argv) {
    printf("argc %d, argv[argc] %s\n", argc, argv[argc] ? "set" : "null");
    atexit([] { printf("exit handler\n"); });
    if (argc < 2 || strcmp(argv[1], "fail") == 0) {
        return argc > 2 ? atoi(argv[2]) : 0;
    }
    glutInitWindowSize(200, 100);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    if (strcmp(argv[1], "run") == 0 && !glutCreateWindow("probe")) {
        return 1;
    }
    glutIdleFunc(close_at_idle);
    glutMainLoop();
    return 0;
}
