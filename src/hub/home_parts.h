// The pieces the Home scene's builder (home_scene.cpp) puts together, one
// job a file: the main screen (home_main.cpp), the group pages and their
// tiles (home_tiles.cpp), the dialogs (home_dialogs.cpp).
#pragma once
#include <array>
#include <vector>

#include "engine/render/texture.h"
#include "widgets/style.h"

namespace ve {
class Engine;
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {
class DailyDisplay;
class HomeControl;
class HomeItem;
class PolicyView;
class SettingsPanel;
class UnlockGame;
}  // namespace vellora

namespace vellora::home {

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

struct MainRefs {
  ve::GameObject* main = nullptr;
  ve::GameObject* unlock_entry = nullptr;
  ve::GameObject* footer = nullptr;
  ve::GameObject* welcome = nullptr;
  ve::Text* welcome_text = nullptr;
  std::array<ve::Image*, 3> indicators{};
  std::vector<ve::GameObject*> locks;
};
MainRefs BuildMain(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);

// The three pages of tiles, one tile a row of the games' table; by game id.
struct TileRefs {
  ve::GameObject* casual = nullptr;
  ve::GameObject* goodies = nullptr;
  ve::GameObject* online = nullptr;
  std::vector<ve::GameObject*> visuals, names;
  std::vector<HomeItem*> items;
  std::vector<ve::TexturePtr> icons;
};
TileRefs BuildTiles(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);

UnlockGame& BuildQuiz(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);
SettingsPanel& BuildSettings(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);
PolicyView& BuildPolicyView(ve::Engine& e, ve::GameObject& canvas);
DailyDisplay& BuildDaily(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc,
                         const std::array<ve::Image*, 3>& indicators);
ve::GameObject& BuildConsent(ve::Engine& e, ve::GameObject& canvas, HomeControl* hc);

}  // namespace vellora::home
