// The native alert, drawn by the game above everything: a dimmed backdrop
// that swallows input and a card with a title, a message and its buttons.
// One shows at a time; later ones wait in order. The handler gets the index
// of the pressed button (0 or 1 for the two-button form).
//
//   alerts.Show("Network error", "Check your connection.", {"Try again", "Cancel"},
//               [&](int i) { if (i == 0) Retry(); });
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/text.h"
#include "engine/ui/ui.h"

namespace ve {

class Engine;
class Renderer;

class Alerts : public UiOverlay {
 public:
  static constexpr int kDrawLayer = 300;  // above adverts (200) and the UI (100)

  struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::function<void(int)> done;
    int destructive = -1;  // the button that deletes something, drawn in red
  };

  Alerts();
  Alerts(const Alerts&) = delete;
  Alerts& operator=(const Alerts&) = delete;
  ~Alerts() override;

  // Registers the service, its overlay with the UI and its draw layer.
  void Attach(Engine& e);

  // No buttons given: a single "OK", so the alert can always be closed.
  // The texts are copied into storage the alerts keep, so showing one
  // allocates nothing once that storage has room.
  // `destructive_button`: the index of a button that deletes something
  // (drawn in the warning colour, so it never reads as the safe way out).
  void Show(std::string_view title, std::string_view message, std::initializer_list<std::string_view> buttons = {"OK"},
            std::function<void(int button_index)> done = {}, int destructive_button = -1);
  // The alert on screen, or nullptr.
  const Alert* Current() const { return count_ == 0 ? nullptr : &slots_[head_]; }
  // Presses a button of the alert on screen; false when there is none or
  // the index is out of range.
  bool Press(int index);
  // Alerts showing or waiting.
  size_t Count() const { return count_; }
  bool IsShowing() const { return count_ > 0; }

  bool CapturesInput() const override { return count_ > 0; }
  void OnOverlayPointer(PointerPhase phase, Vec2 screen_px) override;
  void Draw(Renderer& r);

  // Screen rectangles of the last drawn card and buttons (tests, tools).
  Rect cardRect() const { return card_px_; }
  Rect buttonRect(int i) const { return i >= 0 && i < static_cast<int>(button_px_.size()) ? button_px_[i] : Rect{}; }

 private:
  void EnsureHooked();
  void WarmText();
  int ButtonAt(Vec2 px) const;
  // The card's sizes and text styles for an output height.
  struct Layout {
    float k, cw, inner;
    TextStyle title, message, button;
  };
  static Layout LayoutFor(Vec2 out);

  Engine* engine_ = nullptr;
  bool overlay_added_ = false;
  int layer_id_ = 0;
  // Alerts in order in a ring of slots whose strings keep their storage.
  static constexpr size_t kSlots = 8;
  static constexpr size_t kTextRoom = 256;
  static constexpr size_t kMaxButtons = 3;
  std::vector<Alert> slots_;
  size_t head_ = 0, count_ = 0;
  std::string log_line_;
  int pressed_ = -1;
  bool pointer_inside_ = false;
  double shown_at_ = -1;  // real time the current alert came up

  Rect card_px_{};
  std::vector<Rect> button_px_;
  TextLabel title_label_, message_label_;
  std::vector<TextLabel> button_labels_;
};

}  // namespace ve
