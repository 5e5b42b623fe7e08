#include "hub/end_game_view.h"

#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "hub/end_game.h"

namespace vellora {

namespace {
using namespace ve;

TexturePtr Picture(Engine& e, const char* path) {
  auto* res = e.Get<Resources>();
  return res ? res->LoadPicture(path) : nullptr;
}

void NoHits(GameObject& o) {
  if (auto* g = o.GetComponent<Image>()) g->raycastTarget = false;
}

GameObject& PanelButton(Engine& e, const char* name, GameObject& parent, const ui::Place& p, const char* label,
                        Color bg, Color fg) {
  GameObject& b = ui::NewButton(e, name, parent, p, label, bg, fg, 44, 30);
  return b;
}
}  // namespace

EndGameView BuildEndGamePanel(Engine& e, GameObject& over, const std::string& title, bool with_replay) {
  EndGameView v;
  GameObject& dim = ui::NewImage(e, "Dim", over, ui::Fill(), style::kNight.WithAlpha(0.86f));
  (void)dim;  // takes the taps that would reach the play field

  GameObject& card = ui::NewImage(e, "EndCard", over, ui::Center(0, 10, 624, 860), style::kCard, 44);
  NoHits(card);
  v.card = &card;
  GameObject& band = ui::NewImage(e, "Band", card, ui::Top(0, 0, 624, 150), style::kCardHi, 44);
  NoHits(band);
  ui::NewText(e, "Title", card, ui::Top(0, 34, 624, 40), "GAME OVER", 26, style::kPink, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "GameName", card, ui::Top(0, 76, 624, 52), title, 40, style::kInk, TextAnchor::MiddleCenter, true);

  auto& panel = over.AddComponent<EndGame>();
  panel.CLForStar = {style::kStarOff, kWhite};
  TexturePtr star = Picture(e, "Images/star");
  const float sx[3] = {-170, 0, 170}, sy[3] = {205, 180, 205}, sz[3] = {136, 168, 136};
  for (int i = 0; i < 3; ++i) {
    // A plain disc stands in when the star picture is missing.
    GameObject& s = ui::NewImage(e, "Star" + std::to_string(i), card,
                                 {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {sx[i], -sy[i] - sz[i] * 0.5f + 10}, {sz[i], sz[i]}},
                                 style::kStarOff, star ? 0 : sz[i] * 0.5f);
    auto* img = s.GetComponent<Image>();
    img->raycastTarget = false;
    if (star) {
      img->SetTexture(star);
      img->preserveAspect = true;
    }
    panel._Stars.push_back(img);
  }

  GameObject& score = ui::NewText(e, "_TxtEndScore", card, ui::Top(20, 400, 584, 80), "score: 0", 60, style::kInk,
                                  TextAnchor::MiddleCenter, true);
  panel.cScore = score.GetComponent<Text>();
  GameObject& best = ui::NewText(e, "_TxtEndBest", card, ui::Top(20, 482, 584, 48), "best: 0", 32, style::kGold,
                                 TextAnchor::MiddleCenter, true);
  panel.bScore = best.GetComponent<Text>();

  GameObject& badge = ui::NewImage(e, "_DLCompletion", card, ui::Top(92, 552, 440, 70), style::kTeal, 35);
  NoHits(badge);
  if (TexturePtr check = Picture(e, "Images/check")) {
    GameObject& icon = ui::NewImage(e, "Check", badge, ui::Top(14, 9, 52, 52), kWhite);
    icon.GetComponent<Image>()->SetTexture(check);
    NoHits(icon);
  }
  ui::NewText(e, "Label", badge, ui::Fill(64, 0, 14, 0), "Daily mission complete!", 27, Color::Hex(0x0B2B24),
              TextAnchor::MiddleCenter, true);
  badge.SetActive(false);
  panel._DLCompletion = &badge;

  // Buttons: the replay (when offered) is the big one; home and the board sit below.
  const float top = with_replay ? 650 : 668;
  if (with_replay) {
    GameObject& r = PanelButton(e, "BtnReplay", card, ui::Top(52, top, 520, 92), "Play again", style::kPink, style::kInk);
    r.GetComponent<Button>()->AddListener([&panel] { panel.ClickReplay(); });
    v.replay = &r;
  }
  const float row = with_replay ? top + 108 : top;
  const float h = with_replay ? 76 : 92;
  GameObject& home = PanelButton(e, "BtnHome", card, ui::Top(52, row, 250, h), "Home", style::kCardHi, style::kInk);
  home.GetComponent<Button>()->AddListener([&panel] { panel.ClickHome(); });
  GameObject& board =
      PanelButton(e, "BtnLeaderboard", card, ui::Top(322, row, 250, h), "Leaderboard", style::kCardHi, style::kInk);
  board.GetComponent<Button>()->AddListener([&panel] { panel.clickLeaderBoard(); });
  v.home = &home;
  v.leaderboard = &board;
  v.panel = &panel;
  return v;
}

}  // namespace vellora
