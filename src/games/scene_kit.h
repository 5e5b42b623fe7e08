// What the game scene builders share: pictures and clips from the packaged
// resources, world sprites, decorative UI that takes no taps, and the screen
// shapes every game has (backdrop, header with Quit, pre-game card, time bar,
// score pill, clock, end panel, loading cover, connection-failure alert).
// A change of look is one change here; each game keeps its own screens.
#pragma once
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/render/sprite.h"
#include "engine/res/resources.h"
#include "engine/scene/component.h"
#include "engine/scene/handle.h"
#include "engine/ui/builder.h"
#include "engine/ui/graphics.h"
#include "games/round_control.h"
#include "hub/end_game_view.h"
#include "widgets/screen_parts.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora {
class ScoreCombo;
class TimerControl;
class EscapeQuit;

// An arcade round's pause: Escape (Back) or the window losing focus during
// a round stops the game clock, its physics and its sounds and shows
// "Paused" with Resume and Quit; the game reads no taps under it. Escape
// again resumes. It changes nothing of the round itself.
class PauseMenu : public ve::Component {
 public:
  PauseMenu() { sources_.reserve(32); }  // pausing allocates nothing
  std::function<bool()> playing;  // a round under way (pausable)
  ve::GameObject* panel = nullptr;
  EscapeQuit* quit = nullptr;     // Quit on the panel takes the scene's way out
  bool paused() const { return paused_; }
  void Pause();
  void Resume();
  void QuitGame();
  void Update() override;
  void OnDestroy() override;

 private:
  bool paused_ = false;
  float scale_ = 1;
  std::vector<ve::ObjectHandle> sources_;
};
}  // namespace vellora

namespace vellora::scene_kit {

using namespace ve;

// The helpers and screen parts the gallery shares live in widgets/.
inline TexturePtr Pic(Engine& e, const std::string& path) { return ui_kit::Picture(e, path); }
inline GameObject& Deco(Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, Color c, float r = 0) {
  return ui_kit::Img(e, name, parent, p, c, r);
}
using ui_kit::Backdrop;
using ui_kit::Glow;
using ui_kit::Loading;
using ui_kit::LoadingCover;
using ui_kit::QuitButton;

inline std::shared_ptr<AudioClip> Sfx(Engine& e, const char* path) {
  auto* res = e.Get<Resources>();
  return res ? res->LoadClip(path) : nullptr;
}

inline SpriteRenderer& AddSprite(GameObject& o, TexturePtr tex, Vec2 size, Color tint, int order) {
  auto& sr = o.AddComponent<SpriteRenderer>(Sprite::Whole(std::move(tex)));
  sr.size = size;
  sr.color = tint;
  sr.sortingOrder = order;
  return sr;
}

// The header band: the game's title at the left, Quit at the right.
// Returns the Quit button.
GameObject& Header(Engine& e, GameObject& canvas, const std::string& title, std::function<void()> onQuit,
                   float titleWidth = 440);

// Desktop key hints carry this name: the browser build hides them until a
// key has been pressed, as a phone has none.
inline constexpr const char* kKeysHint = "KeysHint";

// The card before a round: art, title, subtitle, up to three rules (the
// desktop keys last, as a key hint), the saved best and Play.
struct Pregame {
  std::string title{};
  std::string subtitle{};
  std::vector<std::string> rules{};
  std::string keys{};  // e.g. "Keys 1 to 4 pick on desktop"
  std::string bestKey{};  // the saved best shown as "best: N"
  std::function<void()> onPlay{};
  // Draws the picture above the title into the card; empty draws a disc
  // with `icon` (a packaged picture) or `glyph`.
  std::function<void(GameObject& card)> art{};
  std::string icon{};
  std::string glyph{};
  Color disc = style::kPink, ring = style::kCoral;
  Color midDot = style::kGold;  // the middle rule's dot
};
// Builds "_Pregame" (shown) under `canvas` and returns it.
GameObject& PregameCard(Engine& e, GameObject& canvas, const Pregame& p);
// The start card of a game played with the two halves of the screen: a
// title, two lines, and a hint for each half; bottom-anchored `y` up.
GameObject& TwoSidedHint(Engine& e, GameObject& parent, float y, const std::string& title, const std::string& sub,
                         const std::string& left, const std::string& right);

// A white disc picture: soft (a glow fading to its rim) or solid with a
// smooth edge.
TexturePtr Disc(Renderer& r, bool soft);
// Member `member`'s portrait cut to a disc of `size` pixels, over `fallback`
// (the whole disc when the picture is missing), with a white rim `rim`
// pixels wide (0: none). Made at load.
TexturePtr RoundPortrait(Engine& e, int member, Color fallback, int size, float rim);

// A track with its bar ("_TimeBar"), full width; returns the bar.
Image& TimeBar(Engine& e, GameObject& parent, const ui::Place& track);

// The score pill. With a caption: caption at the left, the number at the
// right; without: one label such as "score: 0".
Text& ScorePill(Engine& e, GameObject& parent, const ui::Place& p, const std::string& caption,
                const std::string& initial, const std::string& name = "_TxtScore", int size = 36);

// The big score card at the top centre of an arcade game: a small caption
// ("SCORE") over the number in `name`. Its rim keeps it readable over a
// dark sky as over a light one.
Text& ScoreCard(Engine& e, GameObject& parent, const std::string& caption, const std::string& name,
                const std::string& initial);

// The round clock badge with its count ("_TxtCount").
Text& ClockBadge(Engine& e, GameObject& parent, const ui::Place& p, const std::string& initial);

// The quizzes' counters: a score combo with the right/wrong sounds and a
// round timer that reports to `control`, both on objects of their own.
struct QuizWidgets {
  ScoreCombo* combo = nullptr;
  TimerControl* timer = nullptr;
};
QuizWidgets MakeQuizWidgets(Engine& e, GameObject& control);

// The game-over container ("_Over", hidden) with the end panel in it, and
// the panel's Home button (a way out for Escape). Without `replay` the
// panel's replay loads the scene again.
struct EndScreen {
  GameObject* over = nullptr;
  GameObject* home = nullptr;
};
EndScreen EndPanel(Engine& e, GameObject& canvas, const std::string& title, std::function<void()> replay = {});

// The pause panel ("_Paused", hidden) over `canvas`, wired to the scene's
// Escape: during a round Escape pauses instead of leaving.
PauseMenu& AddPause(Engine& e, GameObject& canvas, EscapeQuit& quit, std::function<bool()> playing);

// The connection-failure alert: `retry` on the first button, `other` on the second.
void ConnectionAlert(Engine& e, const std::string& title, const std::string& text, const std::string& otherLabel,
                     std::function<void()> retry, std::function<void()> other);

}  // namespace vellora::scene_kit

