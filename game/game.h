// The game: board, falling piece, counters and block pictures, and the rules
// that move them.
#ifndef ZELVO_GAME_GAME_H
#define ZELVO_GAME_GAME_H

#include "shell/kd.h"
#include "game/board.h"

// Colour codes: 0 is an empty cell, 1 to 9 are block colours, 10 is loaded but never placed.
constexpr int COLOR_EMPTY = 0;
constexpr int COLOR_COUNT = 11;

class Game {
public:
    class TileMatrix {
    public:
        class GameBlock {
        public:
            class Color {
            public:
                int c0 = 0; // top cell, colour code
                int c1 = 0; // middle cell, colour code
                int c2 = 0; // bottom cell, colour code

                // Rolls three codes 1 to 9, code 1 twice as likely, never all three equal.
                void randcolor();
            };

            Color color;     // the falling piece
            Color nextcolor; // the piece shown in the preview
            int col = 0;     // column of the piece, 0 to 7
            int row = 0;     // row of the piece's top cell, 0 to 14
        };

        int score = 0;                           // points of this game, 6 per cleared triple
        int tabs = 0;                            // triples cleared in this game
        int speed = 20;                          // frames between two falls of the piece
        int tabcount = 0;                        // triples cleared since the last speed step
        GameBlock block;                         // the falling piece and the next one
        int board[STORE_ROWS * STORE_COLS] = {}; // colour codes, row-major; margin always 0

        // The code at (row, col); 0 anywhere outside the playing field.
        int cell(int row, int col) const;

        // Writes a code into the playing field; the caller keeps (row, col) inside it.
        void set(int row, int col, int code);
    };

    bool paused = false;             // toggled by P, cleared by newgame
    bool moved_while_paused = false; // a key moved or turned the piece while paused; see below
    int wait = 0;                    // frames since the piece last fell; see below
    TileMatrix matrix;               // board, piece and counters
    KdImage images[COLOR_COUNT];     // block pictures by colour code
    KdImage background;              // the game screen's backdrop

    // `wait` is changed by logic alone, and nothing resets it, not a pause, a
    // new game or another screen, so a game starts with whatever count the
    // last one left. Kept as players know it.

    // The keys move and turn a paused piece as they do a falling one, so a
    // player could think over every piece with the clock stopped. Such a game
    // plays on as always; `moved_while_paused` (set by the game keys, cleared
    // by newgame) only says so, for whoever judges the game afterwards (the
    // verifier, the page on a score board).

    Game();

    // Starts a game: empty board, counters reset, the preview becomes the piece.
    void newgame();

    // One step of the rules: land the piece, or clear triples, or let blocks fall.
    void blockProc();

    // Dissolves part of the cell at (row, col) into black on the display.
    void draweffect(int row, int col);

    // Draws the non-empty cells of the board.
    void drawmatrix();

    // The unpaused part of a game frame: wait, timed fall, board pass.
    void logic();
};

// The game. Reset by newgame (load and the start menu), advanced by the game
// frame and the game keys, read by gameover.
extern Game game;

// Cleared triples per speed step. Set by the options' Apply, read by the board pass.
extern int linenum;

// The screen position of cell (row, col), or (-1, -1) outside the playing field.
void getcords(int row, int col, int &x, int &y);

// The game screen: draws one frame and, unless paused, advances the game. Called by render.
void game_frame();

// The pause line drawn over a paused game (pause.cpp). Called by the game frame.
void pause_draw();

// The game screen's keys. Called by keydown.
void game_key(int key);

#endif
