#include "economy/lives_view.h"

#include <algorithm>
#include <string>

#include "economy/flowers.h"
#include "economy/lives.h"
#include "engine/res/resources.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora {

namespace {
using namespace ve;
using namespace style;
using namespace ui_kit;

}  // namespace

LivesView BuildLives(Engine& e, GameObject& parent, const ui::Place& hearts_place, FlowerManager* wallet,
                     GameObject* game_control) {
  LivesView v;
  // On an object of its own: the reward message goes to one component only.
  GameObject& holder = e.CreateObject("LifeManager");
  auto& lm = holder.AddComponent<LifeManager>();
  lm.fManager = wallet;
  if (game_control) lm.theGameControl = game_control->handle();
  lm.clForHeart = {kPink, kInk.WithAlpha(0.14f)};
  v.lives = &lm;

  // ---- the hearts ----
  GameObject& row = ui::NewElement(e, "HeartRow", parent, hearts_place);
  const float step = hearts_place.size.x / LifeManager::theMaxLives;
  const float side = std::min(step - 8, hearts_place.size.y);
  // Placed by their top centre, so the countdown, wider than a heart, stays
  // centred on the heart whose position it takes.
  auto slot = [&](int i, float w) {
    return ui::Place{{0, 1}, {0, 1}, {0.5f, 1}, {i * step + step * 0.5f, 0}, {w, side}};
  };
  for (int i = 0; i < LifeManager::theMaxLives; ++i)
    lm._HeartHeader[i] = &PicOrDisc(e, "Heart" + std::to_string(i), row, slot(i, side), "Images/heart");
  // Big enough to read at a glance; the empty heart beneath it is only a faint shape.
  lm._LifeRestore = &Line(e, "_LifeRestore", row, slot(0, step + 24), "", std::max(20, static_cast<int>(side * 0.42f)),
                         kGold, TextAnchor::MiddleCenter, true);
  lm._LifeRestore->wrap = false;
  v.hearts = &row;

  // ---- the no-life dialog ----
  GameObject& dialog = DialogBox(e, "NoLifeDialog", parent, 0.72f);
  GameObject& card = Img(e, "NoLifeCard", dialog, ui::Center(0, 0, 640, 860), kCard, 40);
  Img(e, "Band", card, ui::Top(0, 0, 640, 300), kCardHi, 40);
  Image& big = PicOrDisc(e, "Heart", card, ui::Top(250, 36, 140, 140), "Images/heart");
  big.color = kInk.WithAlpha(0.22f);
  Line(e, "Title", card, ui::Top(0, 190, 640, 50), "Out of lives", 42, kInk, TextAnchor::MiddleCenter, true);
  Line(e, "Subtitle", card, ui::Top(0, 246, 640, 34), "Next life in", 24, kMuted);
  lm._StatusDialog = &Line(e, "_StatusDialog", card, ui::Top(0, 314, 640, 90), "", 72, kGold, TextAnchor::MiddleCenter, true);
  Line(e, "Or", card, ui::Top(0, 412, 640, 34), "or get all 5 lives back now", 24, kMuted);

  GameObject& watch =
      Btn(e, "BtnWatchAds", card, ui::Top(60, 470, 520, 92), "", kTeal, [&lm] { lm.ClickWatchAds(); }, kInk, 30, 28);
  PicOrDisc(e, "Icon", watch, ui::Top(28, 20, 52, 52), "Images/play");
  Line(e, "Label", watch, ui::Top(92, 0, 400, 92), "Watch a video", 30, kInk, TextAnchor::MiddleLeft, true);

  GameObject& pay = Btn(e, "BtnSpendToRestore", card, ui::Top(60, 580, 520, 92), "", kPink,
                        [&lm] { lm.ClickSpendToRestore(); }, kInk, 30, 28);
  PicOrDisc(e, "Icon", pay, ui::Top(28, 20, 52, 52), "Images/flower");
  Line(e, "Label", pay, ui::Top(92, 0, 400, 92), "Refill for " + std::to_string(LifeManager::kRestorePrice) + " flowers",
      30, kInk, TextAnchor::MiddleLeft, true);

  Btn(e, "BtnCloseLives", card, ui::Top(170, 720, 300, 84), "Close", kCardHi, [&lm] { lm.CLickCLose(); }, kInk, 30, 28);
  dialog.SetActive(false);
  lm.myDialog = &dialog;
  v.dialog = &dialog;

  // A failed payment opens the wallet's offers over this dialog.
  if (wallet && wallet->_PanelCollect && wallet->_PanelCollect->parent() == &parent)
    wallet->_PanelCollect->SetAsLastSibling();
  return v;
}

}  // namespace vellora
