#pragma once
// Dear ImGui's SDL2 and OpenGL3 back ends, as Debian's libimgui-dev (1.86) builds them into
// libimgui.a. Their own headers include "imgui.h" by a path that only resolves with the imgui
// folder on the include path, which this library does not have; the few entry points used here
// are declared instead.
#include <SDL2/SDL.h>
#include <imgui/imgui.h>

static_assert(IMGUI_VERSION_NUM >= 18600 && IMGUI_VERSION_NUM < 18700, "back-end declarations are those of 1.86");

IMGUI_IMPL_API bool ImGui_ImplSDL2_InitForOpenGL(SDL_Window* window, void* sdl_gl_context);
IMGUI_IMPL_API void ImGui_ImplSDL2_Shutdown();
IMGUI_IMPL_API void ImGui_ImplSDL2_NewFrame();
IMGUI_IMPL_API bool ImGui_ImplSDL2_ProcessEvent(const SDL_Event* event);
IMGUI_IMPL_API bool ImGui_ImplOpenGL3_Init(const char* glsl_version);
IMGUI_IMPL_API void ImGui_ImplOpenGL3_Shutdown();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_NewFrame();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_RenderDrawData(ImDrawData* draw_data);
