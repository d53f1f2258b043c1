// Controller state from SDL events: the keyboard on pad 0, game controllers on pads 0 to 3.
#include "rex/xam/records.h"
#include "rex/xapi/records.h"
#include "tests/rex/xam/xam_fixture.h"

PPC_EXTERN_FUNC(XInputGetState);
PPC_EXTERN_FUNC(XInputSetState);
PPC_EXTERN_FUNC(XShowMessageBoxUI);

namespace quarn::test {
namespace {

using namespace rex::xam;
namespace err = rex::xapi::err;

// Keys are identified by scancode, the physical position, so the keysym's character code can stay
// zero.
SDL_Event Key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = code;
  return e;
}
// The id must be the one given to ConnectController, since that is how an event finds its pad.
SDL_Event Button(SDL_JoystickID id, SDL_GameControllerButton b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = id;
  e.cbutton.button = uint8_t(b);
  return e;
}
// SDL's sticks run from -32768 to 32767 with positive y pointing down, and its triggers from 0 to
// 32767.
SDL_Event Axis(SDL_JoystickID id, SDL_GameControllerAxis a, int16_t v) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = id;
  e.caxis.axis = uint8_t(a);
  e.caxis.value = v;
  return e;
}

class InputTest : public XamTest {
 protected:
  // Fills the one guest buffer that St() looks into and returns the call's result code. Each read
  // overwrites the last, so a value needed later has to be copied first, as the packet number test
  // does.
  uint32_t Read(uint32_t pad) { return env.Call(XInputGetState, pad, state); }
  X_XINPUT_STATE& St() { return rex::GuestRef<X_XINPUT_STATE>(base, state); }
  InputSystem& input() { return xam->input(); }
  // Allocated in the member initialiser, which runs after the XamTest base is built and its guest
  // memory can be used.
  uint32_t state = Alloc(sizeof(X_XINPUT_STATE));
};

