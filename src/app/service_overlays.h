// What the desktop's stand-ins for the phone's services draw: the house
// adverts (an interstitial card, a rewarded "video" with a progress bar) and
// the leaderboard screen. Drawn above everything; they take every pointer
// while shown.
#pragma once
#include <memory>
#include <string>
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

  // The leaderboard screen: the window shown (0 all time, 1 today, 2 this
  // week), where its tabs and its name button are, in screen pixels, and the
  // lines it drew last ("3  Fan 4821  20", the status line first).
  int boardWindow() const { return tab_; }
  ve::Rect tabRect(int i) const { return i >= 0 && i < 3 ? tabs_[i] : ve::Rect{}; }
  ve::Rect renameRect() const { return rename_; }
  // The all-boards list: the row of game g, which opens its shared board.
  ve::Rect listRect(int g) const {
    return g >= 0 && g < static_cast<int>(list_.size()) ? list_[static_cast<size_t>(g)] : ve::Rect{};
  }
  bool editingName() const { return editing_; }
  const std::vector<std::string>& boardLines() const { return lines_; }

 private:
  void TrackPress(double now);
  void HoldGame(bool hold);
  void Draw(ve::Renderer& r);
  void DrawAdvert(ve::Renderer& r, float s);
  void DrawBoards(ve::Renderer& r, float s);
  void DrawSharedBoard(ve::Renderer& r, float s, ve::Rect card, int board);
  void SizeBoardList();
  void SyncBoardView();
  void EditName();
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
  std::string advert_title_;  // its game's name, set when it comes up
  // The all-boards list, sized from the games' table: a name and a best for
  // each game with a board, and where each shared board's row is drawn, by
  // the board's number.
  std::vector<ve::TextLabel> rows_, scores_;
  std::vector<ve::Rect> list_;
  size_t sized_for_ = 0;  // the length of the table they were sized for

  // The shared board.
  static constexpr int kRows = 22;  // the top 10, a gap, 11 around the player
  int tab_ = 0;
  int viewed_board_ = -1, viewed_tab_ = -1;  // what the client was last asked for
  bool boards_were_visible_ = false;
  ve::Rect tabs_[3]{};
  ve::Rect rename_{};
  bool rename_down_ = false;
  int tab_down_ = -1, list_down_ = -1;
  bool editing_ = false;
  std::string edit_text_;
  ve::TextLabel tab_labels_[3], status_, you_, rename_label_;
  ve::TextLabel cells_[kRows][3];
  std::vector<std::string> lines_;
};

}  // namespace vellora
