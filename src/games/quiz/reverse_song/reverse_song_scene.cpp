// The Reverse Song scene: pre-game card, the play screen (round label, the
// tape that shows the playing direction, the answer buttons, the result
// panel with its next button), the pause card and the end-of-game panel.
#include <cmath>
#include <string>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/quiz/reverse_song/reverse_song.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// Sets both the number of buttons and the height of their box, 4 * 128 = 512 units. The key hint
// on the pre-game card spells out "1 to 4" by hand, so it has to change along with this.
constexpr int kAnswers = 4;
// Distance between the centres of neighbouring answers. The buttons are 110 high, which leaves 18
// units between them.
constexpr float kAnswerStep = 128;

// The tape's reels turn with the clip, backwards or forwards, and the
// caption says what to do.
class RVTapeDeck : public Component {
 public:
  // The player, control and caption may each be null, and Update then falls back to the waiting
  // state or skips the text. Entries in marks are used unchecked, so only real transforms may be
  // added.
  AudioSource* player = nullptr;
  RVControl* control = nullptr;
  std::vector<RectTransform*> marks;
  Text* caption = nullptr;

  // Polls the player and the controller each frame instead of being told of changes, so no code
  // that starts, stops or judges a round has to notify the deck.
  void Update() override {
    const bool on = player && player->isPlaying();
    const float dir = player && player->pitch() < 0 ? -1.0f : 1.0f;
    // The angle is in radians and moves only while the clip plays, so the reels stop where they
    // are and carry on from there. At 3 radians a second a full turn takes about 2.1 seconds,
    // whatever the frame rate.
    if (on) angle_ += dir * 3.0f * engine().time().deltaTime();
    // Sine on x and cosine on y put angle 0 at (0, 30), where Reel builds the mark, so the first
    // frame makes no jump. A growing angle turns clockwise, and a negative pitch turns it back.
    for (RectTransform* m : marks) m->anchoredPosition = {30 * std::sin(angle_), 30 * std::cos(angle_)};
    // "Get ready..." only before a question: while a pick is judged or its
    // result waits, the caption says so.
    int state = 2;
    // Asks for the whole hierarchy, because the panel's own flag can be on while the play screen
    // around it is hidden.
    const bool judged = control && control->_ChosenOBJ && control->_ChosenOBJ->gameObject().activeInHierarchy();
    // The order sets the priority: a playing clip wins over everything else. With the result panel
    // up and the clip still running forwards the state is 1, and "Tap Next to go on" (5) shows
    // only once the clip has stopped and the next button is active.
    if (on) state = dir < 0 ? 0 : 1;
    else if (control && control->canPick) state = 3;
    else if (judged) state = control->_NextBTN && control->_NextBTN->activeSelf() ? 5 : 4;
    // Indexed by state, so the order of the texts must match the numbers chosen above.
    static constexpr const char* kCaption[6] = {"Playing backwards...", "Playing forwards", "Get ready...",
                                                "Pick the title!", "Your pick is in...", "Tap Next to go on"};
    if (caption && state != shown_) caption->text.assign(kCaption[state]);  // kept capacity
    shown_ = state;
  }

 private:
  float angle_ = 0;
  // Starts at -1, which matches no state, so the first Update writes a caption.
  int shown_ = -1;
};


// A reel: a ring with a mark that circles it.
RectTransform* Reel(Engine& e, const std::string& name, GameObject& parent, float dx) {
  // The mark is a child of the reel, so the position RVTapeDeck writes to it is measured from the
  // reel's centre. The returned transform belongs to the mark, not to the reel.
  GameObject& reel = Deco(e, name, parent, ui::Center(dx, 0, 112, 112), style::kNight, 56);
  Deco(e, "Hub", reel, ui::Center(0, 0, 72, 72), style::kCardHi, 36);
  GameObject& mark = Deco(e, "Mark", reel, ui::Center(0, 30, 16, 16), style::kInk, 8);
  Deco(e, "Spindle", reel, ui::Center(0, 0, 20, 20), style::kNight, 10);
  return mark.GetComponent<RectTransform>();
}

// A direction badge over the tape.
GameObject& Badge(Engine& e, const char* name, GameObject& parent, const char* label, Color c) {
  // Both direction badges are built at this same spot and would cover each other if shown
  // together.
  GameObject& b = Deco(e, name, parent, ui::Center(0, 120, 300, 64), c, 32);
  ui::NewText(e, "Label", b, ui::Fill(), label, 30, style::kInk, TextAnchor::MiddleCenter, true);
  return b;
}
}  // namespace

