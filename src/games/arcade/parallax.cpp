/*
 * Builds an arcade camera and moves the scenery behind it. ArcadeCamera hands its camera object to
 * AddParallax, which makes a layer for each picture it finds; AddDriftingDots sets up a separate
 * backdrop of small sprites. Both components work out their sprites' places afresh from the
 * camera's position in LateUpdate rather than adding up movement, so a sudden camera jump leaves
 * no error behind.
 */
#include "games/arcade/parallax.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/render/video.h"
#include "games/scene_kit.h"

namespace vellora {

void DriftingDots::LateUpdate() {
  if (!cam || span <= 0) return;
  const float cy = cam->transform().position().y;
  for (size_t i = 0; i < dots.size() && i < base.size(); ++i) {
    // With cy 10, follow 0.3, span 12 and a base of 0 the remainder is -3; fmod keeps the sign, so
    // 12 is added to make 9 and the dot lands at 10 - 6 + 9 = 13, inside the band 4 to 16.
    float rel = std::fmod(base[i].y - cy * follow, span);
    if (rel < 0) rel += span;
    dots[i]->transform().localPosition = {base[i].x, cy - span * 0.5f + rel, 5};
  }
}

DriftingDots& AddDriftingDots(ve::Engine& e, ve::GameObject& cam, std::shared_ptr<ve::Texture> dot, const DotField& f) {
  ve::GameObject& root = e.CreateObject("Backdrop");
  auto& dd = root.AddComponent<DriftingDots>();
  dd.cam = &cam;
  dd.span = f.span;
  dd.follow = f.follow;
  for (int i = 0; i < f.count; ++i) {
    ve::GameObject& d = e.CreateObject("Dot", &root);
    const float x = -f.width * 0.5f + std::fmod(i * f.step, f.width);
    const float s = f.size + f.size_step * (i % 4);
    scene_kit::AddSprite(d, dot, {s, s}, (i % 3 ? style::kInk : style::kGold).WithAlpha(f.alpha + f.alpha_step * (i % 3)),
                         -10);
    dd.dots.push_back(&d);
    dd.base.push_back({x, i * (f.span / f.count)});
  }
  return dd;
}

void ParallaxBackdrop::LateUpdate() {
  if (!cam) return;
  const ve::Vec3 c = cam->transform().position();
  for (const Layer& l : layers) {
    if (l.tileH <= 0) continue;
    const float anchor = c.y * l.follow;
    // Picks the tile nearest the view's centre. At c.y 100, follow 0.35 and tileH 12.8 the anchor
    // is 35 and n0 is 5, so three tiles centre on 86.2, 99 and 111.8.
    const float n0 = std::floor((c.y - anchor) / l.tileH + 0.5f);
    const float first = l.tiles[1] ? -1.0f : 0.0f;  // a single tile sits on the view
    for (size_t i = 0; i < l.tiles.size(); ++i) {
      if (!l.tiles[i]) continue;
      const float y = anchor + (n0 + first + static_cast<float>(i)) * l.tileH;
      ve::Transform& t = l.tiles[i]->transform();
      if (t.position().y != y || t.position().x != c.x) t.SetPosition({c.x, y, t.position().z});
    }
  }
}

ParallaxBackdrop& AddParallax(ve::Engine& e, ve::GameObject& cam, float ortho, const std::string& theme, float mid,
                              float near) {
  ve::GameObject& root = e.CreateObject("Backdrop_" + theme);
  auto& pb = root.AddComponent<ParallaxBackdrop>();
  pb.cam = &cam;
  // The pictures have the screen's shape: one tile is one view.
  const float h = ortho * 2;
  const float w = h * ve::Video::kReferenceWidth / ve::Video::kReferenceHeight;
  const struct {
    const char* name;
    float follow;
    int order;
  } kinds[] = {{"far", 1.0f, -40}, {"mid", mid, -30}, {"near", near, -20}};
  for (const auto& k : kinds) {
    ve::TexturePtr tex = scene_kit::Pic(e, "Images/bg_" + theme + "_" + k.name);
    if (!tex) continue;
    ParallaxBackdrop::Layer l;
    l.follow = k.follow;
    l.tileH = h;
    // A layer that follows fully never slides against the view, so one tile will do; the others
    // need a spare above and below.
    const int copies = k.follow == 1.0f ? 1 : 3;
    for (int i = 0; i < copies; ++i) {
      ve::GameObject& t = e.CreateObject(std::string("Layer_") + k.name, &root);
      scene_kit::AddSprite(t, tex, {w, h}, ve::kWhite, k.order);
      t.transform().localPosition = {0, 0, 5};
      l.tiles[i] = &t;
    }
    pb.layers.push_back(l);
  }
  // Places the tiles at once, so they are not left stacked at the origin until the next
  // LateUpdate.
  pb.LateUpdate();
  return pb;
}

ve::GameObject& ArcadeCamera(ve::Engine& e, float ortho, const std::string& theme, float z) {
  ve::GameObject& cam_obj = e.CreateObject("Main Camera");
  auto& cam = cam_obj.AddComponent<ve::Camera>();
  cam.orthographicSize = ortho;
  AddParallax(e, cam_obj, ortho, theme);
  cam.backgroundColor = style::kIndigo;
  cam_obj.transform().localPosition = {0, 0, z};
  return cam_obj;
}

}  // namespace vellora
