// Input: pointer (mouse and touches), keys and wheel, read once a frame in
// the Input phase; "pressed this frame" flags stay up for the whole frame
// (Update, sequences, LateUpdate, Draw) and are cleared at EndFrame.
//
// Positions are output pixels of the 9:16 drawing area: the Video sets a
// mapper from window pixels. Tests inject events, applied at the next Input
// phase, in the same pixels.
//
// Every event keeps the time it happened on the host clock (Time::hostTime,
// HostSeconds in a window), not the frame that reads it, so a game can judge
// a tap at the moment the finger landed: the platform's own stamp where it
// gives one (EventClock: the X server's time, the DOM's timeStamp), else
// SDL's, which is when the loop pumped it. Injected events without a time
// take the time of the frame that applies them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/math.h"

union SDL_Event;

namespace ve {

class Engine;
class EventClock;

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int id = 0;
  Vec2 position;
  Vec2 delta;  // since the last frame
  TouchPhase phase = TouchPhase::Began;
  double time = 0;  // host seconds of its latest event (the press, for Began)
};

class Input {
 public:
  static constexpr int kMaxTouches = 10;
  static constexpr int kMaxEventsPerFrame = 256;
  // Pointer id the mouse uses in touch lists (touches count from 0).
  static constexpr int kMouseId = -1;

  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Registers the service; Input phase reads events, EndFrame clears the
  // per-frame flags.
  void Attach(Engine& e);
  // Window mode: read SDL_PollEvent each Input phase. Off headless.
  void SetPollSdl(bool on) { poll_sdl_ = on; }
  // Window pixels -> drawing-area pixels (letterbox); identity by default.
  void SetMapper(std::function<Vec2(Vec2)> m) { mapper_ = std::move(m); }
  // Window size for SDL touch coordinates (normalised 0..1).
  void SetWindowSize(Vec2 px) { window_px_ = px; }
  // Sees every polled SDL event first (the Video follows window resizes).
  void SetSdlListener(std::function<void(const SDL_Event&)> fn) { window_listener_ = std::move(fn); }
  // The platform's event stamps (the Video sets the window's); none: SDL's.
  void SetEventClock(std::unique_ptr<EventClock> c);
  const EventClock* eventClock() const { return event_clock_.get(); }

  // ---- pointer: the mouse, or the first touch ----
  bool PointerPressed() const { return pointer_pressed_ && !PointerHidden(); }   // this frame
  bool PointerReleased() const { return pointer_released_ && !PointerHidden(); } // this frame
  bool PointerHeld() const { return pointer_held_ && !PointerHidden(); }
  Vec2 PointerPosition() const { return pointer_pos_; }

  // ---- touches (and the mouse as kMouseId while its button is down) ----
  // Every contact of this frame, including the ones that ended this frame.
  int TouchCount() const { return PointerHidden() ? 0 : touch_count_; }
  const Touch& GetTouch(int i) const { return touches_[i]; }
  const Touch* FindTouch(int id) const;

  // ---- the game under an overlay (an advert, a dialog) ----
  // While blocked, the reads above and the key and wheel reads below see
  // nothing, except Escape and Back, which the overlay takes. A press or a
  // key still down when the block ends stays hidden until it is let go, so
  // its release never lands on the game. The UI and the overlays read the
  // Raw forms.
  void SetGameBlocked(bool on);
  // The same from the scene's side (a game's pause menu over its round);
  // the game is blocked while either holds.
  void SetGamePaused(bool on);
  bool gameBlocked() const { return blocked_; }
  bool RawPointerPressed() const { return pointer_pressed_; }
  bool RawPointerReleased() const { return pointer_released_; }
  bool RawPointerHeld() const { return pointer_held_; }
  int RawTouchCount() const { return touch_count_; }
  Vec2 RawWheelDelta() const { return wheel_; }
  bool RawKeyHeld(int32_t key) const;
  bool RawKeyPressed(int32_t key) const;

