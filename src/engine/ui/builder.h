// Short-hands for building UI trees in scene builders. Positions given
// with Top() are from the parent's top-left corner, y down, as a designer
// measures them on a 720 x 1280 mock-up.
#pragma once
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace ve::ui {

struct Place {
  Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f};
  Vec2 pos{0, 0}, size{100, 100};
};
// Top-left of the element at (x, y) from the parent's top-left, y down.
inline Place Top(float x, float y, float w, float h) { return {{0, 1}, {0, 1}, {0, 1}, {x, -y}, {w, h}}; }
// Centred at an offset from the parent's centre (y up).
inline Place Center(float dx, float dy, float w, float h) { return {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {dx, dy}, {w, h}}; }
// Fills the parent, inset by the margins.
inline Place Fill(float l = 0, float b = 0, float r = 0, float t = 0) {
  return {{0, 0}, {1, 1}, {0.5f, 0.5f}, {(l - r) * 0.5f, (b - t) * 0.5f}, {-(l + r), -(b + t)}};
}

GameObject& NewCanvas(Engine& e, std::string name, int sort_order = 0);
GameObject& NewElement(Engine& e, std::string name, GameObject& parent, const Place& p);
GameObject& NewImage(Engine& e, std::string name, GameObject& parent, const Place& p, Color c, float radius = 0);
GameObject& NewText(Engine& e, std::string name, GameObject& parent, const Place& p, std::string text,
                    int size = 32, Color c = kWhite, TextAnchor align = TextAnchor::MiddleCenter, bool bold = false);
// A button: rounded background image and a centred label child "Label".
GameObject& NewButton(Engine& e, std::string name, GameObject& parent, const Place& p, std::string label,
                      Color bg, Color fg = kWhite, float radius = 20, int font_size = 30);
// A slider: track, fill and a round handle.
GameObject& NewSlider(Engine& e, std::string name, GameObject& parent, const Place& p, Color track, Color fill,
                      Color handle);
// A scroll view; its content ("Content") is returned through content_out,
// anchored to the top and content_height tall (or wide when horizontal).
GameObject& NewScrollView(Engine& e, std::string name, GameObject& parent, const Place& p, float content_extent,
                          RectTransform** content_out, bool horizontal = false);

}  // namespace ve::ui
