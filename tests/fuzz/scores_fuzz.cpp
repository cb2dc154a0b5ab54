// Feeds arbitrary bytes to the game as scores.dat: read it, show every row,
// enter a name, save it, and check that the file holds what the table does.
#include "scores/scores.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = fopen("scores.dat", "wb");
    if (file == nullptr) {
        return 0;
    }
    fwrite(data, 1, size, file);
    fclose(file);

    HighScores &table = pstart.scores;
    table.readfile();
    char text[300];
    for (int i = 0; i < SCORE_ROWS; ++i) {
        highscores_row(i, text, sizeof text);
    }

    // A score taken from the input, so that new rows land anywhere in the table.
    int32_t score = 0;
    memcpy(&score, data, size < sizeof score ? size : sizeof score);
    HighScores sorted = table;
    sorted.insert("fuzz", score);
    for (int i = 0; i + 1 < SCORE_ROWS; ++i) {
        if (sorted.entries[i].score < sorted.entries[i + 1].score) {
            __builtin_trap();
        }
    }
    // Stored as name entry stores it, then saved: the save merges the run's
    // names into the file as it is, which here is the file just read.
    if (table.qualifies(score)) {
        table.insert("fuzz", score);
    }
    table.writefile();

    HighScores back;
    back.readfile();
    if (memcmp(back.entries, table.entries, sizeof back.entries) != 0) {
        __builtin_trap();
    }
    return 0;
}
