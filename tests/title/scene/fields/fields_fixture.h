#pragma once
// The built image and the game state, for the scene's fields, queues and layers: script
// variables by number and the runtime's random sequence reseeded.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rex/crt/crt.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/scene/fields/fields.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {

// Script variables of any guest fixture.
template <typename Base>
class WithVars : public Base {
 protected:
  int32_t Var(uint32_t n) { return int32_t(this->env.Read32(this->env.Read32(gScriptVars) + 4 * n)); }
  void SetVar(uint32_t n, int32_t v) { this->env.Write32(this->env.Read32(gScriptVars) + 4 * n, uint32_t(v)); }
  // The next `n` values of the runtime's sequence after a reseed, then the same reseed again,
  // so that a test can foresee what GameRandom hands out.
  std::vector<uint32_t> Foresee(uint32_t seed, size_t n) {
    this->env.Call(srand, seed);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(this->env.Call(rand).u32() & 0x7FFF);
    this->env.Call(srand, seed);
    return out;
  }
  // GameRandom's result for a draw r of the sequence.
  static int32_t Bounded(uint32_t r, int32_t n) { return int32_t((uint64_t(r) * uint32_t(n)) >> 15); }
};

class FieldsTest : public WithVars<GuestTest> {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
  }
};

}  // namespace quarn::test
