// The start screen's state: menu and option fields, the menu pictures and the
// high-score table with its file.
#ifndef ZELVO_SCORES_SCORES_H
#define ZELVO_SCORES_SCORES_H

#include "shell/kd.h"

#include <cstdint>

// Rows in the high-score table.
constexpr int SCORE_ROWS = 8;

// One row of the table and one 260-byte record of scores.dat.
struct ScoreEntry {
    char name[256]; // zero-terminated; bytes after the terminator are kept as they are
    int32_t score;  // points
};

class HighScores {
public:
    int32_t newscore = 0;                // score waiting for a name
    int32_t namelen = 0;                 // characters typed; where the next one goes
    bool entering = false;               // a name is being typed
    char name[255] = {};                 // the name being typed, zero-terminated
    ScoreEntry entries[SCORE_ROWS] = {}; // best first after any insert
    bool keepfile = false;               // scores.dat exists but could not be read: never written
    ScoreEntry unsaved[SCORE_ROWS] = {}; // names stored this run that no save has put in the
                                         // file yet, oldest first
    int unsaved_count = 0;               // rows of `unsaved` in use

    // The table as scores.dat holds it: SCORE_ROWS records of 260 bytes.
    void to_bytes(unsigned char *image) const;

    // Fills the table from bytes laid out as scores.dat holds them.
    void from_bytes(const unsigned char *image);

    // Fills the table from scores.dat. A missing file gets the default table,
    // written at once; one that cannot be read gets the default table in
    // memory only, and the file is left alone for the run.
    void readfile();

    // Saves to scores.dat (through its symbolic links), replacing the file
    // atomically. Other games may share the file, so under a lock the file is
    // read as it is now and this run's unsaved names are stored into it
    // (merge_into); a lock that cannot be had within two seconds is reported
    // in one line on standard error, and the file is read and merged into all
    // the same. A failure is reported on standard error and the game goes on.
    void writefile();

    // Stores this run's unsaved names into `image`, a table laid out as
    // scores.dat holds it, by the rules of name entry: in the order they were
    // stored, each one that beats the image's last row is inserted.
    void merge_into(unsigned char *image) const;

    // True when `score` beats the last row.
    bool qualifies(int score) const;

    // Puts a new row in score order below equal scores; the last row drops
    // out. The name is noted as unsaved for the next save.
    void insert(const char *name, int score);

    // Puts a new row in the table as insert does, without noting it.
    void place(const char *name, int score);
};

class StartScreen {
public:
    int menuindex = 0;   // selected start-menu item, 0 to 3
    int optlines = 10;   // pending lines per speed step, 5 to 15
    int optwindowed = 1; // pending display mode: 0 full screen, else window
    int optindex = 0;    // selected options line, 0 or 1
    HighScores scores;   // the table and the name entry
    KdImage menubg;      // backdrop of the menu, options, credits and high-score screens
    KdImage cursor;      // start-menu cursor, magenta transparent
    int cursorx = 0;     // where the cursor is drawn, pixels
    int cursory = 0;     // where the cursor is drawn, pixels

    // Reads the table from scores.dat.
    StartScreen();

    // Frees the pictures, then writes the table to scores.dat.
    ~StartScreen();
};

// The start screen. Menu fields written by the menu and options keys and by
// load; the table read at construction, written at destruction.
extern StartScreen pstart;

// Ends a game: shows the high-score screen, opening name entry for a qualifying score.
void gameover();

// The high-score screen: draws the table or the name entry. Called by render.
void highscores_draw();

// The high-score screen's keys. Called by keydown.
void highscores_key(int key);

// Row `row` (0 to 7) of the table as the high-score screen writes it, e.g. "1) Unknown User: 0".
void highscores_row(int row, char *text, size_t size);

#endif
