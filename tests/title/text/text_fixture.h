#pragma once
// Guest memory with the built image, the game state and the message text started; texts are
// written with the assembler's text encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/text/glyph_map.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::test {

using text::MsgCharMetrics;
using text::MsgSlot;

constexpr uint16_t C(uint8_t code) { return uint16_t(0x8000 | code); }
// The proportional glyph of a character, as the encoder picks it.
constexpr uint16_t G(char32_t ch) { return *text::GlyphForChar(ch); }
constexpr uint16_t kWide = 0x200;  // a glyph past the width table: 32 texels

// Layout record n from field values (the rest 0), through the script's own load.
inline void LoadMsgLayout(GuestEnv& env, uint32_t n, const std::vector<std::pair<int, int>>& fields) {
  uint32_t ops = env.heap().Alloc(44, true);
  for (auto [f, v] : fields) {
    rex::GuestWrite8(env.base(), ops + 2 * f, uint8_t(v));
    rex::GuestWrite8(env.base(), ops + 2 * f + 1, uint8_t(uint32_t(v) >> 8));
  }
  env.Call(MsgLayoutLoad, n, ops);
}

class TextTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
    env.Call(MsgInit);
  }

  std::vector<uint8_t> Encode(std::string_view msg) {
    auto r = script_asm::EncodeText(msg);
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
    return r.file;
  }
  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    uint32_t a = env.heap().Alloc(uint32_t(bytes.size()) + 16, true);
    std::memcpy(rex::GuestHost(base, a), bytes.data(), bytes.size());
    return a;
  }
  uint32_t Text(std::string_view msg) { return Bytes(Encode(msg)); }
  uint32_t Parse(std::string_view msg, uint32_t mode = 0, uint32_t attribute = 0) {
    return env.Call(MsgParseText, Text(msg), mode, attribute).u32();
  }

  text::Work Work() { return text::Work(base); }
  uint32_t Count() { return env.Read32(gMsgCodeCount); }
  std::vector<uint16_t> Codes() {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < Count(); ++i) out.push_back(Work().codes[i]);
    return out;
  }
  MsgCharMetrics& Metrics(uint32_t i) { return Work().metrics[i]; }
  std::vector<uint8_t> Classes() {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < Count(); ++i) out.push_back(Work().classes[i]);
    return out;
  }
  int32_t X(uint32_t i) { return Work().positions[i].x; }
  int32_t Y(uint32_t i) { return Work().positions[i].y; }
  uint32_t Width(uint32_t i) { return Metrics(i).scaled_width; }

  // A work area laid entry by entry: (code, scaled width); glyphs 32 high.
  void Entries(const std::vector<std::pair<uint16_t, uint32_t>>& entries) {
    text::Work w = Work();
    for (uint32_t i = 0; i < entries.size(); ++i) {
      w.codes[i] = entries[i].first;
      bool glyph = !(entries[i].first & 0x8000);
      w.metrics[i] = MsgCharMetrics{entries[i].second, 32u, entries[i].second, glyph ? 32u : 0u};
      w.classes[i] = 0;
      w.attributes[i] = 0;
      w.words[i] = 0;
    }
    env.Write32(gMsgCodeCount, uint32_t(entries.size()));
  }

  void Layout(uint32_t n, const std::vector<std::pair<int, int>>& fields) { LoadMsgLayout(env, n, fields); }

  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  MsgSlot& Slot(uint32_t n) { return rex::GuestRef<MsgSlot>(base, env.Read32(gMsgSlots) + sizeof(MsgSlot) * n); }
};

}  // namespace quarn::test
