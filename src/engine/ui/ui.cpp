/*
 * Lays out and draws the canvases, prepares their texts ahead of use, and turns touches and the
 * wheel into events on elements. Attach ties this to the engine's phases, and a draw layer on the
 * Video calls Draw. Drawing walks canvases and nodes forwards while hit testing walks the same
 * lists backwards, so what is drawn last is hit first. Both read what the last layout left in the
 * RectTransforms, so LayoutAll has to run before them. A press lives in one pointer slot from down
 * to release, holding either the overlay that took it or its canvas and target elements.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <chrono>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/element.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/draw_context.h"
#include "engine/input/input.h"
#include "engine/render/text.h"
#include "engine/render/video.h"

namespace ve {

namespace {
enum HandlerKind { kPress, kDrag, kScroll };
bool Wants(const UiElement* e, int kind) {
  switch (kind) {
    case kPress: return e->WantsPress();
    case kDrag: return e->WantsDrag();
    default: return e->WantsScroll();
  }
}
}  // namespace

// The raw pointer is handed out only while its object's handle is alive, so an element destroyed
// during a press reads as nullptr. Callers must test the result each time, also after a callback.
UiElement* UI::ElemRef::Get() const { return obj.Alive() ? e : nullptr; }

Vec2 UI::ScreenSize() const {
  // An override counts only when both sides are positive; otherwise the video's size is used.
  if (screen_override_.x > 0 && screen_override_.y > 0) return screen_override_;
  return VideoScreenSize();
}

Vec2 UI::VideoScreenSize() const {
  if (engine_)
    if (const Video* v = engine_->Get<Video>(); v && v->initialised()) return v->ScreenSize();
  return {720, 1280};
}

void UI::Register(Canvas* c) {
  // A second registration is ignored, so a canvas keeps its first order number and its place among
  // equals.
  if (std::find(canvases_.begin(), canvases_.end(), c) != canvases_.end()) return;
  c->order_ = next_order_++;
  canvases_.push_back(c);
  SortCanvases();
}

void UI::Unregister(Canvas* c) {
  canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), c), canvases_.end());
  // The canvas is going (often with its tree, mid-destruction): forget its
  // presses without calling into elements that may already be gone.
  for (auto& p : pointers_)
    if (p.canvas == c) p = PointerState{};
}

void UI::SortCanvases() {
  std::stable_sort(canvases_.begin(), canvases_.end(), [](const Canvas* a, const Canvas* b) {
    // Ascending, so a higher sortOrder comes later and lands on top; ties go to the later
    // registered. Canvases made in turn with sortOrder 5, 0, 0 end up as second, third, first.
    return a->sortOrder != b->sortOrder ? a->sortOrder < b->sortOrder : a->order_ < b->order_;
  });
}

void UI::LayoutAll() {
  // sortOrder may change at run time; the list is tiny.
  if (!std::is_sorted(canvases_.begin(), canvases_.end(), [](const Canvas* a, const Canvas* b) {
        // Must stay the same rule as in SortCanvases, or the list could be found unsorted and
        // sorted again on every layout.
        return a->sortOrder != b->sortOrder ? a->sortOrder < b->sortOrder : a->order_ < b->order_;
      }))
    SortCanvases();
  for (Canvas* c : canvases_) c->Layout();
}

UI::~UI() {
  // The canvases can outlive the service; clearing the flag tells them they are no longer in its
  // list.
  for (Canvas* c : canvases_) c->registered_ = false;
  if (!engine_) return;
  // The layer's callback holds this object's address, so it has to go before the object does.
  if (layer_id_)
    if (Video* v = engine_->Get<Video>()) v->RemoveDrawLayer(layer_id_);
  if (loaded_hook_) engine_->RemoveHook(loaded_hook_);
  if (slice_hook_) engine_->RemoveHook(slice_hook_);
  // Another UI may have taken the service slot since; only our own entry is cleared.
  if (engine_->Get<UI>() == this) engine_->Set<UI>(nullptr);
}

void UI::Attach(Engine& e) {
  engine_ = &e;
  e.Set<UI>(this);
  e.AddHook(Phase::PreUpdate, [this] { Update(); });
  // Right after the events are read, before any fixed step or Update reads them.
  e.AddHook(Phase::Input, [this] {
    if (Input* in = engine_->Get<Input>()) in->SetGameBlocked(OverlayCoversGame());
  });
  loaded_hook_ = e.AddHook(Phase::SceneLoaded, [this] { PrepareScene(); });
  slice_hook_ = e.AddHook(Phase::EndFrame, [this] { PrepareSlice(); });
  EnsureLayer();
}

void UI::PrepareScene() {
  if (!engine_) return;
  // A load's frame must stay inside the frame budget (the first one holds
  // back the first presented frame): only what the scene shows is made now,
  // the rest (hidden pages, dialogs, each font's printable set) in small
  // slices over the next frames, before a player can open any of them.
  prepared_once_ = true;
  slices_done_ = false;
  // Handles and cursors of an earlier scene are dropped, so preparing starts from the beginning
  // for each load.
  later_.clear();
  later_next_ = 0;
  shown_.clear();
  shown_next_ = 0;
  shown_slices_ = 0;
  engine_->ForEachObject([&](GameObject& o) {
    // Inactive objects always wait in later_. Active ones are prepared on the spot, or queued in
    // shown_ when slice_shown_ is set.
    if (!o.activeInHierarchy()) later_.push_back(o.handle());
    else if (slice_shown_) shown_.push_back(o.handle());
    else PrepareObject(o);
  });
  // With slicing on, the next PrepareSlice call does no work, so the slices begin one call later.
  skip_slice_ = slice_shown_;
}

// Without an initialised Video the text system's renderer is used, so labels can be prepared with
// no window. Returns nullptr when there is neither.
Renderer* UI::PrepareRenderer() const {
  if (Video* v = engine_->Get<Video>(); v && v->initialised()) return &v->renderer();
  auto* ts = engine_->Get<TextSystem>();
  return ts ? &ts->renderer() : nullptr;
}

void UI::PrepareObject(GameObject& o) {
  for (auto& c : o.components()) {
    if (auto* t = dynamic_cast<Text*>(c.get())) t->Prepare();
    else if (auto* cv = dynamic_cast<Canvas*>(c.get())) cv->ReserveNodes();
  }
}

void UI::PrepareSlice() {
  if (!engine_ || !prepared_once_) return;
  auto* ts = engine_->Get<TextSystem>();
  Renderer* r = PrepareRenderer();
  if (!ts || !r) return;
  if (skip_slice_) {
    skip_slice_ = false;
    return;
  }
  if (shown_next_ < shown_.size()) {
    // What the scene shows first, a few milliseconds a frame while the cover
    // stays up; a scene that needs more than a few dozen frames gets the rest now.
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::microseconds(2000);
    // Calls 1 to 24 stop after 2000 microseconds; the 25th ignores the clock and empties the list.
    // The clock is read between objects, so one slow object can run past the limit.
    const bool all = ++shown_slices_ > 24;
    while (shown_next_ < shown_.size() && (all || clock::now() < until))
      if (GameObject* o = shown_[shown_next_++].Get()) PrepareObject(*o);
    // Hidden objects wait for a later call, even when this one finished the shown list early.
    return;
  }
  // Labels made by code after the load (a list built on its first frame)
  // leave their fonts' ASCII sets here too.
  if (later_next_ >= later_.size() && ts->WarmPending(0)) {
    // Rounded corners come last, once objects and fonts are through. A true result ends the calls
    // until PrepareScene clears the flag.
    if (!slices_done_) slices_done_ = r->PrepareRoundedCorners(8);
    return;
  }
  // About a millisecond of font work and a few label images a frame.
  constexpr size_t kGlyphs = 40, kObjects = 24;
  const size_t start = ts->fonts().glyphCount(), first = later_next_;
  // Stops at 24 objects or 40 new glyphs, whichever comes first. Handles of dead objects count
  // towards the 24. Glyphs are counted between objects, so 38 followed by a label that adds 10
  // ends the loop at 48.
  while (later_next_ < later_.size() && later_next_ - first < kObjects && ts->fonts().glyphCount() - start < kGlyphs)
    if (GameObject* o = later_[later_next_++].Get()) PrepareObject(*o);
  const size_t used = ts->fonts().glyphCount() - start;
  // Fonts get what the labels left over: after 25 glyphs, 15 remain. The test also keeps the
  // unsigned subtraction from wrapping when the labels overshot.
  if (used < kGlyphs) ts->WarmPending(kGlyphs - used);
}

void UI::FinishPreparing() {
  if (!engine_ || !prepared_once_) return;
  // Goes on from the cursors PrepareSlice left, without its limits, so objects already handled are
  // not visited again.
  while (shown_next_ < shown_.size())
    if (GameObject* o = shown_[shown_next_++].Get()) PrepareObject(*o);
  while (later_next_ < later_.size())
    if (GameObject* o = later_[later_next_++].Get()) PrepareObject(*o);
  if (auto* ts = engine_->Get<TextSystem>()) ts->WarmPending();
  if (Renderer* r = PrepareRenderer()) slices_done_ = r->PrepareRoundedCorners();
}

void UI::EnsureLayer() {
  // A zero id means no layer yet. Update calls this every frame, so the layer is added once, as
  // soon as a Video exists.
  if (layer_id_ || !engine_) return;
  if (Video* v = engine_->Get<Video>())
    layer_id_ = v->AddDrawLayer(kDrawLayer, [this](Renderer& r) { Draw(r); });
}

void UI::Update() {
  EnsureLayer();  // the Video may be attached after the UI
  Input* in = engine_ ? engine_->Get<Input>() : nullptr;
  if (!in) return;
  for (int i = 0; i < in->RawTouchCount(); ++i) {
    const Touch& t = in->GetTouch(i);
    // MakeEvent stamps events with this time. It goes back to -1 after the loop, so events raised
    // outside it use the host time.
    event_time_ = t.time;
    switch (t.phase) {
      case TouchPhase::Began:
        PointerDown(t.id, t.position);
        break;
      case TouchPhase::Moved:
        PointerMove(t.id, t.position);
        break;
      case TouchPhase::Stationary:
        break;
      case TouchPhase::Ended:
        if (!Slot(t.id, false)) PointerDown(t.id, t.position);  // down and up within one frame
        PointerUp(t.id, t.position);
        break;
      case TouchPhase::Canceled:
        if (PointerState* p = Slot(t.id, false)) {
          // The overlay still needs an end to its press; a point a million pixels away keeps that
          // release off its controls.
          if (p->overlay) p->overlay->OnOverlayPointer(UiOverlay::PointerPhase::Up, Vec2{-1e6f, -1e6f});
          else CancelOne(*p);
          *p = PointerState{};
        }
        break;
    }
  }
  event_time_ = -1;
  const Vec2 wheel = in->RawWheelDelta();
  if (wheel.x != 0 || wheel.y != 0) Scroll(in->PointerPosition(), wheel);
}

void UI::Draw(Renderer& r) {
  LayoutAll();
  for (Canvas* c : canvases_) {
    if (!c->isActiveAndEnabled()) continue;
    UiDrawContext ctx{r};
    ctx.canvas = c;
    ctx.k = c->scaleFactor();
    ctx.screen_h = c->screenSize().y;
    // Tracks the clip now pushed on the renderer. The old one is popped before a new one is
    // pushed, so this loop holds at most one, and neighbours with equal clips share it.
    bool clip_on = false;
    Rect cur{};
    for (RectTransform* rt : c->nodes()) {
      const RectTransform::Laid& L = rt->laid();
      if (L.alpha <= 0.0f) continue;
      if (L.clipped) {
        // Off the clip entirely (a long list): nothing to draw.
        const Rect r4 = L.rect;
        // All four corners are transformed, so a turned element is judged by its bounding box: it
        // may be kept when just outside the clip, but not dropped while part of it shows.
        const Vec2 q[4] = {L.m.Apply({r4.x, r4.y}), L.m.Apply({r4.x, r4.y + r4.h}),
                           L.m.Apply({r4.x + r4.w, r4.y + r4.h}), L.m.Apply({r4.x + r4.w, r4.y})};
        const Rect hit = Intersect(Bounds(q), L.clip);
        if (hit.w <= 0 || hit.h <= 0) continue;
      }
      if (L.clipped != clip_on || (L.clipped && !(L.clip == cur))) {
        if (clip_on) r.PopClip();
        if (L.clipped) {
          // Canvas y runs up and screen y down, so the clip's top edge gives the screen corner.
          // With k 0.5 and screen_h 640, a clip at (100, 200) of 300 x 400 becomes (50, 340), 150
          // x 200.
          const Vec2 tl = ctx.ToScreen({L.clip.x, L.clip.y + L.clip.h});
          r.PushClip({std::floor(tl.x), std::floor(tl.y), std::ceil(L.clip.w * ctx.k), std::ceil(L.clip.h * ctx.k)});
        }
        clip_on = L.clipped;
        cur = L.clip;
      }
      ctx.node = rt;
      ctx.laid = &L;
      for (UiElement* e : rt->elements())
        if (e->isActiveAndEnabled()) e->Draw(ctx);
    }
    // The last clip must not carry over into the next canvas or whatever draws after the UI.
    if (clip_on) r.PopClip();
  }
}

// ---- overlays ----

void UI::AddOverlay(UiOverlay* o) {
  if (std::find(overlays_.begin(), overlays_.end(), o) == overlays_.end()) overlays_.push_back(o);
}

void UI::RemoveOverlay(UiOverlay* o) {
  // Presses the overlay held are cleared as well, because a slot keeps a plain pointer that would
  // otherwise be called on the next move.
  overlays_.erase(std::remove(overlays_.begin(), overlays_.end(), o), overlays_.end());
  for (auto& p : pointers_)
    if (p.overlay == o) p = PointerState{};
}

bool UI::OverlayCoversGame() const {
  return std::any_of(overlays_.begin(), overlays_.end(), [](const UiOverlay* o) { return o->CoversGame(); });
}

UiOverlay* UI::CapturingOverlay() const {
  // The last added sits on top.
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it)
    if ((*it)->CapturesInput()) return *it;
  return nullptr;
}

// ---- hit testing ----

RectTransform* UI::HitTest(Vec2 px, Canvas** canvas_out) {
  for (auto it = canvases_.rbegin(); it != canvases_.rend(); ++it) {
    Canvas* c = *it;
    if (!c->isActiveAndEnabled()) continue;
    const Vec2 pos = c->ScreenToCanvas(px);
    const auto& nodes = c->nodes();
    for (size_t i = nodes.size(); i-- > 0;) {
      RectTransform* rt = nodes[i];
      const RectTransform::Laid& L = rt->laid();
      // A masked element takes no hits outside its clip, even where its own rect reaches further.
      if (!L.raycastable || (L.clipped && !L.clip.Contains(pos))) continue;
      bool target = false;
      for (UiElement* e : rt->elements())
        if (e->isActiveAndEnabled() && e->IsRaycastTarget()) { target = true; break; }
      if (!target) continue;
      Vec2 local;
      // The point is taken back into the element's own units, so turned and scaled rects are
      // tested exactly. A transform that cannot be inverted counts as a miss.
      if (!L.m.Invert(pos, local) || !L.rect.Contains(local)) continue;
      if (canvas_out) *canvas_out = c;
      return rt;
    }
  }
  return nullptr;
}

UiElement* UI::FindHandler(RectTransform* hit, int kind) const {
  // Climbs from the hit object to the first element that wants this kind of event. Press and drag
  // are looked up separately, so a button inside a scrolling list can own the press while the list
  // owns the drag.
  for (GameObject* o = hit ? &hit->gameObject() : nullptr; o; o = o->parent()) {
    if (auto* rt = o->GetComponent<RectTransform>()) {
      for (UiElement* e : rt->elements())
        if (e->isActiveAndEnabled() && Wants(e, kind)) return e;
    }
    // Checked after the canvas object's own elements, so those can still answer, but a nested
    // canvas does not pass events to the one around it.
    if (o->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

UiElement* UI::PressTargetAt(Vec2 px) {
  LayoutAll();
  return FindHandler(HitTest(px), kPress);
}

// ---- dispatch ----

UI::PointerState* UI::Slot(int id, bool create) {
  for (auto& p : pointers_)
    if (p.down && p.id == id) return &p;
  if (!create) return nullptr;
  for (auto& p : pointers_)
    if (!p.down) return &p;
  return nullptr;  // more fingers than slots: ignored
}

PointerEvent UI::MakeEvent(PointerState& p, Vec2 px) {
  PointerEvent ev;
  ev.pointer_id = p.id;
  ev.screen_px = px;
  ev.position = p.canvas ? p.canvas->ScreenToCanvas(px) : px;
  // Measured from last_pos, so callers must build the event before they move last_pos on.
  ev.delta = ev.position - p.last_pos;
  ev.press_position = p.press_pos;
  // When the finger moved, not when the frame got to it.
  ev.time_sec = event_time_ >= 0 ? event_time_ : engine_ ? engine_->time().hostTime() : 0;
  return ev;
}

void UI::CancelOne(PointerState& p) {
  // The drag ends first, at the last known point, then the press is cancelled. The slot stays down
  // with empty references, so further moves of the finger reach no element.
  if (UiElement* d = p.drag.Get(); d && p.dragging) {
    PointerEvent ev = MakeEvent(p, p.last_px);
    d->OnEndDrag(ev);
  }
  if (UiElement* e = p.press.Get()) e->OnPressCancel();
  p.press = {};
  p.drag = {};
  p.dragging = false;
}

void UI::CancelPointers() {
  for (auto& p : pointers_) {
    if (p.down && !p.overlay) CancelOne(p);
    p = PointerState{};
  }
}

void UI::PointerDown(int id, Vec2 px) {
  if (Slot(id, false)) PointerUp(id, px);  // a lost release: finish the old press first
  PointerState* p = Slot(id, true);
  if (!p) return;
  *p = PointerState{};
  // The slot is taken even if nothing is hit; its canvas then stays null, and moves and the
  // release are ignored.
  p->down = true;
  p->id = id;
  p->last_px = px;
  if (UiOverlay* o = CapturingOverlay()) {
    p->overlay = o;
    o->OnOverlayPointer(UiOverlay::PointerPhase::Down, px);
    return;
  }
  LayoutAll();
  Canvas* c = nullptr;
  RectTransform* hit = HitTest(px, &c);
  if (!hit) return;
  p->canvas = c;
  p->press_pos = p->last_pos = c->ScreenToCanvas(px);
  if (UiElement* e = FindHandler(hit, kPress)) p->press = {e, e->gameObject().handle()};
  if (UiElement* e = FindHandler(hit, kDrag)) p->drag = {e, e->gameObject().handle()};
  if (UiElement* e = p->press.Get()) {
    PointerEvent ev = MakeEvent(*p, px);
    ev.inside = true;
    e->OnPointerDown(ev);
  }
}

void UI::PointerMove(int id, Vec2 px) {
  PointerState* p = Slot(id, false);
  if (!p) return;
  if (p->overlay) {
    p->last_px = px;
    p->overlay->OnOverlayPointer(UiOverlay::PointerPhase::Move, px);
    return;
  }
  if (CapturingOverlay()) {  // an alert opened during the press
    CancelOne(*p);
    return;
  }
  if (px == p->last_px || !p->canvas) return;
  LayoutAll();
  PointerEvent ev = MakeEvent(*p, px);
  p->last_px = px;
  p->last_pos = ev.position;
  UiElement* drag = p->drag.Get();
  // Distance is taken from the press point, not the last move, so slow movement adds up to a drag
  // too.
  if (!p->dragging && drag && (ev.position - p->press_pos).Length() >= dragThreshold) {
    p->dragging = true;
    // An element that owns both press and drag keeps its press and also gets OnPointerUp at the
    // end.
    if (UiElement* press = p->press.Get(); press && press != drag) {
      press->OnPressCancel();
      p->press = {};
    }
    drag->OnBeginDrag(ev);
    // With a threshold of 10, moves of 6 and then 5 the same way start the drag on the second, and
    // the first OnDrag gets 11 instead of 5, so the content catches up with the finger.
    ev.delta = ev.position - p->press_pos;  // the drag owns the way since the press
  }
  if (p->dragging && drag) drag->OnDrag(ev);
  if (UiElement* press = p->press.Get()) {
    // Hit tested again rather than checked against the rect, so an element covered by another
    // counts as outside.
    ev.inside = FindHandler(HitTest(px), kPress) == press;
    press->OnPointerMove(ev);
  }
}

void UI::PointerUp(int id, Vec2 px) {
  PointerState* p = Slot(id, false);
  if (!p) return;
  // The slot is freed before any callback runs; the release works on this copy.
  PointerState s = *p;
  *p = PointerState{};
  if (s.overlay) {
    s.overlay->OnOverlayPointer(UiOverlay::PointerPhase::Up, px);
    return;
  }
  if (CapturingOverlay()) {
    CancelOne(s);
    return;
  }
  if (!s.canvas) return;
  if (px != s.last_px) {
    // Deliver the last stretch of movement before the release.
    *p = s;
    // PointerMove finds its press through the slot, hence the state put back above. A press and
    // fast swipe in one frame thus still becomes a drag, not a tap.
    PointerMove(id, px);
    // A callback during that move may have cleared the slot, for example by unregistering the
    // canvas; the release is then dropped.
    if (!p->down) return;
    s = *p;
    *p = PointerState{};
  }
  LayoutAll();
  PointerEvent ev = MakeEvent(s, px);
  if (UiElement* d = s.drag.Get(); d && s.dragging) d->OnEndDrag(ev);
  // Empty if the move above gave the gesture to another element's drag, so a swiped button does
  // not fire.
  if (UiElement* e = s.press.Get()) {
    ev.inside = FindHandler(HitTest(px), kPress) == e;
    e->OnPointerUp(ev);
  }
}

void UI::Scroll(Vec2 px, Vec2 delta) {
  if (CapturingOverlay() || (delta.x == 0 && delta.y == 0)) return;
  LayoutAll();
  Canvas* c = nullptr;
  RectTransform* hit = HitTest(px, &c);
  if (!hit) return;
  // The wheel uses no pointer slot: its target is looked up afresh for every event.
  if (UiElement* e = FindHandler(hit, kScroll)) {
    PointerEvent ev;
    ev.screen_px = px;
    ev.position = c->ScreenToCanvas(px);
    ev.scroll = delta;
    e->OnScroll(ev);
  }
}

}  // namespace ve
