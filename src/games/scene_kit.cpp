/*
 * Builds the interface pieces that game scenes put together, and runs the pause of an arcade
 * round. The builders create objects under a given parent, place them with fixed design sizes and
 * hand back the part the caller goes on to use, such as a label, a button or a hidden panel. A
 * quiz scene starts with OpenQuiz. An arcade scene ends with CloseArcade, which needs the
 * controller and the exit buttons to exist already, because it ties music, Escape and PauseMenu to
 * them. PauseMenu changes engine-wide state, the time scale and the input's paused flag, so Resume
 * or OnDestroy has to put back what Pause changed.
 */
#include "games/scene_kit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/services.h"  // Picture
#include "engine/res/resources.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/ui/alerts.h"
#include "hub/end_game.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora::scene_kit {

GameObject& Header(Engine& e, GameObject& canvas, const std::string& title, std::function<void()> onQuit,
                   float titleWidth) {
  GameObject& header = ui::NewElement(e, "Header", canvas, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 120}});
  ui::NewText(e, "Title", header, ui::Top(36, 30, titleWidth, 60), title, 44, style::kInk, TextAnchor::MiddleLeft, true);
  return QuitButton(e, header, std::move(onQuit));
}

// The two chips share the 620 width evenly: 40 margin, 260 chip, 20 gap, 260 chip, 40 margin.
// Changing one width means moving the other chip as well.
GameObject& TwoSidedHint(Engine& e, GameObject& parent, float y, const std::string& title, const std::string& sub,
                         const std::string& left, const std::string& right) {
  GameObject& hint = Deco(e, "StartCard", parent, {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, y}, {620, 280}},
                          style::kNight.WithAlpha(0.82f), 44);
  ui::NewText(e, "Title", hint, ui::Top(0, 26, 620, 56), title, 42, style::kInk, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "Sub", hint, ui::Top(30, 88, 560, 80), sub, 27, style::kMuted, TextAnchor::MiddleCenter);
  GameObject& l = Deco(e, "HintLeft", hint, ui::Top(40, 190, 260, 60), style::kCardHi, 30);
  ui::NewText(e, "Label", l, ui::Fill(), "\xE2\x97\x80  " + left, 26, style::kInk, TextAnchor::MiddleCenter, true);
  GameObject& r = Deco(e, "HintRight", hint, ui::Top(320, 190, 260, 60), style::kPink, 30);
  ui::NewText(e, "Label", r, ui::Fill(), right + "  \xE2\x96\xB6", 26, style::kInk, TextAnchor::MiddleCenter, true);
  return hint;
}

TexturePtr Disc(Renderer& r, bool soft) {
  constexpr int n = 64;
  std::vector<uint8_t> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Distance from the pixel's centre to the disc's centre, as a share of the radius: 0 in the
      // middle, 1 on the rim and above 1 in the corners, where the clamps below give alpha 0.
      const float d = std::hypot(x + 0.5f - n * 0.5f, y + 0.5f - n * 0.5f) / (n * 0.5f);
      uint8_t* p = &px[(y * n + x) * 4];
      // Colour is white throughout and only alpha shapes the disc, so a sprite's tint decides the
      // colour seen.
      p[0] = p[1] = p[2] = 255;
      // Soft falls off with the square, so halfway out alpha is 0.25. Solid turns the share back
      // into pixels from the rim: at d = 31.5/32 that is half a pixel and alpha 0.5, and from one
      // pixel inwards it is fully opaque.
      const float a = soft ? Clamp01(1 - d) * Clamp01(1 - d) : Clamp01((1 - d) * n * 0.5f);
      p[3] = static_cast<uint8_t>(255 * a);
    }
  return r.CreateTexture(n, n, px.data());
}

