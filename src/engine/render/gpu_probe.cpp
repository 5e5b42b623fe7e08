#include "engine/render/gpu_probe.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace ve {

GpuAnswer ProbeWindowGpu(SDL_Window* window) {
  if (const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE"); v && *v && std::strcmp(v, "0") != 0) return GpuAnswer::No;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return GpuAnswer::Unknown;
  if (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen")) return GpuAnswer::No;
#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
  if (!std::strcmp(driver, "x11") && window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return GpuAnswer::Unknown;
    // SDL has libX11 loaded already; borrow its query rather than link it.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return GpuAnswer::Unknown;
    using Query = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<Query>(dlsym(x11, "XQueryExtension"));
    GpuAnswer answer = GpuAnswer::Unknown;
    if (query) {
      // Direct rendering (Mesa's DRI2/DRI3, or NVIDIA's own GLX) means a GPU
      // draws; an X server without any, such as Xvfb, leaves only llvmpipe.
      int op = 0, ev = 0, err = 0;
      answer = GpuAnswer::No;
      for (const char* ext : {"DRI3", "DRI2", "NV-GLX"})
        if (query(info.info.x11.display, ext, &op, &ev, &err)) answer = GpuAnswer::Yes;
    }
    dlclose(x11);
    return answer;
  }
#endif
  return GpuAnswer::Unknown;
}

}  // namespace ve