// ---- the game shell: what every game's scene repeats ----

namespace ve {
class ParticleSystem;
}  // namespace ve

namespace vellora::scene_kit {

// A one-shot burst (Play() fires it) fading out over its life.
struct Burst {
  TexturePtr texture{};
  Color color = kWhite;
  bool additive = true;
  int count = 16;
  int capacity = 24;     // particles alive at once
  float life = 0.5f;
  float speedMin = 1.5f, speedMax = 4.0f;
  float size = 0.3f;
  float sizeStart = 1.0f, sizeEnd = 0.2f;
  float angle = 90, spread = 360;
  float drag = 3;
  float gravity = 0;
  float radius = 0;      // births spread on a disc of this radius
  int order = 8;
};
ParticleSystem& AddBurst(GameObject& o, const Burst& b);

// A game's controller on an object of its own, with the audio source its
// effects play on (the round's music dips under it).
template <class Control>
Control& AddControl(Engine& e, const std::string& name) {
  GameObject& o = e.CreateObject(name);
  o.AddComponent<AudioSource>();
  return o.AddComponent<Control>();
}

// EndPanel as `game`'s end panel (its _Over).
EndScreen EndPanel(Engine& e, GameObject& canvas, GameScreens& game, const std::string& title,
                   std::function<void()> replay = {});

// The desktop key of an answer on it: `label` on a dark disc of `size`
// pixels, `x`, `y` from the top left of `parent`; a key hint.
GameObject& KeyBadge(Engine& e, GameObject& parent, float x, float y, const std::string& label, float size = 56,
                     int fontSize = 28);

// The opening of a quiz's scene: the canvas, the backdrop and the header
// with the title and Quit.
struct Opening {
  GameObject& canvas;
  GameObject& quit;
};
Opening OpenQuiz(Engine& e, const std::string& title, const Glow& top, const Glow& low,
                 std::function<void()> onQuit = QuitToHome);

// The close of an arcade scene: the round's music during the card and the
// play, and Escape over `buttons` (Quit, the end panel's Home), pausing a
// round under way.
void CloseArcade(Engine& e, GameObject& canvas, RoundControl& ctrl, const std::string& music,
                 std::initializer_list<GameObject*> buttons);

}  // namespace vellora::scene_kit