namespace {
// The disc cut from `src` (nullptr: the fallback colour alone). Pure: it runs
// on a picture worker.
void CutPortrait(const Picture* src, Color fallback, int n, float rim, Picture& out) {
  const int sw = src ? src->w : 0, sh = src ? src->h : 0;
  const bool have = src && sw > 0 && sh > 0;
  out.w = out.h = n;
  // Starts fully transparent, so the pixels skipped outside the disc need no write.
  out.rgba.assign(static_cast<size_t>(n) * n * 4, 0);
  std::vector<uint8_t>& px = out.rgba;
  // The radius stops 1.5 pixels short of the picture's side, which leaves room for the one-pixel
  // fade. With n = 64 and rim = 4, c is 32, edge 30.5 and inner 26.5.
  const float c = n * 0.5f, edge = c - 1.5f, inner = edge - rim;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
      if (d > edge + 1) continue;
      float col[3] = {fallback.r, fallback.g, fallback.b};
      if (have) {
        // The average of the source pixels under this one (a clean shrink),
        // laid over the fallback colour where the portrait is see-through.
        const int x0 = x * sw / n, x1 = std::max(x0 + 1, (x + 1) * sw / n);
        // Each output pixel covers at least one source pixel. Shrinking 100 to 64, x = 10 covers
        // columns 15 and 16; enlarging 32 to 64, x = 4 would cover none without the x0 + 1, and
        // count below would be zero.
        const int y0 = y * sh / n, y1 = std::max(y0 + 1, (y + 1) * sh / n);
        float sum[4] = {0, 0, 0, 0};
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) {
            const uint8_t* s = &src->rgba[(static_cast<size_t>(sy) * sw + sx) * 4];
            // Colours are weighted by alpha, so the colour stored in see-through pixels does not
            // bleed into the average.
            const float a = s[3] / 255.0f;
            for (int k = 0; k < 3; ++k) sum[k] += s[k] / 255.0f * a;
            sum[3] += a;
          }
        const float count = static_cast<float>((x1 - x0) * (y1 - y0));
        // sum / count is already multiplied by coverage, so only the fallback needs its share. A
        // half-transparent white area over a fallback channel of 0.2 gives 0.5 + 0.2 * 0.5 = 0.6.
        for (int k = 0; k < 3; ++k) col[k] = sum[k] / count + col[k] * (1 - sum[3] / count);
      }
      if (rim > 0) {
        const float t = Clamp01(d - inner);  // into the white rim over one pixel
        for (float& v : col) v = v * (1 - t) + t;
      }
      uint8_t* p = &px[(static_cast<size_t>(y) * n + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(Clamp01(col[k]) * 255));
      // Opaque up to edge, then down to 0 one pixel further out: for n = 64, alpha is full at 30.5
      // and gone at 31.5.
      p[3] = static_cast<uint8_t>(std::lround(Clamp01(edge + 1 - d) * 255));
    }
}
}  // namespace

// Returns null without a renderer or with a size of zero or less, so callers must accept a missing
// texture.
TexturePtr RoundPortrait(Engine& e, int member, Color fallback, int n, float rim) {
  Renderer* r = e.Get<Renderer>();
  if (!r || n <= 0) return nullptr;
  // Made off the frame where pictures are decoded so (the cover waits for it).
  if (Resources* res = e.Get<Resources>())
    return res->MakePicture("Members/m" + std::to_string(member), n, n,
                            [fallback, n, rim](const Picture* src, Picture& out) {
                              // The settings were captured by value, as this may run on a worker
                              // after RoundPortrait has returned.
                              CutPortrait(src, fallback, n, rim, out);
                            });
  // Without Resources there is no portrait to read, so the plain fallback disc, with its rim if
  // asked for, is cut right here.
  Picture out;
  CutPortrait(nullptr, fallback, n, rim, out);
  return r->CreateTexture(n, n, out.rgba.data());
}

