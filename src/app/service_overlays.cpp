#include "app/service_overlays.h"

#include <cmath>
#include <cstdio>

#include "content/texts.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/scene/game_object.h"
#include "engine/input/input.h"
#include "engine/platform/desktop_services.h"
#include "engine/render/video.h"
#include "engine/res/resources.h"

namespace vellora {

using ve::Color;
using ve::Rect;

namespace {
constexpr Color kScrim = Color::Hex(0x0B0820CC, true);
constexpr Color kCard = Color::Hex(0xFFFFFF);
constexpr Color kAccent = Color::Hex(0xFF4F8B);
constexpr Color kAccentDim = Color::Hex(0xC9C3D9);
constexpr Color kInk = Color::Hex(0x2A2140);
constexpr Color kInkSoft = Color::Hex(0x6B6284);
constexpr Color kVideoBg = Color::Hex(0x1B1433);

// The house adverts promote the hub's own games.
constexpr const char* kAdTitles[] = {"Feel The Beat", "Eyes, Noses, Lips", "Wheel Of Song"};
constexpr const char* kAdScenes[] = {"GM11", "GM10", "GM8"};  // where each advertised game is played
constexpr const char* kAdBodies[] = {
    "Tap along to 22 Vellora songs.\nHow many perfects can you chain?",
    "One eye, one nose, one smile.\nCan you tell the seven apart?",
    "Spin the wheel, name the song,\nbeat your best streak!"};

constexpr const char* kAdvertMusic = "Music/angle_jump";

bool Inside(Rect r, ve::Vec2 p) { return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h; }
}  // namespace

ServiceOverlays::ServiceOverlays(ve::Engine& e, ve::DesktopAdverts* ads, ve::DesktopLeaderboards* boards)
    : e_(e), ads_(ads), boards_(boards) {
  if (!ads_ && !boards_) return;
  if (auto* v = e.Get<ve::Video>()) v->AddDrawLayer(kDrawLayer, [this](ve::Renderer& r) { Draw(r); });
  if (auto* ui = e.Get<ve::UI>()) ui->AddOverlay(this);
  paused_.reserve(64);
  // An advert has a sound of its own, as a phone's do: a house theme on the
  // music volume, instead of the silence of a paused game.
  if (ads_) {
    if (auto* res = e.Get<ve::Resources>(); res && res->Find(kAdvertMusic, ve::Resources::Kind::Clip)) {
      ve::GameObject& o = e.CreateObject("AdvertSound");
      e.DontDestroyOnLoad(o);
      auto& src = o.AddComponent<ve::AudioSource>(res->LoadClip(kAdvertMusic));
      src.SetBus(ve::AudioBus::Music);
      src.SetLoop(true);
      src.SetVolume(0.6f);
      sound_ = o.handle();
    }
  }
  // Before the frame's fixed steps, so the game does not move on under an advert.
  e.AddHook(ve::Phase::Input, [this] { HoldGame(ads_ && ads_->IsShowing()); });
  // The advert clock is real time: a paused game still lets an advert close.
  e.AddHook(ve::Phase::PreUpdate, [this] {
    const double now = e_.time().realtime();
    if (ads_) ads_->Tick(now - last_real_);
    last_real_ = now;
    TrackPress(now);
  });
}

ServiceOverlays::~ServiceOverlays() {
  if (auto* ui = e_.Get<ve::UI>()) ui->RemoveOverlay(this);
}

bool ServiceOverlays::CoversGame() const {
  return (ads_ && ads_->IsShowing()) || (boards_ && boards_->RequestedOverlay().visible);
}

void ServiceOverlays::HoldGame(bool hold) {
  if (hold == holding_) return;
  holding_ = hold;
  ve::Time& t = e_.time();
  if (hold) {
    held_scale_ = t.timeScale();
    t.SetTimeScale(0);
    paused_.clear();
    ve::GameObject* own = sound_.Get();
    e_.ForEachObject([this, own](ve::GameObject& o) {
      auto* src = o.GetComponent<ve::AudioSource>();
      if (&o != own && src && src->isPlaying() && !src->isPaused()) {
        src->Pause();
        paused_.push_back(o.handle());
      }
    });
    if (own)
      if (auto* src = own->GetComponent<ve::AudioSource>()) src->Play();
    return;
  }
  if (ve::GameObject* own = sound_.Get())
    if (auto* src = own->GetComponent<ve::AudioSource>()) src->Stop();
  // A scene loaded under the advert set its own time scale: keep it.
  if (t.timeScale() == 0) t.SetTimeScale(held_scale_);
  for (const ve::ObjectHandle& h : paused_)
    if (ve::GameObject* o = h.Get())
      if (auto* src = o->GetComponent<ve::AudioSource>(); src && src->isPaused()) src->UnPause();
  paused_.clear();
}

bool ServiceOverlays::CapturesInput() const {
  if (boards_ && boards_->RequestedOverlay().visible) return true;
  if (!ads_ || !ads_->IsShowing() || pass_press_) return false;
  // Not yet seen by TrackPress, or up too briefly to have been seen.
  return was_showing_ && e_.time().realtime() - shown_at_ >= kReactSec;
}

void ServiceOverlays::TrackPress(double now) {
  const bool showing = ads_ && ads_->IsShowing();
  const bool fresh = showing && (!was_showing_ || now - shown_at_ < kReactSec);
  const bool appeared = showing && !was_showing_;
  if (appeared) shown_at_ = now;
  was_showing_ = showing;
  const auto* in = e_.Get<ve::Input>();
  if (!in) return;
  if ((fresh && in->RawPointerPressed()) || (appeared && in->RawPointerHeld())) {
    pass_press_ = true;  // began before the player could have seen it
  } else if (pass_press_ && !in->RawPointerHeld() && !in->RawPointerReleased()) {
    pass_press_ = false;
  }
}

void ServiceOverlays::OnOverlayPointer(ve::UiOverlay::PointerPhase phase, ve::Vec2 px) {
  if (phase == ve::UiOverlay::PointerPhase::Down) close_down_ = Inside(close_, px);
  if (phase != ve::UiOverlay::PointerPhase::Up) return;
  const bool hit = close_down_ && Inside(close_, px);
  close_down_ = false;
  if (!hit) return;
  if (ads_ && ads_->IsShowing()) {
    if (ads_->showing() == ve::DesktopAdverts::Showing::Rewarded || ads_->CloseAvailable()) ads_->Close();
    return;
  }
  if (boards_) boards_->DismissOverlay();
}

void ServiceOverlays::Label(ve::Renderer& r, ve::TextLabel& l, const std::string& text, Rect box, int size,
                            Color c, bool bold, ve::HAlign h) {
  auto* video = e_.Get<ve::Video>();
  if (!video) return;
  ve::TextStyle st;
  st.size_px = size;
  st.color = c;
  st.bold = bold;
  st.h_align = h;
  st.v_align = ve::VAlign::Middle;
  st.rich = false;
  l.Get(video->text(), text, st, {box.w, box.h});
  l.Draw(r, {box.x, box.y});
}

const char* ServiceOverlays::advertTitle() const {
  return ads_ && ads_->IsShowing() && advert_drawn_ == ads_->shownCount() ? kAdTitles[advert_pick_] : "";
}

void ServiceOverlays::Draw(ve::Renderer& r) {
  // Drawn from the moment it is up, even while it does not yet take taps.
  const bool advert = ads_ && ads_->IsShowing();
  if (!advert && !(boards_ && boards_->RequestedOverlay().visible)) {
    close_ = {};
    return;
  }
  const ve::Vec2 out = r.OutputSize();
  const float s = out.y / 1280.0f;  // reference layout units to pixels
  r.FillRect({0, 0, out.x, out.y}, kScrim);
  if (ads_ && ads_->IsShowing()) DrawAdvert(r, s);
  else DrawBoards(r, s);
}

void ServiceOverlays::DrawAdvert(ve::Renderer& r, float s) {
  const ve::Vec2 out = r.OutputSize();
  const float cx = out.x / 2;
  if (advert_drawn_ != ads_->shownCount()) {
    advert_drawn_ = ads_->shownCount();
    advert_pick_ = advert_drawn_ % 3;
    if (e_.activeSceneName() == kAdScenes[advert_pick_]) advert_pick_ = (advert_pick_ + 1) % 3;
  }
  const int pick = advert_pick_;
  if (ads_->showing() == ve::DesktopAdverts::Showing::Interstitial) {
    Rect card{cx - 300 * s, out.y / 2 - 380 * s, 600 * s, 760 * s};
    r.FillRoundedRect(card, 36 * s, kCard);
    // The caption sits inside the card, clear of the screen behind the scrim.
    Label(r, timer_, "Advertisement", {card.x, card.y + 14 * s, card.w, 36 * s}, static_cast<int>(22 * s), kInkSoft,
          false);
    Rect art{card.x + 30 * s, card.y + 56 * s, card.w - 60 * s, 354 * s};
    r.FillRoundedRect(art, 28 * s, kAccent);
    // A simple equaliser as the advert's art.
    for (int i = 0; i < 9; ++i) {
      const float h = (60 + 40 * std::sin(i * 1.3f + e_.time().realtime() * 4)) * s + 60 * s;
      Rect bar{art.x + 50 * s + i * 52 * s, art.y + art.h - 40 * s - h, 34 * s, h};
      r.FillRoundedRect(bar, 12 * s, Color::Hex(0xFFFFFF).WithAlpha(0.85f));
    }
    Label(r, title_, kAdTitles[pick], {card.x, art.y + art.h + 30 * s, card.w, 60 * s}, static_cast<int>(44 * s),
          kInk, true);
    Label(r, body_, kAdBodies[pick], {card.x + 30 * s, art.y + art.h + 100 * s, card.w - 60 * s, 120 * s},
          static_cast<int>(28 * s), kInkSoft, false);
    close_ = {card.x + 150 * s, card.y + card.h - 120 * s, 300 * s, 84 * s};
    const bool can = ads_->CloseAvailable();
    r.FillRoundedRect(close_, 42 * s, can ? kAccent : kAccentDim);
    Label(r, close_label_, can ? "Close" : "Close in a moment", close_, static_cast<int>(30 * s), kCard, true);
  } else {
    Rect screen{cx - 330 * s, out.y / 2 - 420 * s, 660 * s, 840 * s};
    r.FillRoundedRect(screen, 30 * s, kVideoBg);
    const double p = ads_->Progress();
    // Pulsing rings stand in for the video.
    for (int i = 0; i < 4; ++i) {
      const float rad = static_cast<float>((60 + 70 * i + std::fmod(p * 600, 70.0)) * s);
      Rect ring{cx - rad, screen.y + 330 * s - rad, rad * 2, rad * 2};
      r.FillRoundedRect(ring, rad, kAccent.WithAlpha(0.35f - 0.08f * i));
    }
    Label(r, title_, kAdTitles[pick], {screen.x, screen.y + 600 * s, screen.w, 60 * s}, static_cast<int>(44 * s),
          kCard, true);
    Rect track{screen.x + 40 * s, screen.y + screen.h - 150 * s, screen.w - 80 * s, 16 * s};
    r.FillRoundedRect(track, 8 * s, Color::Hex(0xFFFFFF).WithAlpha(0.25f));
    r.FillRoundedRect({track.x, track.y, track.w * static_cast<float>(p), track.h}, 8 * s, kAccent);
    char left[48];
    std::snprintf(left, sizeof left, "Reward in %d s", static_cast<int>(std::ceil((1 - p) * 5)));
    // Below the track, clear of the title above it.
    Label(r, timer_, ads_->RewardEarned() ? "Reward earned!" : left, {screen.x, track.y + 34 * s, screen.w, 40 * s},
          static_cast<int>(26 * s), kCard, false);
    close_ = {screen.x + screen.w - 190 * s, screen.y + 24 * s, 166 * s, 64 * s};
    r.FillRoundedRect(close_, 32 * s, Color::Hex(0xFFFFFF).WithAlpha(0.2f));
    Label(r, close_label_, ads_->RewardEarned() ? "Close" : "Skip", close_, static_cast<int>(26 * s), kCard, true);
  }
}

void ServiceOverlays::DrawBoards(ve::Renderer& r, float s) {
  const ve::Vec2 out = r.OutputSize();
  Rect card{out.x / 2 - 320 * s, out.y / 2 - 560 * s, 640 * s, 1120 * s};
  r.FillRoundedRect(card, 36 * s, kCard);
  const auto& ov = boards_->RequestedOverlay();
  Label(r, title_, ov.board.empty() ? "Leaderboards" : "Leaderboard", {card.x, card.y + 30 * s, card.w, 70 * s},
        static_cast<int>(46 * s), kInk, true);
  int row = 0;
  for (int g = 0; g < 10 && row < 12; ++g) {
    const std::string board = "Leaderboard" + std::to_string(g);
    if (!ov.board.empty() && ov.board != board) continue;
    auto best = boards_->BestScore(board);
    Rect line{card.x + 36 * s, card.y + 130 * s + row * 80 * s, card.w - 72 * s, 68 * s};
    r.FillRoundedRect(line, 20 * s, row % 2 ? Color::Hex(0xF6F2FF) : Color::Hex(0xEDE6FF));
    Label(r, rows_[row], std::string(content::kGameNames[g]), {line.x + 24 * s, line.y, line.w * 0.7f, line.h},
          static_cast<int>(28 * s), kInk, false, ve::HAlign::Left);
    Label(r, scores_[row], best ? std::to_string(*best) : "-", {line.x, line.y, line.w - 24 * s, line.h},
          static_cast<int>(30 * s), kAccent, true, ve::HAlign::Right);
    ++row;
  }
  close_ = {card.x + 170 * s, card.y + card.h - 116 * s, 300 * s, 84 * s};
  r.FillRoundedRect(close_, 42 * s, kAccent);
  Label(r, close_label_, "Close", close_, static_cast<int>(30 * s), kCard, true);
}

}  // namespace vellora
