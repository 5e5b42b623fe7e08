// What the renderer's files share: warnings, colour bytes, and how the
// window back end reaches the software one when there is no GPU.
#pragma once
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

namespace ve::render_detail {

inline void Warn(const char* what, const std::string& detail) {
  std::fprintf(stderr, "[warn] render: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
}

inline uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

// RGBA32 rows (straight alpha) as a PNG file; false, with a warning, when it
// cannot be written (picture_file.cpp).
bool WritePng(const std::string& path, int w, int h, const void* rgba, int pitch);

// A window with no GPU drawn by the software back end (software_renderer.cpp).
std::unique_ptr<Renderer> MakeSoftwareWindowRenderer(SDL_Window* window);

}  // namespace ve::render_detail
