// The Music Cocktail scene: pre-game card, the play screen (hearts, score,
// three mixing discs, six title options, the status button, the check
// pointer) and the end-of-game panel.
#include <cmath>
#include <string>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/quiz/music_cocktail/music_cocktail.h"
#include "hub/end_game.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// Centred like the rest of the screen; the check pointer uses the left margin.
constexpr float kOptX = 56, kOptY = 500, kOptW = 608, kOptH = 90, kOptStep = 102;

// The three discs breathe while their song plays; the picks caption
// follows the count (its text changes only when the count does).
class CocktailVisualizer : public Component {
 public:
  Cocktail* game = nullptr;
  std::array<GameObject*, 3> discs{};
  Text* picks = nullptr;

  // Polls the controller each frame instead of being told of changes, so the discs and the caption
  // follow whatever the players and the pick count say at that moment. Discs or a caption left
  // null are skipped.
  void Update() override {
    if (!game) return;
    const float t = static_cast<float>(engine().time().time());
    for (int i = 0; i < 3; ++i) {
      if (!discs[i]) continue;
      AudioSource* src = game->mPlayers[i];
      const bool on = src && src->isPlaying();
      // A playing disc swings between 0.94 and 1.06 of its size. The index shifts both rate (7.0,
      // 8.9 and 10.8 radians a second) and phase, so the three never pulse in step. A silent disc
      // rests at 0.92, below the smallest pulse.
      const float s = on ? 1.0f + 0.06f * std::sin(t * (7.0f + 1.9f * i) + i) : 0.92f;
      discs[i]->transform().localScale = {s, s, 1};
    }
    // During the check the state is -1 whatever the count, so the caption changes once when the
    // check begins and once more when it ends.
    const int state = game->checkin ? -1 : game->pCount;
    if (picks && state != shown_) {
      static constexpr const char* kText[4] = {"Pick the 3 songs you hear", "1 of 3 picked", "2 of 3 picked",
                                               "3 of 3 picked: submit!"};
      // A count above 3 falls back to the last caption, which keeps the index inside the four
      // texts.
      picks->text.assign(state < 0 ? "Listen to each song..." : kText[state < 4 ? state : 3]);  // kept capacity
      shown_ = state;
    }
  }

 private:
  // Neither -1 nor a pick count, so the first Update always writes a caption over the empty text.
  int shown_ = -2;
};



// An icon from the packaged pictures, or a coloured dot with a glyph.
GameObject& Icon(Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, const char* pic,
                 Color fallback, const char* glyph) {
  // A corner radius of half the width turns a square place into a round dot; the picture, if there
  // is one, then goes onto this same Image.
  GameObject& o = Deco(e, name, parent, p, fallback, p.size.x * 0.5f);
  if (TexturePtr tex = Pic(e, pic)) {
    Image* img = o.GetComponent<Image>();
    img->SetTexture(tex);
    // White leaves the picture's own colours untinted, and the zero radius below takes away the
    // rounding meant for the dot.
    img->color = kWhite;
    img->cornerRadius = 0;
  } else {
    ui::NewText(e, "Glyph", o, ui::Fill(), glyph, static_cast<int>(p.size.y * 0.6f), style::kInk,
                TextAnchor::MiddleCenter, true);
  }
  return o;
}
}  // namespace

