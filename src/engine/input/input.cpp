/*
 * Gathers SDL and injected events in one queue and applies them once a frame to the pointer,
 * touch, key, wheel and focus state that the getters read. BeginFrame shows each polled event to
 * the window listener, then HandleSdlEvent gives it a host time and queues it; Apply then runs
 * through the queue in order, so events injected before the poll go first. EndFrame has to come
 * after the frame's readers, because it clears the one-frame flags and drops ended contacts. A
 * block hides pointer and key state from the game but does not stop the tracking.
 */
#include "engine/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <optional>

#include "engine/core/engine.h"
#include "engine/input/event_clock.h"
#include "engine/input/keys.h"
#include "engine/time/time.h"

// The engine's key names are SDL's keycodes; a mismatch fails here, not in play.
static_assert(ve::key::Return == SDLK_RETURN && ve::key::Escape == SDLK_ESCAPE && ve::key::Space == SDLK_SPACE);
static_assert(ve::key::Right == SDLK_RIGHT && ve::key::Left == SDLK_LEFT && ve::key::Down == SDLK_DOWN &&
              ve::key::Up == SDLK_UP);
static_assert(ve::key::KpEnter == SDLK_KP_ENTER && ve::key::Kp1 == SDLK_KP_1 && ve::key::KpDigit(9) == SDLK_KP_9);
static_assert(ve::key::LShift == SDLK_LSHIFT && ve::key::RShift == SDLK_RSHIFT && ve::key::AcBack == SDLK_AC_BACK);
static_assert(ve::key::Digit(9) == SDLK_9 && ve::key::Z == SDLK_z && ve::key::Semicolon == SDLK_SEMICOLON);

