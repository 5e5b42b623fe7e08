// The arcade games' painted backdrops: a far sky that stays with the camera
// and nearer layers that tile upward and drift at their own speeds as the
// camera climbs or falls, so the world reads as deep.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/scene/component.h"

namespace ve {
class Engine;
class GameObject;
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

// Adds "Images/bg_<theme>_far|mid|near" behind a game's camera view of
// half height `ortho`; `mid` and `near` are how far those layers follow the
// camera (the far one stays with it). Missing pictures are left out.
ParallaxBackdrop& AddParallax(ve::Engine& e, ve::GameObject& cam, float ortho, const std::string& theme,
                              float mid = 0.7f, float near = 0.35f);

}  // namespace vellora
