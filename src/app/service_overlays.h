// What the desktop's stand-ins for the phone's services draw: the house
// adverts (an interstitial card, a rewarded "video" with a progress bar) and
// the leaderboard screen. Drawn above everything; they take every pointer
// while shown.
#pragma once
#include <memory>
#include <vector>

#include "engine/render/text.h"
#include "engine/scene/handle.h"
#include "engine/ui/ui.h"

namespace ve {
class Engine;
class DesktopAdverts;
class DesktopLeaderboards;
class Renderer;
}  // namespace ve

namespace vellora {

class ServiceOverlays : public ve::UiOverlay {
 public:
  static constexpr int kDrawLayer = 250;
  // An advert never takes a press that began before it came up, or so soon
  // after that the player cannot have seen it: that press reaches the screen
  // below as it would have without the advert.
  static constexpr double kReactSec = 0.35;
  ServiceOverlays(ve::Engine& e, ve::DesktopAdverts* ads, ve::DesktopLeaderboards* boards);
  ~ServiceOverlays() override;

  bool CapturesInput() const override;
  // An advert is over the game from its first frame, and the game stands
  // still under it as a phone's does under another app's screen: no input,
  // game clock stopped, its sounds paused until the advert goes.
  bool CoversGame() const override;
  void OnOverlayPointer(ve::UiOverlay::PointerPhase phase, ve::Vec2 screen_px) override;

 public:
  // The game the advert on screen shows ("" when none has been drawn).
  const char* advertTitle() const;

 private:
  void TrackPress(double now);
  void HoldGame(bool hold);
  void Draw(ve::Renderer& r);
  void DrawAdvert(ve::Renderer& r, float s);
  void DrawBoards(ve::Renderer& r, float s);
  void Label(ve::Renderer& r, ve::TextLabel& l, const std::string& text, ve::Rect box, int size, ve::Color c,
             bool bold, ve::HAlign h = ve::HAlign::Center);

  ve::Engine& e_;
  ve::DesktopAdverts* ads_;
  ve::DesktopLeaderboards* boards_;
  ve::Rect close_{};  // the close button, screen pixels
  bool close_down_ = false;
  bool was_showing_ = false;
  bool pass_press_ = false;  // the press under way belongs to the screen below
  double shown_at_ = 0;
  double last_real_ = 0;
  ve::TextLabel title_, body_, close_label_, timer_;
  // The game an advert shows is chosen once, when it comes up, and is never
  // the game being played.
  bool holding_ = false;
  float held_scale_ = 1;
  std::vector<ve::ObjectHandle> paused_;  // sources the advert paused
  ve::ObjectHandle sound_;                // the advert's own jingle, on a persistent object
  int advert_drawn_ = -1;  // the DesktopAdverts count of the advert last drawn
  int advert_pick_ = 0;
  ve::TextLabel rows_[12];
  ve::TextLabel scores_[12];
  std::string row_text_[12];
};

}  // namespace vellora