namespace ve {

Input::Input() {
  // Room for a usual frame's events and keys up front, so play seldom allocates.
  pending_.reserve(kMaxEventsPerFrame);
  keys_.reserve(64);
}

// Defined here because the header only declares EventClock, and unique_ptr needs the full type to
// delete it.
Input::~Input() = default;

void Input::SetEventClock(std::unique_ptr<EventClock> c) { event_clock_ = std::move(c); }

// The hooks keep a bare pointer to this object, so it must stay alive and in place for as long as
// the engine can run them.
void Input::Attach(Engine& e) {
  engine_ = &e;
  e.Set<Input>(this);
  e.AddHook(Phase::Input, [this] { BeginFrame(); });
  e.AddHook(Phase::EndFrame, [this] { EndFrame(); });
}

void Input::Queue(const Event& e) {
  // A flood of events (a stuck script) must not grow the queue for ever;
  // moves are the ones worth dropping.
  if (pending_.size() >= static_cast<size_t>(kMaxEventsPerFrame)) {
    if (e.kind == Kind::MouseMove || (e.kind == Kind::Touch && e.phase == TouchPhase::Moved)) return;
  }
  // The limit is soft: presses, releases, keys and focus changes go in even beyond it, since a
  // lost release would leave a button or key held.
  pending_.push_back(e);
}

void Input::InjectPointerDown(Vec2 px, double time) {
  Event e{Kind::MouseDown, kMouseId, TouchPhase::Began, px};
  e.time = time;
  Queue(e);
}
void Input::InjectPointerUp(Vec2 px, double time) {
  Event e{Kind::MouseUp, kMouseId, TouchPhase::Ended, px};
  e.time = time;
  Queue(e);
}
void Input::InjectPointerUp() {
  Event e{Kind::MouseUp, kMouseId, TouchPhase::Ended, {}};
  e.at_current = true;
  Queue(e);
}
void Input::InjectPointerMove(Vec2 px) { Queue({Kind::MouseMove, kMouseId, TouchPhase::Moved, px}); }
void Input::InjectTouch(int id, TouchPhase phase, Vec2 px, double time) {
  Event e{Kind::Touch, id, phase, px};
  e.time = time;
  Queue(e);
}
void Input::InjectKey(int32_t key, bool down, double time) {
  Event e{Kind::Key, 0, TouchPhase::Began, {}};
  e.key = key;
  e.down = down;
  e.time = time;
  Queue(e);
}
void Input::InjectWheel(Vec2 d) { Queue({Kind::Wheel, 0, TouchPhase::Moved, d}); }
void Input::InjectQuit() { Queue({Kind::Quit, 0, TouchPhase::Began, {}}); }

void Input::InjectFocus(bool focused) {
  Event e{Kind::Focus, 0, TouchPhase::Began, {}};
  e.down = focused;
  Queue(e);
}

// The pointer returned is good only until keys_ grows.
Input::KeyState* Input::FindKey(int32_t key) {
  for (auto& k : keys_)
    if (k.key == key) return &k;
  return nullptr;
}
const Input::KeyState* Input::FindKey(int32_t key) const { return const_cast<Input*>(this)->FindKey(key); }

// Escape and Back pass a block, but not their own hidden mark: if one is down when the block ends,
// it too stays unseen until let go.
bool Input::KeyHidden(const KeyState& k) const {
  if (k.hidden) return true;
  return blocked_ && k.key != SDLK_ESCAPE && k.key != SDLK_AC_BACK;
}

bool Input::KeyHeld(int32_t key) const { auto* k = FindKey(key); return k && k->held && !KeyHidden(*k); }
bool Input::KeyPressed(int32_t key) const { auto* k = FindKey(key); return k && k->pressed && !KeyHidden(*k); }
bool Input::RawKeyHeld(int32_t key) const { auto* k = FindKey(key); return k && k->held; }
bool Input::RawKeyPressed(int32_t key) const { auto* k = FindKey(key); return k && k->pressed; }
bool Input::KeyReleased(int32_t key) const { auto* k = FindKey(key); return k && k->released && !KeyHidden(*k); }
double Input::KeyPressTime(int32_t key) const {
  auto* k = FindKey(key);
  return k && k->pressed && !KeyHidden(*k) ? k->press_time : 0;
}
bool Input::AnyKeyPressed() const {
  return std::any_of(keys_.begin(), keys_.end(), [this](const KeyState& k) { return k.pressed && !KeyHidden(k); });
}

void Input::SetGameBlocked(bool on) {
  overlay_block_ = on;
  ApplyBlock();
}

void Input::SetGamePaused(bool on) {
  pause_block_ = on;
  ApplyBlock();
}

// Only the step from blocked to free marks things hidden. With overlay and pause both on, clearing
// one keeps blocked_ true and marks nothing; clearing the second does the marking. A release in
// the current frame counts as well, or it would show up the moment the block lifts.
void Input::ApplyBlock() {
  const bool on = overlay_block_ || pause_block_;
  if (blocked_ && !on) {
    // What is still down began under the overlay, or before it: it is not the game's.
    pointer_hidden_ = pointer_held_ || pointer_released_;
    for (auto& k : keys_)
      if (k.held || k.released) k.hidden = true;
  }
  // Written last, because the test above needs the old value.
  blocked_ = on;
}

const Touch* Input::FindTouch(int id) const {
  for (int i = 0; i < touch_count_; ++i)
    if (touches_[i].id == id) return &touches_[i];
  return nullptr;
}

// Keeps one entry per contact id and folds all its events of a frame into one phase, a summed
// delta and a time.
void Input::TouchEvent(int id, TouchPhase phase, Vec2 pos, double time) {
  Touch* t = nullptr;
  for (int i = 0; i < touch_count_; ++i)
    if (touches_[i].id == id) t = &touches_[i];
  if (!t) {
    // A move or end for a contact we never saw begin is taken as a begin
    // (a press that started before the window had focus).
    if (touch_count_ >= static_cast<int>(touches_.size())) return;
    // The array has 11 places, kMaxTouches plus one for the mouse; a new contact beyond that is
    // ignored.
    t = &touches_[touch_count_++];
    *t = Touch{id, pos, {}, TouchPhase::Began, time};
    // Only an end or cancel goes on: a contact first seen ending is listed as ended for this
    // frame, then dropped by EndFrame.
    if (phase == TouchPhase::Began || phase == TouchPhase::Moved || phase == TouchPhase::Stationary) return;
  }
  const bool began_this_frame = t->phase == TouchPhase::Began;
  t->delta += pos - t->position;
  t->position = pos;
  // A press keeps its own time through moves in the same frame.
  if (!began_this_frame || phase == TouchPhase::Began) t->time = time;
  if (phase == TouchPhase::Began) {
    // Same id down again after an end in the same frame: a new contact.
    t->phase = TouchPhase::Began;
    // The new contact starts still; the jump from where the old one ended is not movement.
    t->delta = {};
  } else if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
    // A tap that begins and ends within one frame shows as Ended, with the time of its press.
    t->phase = phase;
  } else if (!began_this_frame) {
    // Began outlasts moves in its own frame, so readers do not miss the press.
    t->phase = TouchPhase::Moved;
  }
}

