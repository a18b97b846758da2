// The program: the window kit's entry calls program_main from its start hook.
#include "src/app/startup.h"
#include "src/glut/gxglut.h"

int program_main(int argc, char **argv) {
    return app_main(argc, argv);
}
