/*
 * Builds UI objects through the engine's builder, then adjusts the component that came with them
 * and hands back the object or that component. Pictures are looked up by path while the element is
 * being made, so the choice between texture and fallback colour is settled there and then. The
 * component pointers are used unchecked, which relies on the builder attaching the matching Image
 * or Text.
 */
#include "widgets/ui_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/res/resources.h"
#include "widgets/style.h"

namespace vellora::ui_kit {

using ve::Color;
using ve::GameObject;

ve::TexturePtr Picture(ve::Engine& e, const std::string& path) {
  // An engine with no Resources registered also gives nullptr, so callers take their fallback path
  // instead of crashing.
  auto* res = e.Get<ve::Resources>();
  return res ? res->LoadPicture(path) : nullptr;
}

GameObject& Img(ve::Engine& e, const std::string& name, GameObject& parent, const ve::ui::Place& p, Color c,
                float radius) {
  GameObject& o = ve::ui::NewImage(e, name, parent, p, c, radius);
  o.GetComponent<ve::Image>()->raycastTarget = false;
  return o;
}

GameObject& Pic(ve::Engine& e, const std::string& name, GameObject& parent, const ve::ui::Place& p,
                const std::string& path, Color fallback, float radius, bool keep_aspect) {
  GameObject& o = Img(e, name, parent, p, ve::kWhite, radius);
  auto* img = o.GetComponent<ve::Image>();
  if (auto tex = Picture(e, path)) {
    img->SetTexture(tex);
    img->preserveAspect = keep_aspect;
  } else {
    // Replaces the white set at creation; the corner radius stays, so the fallback keeps the
    // requested shape.
    img->color = fallback;
  }
  return o;
}

ve::Image& PicOrDisc(ve::Engine& e, const std::string& name, GameObject& parent, const ve::ui::Place& p,
                     const std::string& path, Color fallback) {
  ve::Image& img = *Img(e, name, parent, p, ve::kWhite).GetComponent<ve::Image>();
  if (auto tex = Picture(e, path)) {
    img.SetTexture(tex);
    img.preserveAspect = true;
  } else {
    img.color = fallback;
    // Half the width rounds a square place into a circle: 80 x 80 gets radius 40. The height is
    // not consulted.
    img.cornerRadius = p.size.x * 0.5f;
  }
  return img;
}

ve::Text& Txt(ve::Engine& e, const std::string& name, GameObject& parent, const ve::ui::Place& p, const std::string& s,
              int size, Color c, ve::TextAnchor a, bool bold) {
  return *ve::ui::NewText(e, name, parent, p, s, size, c, a, bold).GetComponent<ve::Text>();
}

ve::Text& Line(ve::Engine& e, const std::string& name, GameObject& parent, const ve::ui::Place& p, const std::string& s,
               int size, Color c, ve::TextAnchor a, bool bold) {
  ve::Text& t = Txt(e, name, parent, p, s, size, c, a, bold);
  t.wrap = false;
  return t;
}

GameObject& DialogBox(ve::Engine& e, const std::string& name, GameObject& parent, float dim) {
  GameObject& box = ve::ui::NewElement(e, name, parent, ve::ui::Fill());
  // Made with NewImage rather than Img, because Img would switch off raycastTarget and let taps
  // through.
  ve::ui::NewImage(e, "Backdrop", box, ve::ui::Fill(), style::kScrim.WithAlpha(dim));
  return box;
}

void Gradient(GameObject& o, Color to, bool horizontal) {
  auto* img = o.GetComponent<ve::Image>();
  ve::Renderer* r = o.engine().Get<ve::Renderer>();
  if (img->cornerRadius <= 0 || !r) {
    img->gradient = horizontal ? ve::Image::Gradient::Horizontal : ve::Image::Gradient::Vertical;
    img->gradientColor = to;
    return;
  }
  constexpr int kSteps = 64;
  uint8_t px[kSteps * 2 * 4];
  for (int i = 0; i < kSteps; ++i) {
    // Dividing by 63 makes step 0 exactly the image's colour and step 63 exactly `to`. Channels
    // must lie in 0 to 1 to fit a byte.
    const Color c = ve::Lerp(img->color, to, i / float(kSteps - 1));
    const uint8_t q[4] = {static_cast<uint8_t>(std::lround(c.r * 255)), static_cast<uint8_t>(std::lround(c.g * 255)),
                          static_cast<uint8_t>(std::lround(c.b * 255)), static_cast<uint8_t>(std::lround(c.a * 255))};
    // Writes the colour twice across the blend. For i = 5, j = 1 the pixel is 69 in the 64-wide
    // layout and 11 in the 2-wide one.
    for (int j = 0; j < 2; ++j) std::copy(q, q + 4, px + (horizontal ? (j * kSteps + i) : (i * 2 + j)) * 4);
  }
  ve::TexturePtr tex = horizontal ? r->CreateTexture(kSteps, 2, px) : r->CreateTexture(2, kSteps, px);
  if (!tex) return;
  // Half a texel in from the ends keeps the end colours exact.
  img->SetTexture(tex, horizontal ? ve::Rect{0.5f, 0.5f, kSteps - 1.0f, 1} : ve::Rect{0.5f, 0.5f, 1, kSteps - 1.0f});
  // The texture already holds the start colour, so the image's own goes to white, after the loop
  // has read it. A second call would therefore blend from white.
  img->color = ve::kWhite;
}

}  // namespace vellora::ui_kit
