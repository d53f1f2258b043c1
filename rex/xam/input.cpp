/*
 * Turns SDL events into pad states and answers the title's XInput calls from them. HandleEvent
 * records keys in keys_ and controller input in pads_; GetState combines the two for pad 0 when
 * the title polls, and counts a new packet if the result changed. SetSystemUiFocus silences the
 * pads while the system UI is up and hides what is still held when it closes. Events and polls may
 * come from different threads, so both work under mutex_.
 */
#include "rex/xam/input.h"

#include <algorithm>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xam/records.h"
#include "rex/xapi/errors.h"

namespace rex::xam {

namespace {

namespace err = rex::xapi::err;

// Pad 0 from the keyboard: keys a player would guess, by position (scancodes), so that
// WASD stays where it is on every layout.
struct KeyButton {
  SDL_Scancode key;
  uint16_t button;
};
// Several keys may share a button. Their bits are ORed, so with W and Up both down, kPadUp stays
// set until both are released.
constexpr KeyButton kKeyButtons[] = {
    {SDL_SCANCODE_UP, kPadUp},
    {SDL_SCANCODE_W, kPadUp},
    {SDL_SCANCODE_DOWN, kPadDown},
    {SDL_SCANCODE_S, kPadDown},
    {SDL_SCANCODE_LEFT, kPadLeft},
    {SDL_SCANCODE_A, kPadLeft},
    {SDL_SCANCODE_RIGHT, kPadRight},
    {SDL_SCANCODE_D, kPadRight},
    {SDL_SCANCODE_RETURN, kPadA},
    {SDL_SCANCODE_KP_ENTER, kPadA},
    {SDL_SCANCODE_SPACE, kPadA},
    {SDL_SCANCODE_ESCAPE, kPadB},
    {SDL_SCANCODE_BACKSPACE, kPadB},
    {SDL_SCANCODE_B, kPadB},
    {SDL_SCANCODE_X, kPadX},
    {SDL_SCANCODE_Y, kPadY},
    {SDL_SCANCODE_Q, kPadLeftShoulder},
    {SDL_SCANCODE_E, kPadRightShoulder},
    {SDL_SCANCODE_TAB, kPadStart},
    {SDL_SCANCODE_P, kPadStart},
    {SDL_SCANCODE_DELETE, kPadBack},
    {SDL_SCANCODE_M, kPadBack},
    {SDL_SCANCODE_F, kPadLeftThumb},
    {SDL_SCANCODE_G, kPadRightThumb},
};
constexpr SDL_Scancode kLeftTriggerKeys[] = {SDL_SCANCODE_Z};
constexpr SDL_Scancode kRightTriggerKeys[] = {SDL_SCANCODE_C, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL};
// Right stick on IJKL.
constexpr SDL_Scancode kRightStickUp = SDL_SCANCODE_I, kRightStickDown = SDL_SCANCODE_K,
                       kRightStickLeft = SDL_SCANCODE_J, kRightStickRight = SDL_SCANCODE_L;

// An unmapped button gives 0, which makes both the set and the clear in HandleEvent do nothing.
uint16_t ButtonBit(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_CONTROLLER_BUTTON_A: return kPadA;
    case SDL_CONTROLLER_BUTTON_B: return kPadB;
    case SDL_CONTROLLER_BUTTON_X: return kPadX;
    case SDL_CONTROLLER_BUTTON_Y: return kPadY;
    case SDL_CONTROLLER_BUTTON_BACK: return kPadBack;
    case SDL_CONTROLLER_BUTTON_START: return kPadStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return kPadLeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return kPadRightThumb;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return kPadLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return kPadRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return kPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kPadRight;
    default: return 0;
  }
}

// SDL's stick Y grows downwards; the console's grows upwards.
int16_t FlipAxis(int16_t v) { return int16_t(std::clamp(-int32_t(v), -32768, 32767)); }
// Scales 0..32767 to 0..255, rounding down: 16384 gives 127, and only 32767 gives 255. Negative
// values count as 0.
uint8_t TriggerByte(int16_t v) { return uint8_t(std::clamp(int32_t(v), 0, 32767) * 255 / 32767); }

auto& Log() {
  static auto logger = rex::log::Get("xam");
  return logger;
}

}  // namespace

