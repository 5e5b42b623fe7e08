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
#include "games/scene_kit.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"
#include "widgets/answer_mark.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// While a clip plays the record's mark circles the label, the record
// breathes with the beat and the equaliser bars dance.
class SongVisualizer : public Component {
 public:
  AudioSource* player = nullptr;
  SongQuiz* quiz = nullptr;
  GameObject* disc = nullptr;
  RectTransform* mark = nullptr;
  // Update() follows these pointers without a null check, unlike the others here, so only live
  // rects may be added.
  std::vector<RectTransform*> bars;
  Text* caption = nullptr;

  void Update() override {
    const bool on = player && player->isPlaying();
    const float t = static_cast<float>(engine().time().time());
    // The angle grows only while the clip plays, so the mark halts where it is and moves on from
    // there with the next clip. At 2.4 radians a second a full turn takes about 2.6 seconds.
    if (on) angle_ += 2.4f * engine().time().deltaTime();
    // Sine drives x and cosine y, so angle 0 gives (0, 34), the spot where the scene builder puts
    // the mark.
    if (mark) mark->anchoredPosition = {34 * std::sin(angle_), 34 * std::cos(angle_)};
    if (disc) {
      // The scale swings between 0.975 and 1.025, about 1.4 times a second. Silence sets it to
      // exactly 1, so the record never freezes half swollen.
      const float s = on ? 1.0f + 0.025f * std::sin(t * 9.0f) : 1.0f;
      disc->transform().localScale = {s, s, 1};
    }
    for (size_t i = 0; i < bars.size(); ++i) {
      // Each bar gets its own speed and offset so that they don't move in step: bar 0 runs at 6
      // radians a second from 0, bar 6 at 16.2 from 7.8.
      const float phase = t * (6.0f + 1.7f * i) + i * 1.3f;
      // The first factor runs from 0 to 1 and the slower second one from 0.2 to 1, so a dancing
      // bar stays between 18 and 64 high; at rest it is 10.
      const float h = on ? 18 + 46 * (0.5f + 0.5f * std::sin(phase)) * (0.6f + 0.4f * std::sin(phase * 0.37f + i))
                         : 10;
      bars[i]->sizeDelta.y = h;
    }
    // The question is open while the clip plays and after it ends (or when it
    // is missing); between a pick and the next song the marks on the buttons
    // tell right from wrong, so the caption only says what comes.
    const int state = quiz && quiz->canPick ? 0 : 1;
    static constexpr const char* kCaption[2] = {"Pick the title!", "Next song..."};
    // The text is set only when the state changes, not each frame. shown_ starts at -1, which
    // matches neither state, so the first update writes the caption.
    if (caption && state != shown_) caption->SetText(kCaption[state]);
    shown_ = state;
  }

 private:
  float angle_ = 0;
  int shown_ = -1;
};

}  // namespace

