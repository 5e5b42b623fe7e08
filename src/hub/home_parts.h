// The pieces the Home scene's builder (home_scene.cpp) puts together, one
// job a file: the main screen (home_main.cpp), the group pages and their
// tiles (home_tiles.cpp), the dialogs (home_dialogs.cpp).
#pragma once
#include <array>

#include "engine/core/engine.h"
#include "engine/render/texture.h"
#include "engine/scene/game_object.h"
#include "engine/ui/builder.h"
#include "engine/ui/graphics.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora {
class DailyDisplay;
class HomeControl;
class PolicyView;
class SettingsPanel;
class UnlockGame;
}  // namespace vellora

namespace vellora::home {

// What every piece's builder speaks: the engine's UI, the helpers, the hub's colours.
using ve::Color;
using ve::GameObject;
using ve::TextAnchor;
namespace ui = ve::ui;
using namespace ui_kit;
using namespace style::hub;

// The main screen's five group buttons and the pages they open.
struct GroupLook {
  const char* title;
  const char* subtitle;  // after the number of its games, when `counted`
  const char* icon;
  ve::Color from, to;
  bool counted = false;
};
inline constexpr GroupLook kGroups[5] = {
    {"Arcade", " quick games", "Images/tile2", style::hub::kCoral, style::hub::kPink, true},
    {"Music Quiz", " song quizzes", "Images/tile5", style::hub::kViolet, style::hub::kIndigo, true},
    {"Puzzle & Rhythm", "Faces and beats", "Images/tile10", style::hub::kMint, style::hub::kOcean},
    {"Duel", "2 players, 1 phone", "Images/tile6", style::hub::kPink, style::hub::kOrchid},
    {"Gallery", "Photos of the members", "Members/m3", style::hub::kGold, style::hub::kCoral},
};

// The main screen, into the HomeControl's fields; returns the missions
// button's three indicators.
std::array<ve::Image*, 3> BuildMain(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);

// The three pages of tiles, a tile a row of the games' table, into the
// HomeControl's pages and its lists by game id.
void BuildTiles(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);

UnlockGame& BuildQuiz(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);
SettingsPanel& BuildSettings(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);
PolicyView& BuildPolicyView(ve::Engine& e, ve::GameObject& canvas);
DailyDisplay& BuildDaily(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc,
                         const std::array<ve::Image*, 3>& indicators);
ve::GameObject& BuildConsent(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);

}  // namespace vellora::home
