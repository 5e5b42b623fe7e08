// The duel scene: player 1's half at the top, turned to face across the
// table; player 0's half at the bottom; the score bars meet at the "VS"
// badge in the middle band.
#include <string>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/quiz/duel/duel.h"
#include "games/scene_kit.h"
#include "widgets/answer_mark.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// The sizes add up to 1280 units: 560 + 160 + 560. The halves hang on the bottom and top edges and
// the bands on the centre, so on a canvas of that height they meet without overlap. Change one
// size and the other has to give way.
constexpr float kHalf = 560;  // height of each player's half
constexpr float kBand = 160;  // the middle band with the bars


// A player's half of a container: bottom for player 0, top (turned 180
// degrees, so its own "down" faces player 1) for player 1.
GameObject& Half(Engine& e, const std::string& name, GameObject& parent, int pid) {
  // Both places stretch across the parent's width and have a fixed height; they differ in the edge
  // they are pinned to.
  const ui::Place p = pid == 0 ? ui::Place{{0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, kHalf}}
                               : ui::Place{{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, kHalf}};
  GameObject& h = ui::NewElement(e, name, parent, p);
  if (pid == 1) {
    // Turn about the half's centre: pivot in the middle, placed half down.
    auto* rt = h.GetComponent<RectTransform>();
    // With the pivot left on the top edge, a turn of 180 degrees would swing the half up out of
    // its parent. Centring the pivot and moving it 280 units down (560 / 2) keeps the same
    // rectangle, and the turn then happens in place.
    rt->pivot = {0.5f, 0.5f};
    rt->anchoredPosition = {0, -kHalf * 0.5f};
    h.transform().localEulerAngles.z = 180;
  } else {
    auto* rt = h.GetComponent<RectTransform>();
    // No turn is needed here, but the pivot is centred too, so both halves are placed by their
    // middle. 280 units above the bottom edge still covers 0 to 560.
    rt->pivot = {0.5f, 0.5f};
    rt->anchoredPosition = {0, kHalf * 0.5f};
  }
  return h;
}

// Ids count from 0 while the texts on screen count from 1: pid 0 is shown as "Player 1" and pid 1
// as "Player 2".
Color PlayerColor(int pid) { return pid == 0 ? style::kPink : style::kTeal; }
}  // namespace

