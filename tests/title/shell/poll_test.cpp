// The controller poll over the platform's four pads (SDL events fed straight to the input
// system), and notifications taken one a frame.
#include "rex/xam/xam.h"
#include "tests/title/shell/shell_fixture.h"
#include "title/shell/input.h"

namespace quarn::test {
namespace {

using namespace quarn::shell;

class PollTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    rex::SetService<rex::xam::InputSystem>(&input);
    // Controllers are connected in order and must land on pads 0 to 3, since the helpers below
    // work out an instance id as kFirstInstance plus the pad number.
    for (int pad = 0; pad < 4; ++pad) ASSERT_EQ(input.ConnectController(kFirstInstance + pad, nullptr), pad);
    env.Call(GameInputInit);
  }
  void TearDown() override {
    // The service points at the input member, so it is cleared before the fixture is destroyed.
    rex::SetService<rex::xam::InputSystem>(nullptr);
    ShellTest::TearDown();
  }
  void Button(int pad, SDL_GameControllerButton b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = kFirstInstance + pad;
    e.cbutton.button = uint8_t(b);
    input.HandleEvent(e);
  }
  // The value is in SDL's own terms: sticks run from -32768 to 32767 with y growing downwards, and
  // triggers from 0 to 32767.
  void Axis(int pad, SDL_GameControllerAxis a, int16_t v) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = kFirstInstance + pad;
    e.caxis.axis = uint8_t(a);
    e.caxis.value = v;
    input.HandleEvent(e);
  }
  void Key(SDL_Scancode k, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = k;
    input.HandleEvent(e);
  }
  void Poll() { env.Call(GameInputPoll); }
  std::array<uint32_t, 4> Held() {
    return {Word(gPadHeld, 0), Word(gPadHeld, 1), Word(gPadHeld, 2), Word(gPadHeld, 3)};
  }
  std::array<uint32_t, 4> Pressed() {
    return {Word(gPadPressed, 0), Word(gPadPressed, 1), Word(gPadPressed, 2), Word(gPadPressed, 3)};
  }

  // Starting at 40 keeps instance ids apart from pad numbers, so code that took one for the other
  // would fail.
  static constexpr SDL_JoystickID kFirstInstance = 40;
  rex::xam::InputSystem input;
};

