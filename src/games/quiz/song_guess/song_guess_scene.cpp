// The Song Guess scene: pre-game card, the play screen (time bar, score,
// combo, a spinning record while the clip plays, four answer buttons) and
// the end-of-game panel.
#include <cmath>
#include <string>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/quiz/song_guess/song_guess.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"
#include "widgets/answer_mark.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"
#include "games/scene_kit.h"

namespace vellora {

namespace {
using namespace ve;
using scene_kit::Deco;
using scene_kit::Pic;

// While a clip plays the record's mark circles the label, the record
// breathes with the beat and the equaliser bars dance.
class SongVisualizer : public Component {
 public:
  AudioSource* player = nullptr;
  SongQuiz* quiz = nullptr;
  GameObject* disc = nullptr;
  RectTransform* mark = nullptr;
  std::vector<RectTransform*> bars;
  Text* caption = nullptr;

  void Update() override {
    const bool on = player && player->isPlaying();
    const float t = static_cast<float>(engine().time().time());
    if (on) angle_ += 2.4f * engine().time().deltaTime();
    if (mark) mark->anchoredPosition = {34 * std::sin(angle_), 34 * std::cos(angle_)};
    if (disc) {
      const float s = on ? 1.0f + 0.025f * std::sin(t * 9.0f) : 1.0f;
      disc->transform().localScale = {s, s, 1};
    }
    for (size_t i = 0; i < bars.size(); ++i) {
      const float phase = t * (6.0f + 1.7f * i) + i * 1.3f;
      const float h = on ? 18 + 46 * (0.5f + 0.5f * std::sin(phase)) * (0.6f + 0.4f * std::sin(phase * 0.37f + i))
                         : 10;
      bars[i]->sizeDelta.y = h;
    }
    // A clip that has ended (or is missing) leaves the question open.
    const int state = on ? 0 : (quiz && quiz->canPick ? 1 : 2);
    static constexpr const char* kCaption[3] = {"Now playing...", "Pick the title!", "Get ready..."};
    if (caption && state != shown_) caption->SetText(kCaption[state]);
    shown_ = state;
  }

