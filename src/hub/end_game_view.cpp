/*
 * Builds the result card inside a game's game-over container and hands its parts to an EndGame
 * component added to that same container. The builder only lays out and connects: it fills
 * EndGame's pointers to texts, stars and bars, points the buttons at its Click methods, and gives
 * it onBadge to resize the card. It then has the panel read the saved record through PrepareFor.
 * The game's id comes from MyCommon's playingGame, so that must be set before the panel is built.
 */
#include "hub/end_game_view.h"

#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "hub/end_game.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;

// Gives nullptr when there is no Resources service, so callers test the result before using it.
TexturePtr Picture(Engine& e, const char* path) {
  auto* res = e.Get<Resources>();
  return res ? res->LoadPicture(path) : nullptr;
}

// Decoration lets taps through to the Dim image behind it, which takes them. Objects without an
// Image are left alone.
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

  // Laid out for the mission badge; without it the buttons and the card's
  // foot move up by the badge's slot, so no empty band is left.
  constexpr float kBadgeSlot = 86;
  // The button area starts at 714. With replay it needs 92 + 16 + 76 = 184, ending at 898 of 930;
  // without it one row of 92 ends at 806 of 840. A change to a button height has to be matched
  // here.
  const float kCardH = with_replay ? 930 : 840;
  GameObject& card = ui::NewImage(e, "EndCard", over, ui::Center(0, 10, 624, kCardH), style::kCard, 44);
  NoHits(card);
  v.card = &card;
  GameObject& band = ui::NewImage(e, "Band", card, ui::Top(0, 0, 624, 150), style::kCardHi, 44);
  NoHits(band);
  ui::NewText(e, "Title", card, ui::Top(0, 34, 624, 40), "GAME OVER", 26, style::kPink, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "GameName", card, ui::Top(0, 76, 624, 52), title, 40, style::kInk, TextAnchor::MiddleCenter, true);

  auto& panel = over.AddComponent<EndGame>();
  panel.CLForStar = {style::kStarOff, kWhite};
  TexturePtr star = Picture(e, "Images/star");
  // Offsets for the left, middle and right star. The middle one is larger and sits higher: its
  // centre is 180 + 84 - 10 = 254 below the card's top, the side ones 205 + 68 - 10 = 263.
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
    // Pushed from left to right, so the index in _Stars is the star's place on the card.
    panel._Stars.push_back(img);
  }

  GameObject& score = ui::NewText(e, "_TxtEndScore", card, ui::Top(20, 366, 584, 76), "score: 0", 60, style::kInk,
                                  TextAnchor::MiddleCenter, true);
  panel.cScore = score.GetComponent<Text>();
  GameObject& note = ui::NewText(e, "_TxtRoundNote", card, ui::Top(20, 442, 584, 36), "", 24, style::kMuted,
                                 TextAnchor::MiddleCenter, true);
  note.SetActive(false);
  panel._TxtRoundNote = note.GetComponent<Text>();

  // The best line and games played on the left, the last ten scores on the right.
  GameObject& best = ui::NewText(e, "_TxtEndBest", card, ui::Top(40, 500, 250, 48), "best: 0", 32, style::kGold,
                                 TextAnchor::MiddleLeft, true);
  panel.bScore = best.GetComponent<Text>();
  GameObject& played = ui::NewText(e, "_TxtPlayed", card, ui::Top(40, 552, 250, 40), "games played: 0", 24,
                                   style::kMuted, TextAnchor::MiddleLeft, true);
  panel._TxtPlayed = played.GetComponent<Text>();
  GameObject& plot = ui::NewImage(e, "RecentPlot", card, ui::Top(300, 490, 296, 118), style::kCardHi, 18);
  NoHits(plot);
  ui::NewText(e, "Caption", plot, ui::Top(12, 6, 272, 24), "last 10 games", 18, style::kMuted, TextAnchor::MiddleLeft,
              true);
  // The tallest bar reaches 28 + 54 = 82 from the plot's foot, just under the caption, whose lower
  // edge is at 118 - 30 = 88.
  panel.recentBarHeight = 54;
  panel.recentColor = style::kMuted;
  panel.latestColor = style::kPink;
  for (int i = 0; i < EndGame::kRecentCount; ++i) {
    // Bars are 18 wide every 28 units and have their pivot at the foot, so a new height grows
    // upwards. The last one spans 265 to 283 of the plot's 296, the same margin of 13 as on the
    // left. Each value is centred on its bar, 13 + 9 = 22.
    GameObject& bar = ui::NewImage(e, "RecentBar" + std::to_string(i), plot,
                                   {{0, 0}, {0, 0}, {0, 0}, {13.0f + i * 28.0f, 28}, {18, 4}}, style::kMuted, 4);
    NoHits(bar);
    bar.SetActive(false);
    panel._RecentBars[static_cast<size_t>(i)] = bar.GetComponent<Image>();
    // The score under its bar.
    GameObject& value = ui::NewText(e, "RecentValue" + std::to_string(i), plot,
                                    {{0, 0}, {0, 0}, {0.5f, 0}, {22.0f + i * 28.0f, 5}, {34, 22}}, "", 15,
                                    style::kMuted, TextAnchor::MiddleCenter, true);
    value.SetActive(false);
    panel._RecentValues[static_cast<size_t>(i)] = value.GetComponent<Text>();
  }

  GameObject& badge = ui::NewImage(e, "_DLCompletion", card, ui::Top(92, 628, 440, 70), style::kTeal, 35);
  NoHits(badge);
  if (TexturePtr check = Picture(e, "Images/check")) {
    GameObject& icon = ui::NewImage(e, "Check", badge, ui::Top(14, 9, 52, 52), kWhite);
    icon.GetComponent<Image>()->SetTexture(check);
    NoHits(icon);
  }
  ui::NewText(e, "Label", badge, ui::Fill(64, 0, 14, 0), "Daily mission complete!", 27, style::kOnTeal,
              TextAnchor::MiddleCenter, true);
  badge.SetActive(false);
  panel._DLCompletion = &badge;

  // Buttons: the replay (when offered) is the big one; home and the board sit below.
  GameObject& buttons = ui::NewElement(e, "Buttons", card, ui::Top(0, 714, 624, kCardH - 714));
  const float top = 0;
  if (with_replay) {
    GameObject& r = PanelButton(e, "BtnReplay", buttons, ui::Top(52, top, 520, 92), "Play again", style::kPink, style::kInk);
    r.GetComponent<Button>()->AddListener([&panel] { panel.ClickReplay(); });
    v.replay = &r;
  }
  // The second row starts below the 92-high replay button and a gap of 16. Its two buttons span 52
  // to 302 and 322 to 572, lining up with the replay button's edges.
  const float row = with_replay ? top + 108 : top;
  const float h = with_replay ? 76 : 92;
  GameObject& home = PanelButton(e, "BtnHome", buttons, ui::Top(52, row, 250, h), "Home", style::kCardHi, style::kInk);
  home.GetComponent<Button>()->AddListener([&panel] { panel.ClickHome(); });
  GameObject& board =
      PanelButton(e, "BtnLeaderboard", buttons, ui::Top(322, row, 250, h), "Leaderboard", style::kCardHi, style::kInk);
  board.GetComponent<Button>()->AddListener([&panel] { panel.clickLeaderBoard(); });
  auto* card_rt = card.GetComponent<RectTransform>();
  auto* buttons_rt = buttons.GetComponent<RectTransform>();
  // The resting position is taken once, before onBadge first runs. Each call works from it and
  // from kCardH, so repeated calls do not add up. With replay and no badge the card is 930 - 86 =
  // 844 high and the buttons start at 628, where the badge would have been.
  const float buttons_y = buttons_rt->anchoredPosition.y;
  // The card stays centred on the screen and only grows by the badge's slot.
  panel.onBadge = [card_rt, buttons_rt, buttons_y, kCardH](bool shown) {
    const float cut = shown ? 0 : kBadgeSlot;
    card_rt->sizeDelta.y = kCardH - cut;
    buttons_rt->anchoredPosition.y = buttons_y + cut;
  };
  panel.onBadge(false);
  // The record is read with the scene, not at the game over.
  panel.PrepareFor(MyCommon::Get().playingGame);
  v.home = &home;
  v.leaderboard = &board;
  v.panel = &panel;
  // The result is no silence: the hub's theme plays softly while it shows.
  AddMusicLoop(e, "Music/hub", [o = over.handle()] {
    // A handle is asked each time instead of keeping a reference, so the test also holds once the
    // container is gone. A hidden parent counts as hidden too.
    const GameObject* g = o.Get();
    return g && g->activeInHierarchy();
  }, nullptr, kEndPanelMusicVolume).gameObject().SetName("EndMusic");
  return v;
}

}  // namespace vellora