// Presses one key at a time and expects exactly one effect. A key bound to a trigger gives the
// full 255 and one bound to a stick gives 32767 either way, so down is -32767 and not -32768.
TEST_F(InputTest, KeyboardDrivesPadZero) {
  struct Case {
    SDL_Scancode key;
    uint16_t buttons;
    uint8_t lt, rt;
    int16_t rx, ry;
  };
  const Case cases[] = {
      {SDL_SCANCODE_UP, kPadUp, 0, 0, 0, 0},
      {SDL_SCANCODE_W, kPadUp, 0, 0, 0, 0},
      {SDL_SCANCODE_S, kPadDown, 0, 0, 0, 0},
      {SDL_SCANCODE_A, kPadLeft, 0, 0, 0, 0},
      {SDL_SCANCODE_RIGHT, kPadRight, 0, 0, 0, 0},
      {SDL_SCANCODE_RETURN, kPadA, 0, 0, 0, 0},
      {SDL_SCANCODE_SPACE, kPadA, 0, 0, 0, 0},
      {SDL_SCANCODE_ESCAPE, kPadB, 0, 0, 0, 0},
      {SDL_SCANCODE_BACKSPACE, kPadB, 0, 0, 0, 0},
      {SDL_SCANCODE_X, kPadX, 0, 0, 0, 0},
      {SDL_SCANCODE_Y, kPadY, 0, 0, 0, 0},
      {SDL_SCANCODE_Q, kPadLeftShoulder, 0, 0, 0, 0},
      {SDL_SCANCODE_E, kPadRightShoulder, 0, 0, 0, 0},
      {SDL_SCANCODE_TAB, kPadStart, 0, 0, 0, 0},
      {SDL_SCANCODE_DELETE, kPadBack, 0, 0, 0, 0},
      {SDL_SCANCODE_F, kPadLeftThumb, 0, 0, 0, 0},
      {SDL_SCANCODE_Z, 0, 255, 0, 0, 0},
      {SDL_SCANCODE_LCTRL, 0, 0, 255, 0, 0},
      {SDL_SCANCODE_L, 0, 0, 0, 32767, 0},
      {SDL_SCANCODE_K, 0, 0, 0, 0, -32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    input().HandleEvent(Key(c.key, true));
    ASSERT_EQ(Read(0), 0u);
    EXPECT_EQ(uint16_t(St().gamepad.buttons), c.buttons);
    EXPECT_EQ(St().gamepad.left_trigger, c.lt);
    EXPECT_EQ(St().gamepad.right_trigger, c.rt);
    EXPECT_EQ(int16_t(St().gamepad.thumb_rx), c.rx);
    EXPECT_EQ(int16_t(St().gamepad.thumb_ry), c.ry);
    // Released before the next case, which expects zero in the fields it does not use; a trigger
    // or stick left over from this key would show there.
    input().HandleEvent(Key(c.key, false));
    ASSERT_EQ(Read(0), 0u);
    EXPECT_EQ(uint16_t(St().gamepad.buttons), 0u);
  }
}

TEST_F(InputTest, ControllerEventsMapToTheConsoleLayout) {
  // Pad 1 is a valid number with nothing attached, while 4 is past the last pad, and the two give
  // different errors.
  EXPECT_EQ(Read(1), err::kDeviceNotConnected);
  EXPECT_EQ(Read(4), err::kBadArguments);
  // The return value is the pad number given out. The keyboard does not take up pad 0, so the
  // first controller still lands there.
  ASSERT_EQ(input().ConnectController(11, nullptr), 0);  // first controller shares pad 0
  ASSERT_EQ(input().ConnectController(12, nullptr), 1);
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_A, true));
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true));
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true));
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_LEFTX, -20000));
  // The console's y axis points up, so SDL's value is negated. Negating -32768 gives 32768, which
  // does not fit in 16 bits, so the result is limited to 32767.
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_LEFTY, -32768));  // pushed up
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_RIGHTY, 1000));
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767));
  // Triggers shrink from 0..32767 to 0..255: 3855 * 255 / 32767 is just over 30, hence the 30
  // expected below.
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 3855));
  ASSERT_EQ(Read(1), 0u);
  EXPECT_EQ(uint16_t(St().gamepad.buttons), kPadA | kPadLeft | kPadRightShoulder);
  EXPECT_EQ(int16_t(St().gamepad.thumb_lx), -20000);
  EXPECT_EQ(int16_t(St().gamepad.thumb_ly), 32767);
  EXPECT_EQ(int16_t(St().gamepad.thumb_ry), -1000);
  EXPECT_EQ(St().gamepad.left_trigger, 255);
  EXPECT_EQ(St().gamepad.right_trigger, 30);
  // The other pad saw nothing; the keyboard adds to the first controller on pad 0.
  input().HandleEvent(Key(SDL_SCANCODE_RETURN, true));
  input().HandleEvent(Button(11, SDL_CONTROLLER_BUTTON_B, true));
  ASSERT_EQ(Read(0), 0u);
  EXPECT_EQ(uint16_t(St().gamepad.buttons), kPadA | kPadB);

  SDL_Event removed{};
  // Removal is matched by controller id too: taking 12 away empties pad 1.
  removed.type = SDL_CONTROLLERDEVICEREMOVED;
  removed.cdevice.which = 12;
  input().HandleEvent(removed);
  EXPECT_EQ(Read(1), err::kDeviceNotConnected);
}

TEST_F(InputTest, PacketNumberChangesOnlyWithTheState) {
  ASSERT_EQ(Read(0), 0u);
  uint32_t p0 = St().packet_number;
  ASSERT_EQ(Read(0), 0u);
  // Reading is not a change, so two reads in a row give the same number. After a key press the
  // number only has to differ; the size of the step is not fixed.
  EXPECT_EQ(uint32_t(St().packet_number), p0);
  input().HandleEvent(Key(SDL_SCANCODE_X, true));
  ASSERT_EQ(Read(0), 0u);
  EXPECT_NE(uint32_t(St().packet_number), p0);
}

TEST_F(InputTest, LosingFocusReleasesHeldKeys) {
  input().HandleEvent(Key(SDL_SCANCODE_C, true));
  // Once the window has lost focus, the key's release may never be delivered to it, and the key
  // would stay down for good if focus loss did not clear it.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  input().HandleEvent(e);
  ASSERT_EQ(Read(0), 0u);
  EXPECT_EQ(St().gamepad.right_trigger, 0);
}