// Keeps the current driver while its contact is listed, even if it ended this frame. Otherwise it
// takes the first live contact, which is the oldest because entries are added at the end and
// EndFrame keeps their order.
void Input::UpdatePointerFromTouches() {
  // The mouse drives the pointer when it is down; otherwise the oldest touch.
  if (pointer_touch_id_ == -2 || !FindTouch(pointer_touch_id_)) {
    pointer_touch_id_ = -2;
    for (int i = 0; i < touch_count_; ++i)
      if (touches_[i].phase != TouchPhase::Ended && touches_[i].phase != TouchPhase::Canceled) {
        pointer_touch_id_ = touches_[i].id;
        break;
      }
  }
}

void Input::Apply(const Event& ev) {
  Event e = ev;
  if (e.at_current) e.pos = pointer_pos_;
  // Without an attached engine, an event with no time gets 0.
  if (e.time < 0) e.time = engine_ ? engine_->time().hostTime() : 0;
  switch (e.kind) {
    case Kind::MouseDown:
      pointer_pos_ = e.pos;
      if (!pointer_held_) pointer_pressed_ = true;
      pointer_held_ = true;
      mouse_down_ = true;
      // The mouse takes the pointer over from a finger. That finger's lift then no longer matches
      // pointer_touch_id_, so it cannot end the mouse's press.
      pointer_touch_id_ = kMouseId;
      TouchEvent(kMouseId, TouchPhase::Began, e.pos, e.time);
      break;
    case Kind::MouseUp:
      pointer_pos_ = e.pos;
      if (pointer_held_) pointer_released_ = true;
      pointer_held_ = false;
      mouse_down_ = false;
      TouchEvent(kMouseId, TouchPhase::Ended, e.pos, e.time);
      break;
    case Kind::MouseMove:
      pointer_pos_ = e.pos;
      // Motion with no button down must not reach TouchEvent, which would take it as a new
      // contact.
      if (mouse_down_) TouchEvent(kMouseId, TouchPhase::Moved, e.pos, e.time);
      break;
    case Kind::Touch: {
      if (e.id == kMouseId) break;  // reserved for the mouse
      TouchEvent(e.id, e.phase, e.pos, e.time);
      // Has to follow TouchEvent: a finger just added can then be picked, and one just ended is
      // still listed, so its release reaches the pointer.
      UpdatePointerFromTouches();
      if (pointer_touch_id_ == e.id && !mouse_down_) {
        pointer_pos_ = e.pos;
        if (e.phase == TouchPhase::Began) {
          if (!pointer_held_) pointer_pressed_ = true;
          pointer_held_ = true;
        } else if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled) {
          if (pointer_held_) pointer_released_ = true;
          pointer_held_ = false;
          pointer_touch_id_ = -2;
        }
      }
      break;
    }
    case Kind::Key: {
      KeyState* k = FindKey(e.key);
      if (!k) {
        // A key's entry stays once made. The push may move the array, so k is taken only
        // afterwards.
        keys_.push_back({e.key, false, false, false});
        k = &keys_.back();
      }
      // These tests compare with the old held state, so held is written last. Down at 2.00, up at
      // 2.03 and down at 2.06 in one frame leave press_time at 2.00, two entries in presses_, and
      // pressed, released and held all true.
      if (e.down && !k->held && !k->pressed) k->press_time = e.time;
      if (e.down && !k->held && press_count_ < kMaxEventsPerFrame) presses_[press_count_++] = {e.key, e.time};
      if (e.down && !k->held) k->pressed = true;
      if (!e.down && k->held) k->released = true;
      k->held = e.down;
      break;
    }
    case Kind::Wheel:
      // For a wheel event pos carries the scroll amount; several in one frame add up.
      wheel_ += e.pos;
      break;
    case Kind::Quit:
      if (engine_) engine_->RequestQuit();
      break;
    case Kind::Focus:
      // A loss and a regain in one frame still count as a loss: the player
      // looked away, however briefly.
      if (!e.down && focused_) focus_lost_ = true;
      if (e.down && !focused_) focus_gained_ = true;
      // Comparing with the old value drops repeats: a window focus loss followed by the app going
      // to the background raises the flag once.
      focused_ = e.down;
      break;
  }
}

