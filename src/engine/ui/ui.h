// The UI service: keeps the canvases, lays them out, reads the pointer from
// ve::Input once a frame (PreUpdate, so clicks land before Update) and hands
// events to elements; draws every canvas in the Video's UI layer.
//
// Hit testing: the topmost raycast target under the pointer takes it (later
// siblings and children are above; higher canvas sortOrder above lower).
// Inactive objects take nothing, nor do groups that let input through.
// Overlays (alerts, adverts) sit above every canvas: while one captures
// input the canvases see no pointer at all.
#pragma once
#include <array>
#include <vector>

#include "engine/scene/handle.h"
#include "engine/ui/ui_types.h"

namespace ve {

class Engine;
class GameObject;
class Canvas;
class Renderer;
class RectTransform;
class UiElement;

class UiOverlay {
 public:
  enum class PointerPhase : uint8_t { Down, Move, Up };
  virtual ~UiOverlay() = default;
  // True while the overlay takes every pointer.
  virtual bool CapturesInput() const = 0;
  // True while it is over the game: the game's own reads of the pointer and
  // keys see nothing (ve::Input::SetGameBlocked). An overlay that lets a
  // late press through to the buttons below still covers the game.
  virtual bool CoversGame() const { return CapturesInput(); }
  virtual void OnOverlayPointer(PointerPhase phase, Vec2 screen_px) = 0;
};

class UI {
 public:
  static constexpr int kDrawLayer = 100;
  static constexpr int kMaxPointers = 10;

  UI() = default;
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;
  ~UI();

  // Registers the service, the PreUpdate input hook and the draw layer.
  void Attach(Engine& e);
  Engine* engine() const { return engine_; }

  // Screen size in pixels: the Video's output unless set here (tests).
  void SetScreenSize(Vec2 px) { screen_override_ = px; }
  Vec2 ScreenSize() const;

  void Register(Canvas* c);
  void Unregister(Canvas* c);
  // Sorted by sortOrder, then registration order.
  const std::vector<Canvas*>& canvases() const { return canvases_; }

  void LayoutAll();
  void Draw(Renderer& r);
  // Makes what the scene's elements will draw, shown or not yet (text
  // glyphs and images, rounded corners), so opening a page costs no
  // rasterising. Runs after each scene load.
  void PrepareScene();
  // Continues what the first load left for later (the EndFrame hook).
  void PrepareSlice();
  // What a load left to the slices, made now (a test that counts
  // allocations from a settled scene).
  void FinishPreparing();
  // On (the game's window): a load prepares even what it shows in slices
  // of a few milliseconds over the frames after it, and PreparingShown says
  // so until they are done, so the loading cover stays on screen meanwhile.
  // Off (tests): what a load shows is prepared in its own frame.
  void SetSliceShown(bool on) { slice_shown_ = on; }
  bool PreparingShown() const { return shown_next_ < shown_.size(); }

  // Reads ve::Input and dispatches (the PreUpdate hook).
  void Update();
  // Pointer feed in screen pixels; Update() calls these from the input
  // state, tests may call them directly.
  void PointerDown(int id, Vec2 px);
  void PointerMove(int id, Vec2 px);
  void PointerUp(int id, Vec2 px);
  void Scroll(Vec2 px, Vec2 delta);
  // Ends every press and drag (scene change, overlay opening).
  void CancelPointers();

  // Topmost raycast target under a screen point.
  RectTransform* HitTest(Vec2 px, Canvas** canvas_out = nullptr);
  // The element a press at px would go to, if any.
  UiElement* PressTargetAt(Vec2 px);

  void AddOverlay(UiOverlay* o);
  void RemoveOverlay(UiOverlay* o);
  bool OverlayCaptures() const { return CapturingOverlay() != nullptr; }
  bool OverlayCoversGame() const;

  // Canvas units a pointer must move before a drag begins.
  float dragThreshold = 12;

 private:
  struct ElemRef {
    UiElement* e = nullptr;
    ObjectHandle obj;
    UiElement* Get() const;
  };
  struct PointerState {
    bool down = false;
    int id = -1;
    Vec2 last_px;
    Vec2 press_pos;
    Vec2 last_pos;
    Canvas* canvas = nullptr;
    ElemRef press;
    ElemRef drag;
    bool dragging = false;
    UiOverlay* overlay = nullptr;
  };
  Vec2 VideoScreenSize() const;
  PointerState* Slot(int id, bool create);
  UiOverlay* CapturingOverlay() const;
  UiElement* FindHandler(RectTransform* hit, int kind) const;
  PointerEvent MakeEvent(PointerState& p, Vec2 px);
  void CancelOne(PointerState& p);
  void SortCanvases();
  void EnsureLayer();
  int layer_id_ = 0;
  int loaded_hook_ = 0;
  int slice_hook_ = 0;
  bool prepared_once_ = false;
  bool slices_done_ = false;
  Renderer* PrepareRenderer() const;
  std::vector<ObjectHandle> later_;  // hidden objects a load left to prepare
  size_t later_next_ = 0;
  std::vector<ObjectHandle> shown_;  // shown ones, with slice_shown_
  size_t shown_next_ = 0;
  int shown_slices_ = 0;
  bool slice_shown_ = false;
  bool skip_slice_ = false;  // the load's own frame has done its share
  void PrepareObject(GameObject& o);
  double event_time_ = -1;  // host time of the touch event being handled

  Engine* engine_ = nullptr;
  Vec2 screen_override_{0, 0};
  std::vector<Canvas*> canvases_;
  uint32_t next_order_ = 0;
  std::vector<UiOverlay*> overlays_;
  std::array<PointerState, kMaxPointers> pointers_{};
  bool mouse_was_down_ = false;
};

}  // namespace ve