// The vertical places are fixed and depend on each other: title from 322, subtitle from 402, rows
// from 476 in steps of 74, best at 704, Play at 764. The third row ends at 684, so a fourth would
// run into the best score.
GameObject& PregameCard(Engine& e, GameObject& canvas, const Pregame& p) {
  constexpr float kW = 624;
  GameObject& pre = ui::NewElement(e, "_Pregame", canvas, ui::Fill());
  GameObject& card = Deco(e, "PreCard", pre, ui::Center(0, -20, kW, 900), style::kCard, 48);
  if (p.art) {
    p.art(card);
  } else {
    GameObject& disc = Deco(e, "PreDisc", card, ui::Top(192, 60, 240, 240), p.disc, 120);
    Deco(e, "PreDiscRing", disc, ui::Center(0, 0, 200, 200), p.ring, 100);
    // An icon that is named but does not load falls back to the glyph, just as an empty name does.
    if (TexturePtr icon = p.icon.empty() ? nullptr : Pic(e, p.icon)) {
      GameObject& o = Deco(e, "PlayIcon", disc, ui::Center(6, 0, 120, 120), kWhite, 0);
      o.GetComponent<Image>()->SetTexture(icon);
    } else {
      ui::NewText(e, "PlayIcon", disc, ui::Fill(), p.glyph, 96, kWhite, TextAnchor::MiddleCenter, true);
    }
  }
  ui::NewText(e, "PreTitle", card, ui::Top(0, 322, kW, 70), p.title, 58, style::kInk, TextAnchor::MiddleCenter, true);
  // Its own band below the title, inside the card's margins: a long line
  // wraps instead of running into the title or past the card.
  ui::NewText(e, "PreSub", card, ui::Top(48, 402, kW - 96, 64), p.subtitle, 26, style::kMuted,
              TextAnchor::UpperCenter);
  // A copy, because the key hint is appended and p is const.
  std::vector<std::string> rows = p.rules;
  if (!p.keys.empty()) rows.push_back(p.keys);
  for (size_t i = 0; i < rows.size() && i < 3; ++i) {
    // The key hint is the last entry of the list, and only the first three entries are drawn, so
    // it appears with at most two rules before it. Its row takes the shared hint name instead of
    // "Rule" and its index.
    const bool keys = !p.keys.empty() && i + 1 == rows.size();
    GameObject& row = Deco(e, keys ? std::string(kKeysHint) : "Rule" + std::to_string(i), card,
                           ui::Top(60, 476 + i * 74.0f, 504, 60), style::kCardHi, 30);
    Deco(e, "Dot", row, ui::Top(20, 18, 24, 24), i == 1 ? p.midDot : style::kPink, 12);
    ui::NewText(e, "Label", row, ui::Fill(60, 0, 16, 0), rows[i], 26, style::kInk, TextAnchor::MiddleLeft);
  }
  GameObject& best = ui::NewText(e, "_TxtPreBest", card, ui::Top(0, 704, kW, 40), "", 26, style::kGold,
                                 TextAnchor::MiddleCenter, true);
  // Without a key the label stays empty; with a key but nothing saved it reads "best: 0".
  if (!p.bestKey.empty()) best.GetComponent<Text>()->SetText("best: " + std::to_string(MyUtils::GetSaveInt(p.bestKey, 0)));
  GameObject& play = ui::NewButton(e, "BtnPlay", card, ui::Top(112, 764, 400, 104), "Play", style::kPink, style::kInk, 52, 40);
  if (p.onPlay) play.GetComponent<Button>()->AddListener(p.onPlay);
  return pre;
}

Image& TimeBar(Engine& e, GameObject& parent, const ui::Place& track) {
  GameObject& t = Deco(e, "TimeTrack", parent, track, style::kNight, track.size.y / 2);
  // Anchor and pivot sit at the left middle, so a change of the bar's width moves its right end
  // only. It starts as wide as the track, which means full time.
  GameObject& bar = ui::NewImage(e, "_TimeBar", t, {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, track.size}, style::kTeal,
                                 track.size.y / 2);
  auto* img = bar.GetComponent<Image>();
  img->raycastTarget = false;
  return *img;
}