// Builds the tree from the controller down, because the button callbacks hold a reference to the
// Cocktail component and the later steps fill its pointers and lists. The component must outlive
// those buttons.
void BuildMusicCocktail(Engine& e) {
  auto [canvas, quit] = OpenQuiz(e, "Music Cocktail", Glow::Top(-250, -60, 520, style::kPink.WithAlpha(0.10f)),
                                 Glow::Low(280, 140, 560, style::kTeal.WithAlpha(0.06f)));

  // ---- controller ----
  GameObject& ctrl = e.CreateObject("Cocktail");
  auto& game = ctrl.AddComponent<Cocktail>();
  // The order is fixed by the indexes listed at the field's declaration; swapping entries changes
  // what a row's colour means.
  game._CLForBack = {style::kCardHi, style::kPink, style::kRight, style::kNight};
  game.soundFX = {Sfx(e, "Sfx/right"), Sfx(e, "Sfx/wrong")};

  // The art callback below captures this local array by reference, so it may run only while this
  // function has not yet returned.
  const Color disc_colours[3] = {style::kPink, style::kCoral, style::kTeal};

  // ---- pre-game: three overlapping records ----
  GameObject& pre = PregameCard(
      e, canvas,
      {.title = "Music Cocktail",
       .subtitle = "Three songs play at once. Find them all!",
       .rules = {"Pick the 3 titles you hear", "A wrong title costs a heart"},
       .keys = "Keys 1 to 6 pick on desktop",
       .bestKey = std::string(content::LeaderboardKey(7)),
       .onPlay = [&game] { game.ClickPlay(); },
       .art =
           [&e, &disc_colours](GameObject& card) {
             for (int i = 0; i < 3; ++i) {
               // Left edges at 92, 212 and 332 with a width of 200, so neighbours overlap by 80.
               GameObject& d = Deco(e, "PreDisc" + std::to_string(i), card, ui::Top(92 + i * 120.0f, 80, 200, 200),
                                    disc_colours[i].WithAlpha(0.85f), 100);
               Deco(e, "Hole", d, ui::Center(0, 0, 40, 40), style::kNight, 20);
             }
           },
       .midDot = style::kCoral});
  game._Pregame = &pre;

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  GameObject& lives = Deco(e, "LivesPill", play, ui::Top(36, 136, 260, 84), style::kCard, 42);
  for (int i = 0; i < 3; ++i) {
    // Hearts start at 24, 100 and 176; the last ends at 236, leaving the same 24 margin inside the
    // 260 pill.
    GameObject& h = Icon(e, "Heart" + std::to_string(i), lives, ui::Top(24 + i * 76.0f, 12, 60, 60), "Images/heart",
                         style::kPink, "\xE2\x99\xA5");
    game._Hearts.push_back(&h);
  }
  GameObject& score_pill = Deco(e, "ScorePill", play, ui::Top(424, 136, 260, 84), style::kCard, 42);
  ui::NewText(e, "ScoreCaption", score_pill, ui::Fill(28, 0, 0, 0), "score", 28, style::kMuted, TextAnchor::MiddleLeft);
  GameObject& score = ui::NewText(e, "_TxtScore", score_pill, ui::Fill(0, 0, 30, 0), "0", 44, style::kInk,
                                  TextAnchor::MiddleRight, true);
  game.scoreText = score.GetComponent<Text>();

  // The mix: one disc per playing song.
  auto& vis = ctrl.AddComponent<CocktailVisualizer>();
  vis.game = &game;
  GameObject& mix = Deco(e, "MixCard", play, ui::Top(36, 240, 648, 190), style::kCard, 40);
  for (int i = 0; i < 3; ++i) {
    // Centre-pivoted, so their beat pulse grows evenly about the middle.
    GameObject& d = Deco(e, "Disc" + std::to_string(i), mix, ui::Center((i - 1) * 190.0f, 0, 160, 160), disc_colours[i], 80);
    Deco(e, "Groove", d, ui::Center(0, 0, 116, 116), style::kNight.WithAlpha(0.35f), 58);
    // Each label borrows the next disc's colour, and the last wraps round to the first.
    Deco(e, "Label", d, ui::Center(0, 0, 60, 60), disc_colours[(i + 1) % 3], 30);
    Deco(e, "Hole", d, ui::Center(0, 0, 18, 18), style::kNight, 9);
    // Disc i must stand for mPlayers[i], as the visualizer pairs them by index.
    vis.discs[i] = &d;
  }
  GameObject& picks = ui::NewText(e, "_TxtPicks", play, ui::Top(0, 444, 720, 40), "", 28, style::kMuted,
                                  TextAnchor::MiddleCenter, true);
  vis.picks = picks.GetComponent<Text>();
  if (vis.picks) vis.picks->text.reserve(32);  // the longest caption, so a change never allocates

  GameObject& area = ui::NewElement(e, "_QuizArea", play, ui::Fill());
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    // Rows start at 500, 602 and so on to 1010, 12 apart; the last ends at 1100, clear of the
    // status button at 1128.
    const float y = kOptY + i * kOptStep;
    GameObject& btn = ui::NewImage(e, "Option" + n, area, ui::Top(kOptX, y, kOptW, kOptH), style::kCardHi, 30);
    // The index is captured by value, since the loop variable is gone by the time a tap arrives.
    btn.AddComponent<Button>().AddListener([&game, i] { game.TapAnOptions(i); });
    KeyBadge(e, btn, 18, 17, std::to_string(i + 1));
    // The right inset of 86 ends the title 10 short of the mark, which starts 76 from the row's
    // right edge.
    GameObject& t = ui::NewText(e, "Label", btn, ui::Fill(92, 0, 86, 0), "", 30, style::kInk, TextAnchor::MiddleLeft, true);
    GameObject& right = Icon(e, "Right", btn, ui::Top(kOptW - 76, 17, 56, 56), "Images/check", style::kRight, "+");
    // Shares its place with the tick above, so the two should not be shown together.
    GameObject& wrong = Deco(e, "Wrong", btn, ui::Top(kOptW - 76, 17, 56, 56), style::kWrong, 28);
    ui::NewText(e, "Glyph", wrong, ui::Fill(), "X", 32, style::kInk, TextAnchor::MiddleCenter, true);
    right.SetActive(false);
    wrong.SetActive(false);
    // These lists run in parallel: entry i of each belongs to option i, so every pass must add to
    // all of them.
    game._OBack.push_back(btn.GetComponent<Image>());
    game._OName.push_back(t.GetComponent<Text>());
    game._OCorrect.push_back(&right);
    game._OWrong.push_back(&wrong);
    // The pointer's centre, left of the option (top-left anchor, y up).
    game.pForCheck.push_back({kOptX * 0.5f, -(y + kOptH * 0.5f)});
  }
  // Has to follow the loop, which fills pForCheck. The first position is (28, -545), and 50 wide
  // about that centre fits the 56 margin.
  GameObject& sign = Icon(e, "_CheckSign", area, {{0, 1}, {0, 1}, {0.5f, 0.5f}, game.pForCheck[0], {50, 50}},
                          "Images/arrow", style::kGold, ">");
  game._CheckSign = sign.GetComponent<RectTransform>();
  sign.SetActive(false);
  game._QuizArea = &area;

  // Status: listen again, submit, or the check running.
  const ui::Place status = ui::Top(160, 1128, 400, 100);
  // The three status elements occupy one place, so one at most should be active; all start hidden.
  GameObject& st_play = ui::NewButton(e, "_STPlay", play, status, "Listen again", style::kCoral, style::kInk, 50, 38);
  st_play.GetComponent<Button>()->AddListener([&game] { game.ClickStatusPlay(); });
  GameObject& st_submit = ui::NewButton(e, "_STSubmit", play, status, "Submit", style::kPink, style::kInk, 50, 38);
  st_submit.GetComponent<Button>()->AddListener([&game] { game.ClickSubmit(); });
  GameObject& st_check = Deco(e, "_STCheck", play, status, style::kCard, 50);
  ui::NewText(e, "Label", st_check, ui::Fill(), "Checking...", 36, style::kGold, TextAnchor::MiddleCenter, true);
  st_play.SetActive(false);
  st_submit.SetActive(false);
  st_check.SetActive(false);
  game._STPlay = &st_play;
  game._STSubmit = &st_submit;
  game._STCheck = &st_check;
  game._PlayUI = &play;

  // ---- end panel ----
  const EndScreen end = EndPanel(e, canvas, game, "Music Cocktail");

  pre.SetActive(true);
  play.SetActive(false);
  // Comes last because it needs the home button that the end panel returns.
  AddEscapeQuit(e, {&quit, end.home});
}

}  // namespace vellora
