// Recording and replaying a game: the command line, and the table at both ends of the run.
#include "app/session.h"
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/replay_file.h"
#include "app/verify.h"
#include "app/convert.h"
#include "format/recording_numbers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set once the command line has been read. Constant-initialised, since the
// first reading happens before the globals are built.
bool options_read = false;

[[noreturn]] void usage(const char *problem) {
    fprintf(stderr,
            "Zelvo: %s\nusage: Zelvo [--record FILE] [--seed N] | --replay FILE [--fast] | "
            "--verify FILE | --convert IN OUT\n",
            problem);
    exit(2);
}

// A seed as srand takes it, 0 to 4294967295, spelt as a recording's seed line
// spells it: the seed given here is the one the recording writes.
bool seed_number(const char *text, uint32_t &seed) {
    uint64_t value = 0;
    if (!read_recording_number(text, UINT32_MAX, value)) {
        return false;
    }
    seed = static_cast<uint32_t>(value);
    return true;
}

} // namespace

void read_options(int argc, char **argv) {
    if (options_read) {
        return;
    }
    options_read = true;
    const char *record = nullptr;
    const char *replay = nullptr;
    const char *verify = nullptr;
    const char *seed = nullptr;
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        const char **file = strcmp(option, "--record") == 0   ? &record
                            : strcmp(option, "--replay") == 0 ? &replay
                            : strcmp(option, "--verify") == 0 ? &verify
                            : strcmp(option, "--seed") == 0   ? &seed
                                                              : nullptr;
        if (file != nullptr) {
            if (i + 1 >= argc) {
                usage(file == &seed     ? "--seed needs a number from 0 to 4294967295"
                      : file == &record ? "--record needs a file"
                      : file == &replay ? "--replay needs a file"
                                        : "--verify needs a file");
            }
            *file = argv[++i];
        } else if (strcmp(option, "--fast") == 0) {
            fast = true;
        } else if (strcmp(option, "--convert") == 0) {
            // A recording into its other form; nothing of the game runs.
            if (argc != 4 || i != 1) {
                usage("--convert goes alone, with a recording and a new file");
            }
            convert_recording(argv[2], argv[3]);
        }
    }
    if (verify != nullptr && (record != nullptr || replay != nullptr || seed != nullptr || fast)) {
        usage("--verify goes alone");
    }
    if (record != nullptr && replay != nullptr) {
        usage("--record and --replay cannot go together");
    }
    if (fast && replay == nullptr) {
        usage("--fast goes with --replay");
    }
    if (seed != nullptr && replay != nullptr) {
        usage("--seed cannot go with --replay");
    }
    uint32_t seed_value = 0;
    if (seed != nullptr && !seed_number(seed, seed_value)) {
        usage("--seed needs a number from 0 to 4294967295");
    }
    if (seed != nullptr) {
        input_fix_seed(seed_value);
    }
    if (record != nullptr) {
        input_record(record);
    } else if (replay != nullptr) {
        ReplayOptions options;
        options.fast = fast;
        input_replay(replay, options);
    } else if (verify != nullptr) {
        verify_begin(verify);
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