Text& ScorePill(Engine& e, GameObject& parent, const ui::Place& p, const std::string& caption,
                const std::string& initial, const std::string& name, int size) {
  GameObject& pill = Deco(e, "ScorePill", parent, p, style::kCard, p.size.y / 2);
  // Without a caption the value's label starts at the left and carries its own wording; with one,
  // caption and value share the pill from opposite sides.
  if (caption.empty()) {
    GameObject& t = ui::NewText(e, name, pill, ui::Fill(24, 0, 16, 0), initial, size, style::kInk,
                                TextAnchor::MiddleLeft, true);
    return *t.GetComponent<Text>();
  }
  ui::NewText(e, "Caption", pill, ui::Fill(26, 0, 0, 0), caption, 26, style::kMuted, TextAnchor::MiddleLeft);
  GameObject& t = ui::NewText(e, name, pill, ui::Fill(0, 0, 30, 0), initial, size, style::kInk,
                              TextAnchor::MiddleRight, true);
  return *t.GetComponent<Text>();
}

Text& ScoreCard(Engine& e, GameObject& parent, const std::string& caption, const std::string& name,
                const std::string& initial) {
  // The rim shows as a 4-pixel border: 228 by 140 less 4 on each side leaves a 220-wide fill, the
  // width both labels use. The corner radius drops from 40 to 36 to keep the border even.
  GameObject& rim = Deco(e, "ScoreCard", parent, {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -32}, {228, 140}},
                         style::kMuted.WithAlpha(0.35f), 40);
  GameObject& card = Deco(e, "Fill", rim, ui::Fill(4, 4, 4, 4), style::kCard.WithAlpha(0.88f), 36);
  ui::NewText(e, "Caption", card, ui::Top(0, 12, 220, 28), caption, 22, style::kMuted, TextAnchor::MiddleCenter, true);
  GameObject& t = ui::NewText(e, name, card, ui::Top(0, 38, 220, 84), initial, 68, style::kInk, TextAnchor::MiddleCenter, true);
  return *t.GetComponent<Text>();
}

Text& ClockBadge(Engine& e, GameObject& parent, const ui::Place& p, const std::string& initial) {
  // A radius of half the width gives a circle only when the place is square.
  GameObject& clock = Deco(e, "Clock", parent, p, style::kPink, p.size.x / 2);
  GameObject& count = ui::NewText(e, "_TxtCount", clock, ui::Fill(), initial, 44, style::kInk, TextAnchor::MiddleCenter, true);
  return *count.GetComponent<Text>();
}

QuizWidgets MakeQuizWidgets(Engine& e, GameObject& control) {
  GameObject& combo_obj = e.CreateObject("_Combo");
  combo_obj.AddComponent<AudioSource>();
  auto& combo = combo_obj.AddComponent<ScoreCombo>();
  combo.andHaveSound = true;
  // The order matters: right first, wrong second. Either clip is null when there is no Resources.
  combo.sounds = {Sfx(e, "Sfx/right"), Sfx(e, "Sfx/wrong")};
  GameObject& timer_obj = e.CreateObject("_Timer");
  auto& timer = timer_obj.AddComponent<TimerControl>();
  // Only the address is kept, so control has to live as long as the timer uses it.
  timer.theControl = &control;
  return {&combo, &timer};
}

EndScreen EndPanel(Engine& e, GameObject& canvas, const std::string& title, std::function<void()> replay) {
  GameObject& over = ui::NewElement(e, "_Over", canvas, ui::Fill());
  EndGameView view = BuildEndGamePanel(e, over, title, true);
  // An empty replay is replaced here, so the panel's replay can be called in either case.
  view.panel->replay = replay ? std::move(replay) : [] { MyUtils::replayScene(); };
  // Hidden only after it is fully built; the caller shows it through the returned pointer.
  over.SetActive(false);
  return {&over, view.home};
}

