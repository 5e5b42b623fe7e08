// Each arcade game stands on three layers: a far sky that stays with the
// camera, and two layers that tile vertically without a seam and drift at
// different speeds as the camera moves (the game sets the speeds).
#pragma once

#include <string>

namespace art {

enum class Layer { Far, Mid, Near };

void RenderBackdrop(const std::string& path, const std::string& theme, Layer layer);

}  // namespace art
