#pragma once
// Four controllers from SDL game controllers, pad 0 also from the keyboard. Fed with the UI
// thread's SDL events (HandleEvent); the title's XInputGetState reads the state as it stands.
// While system UI has the input focus the title reads idle pads, and a button or key held when
// the focus comes back stays hidden until it is released: the press that closes a box is the
// box's, not the game's.
#include <SDL2/SDL.h>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace rex::xam {

struct PadState {
  uint16_t buttons = 0;
  uint8_t left_trigger = 0, right_trigger = 0;
  int16_t thumb_lx = 0, thumb_ly = 0, thumb_rx = 0, thumb_ry = 0;
  bool operator==(const PadState&) const = default;
};

class InputSystem {
 public:
  static constexpr uint32_t kPads = 4;
  InputSystem() = default;
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // Any thread; normally the UI thread's event loop.
  void HandleEvent(const SDL_Event& event);

  // Gives a controller (SDL instance id, open controller or null) the first free pad; -1 when
  // all four are taken.
  int ConnectController(SDL_JoystickID instance, SDL_GameController* controller);

  // 0, or the console's not-connected / bad-argument error. The packet number changes
  // whenever the state differs from the one last read.
  uint32_t GetState(uint32_t pad, uint32_t& packet, PadState& state);
  uint32_t SetVibration(uint32_t pad, uint16_t left, uint16_t right);

  // System UI (a message box, a dialog, an overlay) takes the input focus (true) or gives it back.
  void SetSystemUiFocus(bool focused);

 private:
  struct Pad {
    SDL_JoystickID instance = -1;
    SDL_GameController* controller = nullptr;
    PadState state;  // from the controller's events
    PadState last_read;
    uint16_t held_over = 0;  // buttons held since system UI had the focus
    uint32_t packet = 0;
    uint16_t rumble_left = 0, rumble_right = 0;
    std::chrono::steady_clock::time_point rumble_sent{};
  };
  Pad* FindPad(SDL_JoystickID instance);
  PadState KeyboardState() const;

  std::mutex mutex_;
  std::array<Pad, kPads> pads_{};
  std::bitset<SDL_NUM_SCANCODES> keys_;
  std::bitset<SDL_NUM_SCANCODES> keys_held_over_;
  bool ui_focus_ = false;
};

}  // namespace rex::xam
