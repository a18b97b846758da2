// The window interface calls program_main from the kit's entry, which tests do not link; the
// tests of the program's library name it only to link.
#include "src/glut/gxglut.h"

int program_main(int, char **) {
    return 1;
}