PauseMenu& AddPause(Engine& e, GameObject& canvas, EscapeQuit& quit, std::function<bool()> playing) {
  GameObject& box = ui::NewImage(e, "_Paused", canvas, ui::Fill(), style::kNight.WithAlpha(0.72f));
  GameObject& card = Deco(e, "PauseCard", box, ui::Center(0, 0, 520, 420), style::kCard, 44);
  ui::NewText(e, "Title", card, ui::Top(0, 44, 520, 70), "Paused", 54, style::kInk, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "Sub", card, ui::Top(0, 118, 520, 40), "The round waits for you.", 28, style::kMuted,
              TextAnchor::MiddleCenter);
  GameObject& resume = ui::NewButton(e, "BtnResume", card, ui::Top(70, 190, 380, 90), "Resume", style::kPink,
                                     style::kInk, 45, 34);
  GameObject& leave = ui::NewButton(e, "BtnPauseQuit", card, ui::Top(130, 300, 260, 70), "Quit", style::kCardHi,
                                    style::kInk, 35, 28);
  box.SetActive(false);
  // The component sits on the canvas, not on the box, because the box is hidden while a round runs
  // and that is when Update has to watch for lost focus.
  auto& pm = canvas.AddComponent<PauseMenu>();
  pm.playing = std::move(playing);
  pm.panel = &box;
  pm.quit = &quit;
  // Both buttons and the Escape hook below hold a reference to pm, so none of them may be used
  // after it is destroyed.
  resume.GetComponent<Button>()->AddListener([&pm] { pm.Resume(); });
  leave.GetComponent<Button>()->AddListener([&pm] { pm.QuitGame(); });
  quit.intercept = [&pm] {
    // Paused is tested first because playing() may still hold during a pause. The other way round,
    // Escape would call Pause, which returns at once, and could not resume.
    if (pm.paused()) {
      pm.Resume();
      return true;
    }
    if (pm.playing && pm.playing()) {
      pm.Pause();
      return true;
    }
    // Neither paused nor in a round: Escape is not taken here and stays with the scene's own way
    // out.
    return false;
  };
  return pm;
}

void ConnectionAlert(Engine& e, const std::string& title, const std::string& text, const std::string& otherLabel,
                     std::function<void()> retry, std::function<void()> other) {
  ui_kit::ConnectionAlert(e, title, text, otherLabel, std::move(retry), std::move(other));
}

}  // namespace vellora::scene_kit

namespace vellora {

void PauseMenu::Pause() {
  // A second call would store the stopped scale of 0 in scale_, and Resume would then leave the
  // clock standing.
  if (paused_) return;
  paused_ = true;
  ve::Time& t = engine().time();
  // Kept instead of assuming 1, so a round running at half speed comes back at half speed.
  scale_ = t.timeScale();
  t.SetTimeScale(0);
  sources_.clear();
  engine().ForEachObject([this](ve::GameObject& o) {
    auto* src = o.GetComponent<ve::AudioSource>();
    // Sources that are silent or already paused are left out, so Resume does not start a sound
    // that the game itself had paused.
    if (src && src->isPlaying() && !src->isPaused()) {
      src->Pause();
      // A handle is kept, not a pointer, since the object may be gone by the time of Resume.
      sources_.push_back(o.handle());
    }
  });
  if (auto* in = engine().Get<ve::Input>()) in->SetGamePaused(true);
  if (panel) panel->SetActive(true);
}

void PauseMenu::Resume() {
  if (!paused_) return;
  paused_ = false;
  if (panel) panel->SetActive(false);
  engine().time().SetTimeScale(scale_);
  // Objects destroyed meanwhile give null and are passed over, and a source that is no longer
  // paused is left as it is.
  for (const ve::ObjectHandle& h : sources_)
    if (ve::GameObject* o = h.Get())
      if (auto* src = o->GetComponent<ve::AudioSource>(); src && src->isPaused()) src->UnPause();
  sources_.clear();
  if (auto* in = engine().Get<ve::Input>()) in->SetGamePaused(false);
}

void PauseMenu::QuitGame() {
  // Resuming first puts back the clock, the sounds and the input before the scene's way out is
  // taken.
  Resume();
  if (quit) quit->Press();
}

void PauseMenu::Update() {
  // A phone call or another window: the round must not run unattended.
  const auto* in = engine().Get<ve::Input>();
  // Works one way only: getting the focus back does not resume, the player has to do it. Outside a
  // round, lost focus changes nothing.
  if (!paused_ && in && in->FocusLost() && playing && playing()) Pause();
}

// Puts back only what outlives the scene. The panel and the sounds are left alone, as they may
// already have been destroyed.
void PauseMenu::OnDestroy() {
  if (!paused_) return;
  // Leaving the scene while paused: the next one starts with the clock running.
  engine().time().SetTimeScale(scale_);
  if (auto* in = engine().Get<ve::Input>()) in->SetGamePaused(false);
  paused_ = false;
}

}  // namespace vellora

