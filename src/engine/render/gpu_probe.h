// Whether a window can get a GPU renderer, answered before any renderer is
// made: creating an OpenGL context only to find Mesa's CPU rasterizer behind
// it (Xvfb, a VM) costs a good part of the start.
#pragma once

struct SDL_Window;

namespace ve {

enum class GpuAnswer { Yes, No, Unknown };

GpuAnswer ProbeWindowGpu(SDL_Window* window);

}  // namespace ve