InputSystem::~InputSystem() {
  for (auto& p : pads_)
    if (p.controller) SDL_GameControllerClose(p.controller);
}

// The caller must hold mutex_. A free pad has a negative instance, so the `instance >= 0` test
// keeps a negative id from matching an empty slot.
InputSystem::Pad* InputSystem::FindPad(SDL_JoystickID instance) {
  for (auto& p : pads_)
    if (p.instance == instance && instance >= 0) return &p;
  return nullptr;
}

// Gives the controller the lowest free pad, which then owns it and closes it on removal or
// destruction. On -1 (id already has a pad, or none is free) ownership stays with the caller.
// `controller` may be null: such a pad has state but cannot rumble.
int InputSystem::ConnectController(SDL_JoystickID instance, SDL_GameController* controller) {
  std::lock_guard lock(mutex_);
  if (FindPad(instance)) return -1;
  for (uint32_t i = 0; i < kPads; ++i) {
    if (pads_[i].instance < 0) {
      pads_[i].instance = instance;
      pads_[i].controller = controller;
      pads_[i].state = {};
      const char* name = controller ? SDL_GameControllerName(controller) : nullptr;
      Log()->info("controller {} is pad {} ({})", instance, i, name ? name : "no name");
      return int(i);
    }
  }
  return -1;
}

void InputSystem::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      std::lock_guard lock(mutex_);
      // The scancode indexes the key sets, so it is checked against their size. Repeated key-down
      // events just set the same bit again.
      if (e.key.keysym.scancode < SDL_NUM_SCANCODES) {
        keys_[e.key.keysym.scancode] = e.type == SDL_KEYDOWN;
        // The release ends the hiding, so the next press of this key counts.
        if (e.type == SDL_KEYUP) keys_held_over_[e.key.keysym.scancode] = false;
      }
      break;
    }
    case SDL_WINDOWEVENT:
      // A key released while another window has the focus never reports its release.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        std::lock_guard lock(mutex_);
        keys_.reset();
        // Must go together with keys_: a mark left behind would swallow the next press of that
        // key, up to its release.
        keys_held_over_.reset();
      }
      break;
    case SDL_CONTROLLERDEVICEADDED: {
      // In the added event `which` is a device index; in the removed, button and axis events it is
      // an instance id. That is why the id is looked up below and stored with the pad.
      SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which);
      if (!gc) {
        Log()->warn("controller {} cannot be opened: {}", e.cdevice.which, SDL_GetError());
        break;
      }
      SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
      // ConnectController takes the lock itself, so none is held here. SDL counts opens, so
      // closing a controller that already has a pad drops only this extra open.
      if (ConnectController(id, gc) < 0) SDL_GameControllerClose(gc);
      break;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      std::lock_guard lock(mutex_);
      // Resetting the whole Pad frees the slot for the next controller and lets go of buttons that
      // were down when it was unplugged.
      if (Pad* p = FindPad(e.cdevice.which)) {
        if (p->controller) SDL_GameControllerClose(p->controller);
        Log()->info("controller {} removed", e.cdevice.which);
        *p = Pad{};
      }
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      std::lock_guard lock(mutex_);
      if (Pad* p = FindPad(e.cbutton.which)) {
        uint16_t bit = ButtonBit(e.cbutton.button);
        if (e.type == SDL_CONTROLLERBUTTONDOWN) {
          p->state.buttons |= bit;
        } else {
          p->state.buttons &= uint16_t(~bit);
          // A button hidden since the system UI closed becomes usable again once it is released.
          p->held_over &= uint16_t(~bit);
        }
      }
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      std::lock_guard lock(mutex_);
      if (Pad* p = FindPad(e.caxis.which)) {
        int16_t v = e.caxis.value;
        switch (e.caxis.axis) {
          case SDL_CONTROLLER_AXIS_LEFTX: p->state.thumb_lx = v; break;
          // The Y axes change sign. -32768 would become 32768, which does not fit in 16 bits, so
          // FlipAxis clamps it to 32767.
          case SDL_CONTROLLER_AXIS_LEFTY: p->state.thumb_ly = FlipAxis(v); break;
          case SDL_CONTROLLER_AXIS_RIGHTX: p->state.thumb_rx = v; break;
          case SDL_CONTROLLER_AXIS_RIGHTY: p->state.thumb_ry = FlipAxis(v); break;
          case SDL_CONTROLLER_AXIS_TRIGGERLEFT: p->state.left_trigger = TriggerByte(v); break;
          case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: p->state.right_trigger = TriggerByte(v); break;
          default: break;
        }
      }
      break;
    }
    default: break;
  }
}