// The controller objects come first because the widgets and click handlers refer to them. The
// handlers hold game and quiz by reference, so both components must outlive the buttons.
void BuildSongGuess(Engine& e) {
  auto [canvas, quit] = OpenQuiz(e, "Song Guess", Glow::Top(260, -40, 520, style::kPink.WithAlpha(0.10f)),
                                 Glow::Low(-300, 120, 560, style::kCoral.WithAlpha(0.07f)));

  // ---- controller and its helpers ----
  GameObject& ctrl = e.CreateObject("SongGame");
  auto& game = ctrl.AddComponent<SongGame>();
  GameObject& question = e.CreateObject("SongQuiz");
  auto& player = SongSource(question.AddComponent<AudioSource>());
  auto& quiz = question.AddComponent<SongQuiz>();
  quiz.theControl = &ctrl;
  quiz._Clr = {style::kCardHi, style::kRight, style::kWrong};
  auto [combo, timer] = MakeQuizWidgets(e, ctrl);
  game.qManager = &quiz;
  game._Combo = combo;
  game._Timer = timer;

  // ---- pre-game ----
  GameObject& pre = PregameCard(
      e, canvas,
      {.title = "Song Guess",
       .subtitle = "Name the Vellora song from its clip",
       .rules = {"30 seconds on the clock", "8 right in a row earn bonus points"},
       .keys = "Keys 1 to 4 pick on desktop",
       .bestKey = std::string(content::LeaderboardKey(5)),
       .onPlay = [&game] { game.ClickPlay(); },
       .icon = "Images/play",
       .glyph = "\xE2\x96\xB6"});
  game._Pregame = &pre;

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  Image& bar = TimeBar(e, play, ui::Top(40, 136, 640, 26));
  // One bar serves two owners: the timer gets its rect, the game its image and the two colours.
  timer->theScale = bar.gameObject().GetComponent<RectTransform>();
  game.timeBar = &bar;
  game.barColor = style::kTeal;
  game.barLowColor = style::kCoral;

  // MakeQuizWidgets ran before the play screen existed, so the texts of combo and timer are handed
  // over here.
  combo->txtScore = &ScorePill(e, play, ui::Top(40, 186, 300, 76), "", "score: 0");
  timer->txtCount = &ClockBadge(e, play, ui::Top(580, 176, 100, 100), "30");
  GameObject& combo_txt = ui::NewText(e, "_TxtCombo", play, ui::Top(352, 186, 216, 76), "", 34, style::kGold,
                                      TextAnchor::MiddleCenter, true);
  combo->txtCombo = combo_txt.GetComponent<Text>();

  // The record.
  auto& vis = ctrl.AddComponent<SongVisualizer>();
  vis.player = &player;
  vis.quiz = &quiz;
  // The last argument is half the side, 140 for 280, which rounds the square into a disc; the
  // grooves and label follow the same rule. They hang under the record, so scaling it moves them
  // all together.
  GameObject& rec = Deco(e, "Record", play, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0, -440}, {280, 280}}, style::kNight, 140);
  Deco(e, "Groove1", rec, ui::Center(0, 0, 240, 240), style::kCard, 120);
  Deco(e, "Groove2", rec, ui::Center(0, 0, 196, 196), style::kNight, 98);
  Deco(e, "Groove3", rec, ui::Center(0, 0, 156, 156), style::kCard.WithAlpha(0.7f), 78);
  GameObject& label = Deco(e, "RecordLabel", rec, ui::Center(0, 0, 112, 112), style::kPink, 56);
  Deco(e, "LabelRing", label, ui::Center(0, 0, 84, 84), style::kCoral, 42);
  // The mark is a child of the label, so its orbit is measured from the label's centre. At
  // distance 34 and 16 wide it covers 26 to 42, just inside the edge of the 84 wide ring.
  GameObject& mark = Deco(e, "Mark", label, ui::Center(0, 34, 16, 16), style::kInk, 8);
  Deco(e, "Hole", label, ui::Center(0, 0, 22, 22), style::kNight, 11);
  vis.disc = &rec;
  vis.mark = mark.GetComponent<RectTransform>();
  GameObject& eq = ui::NewElement(e, "Equalizer", play, ui::Top(250, 590, 220, 70));
  for (int i = 0; i < 7; ++i) {
    // Bar centres are 31 apart, from 16 to 202, so the row spans 7 to 211 of the 220 wide box. The
    // pivot at the bottom edge makes a bar grow upwards when its height changes.
    GameObject& b = ui::NewImage(e, "Bar" + std::to_string(i), eq, {{0, 0}, {0, 0}, {0.5f, 0}, {16 + i * 31.0f, 0}, {18, 20}},
                                 i % 2 ? style::kCoral : style::kPink, 9);
    b.GetComponent<Image>()->raycastTarget = false;
    vis.bars.push_back(b.GetComponent<RectTransform>());
  }
  GameObject& cap = ui::NewText(e, "NowPlaying", play, ui::Top(0, 664, 720, 36), "Pick the title!", 26, style::kMuted,
                                TextAnchor::MiddleCenter);
  vis.caption = cap.GetComponent<Text>();

  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    GameObject& btn = ui::NewImage(e, "Answer" + n, play, ui::Top(40, 724 + i * 130, 640, 112), style::kCardHi, 32);
    // The index is captured by value, since i changes with the loop and is gone by the time of a
    // click.
    btn.AddComponent<Button>().AddListener([&quiz, i] { quiz.UserAnswer(i); });
    GameObject& t = ui::NewText(e, "Label", btn, ui::Fill(100, 0, 88, 0), "", 32, style::kInk, TextAnchor::MiddleLeft, true);
    AddAnswerMark(e, btn);
    KeyBadge(e, btn, 22, 28, std::to_string(i + 1));
    // Both lists are filled in the same pass, so entry i of each belongs to the button that sends
    // UserAnswer(i).
    quiz._AnsBack.push_back(btn.GetComponent<Image>());
    quiz._AnsText.push_back(t.GetComponent<Text>());
  }
  game._PlayUI = &play;

  // ---- end panel ----
  const EndScreen end = EndPanel(e, canvas, game, "Song Guess");

  pre.SetActive(true);
  play.SetActive(false);
  AddEscapeQuit(e, {&quit, end.home});
}

}  // namespace vellora