TEST_F(InputTest, SystemUiHidesEveryPadUntilWhatWasHeldIsReleased) {
  HeldUi ui;
  xam->SetSystemUi(&ui);
  ASSERT_EQ(input().ConnectController(11, nullptr), 0);
  ASSERT_EQ(input().ConnectController(12, nullptr), 1);
  // X is never released in this test, so it must stay hidden from pad 0 to the end, even after the
  // box has closed.
  input().HandleEvent(Key(SDL_SCANCODE_X, true));  // held from before the box
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_LEFTX, -20000));
  input().HandleEvent(Axis(12, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_B, true));

  uint32_t list = Alloc(4), xov = Alloc(sizeof(rex::xapi::X_XOVERLAPPED));
  rex::GuestWrite32(base, list, Wide(u"OK"));
  ASSERT_EQ(uint32_t(env.Call(XShowMessageBoxUI, 0u, Wide(u"Save"), Wide(u"Saved."), 1u, list, 0u, 0u, 0u, xov)),
            err::kIoPending);
  // The player answers the box: Enter, the pad's A, a trigger key and a stick key go down.
  for (auto key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_Z, SDL_SCANCODE_L}) input().HandleEvent(Key(key, true));
  input().HandleEvent(Button(11, SDL_CONTROLLER_BUTTON_A, true));
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_A, true));
  // The read must still succeed while the box is up: the pads look connected but at rest, so the
  // game does not take them for unplugged.
  auto idle = [&](uint32_t pad) {
    SCOPED_TRACE(pad);
    ASSERT_EQ(Read(pad), 0u);
    EXPECT_EQ(uint16_t(St().gamepad.buttons), 0u);
    EXPECT_EQ(St().gamepad.left_trigger, 0);
    EXPECT_EQ(St().gamepad.right_trigger, 0);
    EXPECT_EQ(int16_t(St().gamepad.thumb_lx), 0);
    EXPECT_EQ(int16_t(St().gamepad.thumb_rx), 0);
  };
  idle(0);
  idle(1);

  // From here the game sees the pads again, but everything now down on pad 0 (X, Enter, Z, L and
  // controller 11's A) was pressed before the box closed and has to stay hidden. That covers the
  // trigger and stick driven by keys as well as the buttons.
  ui.pending(0);  // closed by the Enter still held
  ASSERT_EQ(Read(0), 0u);
  EXPECT_EQ(uint16_t(St().gamepad.buttons), 0u);
  EXPECT_EQ(St().gamepad.left_trigger, 0);
  EXPECT_EQ(int16_t(St().gamepad.thumb_rx), 0);
  ASSERT_EQ(Read(1), 0u);
  EXPECT_EQ(uint16_t(St().gamepad.buttons), 0u);
  // No new axis event was sent, so the position from before the box was kept while the pad was
  // hidden.
  EXPECT_EQ(int16_t(St().gamepad.thumb_lx), -20000);  // sticks and triggers are not held over
  EXPECT_EQ(St().gamepad.right_trigger, 255);

  // A press after the box is the game's; a held one counts again once released and pressed.
  input().HandleEvent(Key(SDL_SCANCODE_Y, true));
  // Releasing a key ends its hold-over. X, L and controller 11's A are not released, so Y alone
  // shows on pad 0.
  input().HandleEvent(Key(SDL_SCANCODE_RETURN, false));
  input().HandleEvent(Key(SDL_SCANCODE_Z, false));
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_A, false));
  ASSERT_EQ(Read(0), 0u);
  EXPECT_EQ(uint16_t(St().gamepad.buttons), kPadY);
  input().HandleEvent(Key(SDL_SCANCODE_RETURN, true));
  input().HandleEvent(Key(SDL_SCANCODE_Z, true));
  input().HandleEvent(Button(12, SDL_CONTROLLER_BUTTON_A, true));
  ASSERT_EQ(Read(0), 0u);
  // A comes from Enter, although controller 11's A is still held over on the same pad. The
  // hold-over therefore belongs to each key or button of each source, not to the pad's combined
  // button bits.
  EXPECT_EQ(uint16_t(St().gamepad.buttons), kPadY | kPadA);
  EXPECT_EQ(St().gamepad.left_trigger, 255);
  ASSERT_EQ(Read(1), 0u);
  EXPECT_EQ(uint16_t(St().gamepad.buttons), kPadA);  // B is still down from before the box
  xam->SetSystemUi(nullptr);
}

TEST_F(InputTest, VibrationOnPadsWithoutMotorsIsAccepted) {
  uint32_t vib = Alloc(sizeof(X_XINPUT_VIBRATION));
  rex::GuestRef<X_XINPUT_VIBRATION>(base, vib).left_motor_speed = 40000;
  // Pad 0 counts as connected with the keyboard alone, so the call succeeds there with no motor to
  // drive. Pad 2 has no controller and reports that.
  EXPECT_EQ(uint32_t(env.Call(XInputSetState, 0u, vib)), 0u);  // keyboard only
  EXPECT_EQ(uint32_t(env.Call(XInputSetState, 2u, vib)), err::kDeviceNotConnected);
}

}  // namespace
}  // namespace quarn::test
