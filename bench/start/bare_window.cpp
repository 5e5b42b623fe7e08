// The peer of the cold-start benchmark: an SDL2 window the game's size that
// presents one frame through the window surface, and quits. With "native"
// as the third argument it asks SDL for the native framebuffer as the game
// does; without it SDL first probes OpenGL to choose one (SDL's default).
#include <SDL.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const int w = argc > 1 ? std::atoi(argv[1]) : 450, h = argc > 2 ? std::atoi(argv[2]) : 800;
  if (argc > 3 && !std::strcmp(argv[3], "native")) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* win = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!win) return 1;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
  }
  SDL_Surface* s = SDL_GetWindowSurface(win);
  if (!s) return 1;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 40, 20, 60));
  SDL_UpdateWindowSurface(win);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
