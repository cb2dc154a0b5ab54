// Recording and replaying a game: the command line, and the table at both ends of the run.
#include "app/session.h"
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/replay_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set once the command line has been read. Constant-initialised, since the
// first reading happens before the globals are built.
bool options_read = false;

[[noreturn]] void usage(const char *problem) {
    fprintf(stderr, "Zelvo: %s\nusage: Zelvo [--record FILE | --replay FILE [--fast]]\n", problem);
    exit(2);
}

} // namespace

void read_options(int argc, char **argv) {
    if (options_read) {
        return;
    }
    options_read = true;
    const char *record = nullptr;
    const char *replay = nullptr;
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        bool recording = strcmp(argv[i], "--record") == 0;
        if (recording || strcmp(argv[i], "--replay") == 0) {
            if (i + 1 >= argc) {
                usage(recording ? "--record needs a file" : "--replay needs a file");
            }
            (recording ? record : replay) = argv[++i];
        } else if (strcmp(argv[i], "--fast") == 0) {
            fast = true;
        }
    }
    if (record != nullptr && replay != nullptr) {
        usage("--record and --replay cannot go together");
    }
    if (fast && replay == nullptr) {
        usage("--fast goes with --replay");
    }
    if (record != nullptr) {
        input_record(record);
    } else if (replay != nullptr) {
        input_replay(replay, fast);
    }
}

void session_begin() {
    // Where the options were read only in main, the table was read from
    // scores.dat while the globals were built; a replay plays on its own.
    if (input_mode() == INPUT_REPLAY) {
        pstart.scores.readfile();
    }
    unsigned char table[REPLAY_TABLE_BYTES];
    pstart.scores.to_bytes(table);
    input_record_table(table);
}

int session_end() {
    unsigned char table[REPLAY_TABLE_BYTES];
    pstart.scores.to_bytes(table);
    Digest digest;
    digest.bytes(table, sizeof table);
    return input_finish(digest.value);
}
