// The arcade games' painted backdrops: a far sky that stays with the camera
// and nearer layers that tile upward and drift at their own speeds as the
// camera climbs or falls, so the world reads as deep.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace ve {
class Engine;
class GameObject;
class Texture;
}  // namespace ve

namespace vellora {

class ParallaxBackdrop : public ve::Component {
 public:
  struct Layer {
    float follow = 1;  // 1: fixed to the view; 0: fixed to the world
    float tileH = 0;   // world height of one tile
    std::array<ve::GameObject*, 3> tiles{};
  };
  ve::GameObject* cam = nullptr;
  std::vector<Layer> layers;

  void LateUpdate() override;
};

// Soft dots that drift past slower than the play field (`follow` of the
// camera's climb or fall), so its motion reads as depth; they wrap every
// `span` world units.
class DriftingDots : public ve::Component {
 public:
  ve::GameObject* cam = nullptr;
  float span = 12;
  float follow = 0.3f;
  std::vector<ve::GameObject*> dots;
  std::vector<ve::Vec2> base;

  void LateUpdate() override;
};

// `count` dots spread over `width` around the camera's x (each `step` on
// from the last, wrapping), in four sizes from `size` up by `size_step`
// and three strengths from `alpha` up by `alpha_step`; ink, every third gold.
struct DotField {
  int count = 30;
  float width = 5.6f, step = 2.37f;
  float size = 0.05f, size_step = 0.04f;
  float alpha = 0.2f, alpha_step = 0.07f;
  float span = 12, follow = 0.3f;
};
DriftingDots& AddDriftingDots(ve::Engine& e, ve::GameObject& cam, std::shared_ptr<ve::Texture> dot, const DotField& f);

// Adds "Images/bg_<theme>_far|mid|near" behind a game's camera view of
// half height `ortho`; `mid` and `near` are how far those layers follow the
// camera (the far one stays with it). Missing pictures are left out.
ParallaxBackdrop& AddParallax(ve::Engine& e, ve::GameObject& cam, float ortho, const std::string& theme,
                              float mid = 0.7f, float near = 0.35f);

// The arcade games' "Main Camera": orthographic of half height `ortho` over
// the indigo sky, the theme's parallax layers behind it, at depth `z`.
ve::GameObject& ArcadeCamera(ve::Engine& e, float ortho, const std::string& theme, float z);

}  // namespace vellora