TEST_F(PollTest, PadsFoldIntoTheCombinedMasks) {
  Button(0, SDL_CONTROLLER_BUTTON_A, true);
  // 3984 * 255 / 32767 is just over 31, the first trigger value that counts, and 3855 comes to
  // just over 30, the last that does not.
  Axis(1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 3984);   // 31 of 255
  Axis(1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 3855);  // 30: not enough
  Axis(2, SDL_CONTROLLER_AXIS_LEFTY, -0x7000);      // up, as the console counts it
  Button(3, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  Poll();
  EXPECT_EQ(Held(), (std::array<uint32_t, 4>{kPadA, 0, 0, kPadUp}));  // no trigger or stick bits
  EXPECT_EQ(Pressed(), Held());
  // Triggers and sticks show up only in the combined masks. Up comes from both pad 2's stick and
  // pad 3's d-pad and is a single bit here.
  EXPECT_EQ(Word(gPadHeldAll), kPadA | kPadLeftTrigger | kPadUp);
  EXPECT_EQ(Word(gPadPressedAll), kPadA | kPadLeftTrigger | kPadUp);
  EXPECT_EQ(Word(gPadRepeatSteady), Word(gPadHeldAll));

  // Still held: nothing is newly pressed; pad 2's stick now adds right.
  Axis(2, SDL_CONTROLLER_AXIS_LEFTX, 0x6001);
  Poll();
  EXPECT_EQ(Pressed(), (std::array<uint32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Word(gPadHeldAll), kPadA | kPadLeftTrigger | kPadUp | kPadRight);
  // Pressed bits are those held now but not at the last poll. Pad 2's stick still gives up as
  // well, but only right is new.
  EXPECT_EQ(Word(gPadPressedAll), kPadRight);
  EXPECT_EQ(Word(gPadRepeatSteady), kPadRight);  // only the new bit starts its schedule

  Button(0, SDL_CONTROLLER_BUTTON_A, false);
  Poll();
  EXPECT_EQ(Word(gPadHeldAll), kPadLeftTrigger | kPadUp | kPadRight);
  // Letting go of A removes it from the held mask and sets no pressed bit.
  EXPECT_EQ(Word(gPadPressedAll), 0u);
}

TEST_F(PollTest, ActivePadShutsTheOthersOut) {
  Button(1, SDL_CONTROLLER_BUTTON_START, true);
  Button(3, SDL_CONTROLLER_BUTTON_START, true);
  Poll();
  uint32_t start = env.Call(GameFindStartPad).u32();
  EXPECT_EQ(start, 1u);
  // With pad 1 active, the next poll leaves zeros for the other pads, even for the START that pad
  // 3 is still holding.
  env.Call(GameSetActivePad, start);

  Button(0, SDL_CONTROLLER_BUTTON_B, true);
  Button(3, SDL_CONTROLLER_BUTTON_X, true);
  Axis(2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  Button(1, SDL_CONTROLLER_BUTTON_Y, true);
  Poll();
  EXPECT_EQ(Held(), (std::array<uint32_t, 4>{0, kPadStart | kPadY, 0, 0}));
  EXPECT_EQ(Word(gPadHeldAll), kPadStart | kPadY);
  // Pad 1's START was already down at the first poll, so only Y is new.
  EXPECT_EQ(Word(gPadPressedAll), kPadY);

  // Released again, every pad counts.
  env.Call(GameSetActivePad, 255u);
  Poll();
  // Nothing was released in between, so the buttons and the trigger of the shut-out pads come back
  // at the next poll without new events.
  EXPECT_EQ(Word(gPadHeldAll), kPadStart | kPadY | kPadB | kPadX | kPadRightTrigger);
}

TEST_F(PollTest, KeyboardReachesPadZero) {
  Key(SDL_SCANCODE_RETURN, true);
  Key(SDL_SCANCODE_C, true);  // right trigger
  Poll();
  // RETURN acts as A and C as the right trigger. The trigger is missing from the pad's own word
  // and present in the combined mask, just as with a controller.
  EXPECT_EQ(Word(gPadHeld, 0), kPadA);
  EXPECT_EQ(Word(gPadHeldAll), kPadA | kPadRightTrigger);
}

TEST_F(PollTest, NoInputSystemMeansNoButtons) {
  Button(0, SDL_CONTROLLER_BUTTON_A, true);
  // A is down in the input system when the service is removed, so zeros here show that the poll
  // reports no buttons without it and keeps nothing from it.
  rex::SetService<rex::xam::InputSystem>(nullptr);
  Poll();
  EXPECT_EQ(Word(gPadHeldAll), 0u);
  EXPECT_EQ(Held(), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

class NotifyTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    rex::xam::XamConfig config;
    // User data goes under the test run's temporary folder, away from any real user data.
    config.user_data_root = testing::TempDir() + "/shell_notify_test";
    xam = rex::xam::Install(config);
    env.Call(GameInputInit);
  }
  void TearDown() override {
    // The installed system is taken down before the base fixture.
    xam.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<rex::xam::XamSystem> xam;
};

TEST_F(NotifyTest, OneNotificationAFrame) {
  SetWord(gStorageChanged, 1);
  // The listener is made before anything is broadcast. The flag set to 1 above must be cleared by
  // this call.
  env.Call(GameNotifyInit);
  EXPECT_NE(Word(gNotifyListener), 0u);
  EXPECT_EQ(Word(gStorageChanged), 0u);
  EXPECT_EQ(Word(gTitleHasMusicControl), 1u);

  xam->notifications().Broadcast(rex::xam::kNotifySystemUi, 1);
  xam->notifications().Broadcast(rex::xam::kNotifyStorageDevicesChanged, 0);
  // The ignored id still takes up a frame. The third update uses it up, so music control stays at
  // 1 there and drops to 0 only at the fourth.
  xam->notifications().Broadcast(0x00000012, 5);  // an id the title ignores
  xam->notifications().Broadcast(rex::xam::kNotifyMusicPlaybackControl, 0);
  env.Call(GameSystemUpdate);
  EXPECT_EQ(Word(gSystemUiShown), 1u);
  EXPECT_EQ(Word(gStorageChanged), 0u);
  env.Call(GameSystemUpdate);
  // The storage notification carries 0 and still sets the flag to 1: its arrival counts, not its
  // value. For the system UI the value decides, with 1 for shown and 0 for hidden.
  EXPECT_EQ(Word(gStorageChanged), 1u);
  env.Call(GameSystemUpdate);
  EXPECT_EQ(Word(gTitleHasMusicControl), 1u);
  env.Call(GameSystemUpdate);
  EXPECT_EQ(Word(gTitleHasMusicControl), 0u);
  xam->notifications().Broadcast(rex::xam::kNotifySystemUi, 0);
  env.Call(GameSystemUpdate);
  EXPECT_EQ(Word(gSystemUiShown), 0u);
}

}  // namespace
}  // namespace quarn::test
