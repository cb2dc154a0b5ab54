// The high-score table and its file scores.dat.
#include "scores/scores.h"

// Placeholder until this part of the game is written.
void HighScores::readfile() {}
void HighScores::writefile() const {}
bool HighScores::qualifies(int) const { return false; }
void HighScores::insert(const char *, int) {}