// The caller must hold mutex_. The left stick is never set here, as WASD and the arrows act as the
// directional pad.
PadState InputSystem::KeyboardState() const {
  const auto keys = keys_ & ~keys_held_over_;
  PadState s;
  for (auto& kb : kKeyButtons)
    if (keys[kb.key]) s.buttons |= kb.button;
  for (auto k : kLeftTriggerKeys)
    if (keys[k]) s.left_trigger = 255;
  for (auto k : kRightTriggerKeys)
    if (keys[k]) s.right_trigger = 255;
  // Opposite keys cancel: both down gives 32767 - 32767 = 0, and GetState then leaves the
  // controller's stick value in place.
  s.thumb_rx = int16_t((keys[kRightStickRight] ? 32767 : 0) - (keys[kRightStickLeft] ? 32767 : 0));
  s.thumb_ry = int16_t((keys[kRightStickUp] ? 32767 : 0) - (keys[kRightStickDown] ? 32767 : 0));
  return s;
}

void InputSystem::SetSystemUiFocus(bool focused) {
  std::lock_guard lock(mutex_);
  // A repeated call must change nothing: a second "not focused" would otherwise mark keys pressed
  // for the game as held over and hide them.
  if (ui_focus_ == focused) return;
  ui_focus_ = focused;
  // Gaining the focus needs no marks, because GetState reports a neutral pad for as long as it
  // lasts.
  if (focused) return;
  // What is down now went to the system UI (the key that closed it among them): hidden until
  // released. This relies on the events reaching this object before the UI that closes on them.
  keys_held_over_ = keys_;
  // Only buttons are held back on controllers; sticks and triggers report their real position at
  // once.
  for (auto& p : pads_) p.held_over = p.state.buttons;
}

// On an error `packet` and `out` are left untouched. On success the result is the controller's
// state without held-over buttons, with the keyboard merged in for pad 0.
uint32_t InputSystem::GetState(uint32_t pad, uint32_t& packet, PadState& out) {
  if (pad >= kPads) return err::kBadArguments;
  std::lock_guard lock(mutex_);
  Pad& p = pads_[pad];
  bool connected = p.instance >= 0 || pad == 0;  // pad 0 always has the keyboard
  if (!connected) return err::kDeviceNotConnected;
  PadState s = p.instance >= 0 ? p.state : PadState{};
  s.buttons &= uint16_t(~p.held_over);
  if (ui_focus_) {
    // The neutral state still goes through the comparison below, so the title sees a button it was
    // holding as released, with a new packet number.
    s = PadState{};
  } else if (pad == 0) {
    PadState k = KeyboardState();
    // Buttons add up and the stronger trigger wins, while a keyboard stick value replaces the
    // controller's on that axis only.
    s.buttons |= k.buttons;
    s.left_trigger = std::max(s.left_trigger, k.left_trigger);
    s.right_trigger = std::max(s.right_trigger, k.right_trigger);
    if (k.thumb_rx) s.thumb_rx = k.thumb_rx;
    if (k.thumb_ry) s.thumb_ry = k.thumb_ry;
  }
  // Compares what was read, not what happened: a button pressed and released between two polls
  // leaves the number alone. From a neutral pad at packet 7, polls seeing A down, A down and A up
  // return 8, 8 and 9.
  if (!(s == p.last_read)) {
    ++p.packet;
    p.last_read = s;
  }
  packet = p.packet;
  out = s;
  return err::kSuccess;
}

