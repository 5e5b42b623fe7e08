#include "engine/audio/quiet_alsa.h"

#if defined(__linux__) && !defined(__ANDROID__)
#include <dlfcn.h>
#endif

namespace ve {

#if defined(__linux__) && !defined(__ANDROID__)
namespace {
extern "C" {
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);
static void Silent(const char*, int, const char*, int, const char*, ...) {}
}
}  // namespace

void QuietAlsaErrors() {
  static const bool done = [] {
    // The same library SDL loads for its ALSA driver; kept loaded so the
    // handler stays in place. Without libasound there is nothing to quiet.
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(&Silent);
    return set != nullptr;
  }();
  (void)done;
}
#else
void QuietAlsaErrors() {}
#endif

}  // namespace ve
