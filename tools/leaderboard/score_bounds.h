// The most one round of each game can score, from the game's own rules.
// A report above it cannot come from play and is refused.
//
// Timed games, from their clocks and the shortest pause between points:
//  1 Hearty: 45 s, a question every 0.2 s at best, one point each: 226.
//  5 Song Guess: 30 s, every answer followed by a 0.4 s pause, so at most 76
//    answers; streak points 1 (x7), 2 (x2), 3 (x3) and then 5 each: 340.
//  6 Name Check: the untimed first card plus 30 s at one judgement per 0.4 s
//    turn, the same streak points: 340.
// Endless games, from the shortest time one point takes, over a round of
// four hours of flawless play:
//  0 Razi (a block per fall, >= 0.25 s): 57600.  2 Jump Tap (height climbed,
//  <= 20 units/s): 288000.  3 Up and Down (a coin per 7 units at 6 units/s):
//  12500.  4 Angle Jump (a planet per flight, >= 0.25 s): 57600.
//  7 Music Cocktail (3 points per round of >= 9.5 s): 4548.  8 Wheel Of Song
//  (a point per round of >= 1.8 s): 8000.  9 Reverse Song (>= 2.8 s): 5143.
#pragma once
#include <cstdint>

namespace lb {

constexpr int32_t kMaxScore[10] = {57600, 226, 288000, 12500, 57600, 340, 340, 4548, 8000, 5143};

}  // namespace lb
