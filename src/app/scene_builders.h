// Builders of the game's scenes, each in its own folder.
#pragma once
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace vellora {

struct SceneDef {
  std::string name;
  int index;
  ve::SceneBuilder build;
};

std::vector<SceneDef> GameScenes();

}  // namespace vellora
