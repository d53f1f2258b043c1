// The overlays as the system's UI: a message box the player answers with keys or the pad,
// notification 9 as overlays open and close, and achievements in the achievements overlay.
#include <epoxy/gl.h>

#include "rex/gpu/gl/gl_backend.h"
#include "rex/ui/overlay.h"
#include "rex/xam/records.h"
#include "rex/xapi/overlapped.h"
#include "rex/xapi/records.h"
#include "tests/rex/xam/xam_fixture.h"

PPC_EXTERN_FUNC(XShowMessageBoxUI);
PPC_EXTERN_FUNC(XUserWriteAchievements);
PPC_EXTERN_FUNC(XamShowAchievementsUI);
PPC_EXTERN_FUNC(XNotifyCreateListener);
PPC_EXTERN_FUNC(XNotifyGetNext);
PPC_EXTERN_FUNC(XInputGetState);

namespace quarn::test {
namespace {

using namespace rex::xam;
using rex::ui::OverlayKind;
using rex::ui::Overlays;
namespace err = rex::xapi::err;

SDL_Event Key(SDL_Keycode key, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.repeat = repeat;
  return e;
}

SDL_Event Pad(uint8_t button) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.button = button;
  return e;
}

// The overlays wired to the system family as the app wires them, drawing into an offscreen window.
class OverlaySystemUiTest : public XamTest {
 protected:
  // The base fixture comes first because it makes `xam`, which the wiring below needs.
  void SetUp() override {
    XamTest::SetUp();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    rex::gpu::SetGlWindowAttributes();
    window = SDL_CreateWindow("system ui", 0, 0, 640, 360, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    overlays = std::make_unique<Overlays>();
    // The listener keeps a bare pointer to the system family. That holds because TearDown destroys
    // the overlays before the base fixture takes `xam` down.
    overlays->SetVisibilityListener([x = xam.get()](bool v) { x->SetSystemUiVisible(v); });
    xam->SetSystemUi(overlays.get());
    listener = env.Call(XNotifyCreateListener, uint64_t(kNotifyAreaSystem));
  }
  void TearDown() override {
    // Unhooked first, so the system family does not keep a pointer to overlays that are about to
    // be destroyed. The checks for null here and below cover a SetUp that stopped at a failed
    // ASSERT.
    if (xam) xam->SetSystemUi(nullptr);
    overlays.reset();  // answers a box still up: the system family must still be there
    // Deleted after the overlays, which may still have a renderer attached to this context.
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    rex::kernel::Handles().Close(listener);
    XamTest::TearDown();
  }
  void Frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 640, 360);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    overlays->Render({16.7, 60.0, 1}, 640, 360);
  }
  uint32_t ShowBox(uint32_t xov, uint32_t result, uint32_t focus) {
    // Three guest pointers of 4 bytes, one for each button label. The 3u in the call gives their
    // number, and `focus` is an index into them from 0 to 2.
    uint32_t list = Alloc(12);
    rex::GuestWrite32(base, list, Wide(u"Yes"));
    rex::GuestWrite32(base, list + 4, Wide(u"No"));
    rex::GuestWrite32(base, list + 8, Wide(u"Later"));
    return env.Call(XShowMessageBoxUI, 0u, Wide(u"Save"), Wide(u"Overwrite the saved game?"), 3u, list, focus, 0u,
                    result, xov);
  }
  // The status is the first word of the overlapped record. The acquire load keeps a later read of
  // the result from being moved ahead of it.
  uint32_t Status(uint32_t xov) { return rex::xapi::LoadGuestWordAcquire(base, xov); }
  // The params of the notification 9s raised since the last call.
  std::vector<uint32_t> SystemUiNotices() {
    uint32_t id = Alloc(4), param = Alloc(4);
    std::vector<uint32_t> params;
    // Reads until the queue has no more of this notification, so the next call sees only what was
    // raised in between. A test can then compare exact lists.
    while (uint32_t(env.Call(XNotifyGetNext, listener, kNotifySystemUi, id, param)))
      params.push_back(env.Read32(param));
    return params;
  }

  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  std::unique_ptr<Overlays> overlays;
  uint32_t listener = 0;
};

