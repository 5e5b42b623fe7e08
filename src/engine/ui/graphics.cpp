/*
 * Draws pictures, plain shapes and labels inside the rect that the layout gives them. Image::Draw
 * narrows the rect and source region in steps and ends in a gradient, a picture or a solid fill.
 * Text builds a pixel-sized style in StyleFor, gets a rendered image from its label cache and
 * places it in local units; Prepare does the costly part ahead of time with a style and box worked
 * out the same way.
 */
#include "engine/ui/graphics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_context.h"
#include "engine/ui/rect_transform.h"

namespace ve {

void Image::Draw(UiDrawContext& ctx) {
  Rect r = ctx.laid->rect;
  Rect src = src_px;
  if (texture && (src.w <= 0 || src.h <= 0))
    src = {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  if (texture && preserveAspect && src.w > 0 && src.h > 0 && r.w > 0 && r.h > 0) {
    const float aspect = src.w / src.h;
    // The box is wider than the picture, so height decides. A 200 by 100 picture in a 300 by 100
    // box becomes 200 wide and moves 50 to the right, centred.
    if (r.w / r.h > aspect) {
      const float w = r.h * aspect;
      r.x += (r.w - w) * 0.5f;
      r.w = w;
    } else {
      const float h = r.w / aspect;
      r.y += (r.h - h) * 0.5f;
      r.h = h;
    }
  }
  if (fillMethod == Fill::Horizontal) {
    const float f = Clamp01(fillAmount);
    if (f <= 0) return;
    // Rect and source shrink together, so a picture is uncovered from the left and not squeezed.
    // This follows the aspect step, so the fraction is of the fitted picture. A gradient has no
    // source to cut and spans the filled part in full.
    r.w *= f;
    src.w *= f;
  }
  if (r.w <= 0 || r.h <= 0) return;
  if (!texture && gradient != Gradient::None) {
    constexpr int kSteps = 64;
    const bool vertical = gradient == Gradient::Vertical;
    // Tint and group alpha are left out of this test and of the texel colours. They are applied
    // when the texture is drawn, so a fade does not remake it.
    if (!gradient_tex_ || grad_kind_ != gradient || !(grad_from_ == color) || !(grad_to_ == gradientColor)) {
      uint8_t px[kSteps * 2 * 4];
      for (int i = 0; i < kSteps; ++i) {
        const Color c = Lerp(color, gradientColor, i / float(kSteps - 1));
        const uint8_t q[4] = {static_cast<uint8_t>(std::lround(c.r * 255)), static_cast<uint8_t>(std::lround(c.g * 255)),
                              static_cast<uint8_t>(std::lround(c.b * 255)), static_cast<uint8_t>(std::lround(c.a * 255))};
        for (int j = 0; j < 2; ++j) {
          // A vertical gradient is 2 wide and 64 tall, a horizontal one 64 wide and 2 tall; either
          // way step i is written twice, side by side across the blend.
          const int idx = vertical ? (i * 2 + j) : (j * kSteps + i);
          std::copy(q, q + 4, px + idx * 4);
        }
      }
      gradient_tex_ = vertical ? ctx.r.CreateTexture(2, kSteps, px) : ctx.r.CreateTexture(kSteps, 2, px);
      grad_kind_ = gradient;
      grad_from_ = color;
      grad_to_ = gradientColor;
    }
    // If no texture could be made, vertex colours stand in, and the next draw tries again.
    if (!gradient_tex_) {
      ctx.Gradient(r, color, gradientColor, vertical);
      return;
    }
    // Half a texel in from the ends so the first and last colours are exact.
    const Rect src = vertical ? Rect{0.5f, 0.5f, 1, kSteps - 1.0f} : Rect{0.5f, 0.5f, kSteps - 1.0f, 1};
    ctx.Texture(gradient_tex_.get(), src, r, kWhite);
    return;
  }
  if (texture) ctx.RoundedTexture(texture.get(), src, r, cornerRadius, color);
  else ctx.Fill(r, color, cornerRadius);
}

TextStyle Text::StyleFor(float k) const {
  TextStyle s;
  s.font = font;
  s.size_px = std::max(1, static_cast<int>(std::lround(fontSize * k)));
  s.color = color;
  s.bold = bold;
  const int a = static_cast<int>(alignment);
  // The anchor value packs a column and a row, three columns to a row: 5 gives column 2, row 1.
  // The enums must keep that order.
  s.h_align = static_cast<HAlign>(a % 3);
  s.v_align = static_cast<VAlign>(a / 3);
  s.wrap = wrap;
  s.line_spacing = lineSpacing;
  s.rich = richText;
  s.max_visible_chars = maxVisibleCharacters;
  return s;
}

Vec2 Text::PreferredSize(float box_width) const {
  auto* ts = engine().Get<TextSystem>();
  if (!ts) return {0, 0};
  // At scale 1 the font's pixel size equals its canvas size, so the measured result needs no
  // conversion.
  const Vec2 px = ts->Measure(text, StyleFor(1.0f), box_width);
  return px;
}

void Text::Start() {
  if (!prepared_) Prepare();
}

void Text::Prepare() {
  auto* ts = engine().Get<TextSystem>();
  RectTransform* rt = rectTransform();
  Canvas* c = rt ? rt->canvas() : nullptr;
  // Leaves prepared_ false when there is no text system or canvas yet, so Start can still do the
  // work.
  if (!ts || !c) return;
  prepared_ = true;
  const float k = c->scaleFactor();
  const TextStyle st = StyleFor(k);
  ts->Warm(text, st);
  if (maxVisibleCharacters == 0) return;
  const Rect r = rt->rect();
  if (text.empty()) label_.PrepareEmpty(*ts, st, Vec2{r.w * k, r.h * k});
  else label_.Prepare(*ts, text, st, Vec2{r.w * k, r.h * k});
}

void Text::Draw(UiDrawContext& ctx) {
  if (text.empty() || maxVisibleCharacters == 0) return;
  auto* ts = engine().Get<TextSystem>();
  if (!ts) return;
  const Rect r = ctx.laid->rect;
  const float k = ctx.k;
  // Rasterised at the size it is shown on screen (canvas scale), so glyphs
  // are never stretched; tween scales only move the corners.
  const TextImage& img = label_.Get(*ts, text, StyleFor(k), Vec2{r.w * k, r.h * k});
  if (!img.texture || img.size.x <= 0) return;
  // The image's offset runs down from the top of the box in pixels, while local y runs up. With a
  // box 40 high at y 0, k 2, offset 10 and image height 30, the top is at 35 and the bottom at 20.
  const float top = r.y + r.h - img.offset.y / k;
  Rect local{r.x + img.offset.x / k, top - img.size.y / k, img.size.x / k, img.size.y / k};
  const Color tint = img.tint;
  if (ctx.laid->m.AxisAligned() && std::fabs(ctx.laid->m.a - 1) < 1e-4f && std::fabs(ctx.laid->m.d - 1) < 1e-4f) {
    // Unscaled: land on whole pixels so the glyphs stay sharp.
    const Vec2 tl = ctx.LocalToScreen({local.x, local.y + local.h});
    const Vec2 snap{std::round(tl.x) - tl.x, std::round(tl.y) - tl.y};
    local.x += snap.x / k;
    // Subtracted because screen y runs the other way: a corner at 20.6 needs 0.4 pixels more,
    // which at k 2 lowers local y by 0.2.
    local.y -= snap.y / k;
  }
  ctx.Texture(img.texture.get(), img.src(), local, tint);
}

}  // namespace ve
