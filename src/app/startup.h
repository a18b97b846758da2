// The program's start and end: app_main runs init, and when it succeeds registers cleanup to
// run at exit and enters the window loop. init reads game.cfg and the command line, refuses a
// window size or a board that cannot be, opens the window, starts the library, builds the
// scene, the world and the board, loads the font, the border and the load graphs, and starts
// the server or joins one. Main thread.
#ifndef SRC_APP_STARTUP_H_
#define SRC_APP_STARTUP_H_

// The program's main, called by the window interface's start hook. Returns 0 after entering
// the main loop, non-zero when start-up failed (the process then ends at once).
int app_main(int argc, char **argv);

// True when the program is ready to run. On failure a line on standard error says what failed
// (the library's details go to its log file), and whatever was made so far stays.
bool init(int argc, char **argv);

// Stops the network, then frees the graphs, the font, the scene, the world and the library.
void cleanup();

#endif  // SRC_APP_STARTUP_H_