TEST_F(OverlaySystemUiTest, MessageBoxStaysUpUntilThePlayerChoosesAButton) {
  // Needed for the box to stay up: without a renderer it is answered at once, as the next test
  // shows.
  ASSERT_TRUE(overlays->AttachRenderer(window, gl));
  struct Case {
    const char* what;
    uint32_t focus;
    std::vector<SDL_Event> events;
    uint32_t chosen;
  } cases[] = {
      {"enter takes the focus button", 1, {Key(SDLK_RETURN)}, 1},
      {"right then enter", 0, {Key(SDLK_RIGHT), Key(SDLK_KP_ENTER)}, 1},
      {"left wraps to the last", 0, {Key(SDLK_LEFT), Key(SDLK_SPACE)}, 2},
      {"a held enter does not choose", 2, {Key(SDLK_RETURN, true), Key(SDLK_DOWN), Key(SDLK_RETURN)}, 0},
      {"pad d-pad then A",
       0,
       {Pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), Pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), Pad(SDL_CONTROLLER_BUTTON_A)},
       2},
  };
  // `chosen` follows from the focus and the events. With focus 0, Left wraps to button 2 and Space
  // takes it. With focus 2, the repeated Return is ignored, Down wraps to 0 and the fresh Return
  // takes that.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t xov = Alloc(sizeof(rex::xapi::X_XOVERLAPPED)), result = Alloc(sizeof(X_MESSAGEBOX_RESULT));
    // 77 is no button index, so the result can be seen to stay untouched until the player answers.
    rex::GuestWrite32(base, result, 77);
    ASSERT_EQ(ShowBox(xov, result, c.focus), err::kIoPending);
    // The selection starts at the focus button the title asked for.
    EXPECT_EQ(overlays->dialog_selection(), c.focus);
    Frame();
    Frame();  // drawn over frames while nobody answers
    EXPECT_EQ(Status(xov), err::kIoPending);
    EXPECT_EQ(env.Read32(result), 77u);
    for (size_t i = 0; i < c.events.size(); ++i) {
      // Checked before every event, so only the last one in the list may close the box.
      EXPECT_EQ(Status(xov), err::kIoPending) << "before event " << i;
      overlays->HandleEvent(c.events[i]);
    }
    EXPECT_EQ(Status(xov), err::kSuccess);
    EXPECT_EQ(env.Read32(result), c.chosen);
    // No value means that no box is up, which differs from button 0 being selected.
    EXPECT_EQ(overlays->dialog_selection(), std::nullopt);
    // One notice for the box opening and one for it closing. Reading them also empties the queue
    // for the next case.
    EXPECT_EQ(SystemUiNotices(), (std::vector<uint32_t>{1, 0}));
  }
}

TEST_F(OverlaySystemUiTest, WithoutARendererTheBoxIsAnsweredAtOnce) {
  uint32_t xov = Alloc(sizeof(rex::xapi::X_XOVERLAPPED)), result = Alloc(sizeof(X_MESSAGEBOX_RESULT));
  // The call still reports pending, as a title expects of an overlapped request, although the
  // answer is already in place on the next line.
  ASSERT_EQ(ShowBox(xov, result, 2), err::kIoPending);
  EXPECT_EQ(Status(xov), err::kSuccess);
  // With nobody to ask, the focus button counts as the answer.
  EXPECT_EQ(env.Read32(result), 2u);

  // A box up when the renderer goes is answered too, so nothing waits on it for ever.
  ASSERT_TRUE(overlays->AttachRenderer(window, gl));
  ASSERT_EQ(ShowBox(xov, result, 1), err::kIoPending);
  EXPECT_EQ(Status(xov), err::kIoPending);
  // Detaching has to finish the open request, and again the focus button, here 1, is the answer.
  overlays->DetachRenderer();
  EXPECT_EQ(Status(xov), err::kSuccess);
  EXPECT_EQ(env.Read32(result), 1u);
}

TEST_F(OverlaySystemUiTest, SystemUiNoticeOnceWhenTheFirstOverlayOpensAndOnceWhenTheLastCloses) {
  // The notice follows whether anything is open, not the single overlays. F3 opens the first and
  // raises 1, F4 opens a second and F3 closes the first without a notice, and F4 then closes the
  // last and raises 0.
  overlays->HandleEvent(Key(SDLK_F3));
  EXPECT_EQ(SystemUiNotices(), (std::vector<uint32_t>{1}));
  overlays->HandleEvent(Key(SDLK_F3, true));  // auto-repeat changes nothing
  overlays->HandleEvent(Key(SDLK_F4));
  EXPECT_EQ(SystemUiNotices(), std::vector<uint32_t>{});
  overlays->HandleEvent(Key(SDLK_F3));
  EXPECT_EQ(SystemUiNotices(), std::vector<uint32_t>{});
  overlays->HandleEvent(Key(SDLK_F4));
  EXPECT_EQ(SystemUiNotices(), (std::vector<uint32_t>{0}));
  // Hiding what is hidden already is no change, so no second 0 may follow.
  overlays->SetVisible(OverlayKind::kAchievements, false);  // closed already
  EXPECT_EQ(SystemUiNotices(), std::vector<uint32_t>{});
}