// The listeners below capture game by reference. That refers to the component itself, not to a
// local of this function, so it stays valid after the return for as long as the RVControl object
// lives.
void BuildReverseSong(Engine& e) {
  auto [canvas, quit] = OpenQuiz(e, "Reverse Song", Glow::Top(-260, -60, 520, style::kCoral.WithAlpha(0.09f)),
                                 Glow::Low(300, 140, 560, style::kPink.WithAlpha(0.08f)), {});

  // ---- controller and song library ----
  GameObject& ctrl = e.CreateObject("RVControl");
  auto& player = SongSource(ctrl.AddComponent<AudioSource>());
  auto& game = ctrl.AddComponent<RVControl>();
  GameObject& lib_obj = e.CreateObject("RVSongLib");
  auto& lib = lib_obj.AddComponent<RVSongLib>();
  // The library and the controller each hold a plain pointer to the other, so both objects must
  // exist before the links are set.
  lib.rControl = &game;
  game.sLib = &lib;
  // The neutral colour is the same one the answer buttons and the result panel are built with.
  game.aColor = {style::kCardHi, style::kRight, style::kWrong};
  quit.GetComponent<Button>()->AddListener([&game] { game.ClickQuit(); });

  // ---- pre-game ----
  GameObject& pre = PregameCard(
      e, canvas,
      {.title = "Reverse Song",
       .subtitle = "Name the Vellora song played backwards",
       .rules = {"Nine seconds, played in reverse", "One wrong title ends the game"},
       .keys = "Keys 1 to 4 pick, P pauses",
       .bestKey = std::string(content::LeaderboardKey(9)),
       .onPlay = [&game] { game.CallANewRound(); },
       .glyph = "<<",
       .disc = style::kCoral,
       .ring = style::kPink});
  game._Pregame = &pre;

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  // A child of the play screen, so it disappears with it. The pause card hangs from the canvas
  // instead.
  GameObject& pause = ui::NewButton(e, "BtnPause", play, {{1, 1}, {1, 1}, {1, 1}, {-176, -34}, {132, 60}}, "Pause",
                                    style::kCoral, style::kInk, 30, 26);
  pause.GetComponent<Button>()->AddListener([&game] { game.clickPause(); });

  // The tape deck: two reels in a cassette, a badge for the direction.
  auto& deck = ctrl.AddComponent<RVTapeDeck>();
  deck.player = &player;
  deck.control = &game;
  // Hung from the top edge with its centre 380 below it, so the 300-high stage covers 230 to 530.
  // The caption starts at 548, just under it.
  GameObject& stage = ui::NewElement(e, "Deck", play, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0, -380}, {640, 300}});
  GameObject& tape = Deco(e, "Cassette", stage, ui::Center(0, -10, 520, 200), style::kCard, 36);
  Deco(e, "Window", tape, ui::Center(0, 0, 440, 140), style::kCardHi, 28);
  deck.marks.push_back(Reel(e, "ReelL", tape, -120));
  deck.marks.push_back(Reel(e, "ReelR", tape, 120));
  Deco(e, "TapeBand", tape, ui::Center(0, -58, 240, 8), style::kCoral, 4);
  game._ICReverse = &Badge(e, "_ICReverse", stage, "<< REVERSE", style::kCoral);
  game._ICNormal = &Badge(e, "_ICNormal", stage, "PLAY >", style::kTeal);
  GameObject& cap = ui::NewText(e, "DeckCaption", play, ui::Top(0, 548, 720, 36), "", 26, style::kMuted,
                                TextAnchor::MiddleCenter);
  deck.caption = cap.GetComponent<Text>();
  if (deck.caption) deck.caption->text.reserve(32);  // the longest caption, so a change never allocates

  GameObject& round_txt = ui::NewText(e, "_RoundTxt", play, ui::Center(0, -200, 640, 120), "", 84, style::kInk,
                                      TextAnchor::MiddleCenter, true);
  game._RoundTxt = round_txt.GetComponent<Text>();

  // Answers and the result panel share one centre; the panel's parent sits
  // 180 units higher, so (0, y - 180) lays the panel over answer y and
  // (0, -180) brings it to the middle of the answers.
  const float answers_y = -300;
  GameObject& box = ui::NewElement(e, "_AnswerContainer", play, ui::Center(0, answers_y, 640, kAnswers * kAnswerStep));
  for (int i = 0; i < kAnswers; ++i) {
    const std::string n = std::to_string(i);
    // Centres the column on the box: the first row is at 3 * 128 / 2 = 192, then come 64, -64 and
    // -192.
    const float y = (kAnswers - 1) * kAnswerStep / 2 - i * kAnswerStep;
    GameObject& btn = ui::NewImage(e, "Answer" + n, box, ui::Center(0, y, 640, 110), style::kCardHi, 32);
    // The index is captured by value. A reference to i would dangle once the loop ends.
    btn.AddComponent<Button>().AddListener([&game, i] { game.userAnswer(i); });
    GameObject& t = ui::NewText(e, "Label", btn, ui::Fill(100, 0, 28, 0), "", 32, style::kInk, TextAnchor::MiddleLeft, true);
    KeyBadge(e, btn, 22, 27, std::to_string(i + 1));
    // Both lists grow in the same pass, so one index means the same button in answer, in sNames
    // and in userAnswer.
    game.answer.push_back(&btn);
    game.sNames.push_back(t.GetComponent<Text>());
  }
  game._AnswerContainer = &box;

  // Placed at -300 + 180 = -120. For the first answer, y = 192, the panel goes to 192 - 180 = 12,
  // which is -108 on the play screen, the same as -300 + 192.
  GameObject& result_area = ui::NewElement(e, "ResultArea", play, ui::Center(0, answers_y + 180, 640, 10));
  GameObject& panel = ui::NewImage(e, "_ChosenOBJ", result_area, ui::Center(0, -210, 640, 420), style::kCardHi, 40);
  panel.GetComponent<Image>()->raycastTarget = false;
  ui::NewText(e, "YouPicked", panel, ui::Top(0, 28, 640, 34), "your pick", 26, style::kInk.WithAlpha(0.75f),
              TextAnchor::MiddleCenter);
  GameObject& picked = ui::NewText(e, "_PickedName", panel, ui::Top(24, 66, 592, 60), "", 38, style::kInk,
                                   TextAnchor::MiddleCenter, true);
  game._PickedName = picked.GetComponent<Text>();
  GameObject& chosen = ui::NewText(e, "_ChosenTxt", panel, ui::Top(0, 132, 640, 80), "", 64, style::kInk,
                                   TextAnchor::MiddleCenter, true);
  game._ChosenTxt = chosen.GetComponent<Text>();
  GameObject& right_name = ui::NewText(e, "_RightName", panel, ui::Top(24, 216, 592, 48), "", 30, style::kInk,
                                       TextAnchor::MiddleCenter, true);
  // Its row, 216 to 264, stays free between the verdict and the next button at 292, so showing the
  // title moves nothing else.
  right_name.SetActive(false);
  // Just left of the word, so mark and word read as one result.
  GameObject& mark = ui::NewText(e, "_ChosenMark", panel, ui::Top(136, 132, 80, 80), "", 56, style::kInk,
                                 TextAnchor::MiddleCenter, true);
  mark.SetActive(false);
  game._ChosenMark = mark.GetComponent<Text>();
  game._RightName = right_name.GetComponent<Text>();
  GameObject& next = ui::NewButton(e, "_NextBTN", panel, ui::Top(170, 292, 300, 96), "Next", style::kNight, style::kInk,
                                   44, 36);
  next.GetComponent<Button>()->AddListener([&game] { game.ClickNext(); });
  game._ChosenOBJ = panel.GetComponent<Image>();
  // RVTapeDeck also reads this button's active flag to tell a pick being judged from a result that
  // waits for a tap.
  game._NextBTN = &next;
  game._PlayUI = &play;

  // ---- pause card ----
  GameObject& paused = ui::NewElement(e, "_PauseUI", canvas, ui::Fill());
  Deco(e, "Dim", paused, ui::Fill(), style::kNight.WithAlpha(0.6f), 0);
  GameObject& pcard = Deco(e, "PauseCard", paused, ui::Center(0, 0, 560, 420), style::kCard, 48);
  ui::NewText(e, "PauseTitle", pcard, ui::Top(0, 50, 560, 80), "Paused", 64, style::kInk, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "PauseSub", pcard, ui::Top(0, 136, 560, 40), "The clip waits where it stopped", 26, style::kMuted,
              TextAnchor::MiddleCenter);
  GameObject& resume = ui::NewButton(e, "BtnResume", pcard, ui::Top(80, 220, 400, 104), "Resume", style::kPink,
                                     style::kInk, 48, 40);
  resume.GetComponent<Button>()->AddListener([&game] { game.clickResume(); });
  game._PauseUI = &paused;

  // ---- end panel ----
  const EndScreen end = EndPanel(e, canvas, game, "Reverse Song");

  // Switched off only after everything is built and linked. The result panel keeps its own flag
  // on, but under the hidden play screen it does not count as active in the hierarchy.
  pre.SetActive(false);
  play.SetActive(false);
  paused.SetActive(false);
  AddEscapeQuit(e, {&resume, &quit, end.home});
}

}  // namespace vellora
