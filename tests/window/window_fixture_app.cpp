// window_fixture_app.cpp: a stand-in program for the toolkit's own tests. It opens one
// resizable SDL2 window with a given title, size and colour, marks its top-left corner and
// quits with a given exit code when asked to close. It knows nothing of the real program.
//
//   window_fixture_app --title T [--size WxH] [--color RRGGBB] [--exit-code N]
//
// The marker is a white 40x20 block at (0, 0): a screenshot that comes back flipped or
// shifted shows it in the wrong place.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string title;
    int width = 320, height = 240;
    unsigned color = 0x2040C0;
    int exitCode = 0;
};

bool parseInt(const char* text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < -1000000 || v > 1000000) return false;
    out = int(v);
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--title") {
            o.title = v;
        } else if (a == "--size") {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                return false;
        } else if (a == "--color") {
            char* end = nullptr;
            unsigned long c = std::strtoul(v, &end, 16);
            if (end == v || *end || c > 0xFFFFFF) return false;
            o.color = unsigned(c);
        } else if (a == "--exit-code") {
            if (!parseInt(v, o.exitCode)) return false;
        } else {
            return false;
        }
    }
    return !o.title.empty();
}

void paint(SDL_Window* window, const Options& o) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr,
                 SDL_MapRGB(surface->format, (o.color >> 16) & 0xFF, (o.color >> 8) & 0xFF,
                            o.color & 0xFF));
    SDL_Rect marker{0, 0, 40, 20};
    SDL_FillRect(surface, &marker, SDL_MapRGB(surface->format, 255, 255, 255));
    SDL_UpdateWindowSurface(window);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s --title T [--size WxH] [--color RRGGBB] [--exit-code N]\n",
                     argv[0]);
        return 2;
    }
    // Left to itself SDL may back the window surface with a GL renderer, which destroys the
    // first X window and makes a new one: a test that found the first would lose it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 3;
    }
    SDL_Window* window =
        SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         o.width, o.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        SDL_Quit();
        return 3;
    }
    paint(window, o);
    for (bool running = true; running;) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 100)) {
            paint(window, o);
            continue;
        }
        if (e.type == SDL_QUIT) running = false;
        if (e.type == SDL_WINDOWEVENT) paint(window, o);  // a resize drops the old surface
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return o.exitCode;
}