uint32_t InputSystem::SetVibration(uint32_t pad, uint16_t left, uint16_t right) {
  if (pad >= kPads) return err::kBadArguments;
  std::lock_guard lock(mutex_);
  Pad& p = pads_[pad];
  // Pad 0 counts as connected through the keyboard, so rumble without a controller succeeds and
  // does nothing.
  if (p.instance < 0) return pad == 0 ? err::kSuccess : err::kDeviceNotConnected;
  if (!p.controller) return err::kSuccess;
  // The title sends the speeds every frame: pass on changes, and refresh a running rumble
  // before SDL's duration runs out.
  auto now = std::chrono::steady_clock::now();
  bool changed = left != p.rumble_left || right != p.rumble_right;
  // With steady speeds sent every 16 ms, the first call goes to SDL and the next one that does
  // comes 512 ms later, well inside the 1000 ms duration. If the title stops calling, the rumble
  // dies out by itself. Zero speeds are sent once, on the change, and need no refresh.
  bool running = (left || right) && now - p.rumble_sent > std::chrono::milliseconds(500);
  if (changed || running) {
    SDL_GameControllerRumble(p.controller, left, right, (left || right) ? 1000 : 0);
    p.rumble_left = left;
    p.rumble_right = right;
    p.rumble_sent = now;
  }
  return err::kSuccess;
}

}  // namespace rex::xam

using namespace rex::xam;

PPC_FUNC(XInputGetState) {
  rex::Args a(ctx, base);
  uint32_t pad = a.u32(1), out = a.u32(2);
  auto* input = rex::GetService<InputSystem>();
  if (!input) return rex::Return(ctx, rex::xapi::err::kDeviceNotConnected);
  // The pointer is checked before the pad number, so a bad one gives kBadArguments even for a pad
  // that is not connected.
  if (!rex::checked::CanWrite(base, out, sizeof(X_XINPUT_STATE)))
    return rex::Return(ctx, rex::xapi::err::kBadArguments);
  uint32_t packet = 0;
  PadState s;
  uint32_t r = input->GetState(pad, packet, s);
  // The guest record is filled only on success; otherwise it keeps its old contents.
  if (r == 0) {
    auto& st = rex::GuestRef<X_XINPUT_STATE>(base, out);
    st.packet_number = packet;
    st.gamepad.buttons = s.buttons;
    st.gamepad.left_trigger = s.left_trigger;
    st.gamepad.right_trigger = s.right_trigger;
    st.gamepad.thumb_lx = s.thumb_lx;
    st.gamepad.thumb_ly = s.thumb_ly;
    st.gamepad.thumb_rx = s.thumb_rx;
    st.gamepad.thumb_ry = s.thumb_ry;
  }
  rex::Return(ctx, r);
}

PPC_FUNC(XInputSetState) {
  rex::Args a(ctx, base);
  uint32_t pad = a.u32(1), vib = a.u32(2);
  auto* input = rex::GetService<InputSystem>();
  if (!input) return rex::Return(ctx, rex::xapi::err::kDeviceNotConnected);
  if (!rex::checked::CanRead(base, vib, sizeof(X_XINPUT_VIBRATION)))
    return rex::Return(ctx, rex::xapi::err::kBadArguments);
  auto& v = rex::GuestRef<X_XINPUT_VIBRATION>(base, vib);
  rex::Return(ctx, input->SetVibration(pad, v.left_motor_speed, v.right_motor_speed));
}
