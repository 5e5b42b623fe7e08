// The reference page for the start-up benchmark: SDL2 built the same way as
// the game, opening a window and renderer, clearing and presenting once
// from the browser's main loop, then telling the page.
#include <SDL.h>
#include <emscripten/emscripten.h>

static SDL_Renderer* renderer;

EM_JS(void, bare_first_frame, (), {
  if (Module.onVelloraFirstFrame) Module.onVelloraFirstFrame();
});

static void frame(void) {
  SDL_SetRenderDrawColor(renderer, 27, 16, 48, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  bare_first_frame();
  emscripten_cancel_main_loop();
}

int main(void) {
  SDL_Init(SDL_INIT_VIDEO);
  SDL_Window* w = SDL_CreateWindow("bare", 0, 0, 450, 800, SDL_WINDOW_ALLOW_HIGHDPI);
  renderer = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  emscripten_set_main_loop(frame, 0, 1);
  return 0;
}
