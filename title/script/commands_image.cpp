// Image, movie and trigonometry commands: texture slots, the bank image load, sines, cosines and
// angles into variables, the thumbnail and capture requests, and the full-screen movie.
#include <fmt/format.h>

#include <cstring>

#include "rex/core/call.h"
#include "title/render2d/globals.h"
#include "title/script/callees.h"
#include "title/script/commands.h"
#include "title/script/operands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"

using namespace quarn::script;

namespace quarn::script {

// Runs script commands that create, fill and load textures, compute trigonometry into variables,
// request captures and play the movie. A command reads its operands in script order, checks them,
// then calls engine routines through CallOut or leaves its result in script variables and flags.
// One that must wait calls Reexecute and returns, so it runs again from its operands on a later
// pass. The image load keeps its progress in the words named by kImageLoad. The movie commands
// share the playing and skipped flags: starting sets them, and the wait, query, stop and poll
// operations work from them.
uint32_t VarValue(uint8_t* base, int32_t n) { return rex::GuestRead32(base, VarAddr(base, n)); }
void StoreVar(uint8_t* base, int32_t n, uint32_t v) { rex::GuestWrite32(base, VarAddr(base, n), v); }

sound::SoundChannel& Channel(uint8_t* base, uint32_t c) {
  // The index is unsigned, so a negative channel number also lands above the limit; the message
  // casts it back to show the number the script gave.
  if (c >= sound::kSoundChannelRecords) Fault(fmt::format("sound channel {}", int32_t(c)));
  return rex::GuestRef<sound::SoundChannel>(base, gSoundChannels.addr + sizeof(sound::SoundChannel) * c);
}

uint32_t CheckTextureSlot(int32_t slot) {
  // As unsigned, -1 becomes 0xFFFFFFFF, so one comparison rejects both ends of the range.
  if (uint32_t(slot) >= kDrawSlotCount) Fault(fmt::format("texture slot {}", slot));
  return uint32_t(slot);
}

}  // namespace quarn::script

namespace {

constexpr int32_t kLoadDoneVar = 1702, kMaskImageVar = 2590;
constexpr int32_t kCaptureSlotVar = 2070, kEffectSlotVar = 1800, kEffectWordVar = 2407, kEffectWordStride = 20;
constexpr int32_t kLoadBusyFlag = 1820, kThumbnailFlag = 1206, kCaptureFlag = 2481;
constexpr int32_t kMovieSkippedFlag = 1822, kMoviePlayingFlag = 1823;
constexpr uint32_t kMaskImageSlot = 18;
constexpr int32_t kSlotSideMax = 4096;
constexpr uint32_t kSkipButtons = 0x3510;  // START, left shoulder, left trigger, A, B
constexpr uint32_t kVoiceChannel = 2;
constexpr uint32_t kQuarterTurn = 0x4000, kHalfTurn = 0x8000;

// Owner 1 tells this load from the scene commands' loads (5, 6, 10, 13 and 14). The busy flag is
// common to them, but the state and retry words are its own.
const ScriptLoad kImageLoad{1, kLoadBusyFlag, gScriptImageLoadState, gScriptImageLoadRetries};

int32_t CheckSide(int32_t v, const char* what) {
  if (v < 1 || v > kSlotSideMax) Fault(fmt::format("texture slot {} {}", what, v));
  return v;
}

// Callers scale smaller over larger by 1024, so i runs from 0 to 1024 with both ends included.
uint32_t ArcTan(uint8_t* base, uint64_t i) { return rex::GuestRead16(base, gScriptArcTanTable.addr + 2 * uint32_t(i)); }

// Magnitudes in 64 bits: |-2^31| and a ratio's product by 1024 do not fit 32.
uint32_t ArcTanRatio(uint8_t* base, int32_t a, int32_t b) {
  // Values 0 to 255 count as zero, while a negative one is huge as unsigned and goes on to the
  // table. Past these two tests neither magnitude is 0, so both divisions are defined.
  if (uint32_t(a) < 256) return 0;
  if (uint32_t(b) < 256) return kQuarterTurn;
  uint64_t y = a < 0 ? uint64_t(-int64_t(a)) : uint64_t(a), x = b < 0 ? uint64_t(-int64_t(b)) : uint64_t(b);
  // The table covers only ratios up to 1, so a steeper vector uses the complement. With a = 1000
  // and b = 2000 the result is entry 512; with the two exchanged it is 0x4000 minus entry 512.
  if (x < y) return kQuarterTurn - ArcTan(base, x * 1024 / y);
  return ArcTan(base, y * 1024 / x);
}

int32_t AngleOfVector(uint8_t* base, int32_t a, int32_t b) {
  // The ratio ignores signs, so the quadrant is restored here. (0, -1000) gives t = 0 and returns
  // 0x8000; (-1000, 0) gives t = 0x4000 and returns -0x4000.
  int32_t t = int32_t(ArcTanRatio(base, a, b));
  if (a >= 0) return b >= 0 ? t : int32_t(kHalfTurn) - t;
  return b < 0 ? t + int32_t(kHalfTurn) : -t;
}

// Clearing the playing flag here lets the caller's own test, made right after, see the movie as
// ended in the same run.
void SkipCheck(PPCContext& ctx, uint8_t* base) {
  if (rex::GuestRead32(base, gScriptMovieSkippable) != 0 && (rex::GuestRead32(base, gPadPressedAll) & kSkipButtons)) {
    SetFlag(ctx, base, kMoviePlayingFlag, false);
    SetFlag(ctx, base, kMovieSkippedFlag, true);
  }
}

}  // namespace

