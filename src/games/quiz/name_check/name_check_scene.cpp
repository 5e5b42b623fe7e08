// The Name Check scene: header, time bar, score and clock, the member card
// with its name, the two answer buttons and the end-of-game panel.
#include <string>

#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/quiz/name_check/name_check.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"
#include "widgets/answer_mark.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

}  // namespace

void BuildNameCheck(Engine& e) {
  auto [canvas, quit] = OpenQuiz(e, "Name Check", Glow::Top(-260, -60, 520, style::kPink.WithAlpha(0.10f)),
                                 Glow::Low(300, 140, 560, style::kCoral.WithAlpha(0.07f)));

  // ---- controller; its score counter and timer start after it, so the
  // counter's own "score: 0" is what shows before the first right answer ----
  GameObject& ctrl = e.CreateObject("NameControl");
  auto& game = ctrl.AddComponent<NameControl>();
  auto [combo, timer] = MakeQuizWidgets(e, ctrl);
  game._Combo = combo;
  game._Timer = timer;
  if (auto* res = e.Get<Resources>()) {
    const size_t n = MyCommon::_Members().size();
    for (size_t i = 0; i < n; ++i) game.mImages.push_back(res->LoadPicture("Members/m" + std::to_string(i)));
  }

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  timer->theScale = TimeBar(e, play, ui::Top(40, 136, 640, 26)).gameObject().GetComponent<RectTransform>();
  combo->txtScore = &ScorePill(e, play, ui::Top(40, 186, 300, 76), "", "score: 0");
  timer->txtCount = &ClockBadge(e, play, ui::Top(580, 176, 100, 100), "30");
  GameObject& combo_txt = ui::NewText(e, "_TxtCombo", play, ui::Top(352, 186, 216, 76), "", 34, style::kGold,
                                      TextAnchor::MiddleCenter, true);
  combo->txtCombo = combo_txt.GetComponent<Text>();

  // The card: a raised frame with a pink rim around the photo; the whole
  // card turns about its vertical axis.
  GameObject& card = Deco(e, "_PContainer", play, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0, -612}, {500, 600}},
                          style::kPink, 44);
  Deco(e, "CardFace", card, ui::Fill(8, 8, 8, 8), style::kCard, 38);
  GameObject& photo = Deco(e, "_Photo", card, ui::Fill(26, 26, 26, 26), style::kCardHi, 28);
  photo.GetComponent<Image>()->preserveAspect = true;
  // Photos draw untinted; without pictures (no renderer) the frame stays a plain panel.
  bool have_photos = !game.mImages.empty();
  for (const auto& t : game.mImages) have_photos = have_photos && t;
  if (have_photos) photo.GetComponent<Image>()->color = kWhite;
  game._PContainer = card.GetComponent<RectTransform>();
  game.thePhoto = photo.GetComponent<Image>();

  ui::NewText(e, "Question", play, ui::Top(0, 936, 720, 40), "Is this", 28, style::kMuted, TextAnchor::MiddleCenter);
  GameObject& name_pill = Deco(e, "NamePill", play, ui::Top(110, 980, 500, 90), style::kCard, 45);
  GameObject& name = ui::NewText(e, "_TxtName", name_pill, ui::Fill(16, 0, 16, 0), "", 46, style::kInk,
                                 TextAnchor::MiddleCenter, true);
  game.theName = name.GetComponent<Text>();
  game.theName->richText = true;

  GameObject& no = ui::NewButton(e, "BtnNo", play, ui::Top(40, 1110, 300, 120), "No", style::kCoral, style::kInk, 40, 44);
  no.GetComponent<Button>()->AddListener([&game] { game.UserAnswer(false); });
  GameObject& yes = ui::NewButton(e, "BtnYes", play, ui::Top(380, 1110, 300, 120), "Yes", style::kTeal, style::kInk, 40, 44);
  yes.GetComponent<Button>()->AddListener([&game] { game.UserAnswer(true); });
  // The mark sits left of centre so the label keeps its place.
  AddAnswerMark(e, no, 50, 22);
  AddAnswerMark(e, yes, 50, 22);
  game._BtnYes = &yes;
  game._BtnNo = &no;
  game._PlayUI = &play;

  // ---- end panel ----
  const EndScreen end = EndPanel(e, canvas, game, "Name Check");

  play.SetActive(false);
  AddEscapeQuit(e, {&quit, end.home});
}

}  // namespace vellora