TEST_F(OverlaySystemUiTest, WrittenAchievementsAreListedAndNoticedAndTheViewOpensTheirOverlay) {
  uint32_t rec = Alloc(sizeof(X_XUSER_ACHIEVEMENT));
  rex::GuestRef<X_XUSER_ACHIEVEMENT>(base, rec).achievement_id = 12;
  // Taken before the write to give the stored unlock time a lower bound.
  int64_t before = int64_t(std::time(nullptr));
  EXPECT_EQ(uint32_t(env.Call(XUserWriteAchievements, 1u, rec, 0u)), err::kSuccess);
  EXPECT_EQ(uint32_t(env.Call(XUserWriteAchievements, 1u, rec, 0u)), err::kSuccess);  // twice: listed once
  ASSERT_EQ(overlays->achievements().size(), 1u);
  std::string line = overlays->achievements()[0];
  // rfind with position 0 matches only at the start of the string, so this checks the prefix.
  EXPECT_EQ(line.rfind("Achievement 12, unlocked ", 0), 0u) << line;
  int64_t at = xam->achievements().All().at(12);
  EXPECT_GE(at, before);
  // The time of the unlock is not known beforehand, so the line is compared with one built from
  // the time that was stored.
  EXPECT_EQ(line, Overlays::AchievementLine(12, at));
  // A single notice: the second write of the same achievement adds neither a line nor a notice.
  EXPECT_EQ(overlays->notices(), std::vector<std::string>{"Achievement unlocked"});

  EXPECT_FALSE(overlays->visible(OverlayKind::kAchievements));
  // Opening the view counts as the first overlay to open, which is why a notice of 1 follows.
  EXPECT_EQ(uint32_t(env.Call(XamShowAchievementsUI, 0u)), err::kSuccess);
  EXPECT_TRUE(overlays->visible(OverlayKind::kAchievements));
  EXPECT_EQ(SystemUiNotices(), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(overlays->AttachRenderer(window, gl));
  Frame();  // the list and the notice draw
}

// The UI thread hands each event to the controllers first, then to the overlays.
TEST_F(OverlaySystemUiTest, TheKeyThatClosesABoxNeverReachesTheTitle) {
  ASSERT_TRUE(overlays->AttachRenderer(window, gl));
  uint32_t state = Alloc(sizeof(X_XINPUT_STATE));
  // Reads the pad through the title's own call, so it sees just what the game would see.
  auto buttons = [&] {
    EXPECT_EQ(uint32_t(env.Call(XInputGetState, 0u, state)), 0u);
    return uint16_t(rex::GuestRef<X_XINPUT_STATE>(base, state).gamepad.buttons);
  };
  // Keeps the UI thread's order: the controllers get the event while the box is still up, and only
  // then do the overlays close it. Handing it over the other way round would test a different
  // case.
  auto enter = [&](bool down) {
    SDL_Event e = Key(SDLK_RETURN);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    // Key() fills in only the key code, so the scancode is added to make the event look like a
    // real key press.
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    xam->input().HandleEvent(e);
    overlays->HandleEvent(e);
  };
  uint32_t xov = Alloc(sizeof(rex::xapi::X_XOVERLAPPED)), result = Alloc(sizeof(X_MESSAGEBOX_RESULT));
  ASSERT_EQ(ShowBox(xov, result, 0), err::kIoPending);
  // This press answers the box, yet the key stays down. The title must not see it as a button,
  // neither now nor in later frames.
  enter(true);
  ASSERT_EQ(Status(xov), err::kSuccess);
  EXPECT_EQ(buttons(), 0u);
  EXPECT_EQ(buttons(), 0u);  // the frames after, while it is held
  // The release ends the swallowed press, so the next one counts as new.
  enter(false);
  EXPECT_EQ(buttons(), 0u);
  enter(true);  // no box now: the game's
  // Return stands for the pad's A button, and with no box up the press goes through to the title.
  EXPECT_EQ(buttons(), kPadA);
}

TEST(OverlayAchievementLine, GivesTheIdAndTheTimeInUtc) {
  EXPECT_EQ(Overlays::AchievementLine(3, 0), "Achievement 3, unlocked 1970-01-01 00:00 UTC");
  // The id is above 2147483647, the largest signed 32-bit value, so this fails if it is printed as
  // a signed number.
  EXPECT_EQ(Overlays::AchievementLine(4000000000u, 1766068200),
            "Achievement 4000000000, unlocked 2025-12-18 14:30 UTC");
}

}  // namespace
}  // namespace quarn::test
