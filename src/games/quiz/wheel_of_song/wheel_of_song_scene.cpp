// The Wheel Of Song scene: the round pill, the prize wheel of listening
// times, the listening card (notice, play button, countdown), five answer
// buttons and the end-of-game panel.
#include <iterator>
#include <string>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "engine/ui/prize_wheel.h"
#include "games/quiz/wheel_of_song/wheel_of_song.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"
#include "widgets/answer_mark.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;


// Seconds of listening per slice: short slices make the round hard.
struct SliceDef {
  int seconds;
  Color color;
};
// The order here is the order in which slices are added to the wheel; short and long times
// alternate. The table's size also sets the wheel's starting angle, so slices can be added or
// removed here alone.
constexpr SliceDef kSlices[] = {
    {3, style::kPink},  {6, Color::Hex(0x6A4BD6)}, {1, style::kCoral}, {5, Color::Hex(0x2A7FD4)},
    {2, Color::Hex(0xE0457B)}, {8, Color::Hex(0x1FA386)}, {4, Color::Hex(0xF08A3C)}, {10, Color::Hex(0x8E5CF0)},
};
}  // namespace

// Builds the controller and song objects, links them both ways, then fills in their screen
// pointers. WHControl::Start() sets up the songs and opens the first round, so the answer texts
// and the panels it uses must be in place before it runs.
void BuildWheelOfSong(Engine& e) {
  auto [canvas, quit] = OpenQuiz(e, "Wheel Of Song", Glow::Top(-260, -60, 540, style::kPink.WithAlpha(0.10f)),
                                 Glow::Low(300, 120, 560, style::kCoral.WithAlpha(0.07f)));

  // ---- controller and the song object ----
  GameObject& ctrl = e.CreateObject("WHControl");
  auto& game = ctrl.AddComponent<WHControl>();
  GameObject& song = e.CreateObject("WHLib");
  // The returned source is not kept: WHLib::callSetUp() looks it up on its own object, so source
  // and library must share this one.
  SongSource(song.AddComponent<AudioSource>());
  auto& lib = song.AddComponent<WHLib>();
  lib.wControl = &game;
  // The order matters: WHLib::Answer() plays entry 0 for a right pick and entry 1 for a wrong one.
  lib.soundFX = {Sfx(e, "Sfx/right"), Sfx(e, "Sfx/wrong")};
  game.sLib = &lib;

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  GameObject& round_pill = Deco(e, "RoundPill", play, ui::Top(40, 136, 260, 76), style::kCard, 38);
  Deco(e, "RoundDot", round_pill, ui::Top(24, 26, 24, 24), style::kPink, 12);
  GameObject& round = ui::NewText(e, "_TxtRound", round_pill, ui::Fill(62, 0, 16, 0), "round 1", 36, style::kInk,
                                  TextAnchor::MiddleLeft, true);
  game.txtRound = round.GetComponent<Text>();
  GameObject& best_pill = Deco(e, "BestPill", play, ui::Top(420, 136, 260, 76), style::kCard, 38);
  // The best score is read once, while the scene is built, with 0 as the default; no pointer to
  // this text is kept for later updates.
  ui::NewText(e, "_TxtBest", best_pill, ui::Fill(16, 0, 16, 0), "best: " + std::to_string(MyUtils::GetSaveInt(std::string(content::LeaderboardKey(8)), 0)),
              30, style::kGold, TextAnchor::MiddleCenter, true);

  // The wheel.
  GameObject& wheel_box = ui::NewElement(e, "_Wheel", play, ui::Fill());
  ui::NewText(e, "WheelTitle", wheel_box, ui::Top(0, 250, 720, 56), "Spin for your listening time", 36, style::kInk,
              TextAnchor::MiddleCenter, true);
  ui::NewText(e, "WheelSub", wheel_box, ui::Top(0, 306, 720, 40), "The clip plays for the seconds it lands on", 26,
              style::kMuted, TextAnchor::MiddleCenter);
  Deco(e, "WheelHalo", wheel_box, ui::Center(0, -110, 660, 660), style::kCard.WithAlpha(0.8f), 330);
  GameObject& wheel_obj = ui::NewElement(e, "PrizeWheel", wheel_box, ui::Center(0, -100, 620, 620));
  auto& wheel = wheel_obj.AddComponent<PrizeWheel>();
  // The number is the slice's value, which comes back through onStopped; the string is only its
  // label.
  for (const SliceDef& s : kSlices) wheel.slices.push_back({s.seconds, std::to_string(s.seconds) + "s", s.color});
  wheel.labelFontSize = 34;
  wheel.rimColor = style::kInk;
  wheel.hubColor = style::kNight;
  wheel.pointerColor = style::kGold;
  // With eight slices each spans 45 degrees, so the wheel starts turned by -22.5.
  wheel.SetAngle(-360.0f / (2 * static_cast<float>(std::size(kSlices))));  // a slice's middle under the arrow
  game.wheel = &wheel;
  GameObject& wheel_hint = ui::NewText(e, "_TxtWheelHint", wheel_box, ui::Top(0, 1110, 720, 44), "Tap or flick the wheel",
                                       30, style::kPink, TextAnchor::MiddleCenter, true);
  game.txtWheelHint = wheel_hint.GetComponent<Text>();
  // The second argument is not needed. resOfSpin() itself drops a stop that comes when no spin is
  // awaited.
  wheel.onStopped = [&game](int value, int) { game.resOfSpin(value); };

  // The listening card.
  GameObject& listen = ui::NewElement(e, "_Listenning", play, ui::Fill());
  GameObject& card = Deco(e, "ListenCard", listen, ui::Center(0, -40, 624, 760), style::kCard, 48);
  GameObject& disc = Deco(e, "ListenDisc", card, ui::Top(212, 56, 200, 200), style::kPink, 100);
  Deco(e, "ListenRing", disc, ui::Center(0, 0, 164, 164), style::kCoral, 82);
  Deco(e, "ListenHole", disc, ui::Center(0, 0, 40, 40), style::kNight, 20);
  GameObject& prep = ui::NewText(e, "_TxtPrepListen", card, ui::Top(32, 290, 560, 130), "", 36, style::kInk,
                                 TextAnchor::MiddleCenter, true);
  lib.txtPrepListen = prep.GetComponent<Text>();
  GameObject& pl = ui::NewButton(e, "_PLButton", card, ui::Top(112, 500, 400, 110), "Listen", style::kPink, style::kInk,
                                 55, 44);
  pl.GetComponent<Button>()->AddListener([&lib] { lib.callToPlay(); });
  lib._PLButton = &pl;
  // The countdown covers the same part of the card as the play button (470 to 640 against 500 to
  // 610). They take turns: callShowListen() shows the button and hides the countdown, callToPlay()
  // does the reverse.
  GameObject& cd = ui::NewText(e, "_TxtCountdown", card, ui::Top(0, 470, 624, 170), "", 120, style::kGold,
                               TextAnchor::MiddleCenter, true);
  lib.countdown = cd.GetComponent<Text>();
  ui::NewText(e, "ListenHint", card, ui::Top(0, 670, 624, 40), "Then pick its title", 26, style::kMuted,
              TextAnchor::MiddleCenter);
  lib._Listenning = &listen;

  // The answers.
  GameObject& answers = ui::NewElement(e, "_Answers", play, ui::Fill());
  // WHLib::MarkButtons() finds this title by its name to hide it under the verdict, so a rename
  // here must be made there too.
  ui::NewText(e, "AnswersTitle", answers, ui::Top(0, 262, 720, 60), "Which song was it?", 40, style::kInk,
              TextAnchor::MiddleCenter, true);
  // The count must match kAnswers in wheel_of_song.cpp, which sets how many titles are drawn and
  // which number keys pick.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    GameObject& btn = ui::NewImage(e, "Answer" + n, answers, ui::Top(40, 360 + i * 138, 640, 116), style::kCardHi, 32);
    btn.AddComponent<Button>().AddListener([&lib, i] { lib.userPick(i); });
    // The label must stay a direct child of its button: WHLib reaches the button as the label's
    // parent to hide, colour and mark it.
    GameObject& t = ui::NewText(e, "Label", btn, ui::Fill(100, 0, 88, 0), "", 32, style::kInk, TextAnchor::MiddleLeft, true);
    AddAnswerMark(e, btn);
    KeyBadge(e, btn, 22, 30, std::to_string(i + 1));
    // The position in this list is the index userPick() compares with correctChoice, so labels go
    // in button order.
    lib.answerTXT.push_back(t.GetComponent<Text>());
  }
  lib._Answers = &answers;

  // In place of the answers' title, so a miss shows the marked answers below it.
  GameObject& verdict = ui::NewText(e, "_TxtVerdict", play, ui::Top(0, 252, 720, 80), "", 64, style::kGold,
                                    TextAnchor::MiddleCenter, true);
  game.txtVerdict = verdict.GetComponent<Text>();
  game._PlayUI = &play;
  game._Wheel = &wheel_box;

  // ---- end panel ----
  const EndScreen end = EndPanel(e, canvas, game, "Wheel Of Song");

  // Only the wheel is left up, as at the start of a round; the other parts share its space and
  // would overlap it.
  listen.SetActive(false);
  answers.SetActive(false);
  verdict.SetActive(false);
  AddEscapeQuit(e, {&quit, end.home});
}

}  // namespace vellora