PPC_FUNC(ScriptArcTanRatio) {  // (a, b) -> 0 to 0x4000
  rex::Args a(ctx, base);
  rex::Return(ctx, ArcTanRatio(base, a.s32(1), a.s32(2)));
}

PPC_FUNC(ScriptAngleOfVector) {  // (a along the sine, b along the cosine) -> -0x4000 to 0xC000
  rex::Args a(ctx, base);
  rex::ReturnS(ctx, AngleOfVector(base, a.s32(1), a.s32(2)));
}

PPC_FUNC(ScriptCmdImageSlotCreate) {  // u8 depth, E slot, E width, E height
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t bits = o.U8() ? 32 : 8;
  // Separate declarators fix the reading order. Calls to E() inside CallOut's argument list could
  // be evaluated in any order.
  int32_t slot = o.E(), w = o.E(), h = o.E();
  CheckTextureSlot(slot);
  CallOut(ctx, base, Callee::DrawSlotCreate, slot, CheckSide(w, "width"), CheckSide(h, "height"), bits);
}

PPC_FUNC(ScriptCmdImageSlotRelease) {  // E slot
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallOut(ctx, base, Callee::DrawSlotRelease, CheckTextureSlot(o.E()));
}

PPC_FUNC(ScriptCmdImageSlotFill) {  // E slot, E red, E green, E blue, E alpha
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t slot = o.E(), r = o.E(), g = o.E(), b = o.E(), alpha = o.E();
  CallOut(ctx, base, Callee::DrawSlotFill, CheckTextureSlot(slot), 0u, 0u, 0u, 0u, r, g, b, alpha);
}

// The bank and image are checked before the read starts: a script's bad number ends its thread
// and never reaches the disc-error path of a failed read.
PPC_FUNC(ScriptCmdImageLoad) {  // E slot, E bank, E image; waits across frames
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  // Tested before the operands are read, so their expressions are not evaluated while another load
  // holds the loader. During this command's own load they are evaluated on each pass.
  if (LoadHeldByOther(base, kImageLoad)) return o.Reexecute();
  int32_t slot = o.E(), bank = o.E(), image = o.E();
  CheckTextureSlot(slot);
  uint32_t entries = CallOut(ctx, base, Callee::SoundBankEntryCount, bank).u32();
  if (uint32_t(image) >= entries) Fault(fmt::format("image {} of bank {} ({} entries)", image, bank, entries));
  // A retry issues the same start call again, but variable 2590 is written only on the first
  // attempt, and only for slot 18.
  auto start = [&](bool first) {
    CallOut(ctx, base, Callee::DrawImageLoadStart, slot, bank, image);
    if (first && uint32_t(slot) == kMaskImageSlot) StoreVar(base, kMaskImageVar, uint32_t(image));
  };
  auto poll = [&]() -> uint32_t {
    switch (CallOut(ctx, base, Callee::DrawImageLoadUpdate).u32()) {
      case 1: return 0;
      case 2: return 2;
      default: return 1;
    }
  };
  if (!RunLoad(ctx, base, thread, kImageLoad, start, poll)) return o.Reexecute();
  StoreVar(base, kLoadDoneVar, 4);
}

PPC_FUNC(ScriptCmdTrigCalc) {  // u8 operation, then 2 to 4 E by operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  // Operations 0 and 1 store a sine or cosine, 2 the angle of a vector, 3 and 4 an origin plus
  // radius times sine or cosine. The variable number comes before the other operands.
  uint32_t op = o.U8();
  if (op > 4) return;
  int32_t v = o.E();
  int32_t result;
  if (op == 2) {
    int32_t x = o.E(), y = o.E();
    result = AngleOfVector(base, x, y);
  } else if (op < 2) {
    // A full turn is 0x10000, so the mask wraps any angle into one turn: -1 becomes 0xFFFF.
    uint32_t angle = uint32_t(o.E()) & 0xFFFF;
    result = CallOut(ctx, base, op == 0 ? Callee::GameSin : Callee::GameCos, angle).s32();
  } else {
    int32_t radius = o.E();
    uint32_t angle = uint32_t(o.E()) & 0xFFFF;
    int32_t origin = o.E();
    int32_t f = CallOut(ctx, base, op == 3 ? Callee::GameSin : Callee::GameCos, angle).s32();
    // Unsigned arithmetic keeps overflow defined and still gives signed results: origin 10, radius
    // -2 and f = 3 store 4.
    result = int32_t(uint32_t(origin) + uint32_t(radius) * uint32_t(f));  // the product wraps, no shift
  }
  StoreVar(base, v, uint32_t(result));
}