// ---- the game shell ----

namespace vellora::scene_kit {

// Copies the settings once, so later changes to b do not reach the system. The capacity goes in
// through the constructor, apart from the other values.
ParticleSystem& AddBurst(GameObject& o, const Burst& b) {
  auto& ps = o.AddComponent<ParticleSystem>(b.capacity);
  ps.texture = b.texture;
  ps.additive = b.additive;
  ps.burstCount = b.count;
  ps.duration = 0.05f;
  ps.startLifetime = b.life;
  ps.startSpeedMin = b.speedMin;
  ps.startSpeedMax = b.speedMax;
  ps.startSize = b.size;
  ps.sizeStart = b.sizeStart;
  ps.sizeEnd = b.sizeEnd;
  // Fixed, not a Burst setting: particles fade out fully instead of vanishing at the end of their
  // life.
  ps.alphaEnd = 0;
  ps.angle = b.angle;
  ps.angleSpread = b.spread;
  ps.drag = b.drag;
  ps.gravityModifier = b.gravity;
  ps.emitRadius = b.radius;
  ps.startColor = b.color;
  ps.sortingOrder = b.order;
  return ps;
}

EndScreen EndPanel(Engine& e, GameObject& canvas, GameScreens& game, const std::string& title,
                   std::function<void()> replay) {
  const EndScreen end = EndPanel(e, canvas, title, std::move(replay));
  // Lets the game's controller show the panel itself when a round ends.
  game._Over = end.over;
  return end;
}

GameObject& KeyBadge(Engine& e, GameObject& parent, float x, float y, const std::string& label, float size,
                     int fontSize) {
  // The shared hint name lets the badge be hidden together with the other key hints; half the size
  // as radius makes it round.
  GameObject& key = Deco(e, kKeysHint, parent, ui::Top(x, y, size, size), style::kNight.WithAlpha(0.55f), size / 2);
  ui::NewText(e, "Num", key, ui::Fill(), label, fontSize, style::kMuted, TextAnchor::MiddleCenter, true);
  return key;
}

Opening OpenQuiz(Engine& e, const std::string& title, const Glow& top, const Glow& low, std::function<void()> onQuit) {
  GameObject& canvas = ui::NewCanvas(e, "Canvas");
  // The backdrop goes in before the header so that it lies behind it.
  Backdrop(e, canvas, top, low);
  // Opening holds references, so it is valid only while these scene objects exist.
  return {canvas, Header(e, canvas, title, std::move(onQuit))};
}

void CloseArcade(Engine& e, GameObject& canvas, RoundControl& ctrl, const std::string& music,
                 std::initializer_list<GameObject*> buttons) {
  // Its own loop during a round, stopped on the end panel, dipping under the effects.
  AddMusicLoop(e, music, [&ctrl] { return ctrl.inRound(); }, ctrl.gameObject().GetComponent<AudioSource>());
  // Music follows inRound() while pausing follows playing(), so the two may cover different spans.
  // Both lambdas refer to ctrl, which must outlive the loop and the pause menu. The Escape handler
  // is created first because AddPause installs its hook on it.
  AddPause(e, canvas, AddEscapeQuit(e, buttons), [&ctrl] { return ctrl.playing(); });
}

}  // namespace vellora::scene_kit
