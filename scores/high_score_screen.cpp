// The high-score screen: the table, and name entry after a qualifying game.
#include "scores/scores.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Longest name the entry takes: its 255-byte field also holds the terminator.
constexpr int NAME_MAX_CHARS = sizeof(HighScores::name) - 1;

} // namespace

void highscores_row(int row, char *text, size_t size) {
    const ScoreEntry &entry = pstart.scores.entries[row];
    // A damaged file may leave a name without its terminator; show no more than its field.
    snprintf(text, size, "%d) %.*s: %d", row + 1, static_cast<int>(sizeof entry.name), entry.name,
             static_cast<int>(entry.score));
}

void highscores_draw() {
    const HighScores &table = pstart.scores;
    font.write(45, 90, "High Scores");
    char text[300];
    for (int i = 0; i < SCORE_ROWS; ++i) {
        highscores_row(i, text, sizeof text);
        font.write(45, 120 + 20 * i, text);
    }
    if (table.entering) {
        font.write(280, 120, "Input Name: ");
        // The underscore flickers at random, on about one frame in five.
        const char *cursor = rand() % 5 == 4 ? "_" : "";
        snprintf(text, sizeof text, "%.*s%s", NAME_MAX_CHARS, table.name, cursor);
        font.write(420, 120, text);
    } else {
        font.write(280, 120, "Press Enter to continue...");
    }
}

void highscores_key(int key) {
    HighScores &table = pstart.scores;
    if (!table.entering) {
        if (key == SDLK_RETURN) {
            kdhwnd.screen = SCREEN_MENU;
        }
        return;
    }
    switch (key) {
    case SDLK_BACKSPACE:
        if (table.namelen > 0) {
            --table.namelen;
            table.name[table.namelen] = '\0';
        }
        break;
    case SDLK_RETURN:
        table.insert(table.name, table.newscore);
        table.entering = false;
        // Saved now, not only at exit, so a crash or a kill later in the run
        // cannot take the new name with it.
        table.writefile();
        break;
    default:
        // Key symbols, not typed characters, go into the name: Shift adds a
        // character of its own and letters stay lower case. A symbol whose low
        // byte is 0 stores a terminator that namelen still counts. Kept as
        // players know it.
        if (table.namelen >= NAME_MAX_CHARS) {
            break;
        }
        table.name[table.namelen] = static_cast<char>(key & 0xFF);
        ++table.namelen;
        table.name[table.namelen] = '\0';
        break;
    }
}
