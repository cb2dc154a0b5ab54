// The end of a game.
#include "scores/scores.h"
#include "game/game.h"

void gameover() {
    kdhwnd.screen = SCREEN_SCORES;
    HighScores &table = pstart.scores;
    if (table.qualifies(game.matrix.score)) {
        // Copied because newgame resets the game's score, while highscores_key inserts this one
        // only on Return.
        table.newscore = game.matrix.score;
        table.entering = true;
        table.name[0] = '\0';
        table.namelen = 0;
    }
}