 private:
  float angle_ = 0;
  int shown_ = -1;
};


std::shared_ptr<AudioClip> Sfx(Engine& e, const char* path) {
  auto* res = e.Get<Resources>();
  return res ? res->LoadClip(path) : nullptr;
}

}  // namespace

void BuildSongGuess(Engine& e) {
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  // ---- background ----
  Deco(e, "Background", canvas, ui::Fill(), style::kIndigo, 0);
  Deco(e, "GlowTop", canvas, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {260, -40}, {520, 520}}, style::kPink.WithAlpha(0.10f), 260);
  Deco(e, "GlowLow", canvas, {{0.5f, 0}, {0.5f, 0}, {0.5f, 0.5f}, {-300, 120}, {560, 560}}, style::kCoral.WithAlpha(0.07f), 280);
  GameObject& header = ui::NewElement(e, "Header", canvas, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 120}});
  ui::NewText(e, "Title", header, ui::Top(36, 30, 400, 60), "Song Guess", 44, style::kInk, TextAnchor::MiddleLeft, true);
  GameObject& quit = ui::NewButton(e, "BtnQuit", header, {{1, 1}, {1, 1}, {1, 1}, {-28, -34}, {132, 60}}, "Quit",
                                   style::kCardHi, style::kInk, 30, 26);

  // ---- controller and its helpers ----
  GameObject& ctrl = e.CreateObject("SongGame");
  auto& game = ctrl.AddComponent<SongGame>();
  GameObject& question = e.CreateObject("SongQuiz");
  auto& player = question.AddComponent<AudioSource>();
  auto& quiz = question.AddComponent<SongQuiz>();
  quiz.theControl = &ctrl;
  quiz._Clr = {style::kCardHi, style::kRight, style::kWrong};
  GameObject& combo_obj = e.CreateObject("_Combo");
  combo_obj.AddComponent<AudioSource>();
  auto& combo = combo_obj.AddComponent<ScoreCombo>();
  combo.andHaveSound = true;
  combo.sounds = {Sfx(e, "Sfx/right"), Sfx(e, "Sfx/wrong")};
  GameObject& timer_obj = e.CreateObject("_Timer");
  auto& timer = timer_obj.AddComponent<TimerControl>();
  timer.theControl = &ctrl;
  game.qManager = &quiz;
  game._Combo = &combo;
  game._Timer = &timer;
  quit.GetComponent<Button>()->AddListener([&game] { game.ClickQuit(); });

  // ---- pre-game ----
  GameObject& pre = ui::NewElement(e, "_Pregame", canvas, ui::Fill());
  GameObject& card = Deco(e, "PreCard", pre, ui::Center(0, -20, 624, 900), style::kCard, 48);
  GameObject& disc = Deco(e, "PreDisc", card, ui::Top(192, 60, 240, 240), style::kPink, 120);
  Deco(e, "PreDiscRing", disc, ui::Center(0, 0, 200, 200), style::kCoral, 100);
  if (TexturePtr play = Pic(e, "Images/play")) {
    GameObject& icon = Deco(e, "PlayIcon", disc, ui::Center(6, 0, 120, 120), kWhite, 0);
    icon.GetComponent<Image>()->SetTexture(play);
  } else {
    ui::NewText(e, "PlayIcon", disc, ui::Fill(), "\xE2\x96\xB6", 96, kWhite, TextAnchor::MiddleCenter, true);
  }
  ui::NewText(e, "PreTitle", card, ui::Top(0, 330, 624, 70), "Song Guess", 58, style::kInk, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "PreSub", card, ui::Top(40, 404, 544, 44), "Name the Vellora song from its clip", 28, style::kMuted,
              TextAnchor::MiddleCenter);
  const char* rules[] = {"30 seconds on the clock", "3 right in a row starts a combo", "Keys 1 to 4 pick on desktop"};
  for (int i = 0; i < 3; ++i) {
    GameObject& row = Deco(e, ("Rule" + std::to_string(i)).c_str(), card, ui::Top(60, 476 + i * 74, 504, 60),
                           style::kCardHi, 30);
    Deco(e, "Dot", row, ui::Top(20, 18, 24, 24), i == 1 ? style::kGold : style::kPink, 12);
    ui::NewText(e, "Label", row, ui::Fill(60, 0, 16, 0), rules[i], 26, style::kInk, TextAnchor::MiddleLeft);
  }
  GameObject& best = ui::NewText(e, "_TxtPreBest", card, ui::Top(0, 704, 624, 40), "", 26, style::kGold,
                                 TextAnchor::MiddleCenter, true);
  best.GetComponent<Text>()->SetText("best: " + std::to_string(MyUtils::GetSaveInt("Leaderboard5", 0)));
  GameObject& play_btn =
      ui::NewButton(e, "BtnPlay", card, ui::Top(112, 764, 400, 104), "Play", style::kPink, style::kInk, 52, 40);
  play_btn.GetComponent<Button>()->AddListener([&game] { game.ClickPlay(); });
  game._Pregame = &pre;

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  GameObject& track = Deco(e, "TimeTrack", play, ui::Top(40, 136, 640, 26), style::kNight, 13);
  GameObject& bar = ui::NewImage(e, "_TimeBar", track, {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, {640, 26}}, style::kTeal, 13);
  bar.GetComponent<Image>()->raycastTarget = false;
  timer.theScale = bar.GetComponent<RectTransform>();
  game.timeBar = bar.GetComponent<Image>();
  game.barColor = style::kTeal;
  game.barLowColor = style::kCoral;

  GameObject& score_pill = Deco(e, "ScorePill", play, ui::Top(40, 186, 300, 76), style::kCard, 38);
  GameObject& score = ui::NewText(e, "_TxtScore", score_pill, ui::Fill(24, 0, 16, 0), "score: 0", 36, style::kInk,
                                  TextAnchor::MiddleLeft, true);
  combo.txtScore = score.GetComponent<Text>();
  GameObject& clock = Deco(e, "Clock", play, ui::Top(580, 176, 100, 100), style::kPink, 50);
  GameObject& count = ui::NewText(e, "_TxtCount", clock, ui::Fill(), "30", 44, style::kInk, TextAnchor::MiddleCenter, true);
  timer.txtCount = count.GetComponent<Text>();
  GameObject& combo_txt = ui::NewText(e, "_TxtCombo", play, ui::Top(352, 186, 216, 76), "", 34, style::kGold,
                                      TextAnchor::MiddleCenter, true);
  combo.txtCombo = combo_txt.GetComponent<Text>();

  // The record.
  auto& vis = ctrl.AddComponent<SongVisualizer>();
  vis.player = &player;
  vis.quiz = &quiz;
  GameObject& rec = Deco(e, "Record", play, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0, -440}, {280, 280}}, style::kNight, 140);
  Deco(e, "Groove1", rec, ui::Center(0, 0, 240, 240), style::kCard, 120);
  Deco(e, "Groove2", rec, ui::Center(0, 0, 196, 196), style::kNight, 98);
  Deco(e, "Groove3", rec, ui::Center(0, 0, 156, 156), style::kCard.WithAlpha(0.7f), 78);
  GameObject& label = Deco(e, "RecordLabel", rec, ui::Center(0, 0, 112, 112), style::kPink, 56);
  Deco(e, "LabelRing", label, ui::Center(0, 0, 84, 84), style::kCoral, 42);
  GameObject& mark = Deco(e, "Mark", label, ui::Center(0, 34, 16, 16), style::kInk, 8);
  Deco(e, "Hole", label, ui::Center(0, 0, 22, 22), style::kNight, 11);
  vis.disc = &rec;
  vis.mark = mark.GetComponent<RectTransform>();
  GameObject& eq = ui::NewElement(e, "Equalizer", play, ui::Top(250, 590, 220, 70));
  for (int i = 0; i < 7; ++i) {
    GameObject& b = ui::NewImage(e, "Bar" + std::to_string(i), eq, {{0, 0}, {0, 0}, {0.5f, 0}, {16 + i * 31.0f, 0}, {18, 20}},
                                 i % 2 ? style::kCoral : style::kPink, 9);
    b.GetComponent<Image>()->raycastTarget = false;
    vis.bars.push_back(b.GetComponent<RectTransform>());
  }
  GameObject& cap = ui::NewText(e, "NowPlaying", play, ui::Top(0, 664, 720, 36), "Now playing...", 26, style::kMuted,
                                TextAnchor::MiddleCenter);
  vis.caption = cap.GetComponent<Text>();

  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    GameObject& btn = ui::NewImage(e, "Answer" + n, play, ui::Top(40, 724 + i * 130, 640, 112), style::kCardHi, 32);
    btn.AddComponent<Button>().AddListener([&quiz, i] { quiz.UserAnswer(i); });
    GameObject& t = ui::NewText(e, "Label", btn, ui::Fill(100, 0, 88, 0), "", 32, style::kInk, TextAnchor::MiddleLeft, true);
    AddAnswerMark(e, btn);
    GameObject& key = Deco(e, "Key", btn, ui::Top(22, 28, 56, 56), style::kNight.WithAlpha(0.55f), 28);
    ui::NewText(e, "Num", key, ui::Fill(), std::to_string(i + 1), 28, style::kMuted, TextAnchor::MiddleCenter, true);
    quiz._AnsBack.push_back(btn.GetComponent<Image>());
    quiz._AnsText.push_back(t.GetComponent<Text>());
  }
  game._PlayUI = &play;

  // ---- end panel ----
  GameObject& over = ui::NewElement(e, "_Over", canvas, ui::Fill());
  EndGameView view = BuildEndGamePanel(e, over, "Song Guess", true);
  view.panel->replay = [] { MyUtils::replayScene(); };
  game._Over = &over;

  pre.SetActive(true);
  play.SetActive(false);
  over.SetActive(false);
}

}  // namespace vellora
