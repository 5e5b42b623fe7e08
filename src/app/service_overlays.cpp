/*
 * Puts full-screen adverts and leaderboards over the running game and decides when they take its
 * input. The constructor hooks the object into the frame: the input phase freezes or releases the
 * game, the pre-update phase runs the advert clock and follows presses, board requests and typing,
 * and a draw layer paints the result. Drawing also stores the rectangles of the buttons, and the
 * pointer handler tests taps against these, so a tap is judged by the layout last drawn. When both
 * services want the screen, the advert goes in front and the board waits beneath it.
 */
#include "app/service_overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>

#include "content/games.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/scene/game_object.h"
#include "engine/input/input.h"
#include "engine/platform/desktop_services.h"
#include "engine/platform/leaderboard_client.h"
#include "engine/render/video.h"
#include "engine/res/resources.h"
#include "widgets/style.h"

namespace vellora {

using ve::Color;
using ve::Rect;

namespace {
using namespace style::overlay;

// The house adverts promote the hub's own games; the name and the scene come
// from the game's row.
struct HouseAdvert {
  int game;
  const char* body;
};
constexpr HouseAdvert kAdverts[] = {
    {11, "Tap along to 22 Vellora songs.\nHow many perfects can you chain?"},
    {10, "One eye, one nose, one smile.\nCan you tell the seven apart?"},
    {8, "Spin the wheel, name the song,\nbeat your best streak!"}};
constexpr int kAdvertCount = static_cast<int>(std::size(kAdverts));

// Ids run in row order, so a shipped game's row is kGameRows[id].
constexpr bool AdvertisesShippedGames() {
  // The two range tests come before the table lookup, so a bad number makes the check fail instead
  // of reading past the table.
  for (const HouseAdvert& ad : kAdverts)
    if (ad.game < 0 || ad.game >= content::kGameCount || content::kGameRows[ad.game].id != ad.game) return false;
  return true;
}
// Checked at compile time, which is why AdvertGame can index the table without a test of its own.
static_assert(AdvertisesShippedGames());
const content::GameRow& AdvertGame(int pick) { return content::kGameRows[kAdverts[pick].game]; }

constexpr const char* kAdvertMusic = "Music/angle_jump";

// All four edges count as inside.
bool Inside(Rect r, ve::Vec2 p) { return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h; }
}  // namespace

ServiceOverlays::ServiceOverlays(ve::Engine& e, ve::DesktopAdverts* ads, ve::DesktopLeaderboards* boards)
    : e_(e), ads_(ads), boards_(boards) {
  // With neither service there is nothing to show, so no layer, overlay or hook is registered.
  if (!ads_ && !boards_) return;
  // The rows need their labels before the first draw, which indexes them by row.
  SizeBoardList();
  if (auto* v = e.Get<ve::Video>()) v->AddDrawLayer(kDrawLayer, [this](ve::Renderer& r) { Draw(r); });
  if (auto* ui = e.Get<ve::UI>()) ui->AddOverlay(this);
  paused_.reserve(64);
  // An advert has a sound of its own, as a phone's do: a house theme on the
  // music volume, instead of the silence of a paused game.
  if (ads_) {
    // The clip is looked up before it is loaded; when it is missing, sound_ stays empty and the
    // advert runs silent.
    if (auto* res = e.Get<ve::Resources>(); res && res->Find(kAdvertMusic, ve::Resources::Kind::Clip)) {
      ve::GameObject& o = e.CreateObject("AdvertSound");
      // An advert can outlast a scene change, so its sound must not go away with the scene.
      e.DontDestroyOnLoad(o);
      auto& src = o.AddComponent<ve::AudioSource>(res->LoadClip(kAdvertMusic));
      src.SetBus(ve::AudioBus::Music);
      src.SetLoop(true);
      src.SetVolume(0.6f);
      // Kept as a handle, so HoldGame looks the object up each time and skips the sound when
      // nothing comes back.
      sound_ = o.handle();
    }
  }
  // Before the frame's fixed steps, so the game does not move on under an advert.
  e.AddHook(ve::Phase::Input, [this] { HoldGame(ads_ && ads_->IsShowing()); });
  // The advert clock is real time: a paused game still lets an advert close.
  e.AddHook(ve::Phase::PreUpdate, [this] {
    // The advert gets the real time since the last frame. Tick runs before TrackPress, so the
    // press logic sees the advert's state after this frame's step.
    const double now = e_.time().realtime();
    if (ads_) ads_->Tick(now - last_real_);
    last_real_ = now;
    TrackPress(now);
    // The view is requested before typing is handled, because closing the board also ends an edit
    // and EditName must then ignore the keys.
    SyncBoardView();
    EditName();
  });
}

ServiceOverlays::~ServiceOverlays() {
  if (auto* ui = e_.Get<ve::UI>()) ui->RemoveOverlay(this);
}

// True for a board as well as an advert, although only an advert freezes the game through
// HoldGame.
bool ServiceOverlays::CoversGame() const {
  return (ads_ && ads_->IsShowing()) || (boards_ && boards_->RequestedOverlay().visible);
}

// Called every frame but acts only when the answer changes. Without that test the second frame of
// an advert would save the frozen scale of 0 as the one to restore, and would empty the list of
// paused sources.
void ServiceOverlays::HoldGame(bool hold) {
  if (hold == holding_) return;
  holding_ = hold;
  ve::Time& t = e_.time();
  if (hold) {
    held_scale_ = t.timeScale();
    t.SetTimeScale(0);
    paused_.clear();
    // The advert's own source is left out of the sweep, since it has to play while the others are
    // paused.
    ve::GameObject* own = sound_.Get();
    e_.ForEachObject([this, own](ve::GameObject& o) {
      auto* src = o.GetComponent<ve::AudioSource>();
      // Sources the game had already paused are not listed, so they stay paused afterwards. With
      // three playing and one paused by the game, three are paused here and the same three resume.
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
  // A scene change under the advert may have removed some of these objects, so each handle is
  // resolved again. A source no longer paused is left as it is.
  for (const ve::ObjectHandle& h : paused_)
    if (ve::GameObject* o = h.Get())
      if (auto* src = o->GetComponent<ve::AudioSource>(); src && src->isPaused()) src->UnPause();
  paused_.clear();
}

// A visible board takes input at once. An advert takes it only after kReactSec on screen, so a tap
// meant for the game does not land on an advert that has just popped up.
bool ServiceOverlays::CapturesInput() const {
  if (boards_ && boards_->RequestedOverlay().visible) return true;
  // While pass_press_ is set, the press in progress still belongs to the game, even if the
  // reaction time runs out before the finger lifts.
  if (!ads_ || !ads_->IsShowing() || pass_press_) return false;
  // Not yet seen by TrackPress, or up too briefly to have been seen.
  return was_showing_ && e_.time().realtime() - shown_at_ >= kReactSec;
}

// Notes when the advert appeared and whether the current press began too early to be meant for it.
// CapturesInput reads both results.
void ServiceOverlays::TrackPress(double now) {
  const bool showing = ads_ && ads_->IsShowing();
  // Worked out before shown_at_ and was_showing_ are updated. On the first frame shown_at_ still
  // holds the previous advert's time, so that frame counts as fresh through was_showing_ alone.
  const bool fresh = showing && (!was_showing_ || now - shown_at_ < kReactSec);
  const bool appeared = showing && !was_showing_;
  if (appeared) shown_at_ = now;
  was_showing_ = showing;
  const auto* in = e_.Get<ve::Input>();
  // The advert's timing is already up to date here, so CapturesInput works without an input device
  // too.
  if (!in) return;
  // Two cases pass to the game: a press made during the reaction time, and one already held when
  // the advert came up.
  if ((fresh && in->RawPointerPressed()) || (appeared && in->RawPointerHeld())) {
    pass_press_ = true;  // began before the player could have seen it
  } else if (pass_press_ && !in->RawPointerHeld() && !in->RawPointerReleased()) {
    // Cleared only on a frame with the pointer neither held nor just released, so the game gets
    // the release as well as the press.
    pass_press_ = false;
  }
}

// A button acts on release, and only if the press began on the same button. Sliding off before
// letting go cancels it.
void ServiceOverlays::OnOverlayPointer(ve::UiOverlay::PointerPhase phase, ve::Vec2 px) {
  // Board controls are ignored under an advert, though their rectangles may still be set from an
  // earlier draw.
  const bool boards = boards_ && boards_->RequestedOverlay().visible && !(ads_ && ads_->IsShowing());
  if (phase == ve::UiOverlay::PointerPhase::Down) {
    close_down_ = Inside(close_, px);
    rename_down_ = boards && Inside(rename_, px);
    // -1 means the press did not begin on a tab or row, so a target left from an earlier press
    // cannot fire.
    tab_down_ = list_down_ = -1;
    for (int i = 0; boards && i < 3; ++i)
      if (Inside(tabs_[i], px)) tab_down_ = i;
    for (size_t i = 0; boards && i < list_.size(); ++i)
      if (Inside(list_[i], px)) list_down_ = static_cast<int>(i);
  }
  if (phase != ve::UiOverlay::PointerPhase::Up) return;
  const bool hit = close_down_ && Inside(close_, px);
  close_down_ = false;
  // Only the choice changes here; SyncBoardView notices the new tab and asks the service for it.
  if (boards && tab_down_ >= 0 && Inside(tabs_[tab_down_], px)) tab_ = tab_down_;
  // The slot in list_ is the board's number, so slot 3 opens "Leaderboard3".
  if (boards && list_down_ >= 0 && Inside(list_[list_down_], px))
    boards_->ShowBoard("Leaderboard" + std::to_string(list_down_));
  // One button does both jobs: the first tap starts an edit from the current name, the next one
  // saves the typed text.
  if (boards && rename_down_ && Inside(rename_, px) && boards_->client()) {
    if (editing_) {
      boards_->client()->SetName(edit_text_);
      editing_ = false;
    } else {
      editing_ = true;
      edit_text_ = boards_->client()->name();
    }
  }
  tab_down_ = list_down_ = -1;
  rename_down_ = false;
  if (!hit) return;
  if (ads_ && ads_->IsShowing()) {
    // A rewarded advert may be left at any time, while an interstitial ignores the tap until its
    // close is available.
    if (ads_->showing() == ve::DesktopAdverts::Showing::Rewarded || ads_->CloseAvailable()) ads_->Close();
    return;
  }
  if (boards_) boards_->DismissOverlay();
}

// Sizes two things that differ: one label pair per game with a board, and one tap slot per board
// number. Boards 0, 2 and 5 give three label pairs but six slots, since the slots are indexed by
// number.
void ServiceOverlays::SizeBoardList() {
  const std::span<const content::GameRow> games = content::Games();
  sized_for_ = games.size();
  size_t with_board = 0, boards = 0;
  for (const content::GameRow& game : games) {
    if (game.leaderboard.empty()) continue;
    ++with_board;
    const int n = ve::DesktopLeaderboards::BoardNumber(std::string(game.leaderboard));
    // A negative number means no shared board: the game still gets a row in the list, but no slot.
    if (n >= 0) boards = std::max(boards, static_cast<size_t>(n) + 1);
  }
  rows_.resize(with_board);
  scores_.resize(with_board);
  list_.assign(boards, Rect{});
}

// Asks the client for a view only when the board or the tab changes, not on every frame the board
// is open.
void ServiceOverlays::SyncBoardView() {
  if (!boards_) return;
  const auto& ov = boards_->RequestedOverlay();
  if (!ov.visible) {
    if (boards_were_visible_) {
      editing_ = false;
      // Forgetting the last view makes the same board be requested again when it is next opened.
      viewed_board_ = viewed_tab_ = -1;
    }
    boards_were_visible_ = false;
    return;
  }
  // Must come before the comparison below, or a reopened board would first request the tab left
  // from last time.
  if (!boards_were_visible_) tab_ = 0;  // a board opens on all time
  boards_were_visible_ = true;
  ve::LeaderboardClient* c = boards_->client();
  const int board = ve::DesktopLeaderboards::BoardNumber(ov.board);
  if (!c || board < 0) {
    // The list of games is showing, or there is no client. Going back from the list to the same
    // board then counts as a change and requests it again.
    viewed_board_ = -1;
    return;
  }
  if (board != viewed_board_ || tab_ != viewed_tab_) {
    viewed_board_ = board;
    viewed_tab_ = tab_;
    c->RequestView(board, tab_);
  }
}

void ServiceOverlays::EditName() {
  if (!editing_) return;
  const auto* in = e_.Get<ve::Input>();
  if (!in) return;
  // The board covers the game, which sees no keys meanwhile: the name is
  // typed through the raw reads. Key codes are the characters themselves for letters, digits, space,
  // backspace (8) and return (13); the shift keys sit above 0x40000000.
  const bool shift = in->RawKeyHeld(0x400000E1) || in->RawKeyHeld(0x400000E5);
  // Capitals lie 32 below small letters, so 'a' (97) with shift becomes 'A' (65). The name stops
  // growing at 16 characters.
  for (int32_t k = 'a'; k <= 'z'; ++k)
    if (in->RawKeyPressed(k) && edit_text_.size() < 16) edit_text_ += static_cast<char>(shift ? k - 32 : k);
  for (int32_t k = '0'; k <= '9'; ++k)
    if (in->RawKeyPressed(k) && edit_text_.size() < 16) edit_text_ += static_cast<char>(k);
  // A space is refused at the start and after another space, so names do not begin with a gap or
  // contain a double one.
  if (in->RawKeyPressed(' ') && !edit_text_.empty() && edit_text_.back() != ' ' && edit_text_.size() < 16)
    edit_text_ += ' ';
  if (in->RawKeyPressed(8) && !edit_text_.empty()) edit_text_.pop_back();
  // Return saves just as the Save button does. Without a client the edit stays open.
  if (in->RawKeyPressed(13) && boards_ && boards_->client()) {
    boards_->client()->SetName(edit_text_);
    editing_ = false;
  }
}

// Fits the text to the box and draws it centred vertically. Sizes are in output pixels, so callers
// scale them first.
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
  // Names come from players, so text is drawn as written and not read as markup.
  st.rich = false;
  l.Get(video->text(), text, st, {box.w, box.h});
  l.Draw(r, {box.x, box.y});
}

// Empty until the advert now showing has been drawn once, because DrawAdvert picks the title.
// Comparing counts keeps the previous advert's title from being returned.
const char* ServiceOverlays::advertTitle() const {
  return ads_ && ads_->IsShowing() && advert_drawn_ == ads_->shownCount() ? advert_title_.c_str() : "";
}

void ServiceOverlays::Draw(ve::Renderer& r) {
  // Drawn from the moment it is up, even while it does not yet take taps.
  const bool advert = ads_ && ads_->IsShowing();
  if (!advert && !(boards_ && boards_->RequestedOverlay().visible)) {
    // With nothing on screen, the old Close button must not stay as a tap target.
    close_ = {};
    return;
  }
  const ve::Vec2 out = r.OutputSize();
  // Scale follows the height alone: an output 1920 high gives 1.5. The width only centres the
  // cards.
  const float s = out.y / 1280.0f;  // reference layout units to pixels
  r.FillRect({0, 0, out.x, out.y}, kScrim);
  if (ads_ && ads_->IsShowing()) DrawAdvert(r, s);
  else DrawBoards(r, s);
}

void ServiceOverlays::DrawAdvert(ve::Renderer& r, float s) {
  const ve::Vec2 out = r.OutputSize();
  const float cx = out.x / 2;
  // The choice is made once per advert, at its first draw. Otherwise the scene test below could
  // swap the advert while it is up.
  if (advert_drawn_ != ads_->shownCount()) {
    advert_drawn_ = ads_->shownCount();
    advert_pick_ = advert_drawn_ % kAdvertCount;
    // Avoids promoting the game being played. Count 4 picks entry 1, game 10; if that game's scene
    // is active, entry 2, game 8, is used. One step is enough because the entries name different
    // games.
    if (e_.activeSceneName() == AdvertGame(advert_pick_).scene) advert_pick_ = (advert_pick_ + 1) % kAdvertCount;
    advert_title_ = AdvertGame(advert_pick_).name;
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
      // Bars swing between 80 and 160 units, each a little out of phase with its neighbour. Real
      // time drives them, since game time stands still under an advert.
      const float h = (60 + 40 * std::sin(i * 1.3f + e_.time().realtime() * 4)) * s + 60 * s;
      Rect bar{art.x + 50 * s + i * 52 * s, art.y + art.h - 40 * s - h, 34 * s, h};
      r.FillRoundedRect(bar, 12 * s, kCard.WithAlpha(0.85f));
    }
    Label(r, title_, advert_title_, {card.x, art.y + art.h + 30 * s, card.w, 60 * s}, static_cast<int>(44 * s),
          kInk, true);
    Label(r, body_, kAdverts[pick].body, {card.x + 30 * s, art.y + art.h + 100 * s, card.w - 60 * s, 120 * s},
          static_cast<int>(28 * s), kInkSoft, false);
    // Stored even while the button is dim; the pointer handler asks CloseAvailable itself before
    // closing.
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
      // Each ring grows by up to 70 units and then jumps back, just where the next ring began, so
      // the motion looks endless. At progress 0.2 the offset is 120 mod 70 = 50, giving radii of
      // 110, 180, 250 and 320.
      const float rad = static_cast<float>((60 + 70 * i + std::fmod(p * 600, 70.0)) * s);
      Rect ring{cx - rad, screen.y + 330 * s - rad, rad * 2, rad * 2};
      r.FillRoundedRect(ring, rad, kAccent.WithAlpha(0.35f - 0.08f * i));
    }
    Label(r, title_, advert_title_, {screen.x, screen.y + 600 * s, screen.w, 60 * s}, static_cast<int>(44 * s),
          kCard, true);
    Rect track{screen.x + 40 * s, screen.y + screen.h - 150 * s, screen.w - 80 * s, 16 * s};
    r.FillRoundedRect(track, 8 * s, kCard.WithAlpha(0.25f));
    r.FillRoundedRect({track.x, track.y, track.w * static_cast<float>(p), track.h}, 8 * s, kAccent);
    char left[48];
    // Rounded up, so the count does not reach 0 before the end: progress 0.5 leaves 2.5 and shows
    // 3.
    std::snprintf(left, sizeof left, "Reward in %d s", static_cast<int>(std::ceil((1 - p) * 5)));
    // Below the track, clear of the title above it.
    Label(r, timer_, ads_->RewardEarned() ? "Reward earned!" : left, {screen.x, track.y + 34 * s, screen.w, 40 * s},
          static_cast<int>(26 * s), kCard, false);
    close_ = {screen.x + screen.w - 190 * s, screen.y + 24 * s, 166 * s, 64 * s};
    r.FillRoundedRect(close_, 32 * s, kCard.WithAlpha(0.2f));
    Label(r, close_label_, ads_->RewardEarned() ? "Close" : "Skip", close_, static_cast<int>(26 * s), kCard, true);
  }
}

void ServiceOverlays::DrawBoards(ve::Renderer& r, float s) {
  const ve::Vec2 out = r.OutputSize();
  const auto& ov = boards_->RequestedOverlay();
  // Holds the text of the rows as drawn and is rebuilt on every draw of a board.
  lines_.clear();
  // Only a row added to the table since (a test's game) sizes them again.
  if (content::Games().size() != sized_for_) SizeBoardList();
  // Only rows drawn below with a shared board get a rectangle again, so hidden rows cannot be
  // tapped.
  for (auto& l : list_) l = {};
  // A numbered board with a client gets the shared view. Anything else falls through to the scores
  // kept on this device, cut down to one row if a board was named.
  if (const int board = ve::DesktopLeaderboards::BoardNumber(ov.board); board >= 0 && boards_->client()) {
    Rect card{out.x / 2 - 330 * s, out.y / 2 - 610 * s, 660 * s, 1220 * s};
    r.FillRoundedRect(card, 36 * s, kCard);
    DrawSharedBoard(r, s, card, board);
    return;
  }
  // The list has no tabs or rename button, so rectangles left by a shared board are cleared.
  tabs_[0] = tabs_[1] = tabs_[2] = rename_ = {};
  Rect card{out.x / 2 - 320 * s, out.y / 2 - 560 * s, 640 * s, 1120 * s};
  r.FillRoundedRect(card, 36 * s, kCard);
  Label(r, title_, ov.board.empty() ? "Leaderboards" : "Leaderboard", {card.x, card.y + 30 * s, card.w, 70 * s},
        static_cast<int>(46 * s), kInk, true);
  // Rows 80 apart from 130 down, closer when more games than fit that way
  // would reach the Close button (116 from the bottom).
  constexpr float kTop = 130, kRoom = 1120 - kTop - 116 - 16;
  // The room is 1120 - 130 - 116 - 16 = 858 units. Ten rows keep the pitch of 80, twelve get 71.5.
  // The lower bound of 1 avoids a division by zero when no game has a board.
  const float pitch = std::min(80.0f, kRoom / static_cast<float>(std::max<size_t>(rows_.size(), 1)));
  size_t row = 0;
  for (const content::GameRow& game : content::Games()) {
    // The same test as in SizeBoardList, which keeps row within rows_ and scores_.
    if (game.leaderboard.empty()) continue;
    const std::string board(game.leaderboard);
    if (!ov.board.empty() && ov.board != board) continue;
    auto best = boards_->BestScore(board);
    Rect line{card.x + 36 * s, card.y + kTop * s + static_cast<float>(row) * pitch * s, card.w - 72 * s,
              (pitch - 12) * s};
    r.FillRoundedRect(line, 20 * s, row % 2 ? kRowAlt : kRow);
    Label(r, rows_[row], std::string(game.name), {line.x + 24 * s, line.y, line.w * 0.7f, line.h},
          static_cast<int>(28 * s), kInk, false, ve::HAlign::Left);
    Label(r, scores_[row], best ? std::to_string(*best) : "-", {line.x, line.y, line.w - 24 * s, line.h},
          static_cast<int>(30 * s), kAccent, true, ve::HAlign::Right);
    // Opens that game's shared board, where the service keeps one.
    const int shared = ve::DesktopLeaderboards::BoardNumber(board);
    if (ov.board.empty() && boards_->client() && shared >= 0 && static_cast<size_t>(shared) < list_.size())
      list_[static_cast<size_t>(shared)] = line;
    lines_.push_back(std::string(game.name) + "  " + (best ? std::to_string(*best) : "-"));
    ++row;
  }
  close_ = {card.x + 170 * s, card.y + card.h - 116 * s, 300 * s, 84 * s};
  r.FillRoundedRect(close_, 42 * s, kAccent);
  Label(r, close_label_, "Close", close_, static_cast<int>(30 * s), kCard, true);
}

// Needs a client, which DrawBoards checks before calling. Only reads the view; the request for it
// comes from SyncBoardView.
void ServiceOverlays::DrawSharedBoard(ve::Renderer& r, float s, Rect card, int board) {
  ve::LeaderboardClient& c = *boards_->client();
  const ve::BoardView& v = c.view();
  const int size = static_cast<int>(26 * s);
  Label(r, title_, std::string(content::GameName(board)), {card.x, card.y + 20 * s, card.w, 64 * s},
        static_cast<int>(42 * s), kInk, true);
  static constexpr const char* kTabs[3] = {"All time", "Today", "This week"};
  for (int i = 0; i < 3; ++i) {
    tabs_[i] = {card.x + 36 * s + i * 200 * s, card.y + 96 * s, 188 * s, 56 * s};
    r.FillRoundedRect(tabs_[i], 28 * s, i == tab_ ? kAccent : kRow);
    Label(r, tab_labels_[i], kTabs[i], tabs_[i], size, i == tab_ ? kCard : kInk, true);
  }
  // After a switch the client may still hold the previous board or tab, so its rows are not shown
  // under the new heading.
  const bool current = v.board == board && v.window == tab_;
  std::string status;
  std::vector<const ve::BoardRow*> rows;
  bool gap_after_top = false;
  if (!current || v.state == ve::BoardView::State::Loading || v.state == ve::BoardView::State::Idle) {
    status = "Loading...";
  } else if (v.state == ve::BoardView::State::Offline) {
    // Offline: the player's own best from this device stands in for the board.
    const auto best = boards_->BestScore("Leaderboard" + std::to_string(board));
    status = "Offline - your best on this device: " + (best ? std::to_string(*best) : std::string("-"));
  } else {
    status = v.count == 0 ? "No scores yet" : std::to_string(v.count) + (v.count == 1 ? " fan" : " fans");
    if (v.my_rank > 0) status += " - you are #" + std::to_string(v.my_rank);
    for (const auto& row : v.top) rows.push_back(&row);
    bool gap = false;
    for (const auto& row : v.around) {
      // The rows around the player can overlap the top. With a top of 10 and neighbours ranked 9
      // to 13, ranks 9 and 10 are skipped.
      if (row.rank <= static_cast<int>(v.top.size())) continue;  // already in the top
      // Marks a jump in the ranks: after a top of 10, a first neighbour ranked 48 is beyond 11 and
      // sets the gap, while one ranked 11 follows on directly.
      if (!gap && !rows.empty() && row.rank > rows.back()->rank + 1) gap = gap_after_top = true;
      rows.push_back(&row);
    }
  }
  Label(r, status_, status, {card.x + 24 * s, card.y + 160 * s, card.w - 48 * s, 40 * s}, size, kInkSoft, false);
  lines_.push_back(status);
  float y = card.y + 208 * s;
  // Rows past the limit are dropped from the end, so the top is kept before the player's
  // neighbours.
  const int shown = std::min<int>(static_cast<int>(rows.size()), kRows - 1);
  for (int i = 0; i < shown; ++i) {
    const ve::BoardRow& row = *rows[static_cast<size_t>(i)];
    // The top rows come first in the list, so this index is the first neighbour's.
    if (gap_after_top && i == static_cast<int>(v.top.size())) y += 16 * s;  // the jump from the top to the player
    Rect line{card.x + 30 * s, y, card.w - 60 * s, 34 * s};
    r.FillRoundedRect(line, 14 * s, row.me ? kAccent.WithAlpha(0.25f) : (i % 2 ? kRowAlt : kRow));
    Label(r, cells_[i][0], std::to_string(row.rank), {line.x + 10 * s, line.y, 80 * s, line.h}, size, kInkSoft,
          row.me, ve::HAlign::Left);
    Label(r, cells_[i][1], row.name, {line.x + 96 * s, line.y, line.w - 250 * s, line.h}, size, kInk, row.me,
          ve::HAlign::Left);
    Label(r, cells_[i][2], std::to_string(row.score), {line.x, line.y, line.w - 14 * s, line.h}, size, kAccent, true,
          ve::HAlign::Right);
    lines_.push_back(std::to_string(row.rank) + "  " + row.name + "  " + std::to_string(row.score));
    y += 36 * s;
  }
  // The player's name, changeable here (typed on the keyboard).
  const Rect you{card.x + 30 * s, card.y + card.h - 190 * s, card.w - 260 * s, 60 * s};
  // The trailing underscore serves as a cursor while the name is being typed.
  Label(r, you_, editing_ ? "Name: " + edit_text_ + "_" : "You are " + c.name(), you, size, kInk, editing_,
        ve::HAlign::Left);
  rename_ = {card.x + card.w - 220 * s, you.y, 190 * s, 60 * s};
  r.FillRoundedRect(rename_, 30 * s, kRow);
  Label(r, rename_label_, editing_ ? "Save" : "Rename", rename_, size, kInk, true);
  // Set on every draw, as each layout puts Close in a different place.
  close_ = {card.x + 180 * s, card.y + card.h - 112 * s, 300 * s, 84 * s};
  r.FillRoundedRect(close_, 42 * s, kAccent);
  Label(r, close_label_, "Close", close_, static_cast<int>(30 * s), kCard, true);
}

}  // namespace vellora