PPC_FUNC(ScriptCmdRequestThumbnail) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  SetFlag(ctx, base, kThumbnailFlag, true);
  if (rex::GuestRead32(base, gSkipActive) != 0) {
    auto& c = Channel(base, kVoiceChannel);
    c.requested_sound = -1;
    c.requested_restart = 0;
  }
}

PPC_FUNC(ScriptCmdCaptureToSlot) {  // E target: 1, 2, 4, 8 an effect slot's texture slot, else the slot
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t target = o.E();
  // Target 4 gives j = 2: the slot comes from variable 1802 and the picture word 2447 becomes
  // 0xFFFF. Target 3 is no single mask and means slot 3 itself.
  int32_t j = target == 1 ? 0 : target == 2 ? 1 : target == 4 ? 2 : target == 8 ? 3 : -1;
  uint32_t slot;
  if (j >= 0) {
    slot = CheckTextureSlot(int32_t(VarValue(base, kEffectSlotVar + j)));
    StoreVar(base, kEffectWordVar + kEffectWordStride * j, 0xFFFF);
  } else {
    slot = CheckTextureSlot(target);
  }
  StoreVar(base, kCaptureSlotVar, slot);
  SetFlag(ctx, base, kCaptureFlag, true);
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdMovieStart) {  // u8 option, E movie, E skippable
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t option = o.U8();
  int32_t movie = o.E(), skippable = o.E();
  // A number outside the table and an empty table entry both give 0, and the fault comes before
  // any flag or sound is touched.
  uint32_t entry =
      uint32_t(movie) < kMovieFileNameCount ? rex::GuestRead32(base, gMovieFileNames.addr + 4 * uint32_t(movie)) : 0;
  if (entry == 0) Fault(fmt::format("movie {} has no file", movie));
  rex::GuestWrite32(base, gScriptMovieSkippable, uint32_t(skippable));
  SetFlag(ctx, base, kMoviePlayingFlag, true);

  // The callee takes a guest address, so the path is built on the guest stack. Each part is cut to
  // one byte less than its share, which leaves room for the terminator.
  rex::GuestStackFrame frame(ctx, kMovieFilePrefixBytes + kMovieFileNameBytes);
  char* name = reinterpret_cast<char*>(rex::GuestHost(base, frame.addr()));
  const char* prefix = reinterpret_cast<const char*>(rex::GuestHost(base, gMovieFilePrefix));
  size_t n = strnlen(prefix, kMovieFilePrefixBytes - 1);
  std::memcpy(name, prefix, n);
  const char* file = reinterpret_cast<const char*>(rex::GuestHost(base, entry));
  size_t m = strnlen(file, kMovieFileNameBytes - 1);
  std::memcpy(name + n, file, m);
  name[n + m] = 0;

  CallOut(ctx, base, Callee::SoundStopStreamPair, 0u);
  CallOut(ctx, base, Callee::SoundStopStreamPair, 1u);
  for (uint32_t c = 0; c < 4; ++c) {
    Channel(base, c).requested_sound = -1;
    Channel(base, c).requested_restart = 0;
  }
  bool started = CallOut(ctx, base, Callee::DrawMovieStart, frame.addr(), option).u32() != 0;
  // Replaces the value set before the start call, so a movie that failed to start does not hold up
  // a waiting script.
  SetFlag(ctx, base, kMoviePlayingFlag, started);
  SetFlag(ctx, base, kMovieSkippedFlag, false);
}

PPC_FUNC(ScriptCmdMovieStop) {  // u8 operation: 0 wait, 1 query, 2 stop, 3 poll
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  switch (o.U8()) {
    case 0:
      // The skip test precedes the flag test, so a button press ends the wait in this run instead
      // of the next.
      SkipCheck(ctx, base);
      if (TestFlag(ctx, base, kMoviePlayingFlag)) return o.Reexecute();
      CallOut(ctx, base, Callee::DrawMovieStop);
      break;
    case 1: o.t.result = TestFlag(ctx, base, kMoviePlayingFlag) ? 1 : 0; break;
    case 2:
      SetFlag(ctx, base, kMoviePlayingFlag, false);
      CallOut(ctx, base, Callee::DrawMovieStop);
      break;
    case 3:
      SkipCheck(ctx, base);
      if (!TestFlag(ctx, base, kMoviePlayingFlag)) CallOut(ctx, base, Callee::DrawMovieStop);
      break;
    default: break;
  }
}
