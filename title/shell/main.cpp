// Main function, start-up order, frame loop and frame timer.
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "title/render2d/render2d.h"
#include "title/scene/scene.h"
#include "title/screens/screens.h"
#include "title/script/script.h"
#include "title/shell/image_data.h"
#include "title/shell/platform.h"
#include "title/shell/shell_internal.h"
#include "title/sound/sound.h"
#include "title/text/text.h"

using namespace quarn::shell;

namespace {

constexpr uint32_t kStartupScriptFile = 362;
constexpr uint32_t kStartupScriptSlot = 0;
constexpr uint32_t kFilterLinear = 1;
constexpr uint32_t kVarBindGlyphSheet = 1709;
constexpr uint32_t kGlyphSheetSlot = 29;

// The fixed socket start-up parameters: the title as caller, version 2.2.
constexpr uint32_t kCallerTitle = 1;
constexpr uint32_t kSocketVersion = 0x0202;

void SdkNetworkStartup(PPCContext& ctx, uint8_t* base) {
  rex::GuestStackFrame frame(ctx, 0x200);  // room for the socket layer's start-up record
  std::memset(rex::GuestHost(base, frame.addr()), 0, 0x200);
  rex::Call(ctx, base, NetDll_WSAStartup, kCallerTitle, kSocketVersion, frame.addr());
}

uint64_t ReadCounter(PPCContext& ctx, uint8_t* base, PPCFunc* which) {
  rex::GuestStackFrame frame(ctx, 8);
  rex::GuestWrite64(base, frame.addr(), 0);
  rex::Call(ctx, base, which, frame.addr());
  return rex::GuestRead64(base, frame.addr());
}

// Without its start-up script the title has nothing to run: the main thread ends with an error
// (the program then exits with 1) after the script's line saying what is wrong with the file.
void StartStartupScript(PPCContext& ctx, uint8_t* base) {
  if (rex::Call(ctx, base, ScriptLoadAndStart, kStartupScriptFile, kStartupScriptSlot).u32() != 0) return;
  throw rex::GuestThreadAbort(fmt::format("the start-up script (file {}) was not started", kStartupScriptFile), 0);
}

}  // namespace

PPC_FUNC(GameInit) {
  SdkNetworkStartup(ctx, base);
  SetWord(base, gMsgBoxOpen, 0);
  rex::Call(ctx, base, DrawInit, kFilterLinear);
  rex::Call(ctx, base, GameInputInit);
  rex::Call(ctx, base, GameAllocState);
  rex::Call(ctx, base, SceneInit);
  rex::Call(ctx, base, MsgInit);
  rex::Call(ctx, base, GameSaveInit);
  rex::Call(ctx, base, ScreenInit);
  rex::Call(ctx, base, GameNotifyInit);
  rex::Call(ctx, base, SoundInit);
  rex::Call(ctx, base, ScriptInitThreads);
  StartStartupScript(ctx, base);
  for (uint32_t i = 0; i < 8; ++i) SetWord(base, gInitConstant32, Word(base, gInitConstant32Value, i), i);
  rex::Return(ctx, 1);
}

PPC_FUNC(GameFrame) {
  rex::Call(ctx, base, GameInputPoll);
  if (Word(base, gResetRequest)) {
    SetWord(base, gResetRequest, 0);
    rex::Call(ctx, base, GameResetState);
    rex::Call(ctx, base, ScriptInitThreads);
    StartStartupScript(ctx, base);
  }
  rex::Call(ctx, base, GameProfileUpdate);
  rex::Call(ctx, base, GameSystemUpdate);
  rex::Call(ctx, base, ScriptRunFrame);
  rex::Call(ctx, base, SoundUpdate);
  rex::Call(ctx, base, GameRandom, 64u);  // advances the sequence once a frame; the value is dropped
  rex::Call(ctx, base, DrawFrameBegin, 1u);
  rex::Call(ctx, base, GameDrawDisplayList);
  if (Var(base, kVarBindGlyphSheet)) rex::Call(ctx, base, DrawBindSlotShader, kGlyphSheetSlot);
  rex::Call(ctx, base, DrawFrameEnd);
  rex::Call(ctx, base, SoundServerTick);
  rex::Return(ctx, 0);
}

PPC_FUNC(GameTimerInit) {
  auto& t = rex::GuestRef<GameFrameTimer>(base, gFrameTimer);
  const auto& k = rex::GuestRef<GameFrameTimerConstants>(base, gFrameTimerConstants);
  uint64_t frequency = ReadCounter(ctx, base, QueryPerformanceFrequency);
  t.scale = k.unit / float(frequency);
  t.last_counter = ReadCounter(ctx, base, QueryPerformanceCounter);
  t.tick_total = 0;
  t.total_time = k.start;
  t.frame_time = k.start;
}

PPC_FUNC(GameTimerUpdate) {
  auto& t = rex::GuestRef<GameFrameTimer>(base, gFrameTimer);
  uint64_t now = ReadCounter(ctx, base, QueryPerformanceCounter);
  uint64_t delta = now - t.last_counter;
  t.last_counter = now;
  t.tick_total = t.tick_total + delta;
  float scale = t.scale;
  t.frame_time = float(delta) * scale;
  t.total_time = float(uint64_t(t.tick_total)) * scale;
}

// Never returns: the pace comes from the present inside the frame, and the host ends the process.
PPC_FUNC(GameMain) {
  rex::Call(ctx, base, GameInit);
  rex::Call(ctx, base, GameTimerInit);
  for (;;) {
    rex::Call(ctx, base, GameTimerUpdate);
    rex::Call(ctx, base, GameFrame);
  }
}