// Builds three sibling screens (play, ready, over) and hands plain pointers to their parts to the
// controller. The button callbacks keep references to ctrl and to the panels, so these components
// must live as long as the buttons can be pressed.
void BuildDuel(Engine& e) {
  GameObject& canvas_obj = ui::NewCanvas(e, "Canvas");
  // Player 2's colour glows at the top, player 1's at the bottom.
  Backdrop(e, canvas_obj, Glow::Top(-240, -80, 520, style::kTeal.WithAlpha(0.08f)),
           Glow::Low(240, 80, 520, style::kPink.WithAlpha(0.09f)));

  GameObject& ctrl_obj = e.CreateObject("MT_Control");
  SongSource(ctrl_obj.AddComponent<AudioSource>());
  auto& ctrl = ctrl_obj.AddComponent<MT_Control>();
  ctrl.cvScaler = canvas_obj.GetComponent<Canvas>();
  ctrl.sFX = {Sfx(e, "Sfx/right"), Sfx(e, "Sfx/wrong"), Sfx(e, "Sfx/levelcomplete")};
  GameObject& q_obj = e.CreateObject("MT_Question");
  auto& question = q_obj.AddComponent<MT_Question>();
  // The two hold plain pointers to each other, so neither may be destroyed while the other is
  // still in use.
  question.mControl = &ctrl;
  ctrl.qControl = &question;

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas_obj, ui::Fill());
  // Middle band: the two bars grow from the screen's sides to the badge.
  GameObject& band = ui::NewElement(e, "Band", play, {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, kBand}});
  // Insets of 40 above and below leave a strip 80 high (160 - 80), which frames the 60-high bars
  // with 10 units on either side.
  Deco(e, "BandBack", band, ui::Fill(0, 40, 0, 40), style::kNight, 0);
  std::array<RectTransform*, 2> bars{};
  std::array<GameObject*, 2> play_quit{};
  for (int pid = 0; pid < 2; ++pid) {
    // The bars belong to the band, not to a turned half. Player 1's bar starts at the screen's
    // right side, which is the left side for someone facing from the top, so both players see
    // their own bar grow from their left.
    const bool left = pid == 0;
    // Anchor and pivot sit on the same side edge, so a wider bar grows towards the middle only.
    // The width starts at 0, which is an empty score.
    const ui::Place p{{left ? 0.0f : 1.0f, 0.5f}, {left ? 0.0f : 1.0f, 0.5f}, {left ? 0.0f : 1.0f, 0.5f},
                      {0, 0}, {0, 60}};
    GameObject& bar = Deco(e, "_ScoreScale" + std::to_string(pid), band, p, PlayerColor(pid), 0);
    bars[pid] = bar.GetComponent<RectTransform>();
  }
  // Made after the bars so that it lies over their inner ends. Each radius is half its size (150
  // and 75, 124 and 62, 104 and 52), which makes the three layers circles.
  GameObject& badge = Deco(e, "_WNCircle", band, ui::Center(0, 0, 150, 150), style::kCard, 75);
  Deco(e, "BadgeRing", badge, ui::Center(0, 0, 124, 124), style::kCoral, 62);
  Deco(e, "BadgeCore", badge, ui::Center(0, 0, 104, 104), style::kCardHi, 52);
  ui::NewText(e, "BadgeText", badge, ui::Fill(), "VS", 44, style::kInk, TextAnchor::MiddleCenter, true);
  ctrl._WNCircle = badge.GetComponent<RectTransform>();

  for (int pid = 0; pid < 2; ++pid) {
    const std::string P = "P" + std::to_string(pid);
    GameObject& half = Half(e, P + "Panel", play, pid);
    auto& ui_c = half.AddComponent<MT_PlayUI>();
    ui_c.mControl = &ctrl;
    ui_c.myID = pid;
    // 1 - pid names the rival: 0 gives 1 and 1 gives 0. It holds for exactly two players.
    ui_c.otID = 1 - pid;
    ui_c._ScoreScale = bars[pid];
    ui_c._ANsColor = {style::kCardHi, style::kRight, style::kWrong};
    ctrl._UIManagers[pid] = &ui_c;

    // Header row, at the far edge of the half (nearest its player).
    Deco(e, P + "Tag", half, {{0, 0}, {0, 0}, {0, 0}, {36, 24}, {230, 64}}, PlayerColor(pid), 32);
    ui::NewText(e, P + "Name", half, {{0, 0}, {0, 0}, {0, 0}, {36, 24}, {230, 64}},
                pid == 0 ? "Player 1" : "Player 2", 30, style::kNight, TextAnchor::MiddleCenter, true);
    // A phone has no Escape key: each player has a way out on their own side.
    GameObject& leave = ui::NewButton(e, P + "BtnQuitPlay", half, {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {15, 24}, {160, 64}},
                                      "Quit", style::kCardHi, style::kInk, 32, 28);
    leave.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickQuit(); });
    play_quit[pid] = &leave;
    // The quit button's x of 15 centres it between the name tag and this pill. The tag ends at 36
    // + 230 = 266 and the pill begins at width - 236, so the midpoint is width / 2 + 15. A new
    // width for either one moves that point.
    GameObject& pill = Deco(e, P + "ScorePill", half, {{1, 0}, {1, 0}, {1, 0}, {-36, 24}, {200, 64}}, style::kCard, 32);
    GameObject& st = ui::NewText(e, P + "_TxtScore", pill, ui::Fill(), "0", 36, style::kInk,
                                 TextAnchor::MiddleCenter, true);
    ui_c.sTxt = st.GetComponent<Text>();

    // Four answers in two columns.
    GameObject& qs = ui::NewElement(e, P + "_SongQuestion", half, ui::Fill(0, 100, 0, 24));
    for (int i = 0; i < 4; ++i) {
      // Answers run left to right, then down: 0 and 1 on top, 2 and 3 below. Centres 344 apart
      // with buttons 328 wide leave a gap of 16; 208 apart with 188 high leaves 20. The block is
      // 396 high and fits the 436 left by the insets (560 - 100 - 24).
      const float x = (i % 2 == 0) ? -172.0f : 172.0f;
      const float y = (i < 2) ? 104.0f : -104.0f;
      GameObject& btn = ui::NewImage(e, P + "Answer" + std::to_string(i), qs, ui::Center(x, y, 328, 188),
                                     style::kCardHi, 32);
      // i is copied because the loop goes on changing it. ui_c refers to the component itself, so
      // that reference outlasts this pass of the loop.
      btn.AddComponent<Button>().AddListener([&ui_c, i] { ui_c.UserAnswer(i); });
      // The larger inset of 40 is at the top, where the key badge and the answer mark sit. A title
      // gets 292 by 136 units.
      GameObject& t = ui::NewText(e, "Label", btn, ui::Fill(18, 12, 18, 40), "", 28, style::kInk,
                                  TextAnchor::MiddleCenter, true);
      // The desktop key for this answer: 1 to 4 for player 1, 7 to 0 for player 2.
      static constexpr const char* kKeys[2][4] = {{"1", "2", "3", "4"}, {"7", "8", "9", "0"}};
      // This draws the label only. A change of keys must also be made where they are read and in
      // the hint on the ready card.
      KeyBadge(e, btn, 14, 12, kKeys[pid][i], 44, 24);
      AddAnswerMark(e, btn, 44, 14);
      // The mark is found by its child name, so AddAnswerMark has to run first and keep that name.
      if (auto* rt = btn.FindChild("AnswerMark")->GetComponent<RectTransform>()) {
        // Top right corner, clear of the title.
        rt->anchorMin = rt->anchorMax = rt->pivot = {1, 1};
        // Anchors and pivot are all the top right corner, so negative offsets move the mark
        // inwards: 14 left and 12 down.
        rt->anchoredPosition = {-14, -12};
      }
      // Text, image and click callback share the index i. They must stay in step, or a tap would
      // be judged against another title.
      ui_c._SAnswer[i] = t.GetComponent<Text>();
      ui_c._SAns[i] = btn.GetComponent<Image>();
    }
    ui_c._SongQuestion = &qs;

    // Countdown before each question.
    GameObject& next = ui::NewElement(e, P + "_NextAlertGroup", half, ui::Fill(0, 100, 0, 24));
    // The countdown area has the same insets as the answers, so one can take the other's place
    // while the header row stays visible.
    GameObject& ncard = Deco(e, P + "NextCard", next, ui::Center(0, 0, 520, 300), style::kCard, 48);
    ui::NewText(e, "NextLabel", ncard, ui::Top(0, 30, 520, 50), "Next song in", 32, style::kMuted,
                TextAnchor::MiddleCenter);
    // An x of 190 centres the ring in the card: (520 - 140) / 2.
    GameObject& ring = Deco(e, "NextRing", ncard, ui::Top(190, 96, 140, 140), PlayerColor(pid), 70);
    GameObject& cnt = ui::NewText(e, P + "_TxtNext", ring, ui::Fill(), "3", 72, style::kNight,
                                  TextAnchor::MiddleCenter, true);
    ui_c.nextCountdown = cnt.GetComponent<Text>();
    ui_c._NextAlertGroup = &next;

    // Shown over this half's answers when the other player took the question;
    // it also catches taps so none reach the buttons beneath.
    GameObject& loss = ui::NewImage(e, P + "_LossTurn", half, ui::Fill(0, 100, 0, 24), style::kNight.WithAlpha(0.72f), 36);
    GameObject& lcard = Deco(e, P + "LossCard", loss, ui::Center(0, 0, 480, 140), style::kCoral, 40);
    GameObject& ltext = ui::NewText(e, P + "LossText", lcard, ui::Fill(), MT_PlayUI::kTooSlow, 44, style::kInk,
                                    TextAnchor::MiddleCenter, true);
    ui_c._LossText = ltext.GetComponent<Text>();
    // The longer of the two messages, kTheirMiss, has 16 characters, so switching between them
    // fits the reserved space and needs no new allocation.
    ui_c._LossText->text.reserve(32);
    // The cover starts 100 units above the half's lower edge, while the header row ends at 24 + 64
    // = 88. The quit button therefore stays within reach of a player who is locked out.
    ui_c._LossTurn = &loss;
  }
  // The three screen pointers are not declared in MT_Control itself; they come from its base,
  // GameScreens.
  ctrl._PlayUI = &play;

  // ---- ready screen ----
  GameObject& pre = ui::NewElement(e, "_Pregame", canvas_obj, ui::Fill());
  GameObject& mid = ui::NewElement(e, "PreBand", pre, {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, kBand}});
  ui::NewText(e, "PreTitle", mid, ui::Center(-70, 24, 460, 60), "Vellora Duel", 46, style::kInk,
              TextAnchor::MiddleLeft, true);
  ui::NewText(e, "PreRule", mid, ui::Center(-70, -30, 460, 40), "First to 5 points wins", 26, style::kMuted,
              TextAnchor::MiddleLeft);
  GameObject& quit_pre = ui::NewButton(e, "BtnQuit", mid, {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-30, 0}, {150, 70}},
                                       "Quit", style::kCardHi, style::kInk, 35, 28);
  quit_pre.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickQuit(); });
  for (int pid = 0; pid < 2; ++pid) {
    const std::string P = "P" + std::to_string(pid);
    GameObject& half = Half(e, P + "PreHalf", pre, pid);
    // The boxes inside are laid out for a card 640 wide, which is a half 720 wide less two insets
    // of 40. The button's x of 120 centres it on that basis: (640 - 400) / 2.
    GameObject& card = Deco(e, P + "ReadyCard", half, ui::Fill(40, 40, 40, 30), style::kCard, 48);
    ui::NewText(e, "Who", card, ui::Top(0, 36, 640, 56), pid == 0 ? "Player 1" : "Player 2", 40,
                PlayerColor(pid), TextAnchor::MiddleCenter, true);
    ui::NewText(e, "How", card, ui::Top(40, 96, 560, 80),
                "A song plays: tap its title first. Right scores for you, wrong scores for your rival.", 24,
                style::kMuted, TextAnchor::MiddleCenter);
    // The button's own label is empty because two children laid over it show the state: the
    // waiting text and the "Ready!" plate.
    GameObject& btn = ui::NewButton(e, P + "BtnReady", card, ui::Top(120, 214, 400, 140), "", PlayerColor(pid),
                                    style::kNight, 70, 40);
    btn.GetComponent<Button>()->AddListener([&ctrl, pid] { ctrl.ClickPreReady(pid); });
    GameObject& not_ready = ui::NewText(e, P + "_PNot", btn, ui::Fill(), "Tap when ready", 36, style::kNight,
                                        TextAnchor::MiddleCenter, true);
    GameObject& ready = ui::NewElement(e, P + "_PReady", btn, ui::Fill());
    // The plate fills the button and has the same radius of 70, so it hides the player's colour
    // and the waiting text completely.
    Deco(e, "ReadyBack", ready, ui::Fill(), style::kRight, 70);
    ui::NewText(e, "ReadyText", ready, ui::Fill(), "Ready!", 44, style::kInk, TextAnchor::MiddleCenter, true);
    ui::NewText(e, kKeysHint, card, ui::Top(0, 372, 640, 36), pid == 0 ? "or press 1 to 4" : "or press 7 to 0", 24,
                style::kMuted, TextAnchor::MiddleCenter);
    // This text covers the whole button, so it is taken out of hit testing to leave the tap to the
    // button.
    not_ready.GetComponent<Text>()->raycastTarget = false;
    ctrl._PNot[pid] = &not_ready;
    ctrl._PReady[pid] = &ready;
  }
  ctrl._Pregame = &pre;

  // ---- game over ----
  GameObject& over = ui::NewElement(e, "_Over", canvas_obj, ui::Fill());
  GameObject& omid = ui::NewElement(e, "OverBand", over, {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, kBand}});
  // The pair is centred as a whole: this button spans -240 to 0 and the quit button 40 to 240.
  GameObject& retry = ui::NewButton(e, "BtnRetry", omid, ui::Center(-120, 0, 240, 90), "Play again", style::kPink,
                                    style::kInk, 45, 30);
  retry.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickRetry(); });
  GameObject& quit = ui::NewButton(e, "BtnQuitOver", omid, ui::Center(140, 0, 200, 90), "Quit", style::kCardHi,
                                   style::kInk, 45, 30);
  quit.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickQuit(); });
  for (int pid = 0; pid < 2; ++pid) {
    const std::string P = "P" + std::to_string(pid);
    GameObject& half = Half(e, P + "OverHalf", over, pid);
    GameObject& win = ui::NewElement(e, P + "_Winner", half, ui::Fill());
    GameObject& card = Deco(e, P + "WinCard", win, ui::Fill(40, 40, 40, 30), style::kCard, 48);
    GameObject& crown = Deco(e, "Crown", card, ui::Top(250, 50, 140, 140), style::kGold, 70);
    // The star is optional. Without Resources or the picture, the crown stays a plain gold disc.
    if (auto* res = e.Get<Resources>())
      if (TexturePtr star = res->LoadPicture("Images/star")) {
        GameObject& icon = Deco(e, "Star", crown, ui::Center(0, 0, 96, 96), kWhite, 0);
        icon.GetComponent<Image>()->SetTexture(star);
      }
    ui::NewText(e, P + "WinText", card, ui::Top(0, 220, 640, 80), "You win!", 64, style::kGold,
                TextAnchor::MiddleCenter, true);
    ui::NewText(e, "WinSub", card, ui::Top(0, 310, 640, 50),
                pid == 0 ? "Player 1 takes the duel" : "Player 2 takes the duel", 30, style::kMuted,
                TextAnchor::MiddleCenter);
    ctrl._Winner[pid] = &win;

    // The other player's half is not left empty.
    GameObject& lose = ui::NewElement(e, P + "_Loser", half, ui::Fill());
    GameObject& lcard = Deco(e, P + "LoseCard", lose, ui::Fill(40, 40, 40, 30), style::kCard, 48);
    ui::NewText(e, P + "LoseText", lcard, ui::Top(0, 120, 640, 80), "Good game!", 60, PlayerColor(pid),
                TextAnchor::MiddleCenter, true);
    GameObject& fin = ui::NewText(e, P + "_FinalScore", lcard, ui::Top(0, 214, 640, 50), "", 32, style::kInk,
                                  TextAnchor::MiddleCenter, true);
    ui::NewText(e, "LoseSub", lcard, ui::Top(0, 274, 640, 44), "Play again for a rematch", 26, style::kMuted,
                TextAnchor::MiddleCenter);
    // The win and lose panels fill the same half, so only one of them can be shown there at a
    // time.
    lose.SetActive(false);
    ctrl._Loser[pid] = &lose;
    ctrl._FinalScore[pid] = fin.GetComponent<Text>();
  }
  ctrl._Over = &over;
  // One quit button per screen is passed. Both buttons on the play screen call the same ClickQuit,
  // so the one of player 0 stands for the pair.
  AddEscapeQuit(e, {&quit_pre, play_quit[0], &quit});
}

}  // namespace vellora
