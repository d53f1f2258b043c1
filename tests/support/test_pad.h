#pragma once
// One controller that a test presses, through the platform's input system installed as the
// service for as long as the pad lives.
#include <SDL2/SDL.h>

#include <cstdint>

#include "rex/core/service.h"
#include "rex/xam/input.h"

namespace quarn::test {

class TestPad {
 public:
  static constexpr SDL_JoystickID kPad = 1000;

  TestPad() {
    rex::SetService<rex::xam::InputSystem>(&input);
    input.ConnectController(kPad, nullptr);
  }
  ~TestPad() { rex::SetService<rex::xam::InputSystem>(nullptr); }
  TestPad(const TestPad&) = delete;
  TestPad& operator=(const TestPad&) = delete;

  void Button(int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = kPad;
    e.cbutton.button = uint8_t(button);
    input.HandleEvent(e);
  }

  rex::xam::InputSystem input;
};

}  // namespace quarn::test
