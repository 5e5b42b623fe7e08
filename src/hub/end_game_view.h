// Builds the end-of-game panel inside a game's game-over container.
#pragma once
#include <string>

#include "engine/core/math.h"
#include "widgets/style.h"

namespace ve {
class Engine;
class GameObject;
class Texture;
}  // namespace ve

namespace vellora {

class EndGame;

struct EndGameView {
  EndGame* panel = nullptr;
  ve::GameObject* card = nullptr;
  ve::GameObject* home = nullptr;
  ve::GameObject* leaderboard = nullptr;
  ve::GameObject* replay = nullptr;  // nullptr when the game has none
};

// `over` is the game-over container (a UI element filling the canvas).
// The replay button is made when with_replay is set; the game binds
// EndGame::replay to its own operation.
EndGameView BuildEndGamePanel(ve::Engine& e, ve::GameObject& over, const std::string& title, bool with_replay);

}  // namespace vellora
