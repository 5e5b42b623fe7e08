// Graphics: Image (texture or plain colour, rounded corners, preserve
// aspect, horizontal fill for bars) and Text (cached text images from the
// renderer's TextSystem: an unchanged label costs no re-render).
#pragma once
#include <string>

#include "engine/render/sprite.h"
#include "engine/render/text.h"
#include "engine/render/texture.h"
#include "engine/ui/element.h"

namespace ve {

class Graphic : public UiElement {
 public:
  Color color = kWhite;
  bool raycastTarget = true;
  bool IsRaycastTarget() const override { return raycastTarget; }
};

class Image : public Graphic {
 public:
  enum class Fill : uint8_t { None, Horizontal };

  TexturePtr texture;        // nullptr: plain colour
  Rect src_px{};             // w or h 0: the whole texture
  float cornerRadius = 0;    // canvas units
  bool preserveAspect = false;
  Fill fillMethod = Fill::None;
  float fillAmount = 1;      // 0..1 from the left when filling
  // Plain-colour images may blend to a second colour (square corners only).
  enum class Gradient : uint8_t { None, Vertical, Horizontal };
  Gradient gradient = Gradient::None;
  Color gradientColor = kWhite;  // bottom (vertical) or right (horizontal)

  Image() = default;
  explicit Image(Color c, float radius = 0) { color = c; cornerRadius = radius; }
  void SetTexture(TexturePtr t, Rect src = {}) { texture = std::move(t); src_px = src; }
  void SetSprite(const Sprite& s) { texture = s.texture; src_px = s.src_px; }

  void Draw(UiDrawContext& ctx) override;

 private:
  // Gradients draw as a small stretched texture: far cheaper to fill than
  // per-vertex colours on the software renderer. Remade when a colour changes.
  TexturePtr gradient_tex_;
  Color grad_from_, grad_to_;
  Gradient grad_kind_ = Gradient::None;
};

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 32;  // canvas units
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool wrap = true;
  bool richText = true;
  bool bold = false;
  float lineSpacing = 1.0f;
  int maxVisibleCharacters = -1;  // <0: all; counts visible characters only
  std::string font;               // "" = the bundled UI font

  Text() { raycastTarget = false; }
  explicit Text(std::string s, int size = 32, Color c = kWhite, TextAnchor a = TextAnchor::MiddleCenter)
      : text(std::move(s)), fontSize(size), alignment(a) {
    color = c;
    raycastTarget = false;
  }
  void SetText(std::string s) { text = std::move(s); }
  // Visible characters of the whole text (tags not counted).
  int VisibleCharacterCount() const { return CountVisibleCharacters(text, richText); }
  // Size the text wants at its font size, in canvas units (box width as the wrap limit).
  Vec2 PreferredSize(float box_width = 0) const;
  // Renders of this label's image so far (benchmarks, tests).
  uint64_t renders() const { return label_.renders(); }

  void Draw(UiDrawContext& ctx) override;
  // Rasterises this label's glyphs (and the ASCII set of its font) and makes
  // its image at the size it will be drawn, so a page that opens later shows
  // it without the font library or a new texture. Runs at scene load.
  void Prepare();
  // A label made after its scene loaded (by a game's code) is prepared
  // when it starts, not on its first draw.
  void Start() override;

 private:
  TextStyle StyleFor(float k) const;
  TextLabel label_;
  bool prepared_ = false;
};

}  // namespace ve