void Input::HandleSdlEvent(const SDL_Event& ev) {
  auto map = [this](Vec2 p) { return mapper_ ? mapper_(p) : p; };
  // SDL stamps events in milliseconds of SDL_GetTicks; their age now puts
  // them on the host clock.
  const double host_now = HostSeconds();
  // Asked before the switch, so events ignored below still take their stamps from the clock's
  // queue.
  const std::optional<double> stamped = event_clock_ ? event_clock_->TimeOf(ev, host_now) : std::nullopt;
  const Uint32 ticks = SDL_GetTicks();
  // A missing stamp, or one later than ticks, counts as age 0, as the unsigned subtraction would
  // wrap. Ticks 5030 and stamp 5000 give 0.03 s before host_now.
  const double age = ev.common.timestamp && ev.common.timestamp <= ticks ? (ticks - ev.common.timestamp) / 1000.0 : 0;
  const double when = stamped ? *stamped : host_now - age;
  auto queue = [this, when](Event e) {
    e.time = when;
    Queue(e);
  };
  switch (ev.type) {
    case SDL_QUIT:
      queue({Kind::Quit, 0, TouchPhase::Began, {}});
      break;
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        Event e{Kind::Focus, 0, TouchPhase::Began, {}};
        e.down = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        queue(e);
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERFOREGROUND: {
      Event e{Kind::Focus, 0, TouchPhase::Began, {}};
      e.down = ev.type == SDL_APP_DIDENTERFOREGROUND;
      queue(e);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Touches arrive as touch events; SDL's mouse copies would count twice.
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
      // The phase given here is not used; Apply picks Began or Ended from the kind.
      queue({ev.type == SDL_MOUSEBUTTONDOWN ? Kind::MouseDown : Kind::MouseUp, kMouseId, TouchPhase::Began,
             map({static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)})});
      break;
    case SDL_MOUSEMOTION:
      if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
      queue({Kind::MouseMove, kMouseId, TouchPhase::Moved,
             map({static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)})});
      break;
    case SDL_MOUSEWHEEL: {
      // SDL reports flipped wheels with the sign reversed; this turns them back.
      const float k = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      queue({Kind::Wheel, 0, TouchPhase::Moved, {ev.wheel.preciseX * k, ev.wheel.preciseY * k}});
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const TouchPhase ph = ev.type == SDL_FINGERDOWN ? TouchPhase::Began
                            : ev.type == SDL_FINGERUP ? TouchPhase::Ended
                                                      : TouchPhase::Moved;
      // Finger ids are 64-bit and arbitrary; fold them into small ids.
      const int id = static_cast<int>(static_cast<uint64_t>(ev.tfinger.fingerId) % 1000000);
      queue({Kind::Touch, id, ph, map({ev.tfinger.x * window_px_.x, ev.tfinger.y * window_px_.y})});
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat is no new press, and would only fill the queue.
      if (ev.key.repeat) break;
      Event e{Kind::Key, 0, TouchPhase::Began, {}};
      e.key = ev.key.keysym.sym;
      e.down = ev.type == SDL_KEYDOWN;
      queue(e);
      break;
    }
    default:
      break;
  }
}

void Input::BeginFrame() {
  if (poll_sdl_) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      // The new size is stored before later events are handled, so finger positions after a resize
      // scale to it.
      if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        window_px_ = {static_cast<float>(ev.window.data1), static_cast<float>(ev.window.data2)};
      if (window_listener_) window_listener_(ev);
      HandleSdlEvent(ev);
    }
  }
  // Nothing called from Apply may queue an event: growing pending_ would invalidate this loop's
  // iterators.
  for (const Event& e : pending_) Apply(e);
  pending_.clear();
}

void Input::EndFrame() {
  // Hidden marks go only at the end of the frame, so the release itself stays unseen by the game.
  if (pointer_hidden_ && !pointer_held_) pointer_hidden_ = false;
  for (auto& k : keys_)
    if (k.hidden && !k.held) k.hidden = false;
  pointer_pressed_ = pointer_released_ = false;
  focus_lost_ = focus_gained_ = false;
  wheel_ = {};
  for (auto& k : keys_) k.pressed = k.released = false;
  press_count_ = 0;
  // Ended contacts leave; the rest stay, now stationary until they move.
  int n = 0;
  // Packs the live contacts in place; n never passes i, so no unread entry is overwritten.
  for (int i = 0; i < touch_count_; ++i) {
    Touch t = touches_[i];
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
    t.phase = TouchPhase::Stationary;
    t.delta = {};
    touches_[n++] = t;
  }
  touch_count_ = n;
}

}  // namespace ve
