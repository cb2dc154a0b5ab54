// Recording and replaying a game from the command line: the options, and the
// steps main takes at the start and the end of a run.
#ifndef ZELVO_APP_SESSION_H
#define ZELVO_APP_SESSION_H

// Reads --record FILE, --seed N, --replay FILE, --fast and --verify FILE;
// other arguments are ignored, as they always were. A replay file is read and
// checked here, so a bad one ends the process with status 2 before anything
// else happens, and so does a combination that cannot be used. Only the first
// call does anything.
void read_options(int argc, char **argv);

// Notes the table as it was read, when recording. Before the first frame.
void session_begin();

// Ends a recording or a replay with the digest of the table. Returns the exit
// status: 0, or 1 when a replay went another way than its recording.
int session_end();

#endif
