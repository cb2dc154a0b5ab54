// The verifier's confinement: what a process that is about to read a
// stranger's recording takes away from itself, whoever started it. The game's
// --verify calls it, and so does the board's test stand-in, so the board's
// tests see the very walls the game puts up.
#ifndef ZELVO_SHELL_CONFINE_H
#define ZELVO_SHELL_CONFINE_H

#include <string>

// Confines the calling process for the rest of its life: root becomes nobody
// (65534), and then no file may be created, written, removed or renamed, none
// read but beneath `readable` (null: none at all; descriptors already open
// stay usable), no socket, no new process (threads stay allowed), no signal
// to another process, no ptrace.
// Returns null once confined, else why it could not be (the caller must then
// not read on). Where the kernel has no Landlock, `note` gets one sentence
// saying so and the system-call filter alone stands.
const char *confine_process(const char *readable, std::string &note);

#endif