  // ---- keys by SDL keycode (SDLK_SPACE, SDLK_LEFT, SDLK_1, ...) ----
  bool KeyHeld(int32_t key) const;
  bool KeyPressed(int32_t key) const;
  bool KeyReleased(int32_t key) const;
  bool AnyKeyPressed() const;
  // Host time of this frame's press of the key (the first, if several); 0
  // when it was not pressed.
  double KeyPressTime(int32_t key) const;
  // Every key press of this frame in the order they came, each with its own
  // time (a key pressed twice within one long frame is two presses).
  struct KeyPress {
    int32_t key;
    double time;
  };
  int KeyPressCount() const { return press_count_; }
  const KeyPress& GetKeyPress(int i) const { return presses_[i]; }

  // Wheel this frame: +y away from the user.
  Vec2 WheelDelta() const { return blocked_ ? Vec2{} : wheel_; }

  // ---- focus: the window's keyboard focus, or the app in the background ----
  // A game that must not run unattended (music under moving targets) pauses
  // on FocusLost; nothing resumes by itself on FocusGained.
  bool HasFocus() const { return focused_; }
  bool FocusLost() const { return focus_lost_; }      // this frame
  bool FocusGained() const { return focus_gained_; }  // this frame

  // ---- scripted input (headless), applied at the next Input phase ----
  // `time`: host seconds the event happened at; below 0: the applying frame's.
  void InjectPointerDown(Vec2 px, double time = -1);
  void InjectPointerUp(Vec2 px, double time = -1);
  // Where the pointer is by then (after queued moves).
  void InjectPointerUp();
  void InjectPointerMove(Vec2 px);
  void InjectTouch(int id, TouchPhase phase, Vec2 px, double time = -1);
  void InjectKey(int32_t key, bool down, double time = -1);
  void InjectWheel(Vec2 delta);
  void InjectQuit();
  // The window losing or regaining focus, or the app leaving or returning
  // to the foreground.
  void InjectFocus(bool focused);

  // Feeds one SDL event (window mode; also usable by tests).
  void HandleSdlEvent(const SDL_Event& ev);
  // The Input phase: applies queued and polled events.
  void BeginFrame();
  // The EndFrame phase: clears per-frame flags, drops ended touches.
  void EndFrame();

 private:
  enum class Kind : uint8_t { MouseDown, MouseUp, MouseMove, Touch, Key, Wheel, Quit, Focus };
  struct Event {
    Kind kind;
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 pos;
    int32_t key = 0;
    bool down = false;
    bool at_current = false;  // position: wherever the pointer is when applied
    double time = -1;         // host seconds; below 0: when applied
  };
  struct KeyState {
    int32_t key;
    bool held, pressed, released;
    double press_time = 0;
    bool hidden = false;  // down when a block ended: unseen until let go
  };
  bool PointerHidden() const { return blocked_ || pointer_hidden_; }
  bool KeyHidden(const KeyState& k) const;
  void Queue(const Event& e);
  void Apply(const Event& e);
  void TouchEvent(int id, TouchPhase phase, Vec2 pos, double time);
  KeyState* FindKey(int32_t key);
  const KeyState* FindKey(int32_t key) const;
  void UpdatePointerFromTouches();

  Engine* engine_ = nullptr;
  bool poll_sdl_ = false;
  std::function<Vec2(Vec2)> mapper_;
  std::function<void(const SDL_Event&)> window_listener_;
  Vec2 window_px_{720, 1280};

  std::vector<Event> pending_;  // reserved; injected between frames
  std::array<Touch, kMaxTouches + 1> touches_{};
  int touch_count_ = 0;
  int pointer_touch_id_ = -2;  // touch driving the pointer, -2: none

  bool pointer_pressed_ = false, pointer_released_ = false, pointer_held_ = false;
  bool mouse_down_ = false;
  bool focused_ = true, focus_lost_ = false, focus_gained_ = false;
  bool blocked_ = false;
  bool overlay_block_ = false, pause_block_ = false;
  void ApplyBlock();
  bool pointer_hidden_ = false;  // held when a block ended, until let go
  Vec2 pointer_pos_;
  Vec2 wheel_;
  std::vector<KeyState> keys_;  // reserved; few keys are ever seen
  std::array<KeyPress, kMaxEventsPerFrame> presses_{};
  int press_count_ = 0;
  std::unique_ptr<EventClock> event_clock_;
};

}  // namespace ve
