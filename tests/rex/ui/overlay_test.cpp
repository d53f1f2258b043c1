// The overlays: key bindings, the console's log lines, and drawing over a frame on Mesa's
// software GL under SDL's offscreen driver.
#include "rex/ui/overlay.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "rex/core/log.h"
#include "rex/core/log_sinks.h"
#include "rex/core/service.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "tests/rex/gpu/gpu_harness.h"

namespace {
using rex::ui::OverlayKind;
using rex::ui::Overlays;

// Only the key code is filled in; the scancode and the other fields stay zero.
SDL_Event Key(SDL_Keycode key, bool down = true, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  e.key.repeat = repeat;
  return e;
}

TEST(OverlayTest, BindingNamesMeanTheirKeys) {
  struct Case {
    const char* name;
    SDL_Keycode key;
  } cases[] = {{"F3", SDLK_F3},
               {"F4", SDLK_F4},
               {"F7", SDLK_F7},
               {"Backtick", SDLK_BACKQUOTE},
               {"backtick", SDLK_BACKQUOTE},
               {"A", SDLK_a},
               {"", SDLK_UNKNOWN},
               {"NoSuchKey", SDLK_UNKNOWN}};
  // The names are not bound to one case, as the two spellings of Backtick show. An empty or
  // unknown name gives SDLK_UNKNOWN, and "A" gives SDLK_a because SDL's letter key codes are lower
  // case.
  for (auto& c : cases) EXPECT_EQ(rex::ui::KeyFromBindingName(c.name), c.key) << c.name;
}

TEST(OverlayTest, EachBoundKeyPressTogglesItsOverlayOnly) {
  Overlays o;  // default bindings: F3, Backtick, F4, F7
  EXPECT_FALSE(o.any_visible());
  o.HandleEvent(Key(SDLK_F3));
  EXPECT_TRUE(o.visible(OverlayKind::kDebug));
  o.HandleEvent(Key(SDLK_F3, true, true));  // auto-repeat
  o.HandleEvent(Key(SDLK_F3, false));       // release
  // Had either the repeat or the release toggled the overlay, it would be hidden again here.
  EXPECT_TRUE(o.visible(OverlayKind::kDebug));
  o.HandleEvent(Key(SDLK_BACKQUOTE));
  o.HandleEvent(Key(SDLK_F4));
  o.HandleEvent(Key(SDLK_F7));
  // Bound to nothing, so the states checked below come from the other keys alone.
  o.HandleEvent(Key(SDLK_F5));
  EXPECT_TRUE(o.visible(OverlayKind::kConsole));
  EXPECT_TRUE(o.visible(OverlayKind::kSettings));
  EXPECT_TRUE(o.visible(OverlayKind::kAchievements));
  o.HandleEvent(Key(SDLK_F3));
  EXPECT_FALSE(o.visible(OverlayKind::kDebug));

  rex::ui::OverlayBindings custom;
  custom.debug = "F9";
  // An empty name leaves the console without a key, so the backquote press below shows nothing. F3
  // does nothing either, as the debug overlay has moved to F9.
  custom.console = "";
  Overlays c(custom);
  c.HandleEvent(Key(SDLK_F3));
  c.HandleEvent(Key(SDLK_BACKQUOTE));
  EXPECT_FALSE(c.any_visible());
  c.HandleEvent(Key(SDLK_F9));
  EXPECT_TRUE(c.visible(OverlayKind::kDebug));
}

TEST(OverlayTest, TheConsoleSeesLogLinesOfEveryCategory) {
  Overlays o;
  o.InstallLogSink();
  o.InstallLogSink();  // once only
  // Logs through a named category and not through the overlay, so the line can reach the console
  // only by way of the shared sink.
  rex::log::Get("overlay-test")->warn("disc tray {}", 7);
  auto lines = o.log_sink()->last_formatted();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("disc tray 7"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("overlay-test"), std::string::npos) << lines.back();
  auto sinks = rex::log::Sinks();
  // The second InstallLogSink must not have added the sink again, or each log line would appear
  // twice.
  EXPECT_EQ(std::count(sinks.begin(), sinks.end(), spdlog::sink_ptr(o.log_sink())), 1);
}

// Counts the pixels of the window's back buffer that are not black.
int LitPixels(int w, int h) {
  // Four bytes for each pixel: 640 by 360 takes 921600.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  int lit = 0;
  // Alpha is left out on purpose. The frame is cleared to opaque black, so counting alpha would
  // make every pixel lit.
  for (size_t i = 0; i < px.size(); i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) != 0;
  return lit;
}

TEST(OverlayTest, VisibleOverlaysDrawOverTheFrameAndHiddenOnesDoNot) {
  // SDL picks its video driver when the subsystem starts, so this has to be set before the call
  // below.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // SDL applies GL attributes when a window is created, so they must be set first.
  rex::gpu::SetGlWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("overlay", 0, 0, 640, 360, SDL_WINDOW_OPENGL);
  ASSERT_NE(window, nullptr);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  {
    // Lives in an inner block so that it is gone before the GL context and the window it draws
    // with.
    Overlays o;
    o.AddAchievement("First light");
    o.SetSettingsSource([] { return std::vector<std::pair<std::string, std::string>>{{"gpu_plugin", "gl"}}; });
    ASSERT_TRUE(o.AttachRenderer(window, gl));
    // Clears to black before rendering, so any lit pixel was drawn by an overlay.
    auto frame = [&] {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glViewport(0, 0, 640, 360);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      o.Render({16.7, 60.0, 1}, 640, 360);
      return LitPixels(640, 360);
    };
    // Nothing is visible yet, so Render must leave the frame black even with a renderer attached.
    EXPECT_EQ(frame(), 0);
    for (SDL_Keycode k : {SDLK_F3, SDLK_BACKQUOTE, SDLK_F4, SDLK_F7}) o.HandleEvent(Key(k));
    frame();  // ImGui lays windows out on the first frame they appear
    // 1000 of the 230400 pixels is a low bar: it shows that something was drawn without fixing the
    // layout or the fonts.
    EXPECT_GT(frame(), 1000);
    EXPECT_EQ(o.achievements(), std::vector<std::string>{"First light"});
    o.DetachRenderer();
    EXPECT_FALSE(o.renderer_attached());
  }
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
}

TEST(OverlayTest, TheGlPluginPresentsWithOverlaysShown) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  rex::gpu::SetGlWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("overlay", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  {
    // The environment and the graphics system are destroyed at the end of this block, while the
    // window still exists.
    quarn::test::GuestEnv env;
    rex::gpu::GraphicsOptions opts;
    opts.window = [window] { return window; };
    opts.pace_presents = false;
    auto gfx = rex::gpu::Install(opts);
    ASSERT_NE(gfx->overlays(), nullptr);
    EXPECT_EQ(rex::GetService<Overlays>(), gfx->overlays());
    uint32_t params = env.heap().Alloc(sizeof(rex::gpu::D3DPresentParameters), true);
    uint32_t out = env.heap().Alloc(4, true);
    env.Call(Direct3D_CreateDevice, 0u, 1u, 0u, 0u, params, out);
    // Device creation stores the new device's guest address in the word at `out`; the later calls
    // take it as their first argument.
    uint32_t device = env.Read32(out);
    // The test does not attach a renderer itself: creating the device has to have done it.
    ASSERT_TRUE(gfx->overlays()->renderer_attached());
    gfx->overlays()->HandleEvent(Key(SDLK_F3));
    gfx->overlays()->HandleEvent(Key(SDLK_F4));
    for (int i = 0; i < 3; ++i) {
      env.Call(D3DDevice_Clear, device, 0u, 0u, 15u, 0xFF202020u, 0.0f, 0u);
      env.Call(D3DDevice_Present, device);
    }
    // The window changes size between two presents, so the last one meets overlays that were last
    // drawn at 800 by 600.
    SDL_SetWindowSize(window, 1000, 400);
    env.Call(D3DDevice_Present, device);
    // Three presents in the loop and one after the resize.
    EXPECT_EQ(gfx->frame_stats().frames, 4u);
    // The back buffer itself carries no overlay.
    auto img = gfx->device()->ReadBackBuffer();
    // 0x20 is the grey of the clear colour, so it is still there after four presents with two
    // overlays shown.
    EXPECT_EQ(img[0], 0x20);
  }
  SDL_DestroyWindow(window);
}

}  // namespace
