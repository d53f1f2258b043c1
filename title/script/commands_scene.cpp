// Scene commands: the reset of the game's state, the picture loads and fills of the scene's
// layers, layer exchanges and copies, the part-table and single picture loads, the scene's
// queues, lists, burst and pairs, and the tile map.
#include <fmt/format.h>

#include <cstring>

#include "rex/core/call.h"
#include "title/render2d/globals.h"
#include "title/scene/globals.h"
#include "title/script/callees.h"
#include "title/script/commands.h"
#include "title/script/operands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"

using namespace quarn::script;

namespace {

// Keeps the scene's layers in script variables and runs the commands that load, fill, swap and
// copy them. A mask or slot operand is turned into a Layer, which pairs a texture slot with the
// variable recording its content, and commands update that variable along with the texture so that
// a repeated load can be skipped. The loads span frames: they wait for the loader, check their
// numbers, and go through RunLoad, re-executing until it reports completion. An entry load with
// mode 0 must come before the part-table load, which uses the slot and entry number it leaves. The
// map load and mask fill mark layers that the map release later unmarks.
constexpr uint32_t kNoPicture = 0xFFFF, kMapContent = 0xF0000000;
constexpr uint32_t kColourBits = 0xFF000000, kPartsMark = 0x10000000, kPictureBits = 0xFFFFFF;
constexpr int32_t kEffectSlotVar = 1800, kEntrySlotVar = 1850;
constexpr int32_t kEffectRecordVar = 2400, kEntryRecordVar = 2600, kRecordStride = 20;
constexpr int32_t kEffectWordAt = 7, kEntryMarkAt = 9;
constexpr int32_t kEffectShownFlag = 2400, kEntryShownFlag = 2410, kEntryExtraFlag = 2440;
constexpr int32_t kEffectClipVar = 2582, kSelectorVar = 2580;
constexpr int32_t kLoadDoneVar = 1702, kSingleWordVar = 2860;
constexpr int32_t kLoadBusyFlag = 1820, kPartsBusyFlag = 1222;
constexpr int32_t kScrollLayerVar = 3030, kScrollLayerStride = 20, kPairVar = 3178;
constexpr uint32_t kIdle = 0;
constexpr uint32_t kSingleSlot = 28;
constexpr uint32_t kSceneBank = 0, kEntryBank = 1;
constexpr int kEffectSlots = 4, kEntries = 8;
constexpr uint32_t kScreenWidth = 1280, kScreenHeight = 720;
constexpr uint32_t kSoundChannels = 7;
constexpr uint32_t kMapHeaderBytes = 65536;

// Each load has its own owner number, state word and retry word, but all five give the same busy
// flag. The owner number is also what the entry load compares with the current owner.
const ScriptLoad kFillLoad{5, kLoadBusyFlag, gScriptFillLoadState, gScriptFillLoadRetries};
const ScriptLoad kAltLoad{6, kLoadBusyFlag, gScriptAltLoadState, gScriptAltLoadRetries};
const ScriptLoad kPartsLoad{10, kLoadBusyFlag, gScriptPartsLoadState, gScriptPartsLoadRetries};
const ScriptLoad kMapLoad{13, kLoadBusyFlag, gScriptMapLoadState, gScriptMapLoadRetries};
const ScriptLoad kSingleLoad{14, kLoadBusyFlag, gScriptSingleLoadState, gScriptSingleLoadRetries};

// The index counts 32-bit words from the global's address, so i = 2 reads 8 bytes in.
uint32_t Word(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead32(base, g.addr + 4 * i);
}
void SetWord(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) {
  rex::GuestWrite32(base, g.addr + 4 * i, v);
}

// The layer k of a one-bit mask below 1 << count, -1 for any other value.
int MaskIndex(int32_t mask, int count) {
  uint32_t m = uint32_t(mask);
  // m & (m - 1) drops the lowest set bit, so anything left means more than one bit. With count 4,
  // mask 4 gives 2, while 0, 3 and 16 give -1; a negative mask is too large as unsigned or has
  // several bits.
  if (m == 0 || (m & (m - 1)) != 0 || m >= (1u << count)) return -1;
  return __builtin_ctz(m);
}

// A layer's texture slot and the variable holding the number of the picture it shows.
struct Layer {
  uint32_t slot;
  int32_t word;  // -1: none
};
// Layer 2 gives 2400 + 40 + 7 = 2447.
int32_t EffectWord(int k) { return kEffectRecordVar + kRecordStride * k + kEffectWordAt; }
Layer EffectLayer(uint8_t* base, int k) {
  // The slot is read from the variable, not taken as k, because a layer swap exchanges slot
  // numbers between layers.
  return {CheckTextureSlot(int32_t(VarValue(base, kEffectSlotVar + k))), EffectWord(k)};
}
Layer EntryLayer(uint8_t* base, int k) {
  // Entry 1 has its slot in variable 1851 and its picture word in 2600 + 20 + 9 = 2629.
  return {CheckTextureSlot(int32_t(VarValue(base, kEntrySlotVar + k))),
          kEntryRecordVar + kRecordStride * k + kEntryMarkAt};
}
// A target that is no mask of its kind is a texture slot, and variable `target` its picture word.
Layer EffectTarget(uint8_t* base, int32_t target) {
  // Targets 1, 2, 4 and 8 are layers 0 to 3. Target 16 is past the four masks, so it means texture
  // slot 16 with variable 16 as its picture word.
  int k = MaskIndex(target, kEffectSlots);
  if (k >= 0) return EffectLayer(base, k);
  // The returned address is dropped; the call is made for its check of the variable number.
  VarAddr(base, target);
  return {CheckTextureSlot(target), target};
}
Layer EntryTarget(uint8_t* base, int32_t target) {
  // Entries have eight masks, so 16 is entry 4 here, although the same number is a plain slot for
  // an effect target.
  int k = MaskIndex(target, kEntries);
  if (k >= 0) return EntryLayer(base, k);
  VarAddr(base, target);
  return {CheckTextureSlot(target), target};
}
int NeedMask(int32_t mask, int count, const char* what) {
  int k = MaskIndex(mask, count);
  // Unlike the target lookups there is no fallback to a slot number: 0, several bits or a bit past
  // count ends the thread.
  if (k < 0) Fault(fmt::format("{} mask {}", what, mask));
  return k;
}

// While the delay word is positive a picture load only counts it down.
bool Delayed(uint8_t* base) {
  // A delay of 3 holds back three passes, leaving 2, 1 and 0, and the fourth goes on. The word is
  // shared, so a pass of any load that calls this counts it down.
  int32_t d = int32_t(Word(base, gScriptLoadDelay));
  if (d <= 0) return false;
  SetWord(base, gScriptLoadDelay, uint32_t(d - 1));
  return true;
}
// Callers use this to tell a command's first pass from its re-executions, so that setup and the
// already-loaded test happen only before a read starts.
bool Idle(uint8_t* base, const ScriptLoad& load) { return rex::GuestRead32(base, load.state) == kIdle; }

// A picture number past what the bank's head reaches ends the thread before any read starts: a
// script's bad number never takes the disc-error path.
void CheckPicture(PPCContext& ctx, uint8_t* base, uint32_t bank, uint32_t n) {
  uint32_t entries = CallOut(ctx, base, Callee::SoundBankEntryCount, bank).u32();
  // The unsigned comparison also rejects negative numbers, and the message shows them as signed.
  if (n >= entries) Fault(fmt::format("picture {} of bank {} ({} entries)", int32_t(n), bank, entries));
}
uint32_t PollPicture(PPCContext& ctx, uint8_t* base) {
  switch (CallOut(ctx, base, Callee::DrawImageLoadUpdate).u32()) {
    case 1: return 0;
    case 2: return 2;
    default: return 1;
  }
}
// The part-table and map loads both read into this one buffer, so each must use its data as soon
// as its read completes.
uint32_t ImageBuffer(uint8_t* base) {
  uint32_t b = Word(base, gDrawImageBuffer);
  if (b == 0) Fault("no picture read buffer");
  return b;
}
void PictureLoadDone(uint8_t* base) {
  SetWord(base, gImageLoadBusy, 0);
  StoreVar(base, kLoadDoneVar, 4);
}

// The slot is not checked here. It must already have passed CheckTextureSlot, since it directly
// scales the offset into the table.
DrawTextureSlot& SlotRecord(uint8_t* base, uint32_t slot) {
  uint32_t table = Word(base, gDrawSlots);
  if (table == 0) Fault("no texture slots");
  return rex::GuestRef<DrawTextureSlot>(base, table + uint32_t(sizeof(DrawTextureSlot)) * slot);
}
void Fill(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t c) {
  // Splits 0xRRGGBB into bytes and always fills with alpha 255. The top byte is ignored:
  // 0xFF336699 gives 51, 102 and 153.
  CallOut(ctx, base, Callee::DrawSlotFill, slot, 0u, 0u, 0u, 0u, (c >> 16) & 255, (c >> 8) & 255, c & 255, 255u);
}

uint8_t* FlagBytes(uint8_t* base) {
  uint32_t bitmap = rex::GuestRead32(base, gGameFlags);
  // Callers clear whole ranges through this pointer, so it must still equal the recorded address
  // before any byte is written.
  if (bitmap == 0 || bitmap != gBounds.flags) Fault("the flag bitmap moved");
  return rex::GuestHost(base, bitmap);
}
void ClearFlagBytes(uint8_t* base, uint32_t first, uint32_t last) {
  // Both ends are byte numbers and included: bytes 0 to 99 are 100 bytes, or flags 0 to 799.
  std::memset(FlagBytes(base) + first, 0, last - first + 1);
}
void ClearVars(uint8_t* base, int32_t first, int32_t last) {
  // Only the first variable's address is looked up; the rest follow it in memory as consecutive
  // words. Both ends are included, so 0 to 599 clears 2400 bytes.
  std::memset(rex::GuestHost(base, VarAddr(base, first)), 0, 4 * size_t(last - first + 1));
}
void SetVars(uint8_t* base, std::initializer_list<int32_t> vars, uint32_t v) {
  for (int32_t n : vars) StoreVar(base, n, v);
}
void SetFlags(PPCContext& ctx, uint8_t* base, std::initializer_list<int32_t> flags, bool on) {
  for (int32_t n : flags) SetFlag(ctx, base, n, on);
}

void HistoryReset(PPCContext& ctx, uint8_t* base) {
  CallOut(ctx, base, Callee::MsgLogClear);
  SetWord(base, gMsgCurrentText, 0);
  SetWord(base, gMsgPageSnapshot, kNoPicture);
  SetWord(base, gMsgChoiceSnapshot, kNoPicture);
  SetWord(base, gMsgPendingCount, 0);
}

void SceneDefaults(PPCContext& ctx, uint8_t* base) {
  // Zeros are written out as well as the other defaults, because sub-operation 1 runs this without
  // clearing the variables first.
  SetVars(base, {2580, 2581, kScrollLayerVar}, 0);
  for (int k = 0; k < kEffectSlots; ++k) {
    // Each effect layer has a width and height pair outside its record: layer 0 uses 2582 and
    // 2583, layer 3 uses 2588 and 2589.
    StoreVar(base, kEffectClipVar + 2 * k, kScreenWidth);
    StoreVar(base, kEffectClipVar + 2 * k + 1, kScreenHeight);
  }
  for (int32_t n = 2870; n <= 2877; ++n) StoreVar(base, n, kNoPicture);
  SetVars(base, {2878, 2879}, 255);
  for (int k = 0; k < kEffectSlots; ++k) {
    int32_t r = kEffectRecordVar + kRecordStride * k;
    SetFlag(ctx, base, kEffectShownFlag + k, false);
    for (int32_t w = 0; w <= 6; ++w) StoreVar(base, r + w, 0);
    // 0 is a valid picture number, so an empty layer needs 0xFFFF. With 0 here, a first load of
    // picture 0 would be skipped as already shown.
    StoreVar(base, r + kEffectWordAt, kNoPicture);
    SetVars(base, {r + 8, r + 10, r + 11}, 0);
    // Undoes earlier swaps: effect layers return to slots 0 to 3 and entries to slots 4 to 11, so
    // no two layers share a texture.
    StoreVar(base, kEffectSlotVar + k, uint32_t(k));
  }
  StoreVar(base, 2590, kNoPicture);
  for (int k = 0; k < kEntries; ++k) {
    int32_t r = kEntryRecordVar + kRecordStride * k;
    SetFlag(ctx, base, kEntryShownFlag + k, false);
    SetFlag(ctx, base, kEntryExtraFlag + k, false);
    for (int32_t w = 0; w <= 6; ++w) StoreVar(base, r + w, 0);
    StoreVar(base, r + 7, 256);
    StoreVar(base, r + 8, 0xFFFFFF);
    StoreVar(base, r + kEntryMarkAt, kNoPicture);
    StoreVar(base, kEntrySlotVar + k, uint32_t(4 + k));
    SetVars(base, {r + 10, r + 14, r + 15}, 0);
  }
  SetVars(base, {2880, 2881}, 0xFFFFFFFF);
  StoreVar(base, 2560, kNoPicture);
  SetVars(base, {2561, 2562, 2563, 2565}, 0);
  SetVars(base, {2568, 2569, 2572, 2573}, kNoPicture);
  StoreVar(base, kSingleWordVar, kNoPicture);
  SetVars(base, {2905, 2915, 2925, 2935, 3016, 3112, 3113, 3136, 3138, 3147, 3149, 2305}, 0);
  SetFlag(ctx, base, 1287, false);
  SetFlag(ctx, base, 1286, true);
  SetFlags(ctx, base, {1223, 1200, 1201, 1202, 2502, 1204, 1203, 1242, 1243, 1886}, false);
  SetVars(base, {1008, 1009, 1010, 1011}, 0);
  SetFlag(ctx, base, 1285, false);
  StoreVar(base, 1000, 0);
  SetFlags(ctx, base, {1221, 1244}, false);
  SetVars(base, {2360, 2361, 2364, 2365, 2368, 2369, 1012}, 0);
  StoreVar(base, 1029, 255);
  SetVars(base, {2313, 2314, 2315, 2322, 2323, 2324, 2325}, kNoPicture);
  for (uint32_t s = 0; s <= 4; ++s) CallOut(ctx, base, Callee::MsgSlotReset, s);
  for (uint32_t c = 0; c < kSoundChannels; ++c) {
    auto& ch = Channel(base, c);
    // Only active channels have their request withdrawn; the request fields of the others stay as
    // they are.
    if (ch.active != 0) {
      ch.requested_restart = 0;
      ch.requested_sound = -1;
    }
  }
  SetWord(base, gTextMode, 0);
  for (uint32_t i = 0; i < 5; ++i) SetWord(base, gStatusIconState, 0, i);
  SetWord(base, gImageLoadBusy, 0);
  SetWord(base, gMsgHideAllowed, 0);
  SetFlag(ctx, base, 1904, true);
  CallOut(ctx, base, Callee::SceneBurstStop);
  CallOut(ctx, base, Callee::ScreenItemPopupClear);
  CallOut(ctx, base, Callee::SceneSetEntryPair, 0u, 0u, 0u);
  CallOut(ctx, base, Callee::SceneType1ParticlesInit);
  SetVars(base, {1043, 1044}, kNoPicture);
}

// Flags 0-799 and 1200-1799 and variables outside 600-999, 1700-2299 and 2320-2327; the flags from
// 2400 up to the given byte.
void SectionReset(uint8_t* base, uint32_t lastHighFlagByte) {
  // Flags are cleared by byte, eight at a time: byte 150 starts at flag 1200 and byte 224 ends at
  // 1799. A last byte of 399 reaches flag 3199, and 312 stops at 2503.
  ClearFlagBytes(base, 0, 99);
  ClearFlagBytes(base, 150, 224);
  ClearFlagBytes(base, 300, lastHighFlagByte);
  ClearVars(base, 0, 599);
  ClearVars(base, 1000, 1699);
  // The gap before 2300 keeps the layers' slot variables, 1800 to 1803 and 1850 to 1857. Zeroing
  // them would point every layer at texture slot 0.
  ClearVars(base, 2300, 2319);
  ClearVars(base, 2328, 3199);
}

void SwapVars(uint8_t* base, int32_t a, int32_t b) {
  // Both values are read before either is written, so neither is lost and a swap of a variable
  // with itself changes nothing.
  uint32_t va = VarValue(base, a), vb = VarValue(base, b);
  StoreVar(base, a, vb);
  StoreVar(base, b, va);
}
void SwapFlags(PPCContext& ctx, uint8_t* base, int32_t a, int32_t b) {
  bool fa = TestFlag(ctx, base, a), fb = TestFlag(ctx, base, b);
  SetFlag(ctx, base, a, fb);
  SetFlag(ctx, base, b, fa);
}

// Layers a and b of one kind exchange their shown flag, the first `words` words of their
// records and their texture-slot variable.
void SwapLayers(PPCContext& ctx, uint8_t* base, int32_t flag, int32_t record, int32_t words, int32_t slot_var, int a,
                int b) {
  // The slot variable must move with the record. Otherwise the picture word would describe a
  // texture that belongs to the other layer.
  SwapFlags(ctx, base, flag + a, flag + b);
  for (int32_t w = 0; w < words; ++w) SwapVars(base, record + kRecordStride * a + w, record + kRecordStride * b + w);
  SwapVars(base, slot_var + a, slot_var + b);
}

// The map's two target layers: an effect-slot mask, or 0 for none.
void CheckMapTarget(int32_t mask) {
  if (mask != 0) NeedMask(mask, kEffectSlots, "map layer");
}

}  // namespace

PPC_FUNC(ScriptCmdSceneControl) {  // E sub-operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.E()) {
    case 0:
      // The clears must come before SceneDefaults, which writes the 0xFFFF markers, slot numbers
      // and screen sizes into these same variables.
      std::memset(FlagBytes(base), 0, kGameFlagBytes);
      ClearVars(base, 0, 3199);
      CallOut(ctx, base, Callee::GameResetSettings, 1u);
      CallOut(ctx, base, Callee::ScenePointFieldAInit);
      CallOut(ctx, base, Callee::ScenePointFieldBInit);
      HistoryReset(ctx, base);
      SceneDefaults(ctx, base);
      break;
    case 1: SceneDefaults(ctx, base); break;
    case 2:
      SectionReset(base, 399);
      HistoryReset(ctx, base);
      CallOut(ctx, base, Callee::SceneDriftSpritesInit);
      break;
    case 4:
      // Differs from sub-operation 2 in keeping the flags from 2504 up and the message history.
      SectionReset(base, 312);
      CallOut(ctx, base, Callee::SceneDriftSpritesInit);
      break;
    case 5: HistoryReset(ctx, base); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdImageFill) {  // E target, E colour 0xRRGGBB
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t target = o.E();
  uint32_t c = uint32_t(o.E());
  int k = MaskIndex(target, kEffectSlots);
  uint32_t slot;
  if (k >= 0) {
    Layer l = EffectLayer(base, k);
    slot = l.slot;
    // The top byte marks the content as a colour. 0x336699 is stored as 0xFF336699, so a later
    // load-or-fill with that value finds it in place and returns.
    StoreVar(base, l.word, c | kColourBits);
  } else {
    slot = CheckTextureSlot(target);
  }
  Fill(ctx, base, slot, c);
}

// Picture v of bank 0 into an effect slot's texture, or the texture filled with colour v when its
// top byte is not 0; nothing when the slot's picture word holds v already.
PPC_FUNC(ScriptCmdImageLoadFill) {  // E target, E value; waits across frames
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  // Delayed comes first, so the delay runs down even while another load holds the loader, and
  // neither wait evaluates the operands.
  if (Delayed(base) || LoadHeldByOther(base, kFillLoad)) return o.Reexecute();
  int32_t target = o.E();
  uint32_t v = uint32_t(o.E());
  Layer l = EffectTarget(base, target);
  bool colour = (v & kColourBits) != 0;
  // The start step stores v in the picture word, so on a re-execution the word already equals v.
  // Without the idle test the command would return in mid-read and never finish its load.
  if (Idle(base, kFillLoad)) {
    if (VarValue(base, l.word) == v) return;
    if (colour) {
      StoreVar(base, l.word, v);
      auto& s = SlotRecord(base, l.slot);
      // A fill has no picture size of its own, so the record gets the full screen size in place of
      // whatever the last picture left.
      s.image_width = int32_t(kScreenWidth);
      s.image_height = int32_t(kScreenHeight);
      Fill(ctx, base, l.slot, v);
      return;
    }
  }
  // Checked before the start step writes the picture word, so a bad number leaves the layer's
  // recorded content unchanged.
  if (!colour) CheckPicture(ctx, base, kSceneBank, v);
  auto start = [&](bool first) {
    // A retry only repeats the read; the picture word and busy word were set by the first attempt
    // and still hold.
    if (!first) return void(CallOut(ctx, base, Callee::DrawImageLoadRetry));
    StoreVar(base, l.word, v);
    CallOut(ctx, base, Callee::DrawImageLoadStart, l.slot, kSceneBank, v);
    SetWord(base, gImageLoadBusy, 1);
  };
  if (!RunLoad(ctx, base, thread, kFillLoad, start, [&] { return PollPicture(ctx, base); })) return o.Reexecute();
  PictureLoadDone(base);
}

// Picture n of bank 1 into a picture entry's texture. Mode 0 leaves the texture slot and the
// picture's part-table entry for the part-table load; another mode marks the picture word.
PPC_FUNC(ScriptCmdImageLoadAlt) {  // u8 mode, E target, E picture; waits across frames
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  if (Delayed(base) || LoadHeldByOther(base, kAltLoad)) return o.Reexecute();
  uint32_t mode = o.U8();
  int32_t target = o.E();
  uint32_t n = uint32_t(o.E());
  // Its own load of another picture goes first.
  if (VarValue(base, kScriptLoadOwnerVar) == kAltLoad.owner && Word(base, gScriptPendingPicture) != n) {
    return o.Reexecute();
  }
  Layer l = EntryTarget(base, target);
  // The mask removes the mark in the top byte, so a word of 0x10000005 counts as picture 5 already
  // present.
  if (Idle(base, kAltLoad) && (VarValue(base, l.word) & kPictureBits) == n) return;
  CheckPicture(ctx, base, kEntryBank, n);
  auto start = [&](bool first) {
    if (!first) return void(CallOut(ctx, base, Callee::DrawImageLoadRetry));
    // With n = 5, mode 0 stores 5 and any other mode stores 0x10000005.
    StoreVar(base, l.word, mode == 0 ? n : n | kPartsMark);
    if (mode == 0) SetWord(base, gScriptPartsSlot, l.slot);
    SetWord(base, gImageLoadBusy, 1);
    CallOut(ctx, base, Callee::DrawImageLoadStart, l.slot, kEntryBank, n);
    SetWord(base, gScriptPendingPicture, n);
  };
  if (!RunLoad(ctx, base, thread, kAltLoad, start, [&] { return PollPicture(ctx, base); })) return o.Reexecute();
  // The part table is the bank entry right after its picture: picture 6 leaves entry 7. This must
  // be read before the next line resets the pending word.
  if (mode == 0) SetWord(base, gScriptPartsEntry, Word(base, gScriptPendingPicture) + 1);
  SetWord(base, gScriptPendingPicture, kNoPicture);
  PictureLoadDone(base);
}

PPC_FUNC(ScriptCmdEffectSlotSwap) {  // E mask a, E mask b
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t ma = o.E(), mb = o.E();
  // Both masks are resolved before anything moves, so a bad second mask cannot leave a half-done
  // swap.
  int ka = NeedMask(ma, kEffectSlots, "effect slot"), kb = NeedMask(mb, kEffectSlots, "effect slot");
  SwapLayers(ctx, base, kEffectShownFlag, kEffectRecordVar, 13, kEffectSlotVar, ka, kb);
  // The width and height pairs lie outside the 13 record words, so they are exchanged separately,
  // 2 variables per layer.
  SwapVars(base, kEffectClipVar + 2 * ka, kEffectClipVar + 2 * kb);
  SwapVars(base, kEffectClipVar + 2 * ka + 1, kEffectClipVar + 2 * kb + 1);
}

PPC_FUNC(ScriptCmdEntrySwap) {  // E mask a, E mask b
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t ma = o.E(), mb = o.E();
  int ka = NeedMask(ma, kEntries, "entry"), kb = NeedMask(mb, kEntries, "entry");
  // The 16 words cover record words 0 to 15, which include the picture word at 9.
  SwapLayers(ctx, base, kEntryShownFlag, kEntryRecordVar, 16, kEntrySlotVar, ka, kb);
}

PPC_FUNC(ScriptCmdEffectSelector) {  // u8 selector, E slot, E second picture, E placement
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t s = o.U8();
  uint32_t p = uint32_t(o.E()), q = uint32_t(o.E()), r = uint32_t(o.E());
  // Packs the three values by addition: slot 2, picture 3 and placement 1 give 0x123. The slot and
  // picture must stay within 0 to 15, or they carry into the field above.
  StoreVar(base, kSelectorVar + (s != 0 ? 1 : 0), (r << 8) + (p << 4) + q);
}

PPC_FUNC(ScriptCmdImageCopy) {  // E effect-slot mask a, E mask b
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t ma = o.E(), mb = o.E();
  Layer la = EffectLayer(base, NeedMask(ma, kEffectSlots, "effect slot"));
  Layer lb = EffectLayer(base, NeedMask(mb, kEffectSlots, "effect slot"));
  CallOut(ctx, base, Callee::DrawSlotCopy, la.slot, lb.slot, 0u, 0u, 0u, 0u, 0u, 0u);
  // Layer b now shows a's content, so its word has to follow. With the old value, a load of b's
  // former picture would be skipped as already present.
  StoreVar(base, lb.word, VarValue(base, la.word));
}

PPC_FUNC(ScriptCmdScenePartsMesh) {  // E entry mask a, E mask b
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t ma = o.E(), mb = o.E();
  Layer la = EntryLayer(base, NeedMask(ma, kEntries, "entry"));
  Layer lb = EntryLayer(base, NeedMask(mb, kEntries, "entry"));
  CallOut(ctx, base, Callee::DrawSlotCopy, la.slot, lb.slot, 0u, 0u, 0u, 0u, 0u, 0u);
  CallOut(ctx, base, Callee::ScenePartsSetMesh, la.slot, lb.slot);
  // The whole word is copied, including any mark in the top byte, so b's record matches a's
  // exactly.
  StoreVar(base, lb.word, VarValue(base, la.word));
}

// The part table of the picture the last entry load with mode 0 brought in.
PPC_FUNC(ScriptCmdScenePartsLoad) {  // no operands; waits across frames
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  // Raised on every pass, even while another load holds the loader, and lowered only after the
  // table has been handed over.
  SetFlag(ctx, base, kPartsBusyFlag, true);
  if (LoadHeldByOther(base, kPartsLoad)) return o.Reexecute();
  uint32_t entry = Word(base, gScriptPartsEntry), buffer = ImageBuffer(base);
  CheckPicture(ctx, base, kEntryBank, entry);
  // A retry needs the same full call, so the first-attempt argument is unused. No poll function is
  // passed to RunLoad, unlike for the picture loads.
  auto start = [&](bool) { CallOut(ctx, base, Callee::SoundLoadBankEntry, kEntryBank, entry, buffer); };
  if (!RunLoad(ctx, base, thread, kPartsLoad, start)) return o.Reexecute();
  // Runs only after the read completes, when the buffer holds the table, and ties it to the slot
  // saved by the entry load.
  CallOut(ctx, base, Callee::ScenePartsSet, Word(base, gScriptPartsSlot), buffer);
  SetFlag(ctx, base, kPartsBusyFlag, false);
  StoreVar(base, kLoadDoneVar, 4);
}

PPC_FUNC(ScriptCmdImageLoadSingle) {  // E picture of bank 1 into slot 28; waits across frames
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  if (Delayed(base) || LoadHeldByOther(base, kSingleLoad)) return o.Reexecute();
  uint32_t n = uint32_t(o.E());
  if (Idle(base, kSingleLoad) && VarValue(base, kSingleWordVar) == n) return;
  CheckPicture(ctx, base, kEntryBank, n);
  auto start = [&](bool first) {
    if (!first) return void(CallOut(ctx, base, Callee::DrawImageLoadRetry));
    SetWord(base, gImageLoadBusy, 1);
    CallOut(ctx, base, Callee::DrawImageLoadStart, kSingleSlot, kEntryBank, n);
    StoreVar(base, kLoadDoneVar, 4);
  };
  if (!RunLoad(ctx, base, thread, kSingleLoad, start, [&] { return PollPicture(ctx, base); })) return o.Reexecute();
  SetWord(base, gImageLoadBusy, 0);
  // Written only on completion, so during the read the variable still names the previous picture,
  // unlike the fill and entry loads, which record theirs at the start.
  StoreVar(base, kSingleWordVar, n);
  SetWord(base, kSingleLoad.retries, 0);
}

PPC_FUNC(ScriptCmdSceneQueue) {  // u8 operation, then its operands
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: CallOut(ctx, base, Callee::SceneQueueReset); break;
    case 1: {
      int32_t mask = o.E();
      uint32_t label = o.Le16();
      CallOut(ctx, base, Callee::SceneQueueLoadMask, mask, o.Label(label));
      break;
    }
    case 2: {
      int32_t mask = o.E();
      // The mask is read before this test, so the operand is consumed either way. With skip active
      // the queue is neither run nor waited for.
      if (rex::GuestRead32(base, gSkipActive) != 0) break;
      CallOut(ctx, base, Callee::SceneQueueRun);
      // Each pass runs the queue once and then repeats the command until nothing selected by the
      // mask remains.
      if (CallOut(ctx, base, Callee::SceneQueueRemainingMask, mask).u32() != 0) o.Reexecute();
      break;
    }
    case 3: CallOut(ctx, base, Callee::SceneQueueRun); break;
    case 4: {
      int32_t mask = o.E(), n = o.E();
      // Checks the variable number before the queue is asked, ahead of the store that needs it.
      VarAddr(base, n);
      StoreVar(base, n, CallOut(ctx, base, Callee::SceneQueueRemainingMask, mask).u32());
      break;
    }
    case 5: {
      int32_t v[7];
      // The loop reads the seven operands in script order, which separate E() calls as arguments
      // would not guarantee.
      for (int32_t& x : v) x = o.E();
      CallOut(ctx, base, Callee::SceneQueueAdd, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
      break;
    }
    default: break;
  }
}

PPC_FUNC(ScriptCmdSceneMapView) {  // u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: CallOut(ctx, base, Callee::SceneMapViewReset); break;
    case 1: CallOut(ctx, base, Callee::SceneMapViewUpdate); break;
    case 2:
      CallOut(ctx, base, Callee::SceneMapViewRefresh);
      SetYield(base, 1);
      break;
    default: break;
  }
}

// The first word of scroll layer s: on switch e, and the layers of the two one-bit masks.
PPC_FUNC(ScriptCmdSceneMaskIndex) {  // u8 layer, E switch, E mask, E mask
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t s = o.U8();
  // All operands are read before the layer test, so a layer above 3 still consumes them.
  int32_t e = o.E(), m1 = o.E(), m2 = o.E();
  if (s > 3) return;
  uint32_t v = 0;
  if (e != 0) {
    uint32_t i1 = uint32_t(NeedMask(m1, kEntries, "scroll layer")),
             i2 = uint32_t(NeedMask(m2, kEntries, "scroll layer"));
    // Switch 1 with masks 4 and 1 gives 0x10000 + 0x200 + 0 = 0x10200. With switch 0 the word is 0
    // and the masks are not checked.
    v = (uint32_t(e) << 16) + (i1 << 8) + i2;
  }
  StoreVar(base, kScrollLayerVar + kScrollLayerStride * int32_t(s), v);
}

PPC_FUNC(ScriptCmdSceneLists) {  // u8 operation, then five or six expressions for the adds and sets
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t op = o.U8();
  if (op == 0) return void(CallOut(ctx, base, Callee::SceneListAClear));
  if (op == 2) return void(CallOut(ctx, base, Callee::SceneListBClear));
  if (op != 1 && op != 3 && op != 4 && op != 5) return;
  int32_t v[6] = {};
  // Operations 1 and 3 add with five values; 4 and 5 set with six.
  int count = op <= 3 ? 5 : 6;
  for (int i = 0; i < count; ++i) v[i] = o.E();
  static constexpr Callee kCalls[] = {Callee::SceneListAAdd, Callee::SceneListBAdd, Callee::SceneListASet,
                                      Callee::SceneListBSet};
  Callee s = kCalls[op == 1 ? 0 : op == 3 ? 1 : op == 4 ? 2 : 3];
  if (count == 5) {
    CallOut(ctx, base, s, v[0], v[1], v[2], v[3], v[4]);
  } else {
    CallOut(ctx, base, s, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
}

PPC_FUNC(ScriptCmdSceneBurstStart) {  // E
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallOut(ctx, base, Callee::SceneBurstStart, o.E());
}

PPC_FUNC(ScriptCmdSceneEntryPair) {  // u8 operation, then two expressions for 0 and 2
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t op = o.U8();
  if (op == 1) return StoreVar(base, kPairVar, 0);
  if (op != 0 && op != 2) return;
  uint32_t ea = uint32_t(o.E()), eb = uint32_t(o.E());
  // Packs the second value above the first: 3 and 2 give 0x203. Operation 2 writes variable 3179
  // instead of 3178.
  StoreVar(base, kPairVar + (op == 2 ? 1 : 0), (eb << 8) + ea);
}

// Pictures p and p + 1 of bank 0 into the textures of entries a and b, then the map data p + 2;
// the three reads hold the loader one after the other.
PPC_FUNC(ScriptCmdSceneMapLoad) {  // E entry mask a, E entry mask b, E picture p; waits across frames
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  if (Delayed(base) || LoadHeldByOther(base, kMapLoad)) return o.Reexecute();
  int32_t ma = o.E(), mb = o.E();
  uint32_t p = uint32_t(o.E());
  // Setup happens once, before the first read. Later passes work from the stage, slot and entry
  // words saved here, so the operands they evaluate again no longer matter.
  if (Idle(base, kMapLoad)) {
    int ka = NeedMask(ma, kEntries, "map entry"), kb = NeedMask(mb, kEntries, "map entry");
    // Near the top of the range p + 2 wraps: 0xFFFFFFFE would become 0 and pass the check below.
    if (p + 2 < p) Fault(fmt::format("map picture {}", int32_t(p)));
    // The last of three consecutive entries is the highest, so checking it covers p and p + 1 as
    // well.
    CheckPicture(ctx, base, kSceneBank, p + 2);
    Layer la = EntryLayer(base, ka), lb = EntryLayer(base, kb);
    SetWord(base, gScriptMapLoadStage, 0);
    SetWord(base, gScriptMapSlots, la.slot, 0);
    SetWord(base, gScriptMapSlots, lb.slot, 1);
    StoreVar(base, la.word, kMapContent);
    StoreVar(base, lb.word, kMapContent);
    for (uint32_t i = 0; i < 3; ++i) SetWord(base, gScriptMapEntries, p + i, i);
    StoreVar(base, 2560, p);
    // The masks are kept as given, since the release command uses them to find the two entries
    // again.
    StoreVar(base, 2561, uint32_t(ma));
    StoreVar(base, 2562, uint32_t(mb));
    SetWord(base, gImageLoadBusy, 1);
  }
  uint32_t buffer = ImageBuffer(base);
  auto start = [&](bool first) {
    uint32_t stage = Word(base, gScriptMapLoadStage);
    // Stages 0 and 1 read pictures into the two saved slots; stage 2 reads the map data into the
    // buffer, with the same call for a first attempt and a retry.
    if (stage == 2) {
      CallOut(ctx, base, Callee::SoundLoadBankEntry, kSceneBank, Word(base, gScriptMapEntries, 2), buffer);
    } else if (first) {
      CallOut(ctx, base, Callee::DrawImageLoadStart, Word(base, gScriptMapSlots, stage), kSceneBank,
              Word(base, gScriptMapEntries, stage));
    } else {
      CallOut(ctx, base, Callee::DrawImageLoadRetry);
    }
  };
  auto pollFor = [&]() -> std::function<uint32_t()> {
    // The data read is not a picture read, so it gets an empty function and the image loader is
    // not polled for it.
    if (Word(base, gScriptMapLoadStage) == 2) return {};
    return [&] { return PollPicture(ctx, base); };
  };
  // A true result means one read has finished, so the body can run up to three times for a
  // command. pollFor is called anew each time because the stage has moved on.
  while (RunLoad(ctx, base, thread, kMapLoad, start, pollFor())) {
    uint32_t stage = Word(base, gScriptMapLoadStage);
    if (stage < 2) {
      SetWord(base, gScriptMapLoadStage, stage + 1);  // the next read starts in this run
      continue;
    }
    // The header buffer takes the first 64 KiB of the data, whatever its size.
    std::memcpy(rex::GuestHost(base, gSceneMapData), rex::GuestHost(base, buffer), kMapHeaderBytes);
    // Called after the copy, so the map data is in its own memory before the header is set with
    // the two picture slots.
    CallOut(ctx, base, Callee::SceneMapSetHeader, Word(base, gScriptMapSlots, 0), Word(base, gScriptMapSlots, 1));
    StoreVar(base, kLoadDoneVar, 4);
    SetWord(base, gImageLoadBusy, 0);
    SetWord(base, gScriptMapLoadStage, 0);
    return;
  }
  o.Reexecute();
}

PPC_FUNC(ScriptCmdSceneMaskFill) {  // E effect-slot mask of layer 0, E mask of layer 1; ends the turn
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t m0 = o.E(), m1 = o.E();
  // Both masks are checked before the first store, so a bad one changes nothing.
  CheckMapTarget(m0);
  CheckMapTarget(m1);
  StoreVar(base, 2563, uint32_t(m0));
  StoreVar(base, 2565, uint32_t(m1));
  // These are the window and plane values that the blit command stores for the two layers. The
  // next line gives widths and heights 0xFFFF instead of 0.
  SetVars(base, {2566, 2567, 2570, 2571, 2574, 2575, 2576, 2577}, 0);
  SetVars(base, {2568, 2569, 2572, 2573}, kNoPicture);
  for (int32_t m : {m0, m1}) {
    if (m != 0) StoreVar(base, EffectWord(MaskIndex(m, kEffectSlots)), kMapContent);
  }
  CallOut(ctx, base, Callee::SceneMaskFill, m0, m1);
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdSceneMapBlit) {  // u8 operation, then layer, planes and window; ends the turn but for 2
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t op = o.U8();
  if (op == 2) {
    // Window values of the two layers lie side by side, but planes are stored as low and high per
    // layer, so 2574 pairs with 2576 and 2575 with 2577.
    for (auto [x, y] : {std::pair{2566, 2567}, {2568, 2569}, {2570, 2571}, {2572, 2573}, {2574, 2576}, {2575, 2577}}) {
      SwapVars(base, x, y);
    }
    return;
  }
  uint32_t layer = o.E() != 0 ? 1 : 0;
  uint32_t lo = uint32_t(o.E()), hi = uint32_t(o.E());
  uint32_t x = 0, y = 0, w = 0, h = 0;
  // Operation 0 carries no window operands, so the position and size stay 0.
  if (op != 0) {
    x = uint32_t(o.E());
    y = uint32_t(o.E());
    w = uint32_t(o.E());
    h = uint32_t(o.E());
  }
  int32_t i = int32_t(layer);
  // For layer 1 the window goes to 2571, 2567, 2573 and 2569, and the planes to 2576 and 2577.
  StoreVar(base, 2570 + i, x);
  StoreVar(base, 2566 + i, y);
  StoreVar(base, 2572 + i, w);
  StoreVar(base, 2568 + i, h);
  StoreVar(base, 2574 + 2 * i, lo);
  StoreVar(base, 2575 + 2 * i, hi);
  CallOut(ctx, base, Callee::SceneMapBlit, layer, x, y, w, h);
  // With both plane values 0 the refresh is skipped, but the blit before it and the compose after
  // it still run.
  if (lo != 0 || hi != 0) CallOut(ctx, base, Callee::SceneMapRefresh, layer, lo, hi);
  CallOut(ctx, base, Callee::SceneMaskCompose, layer);
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdSceneMapRelease) {  // no operands
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  // 2560 holds the first picture number of the loaded map, and 0xFFFF when there is none, so a
  // second release does nothing.
  if (VarValue(base, 2560) == kNoPicture) return;
  for (int32_t v : {2563, 2565}) {
    int k = MaskIndex(int32_t(VarValue(base, v)), kEffectSlots);
    // A stored mask of 0 means no layer; MaskIndex gives -1 for it and the layer is passed over.
    if (k >= 0) StoreVar(base, EffectWord(k), kNoPicture);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    int k = MaskIndex(int32_t(VarValue(base, 2561 + int32_t(i))), kEntries);
    if (k < 0) continue;
    // The slot is looked up again because an entry swap since the load may have changed which
    // texture the entry uses.
    Layer l = EntryLayer(base, k);
    StoreVar(base, l.word, kNoPicture);
    SetWord(base, gScriptMapSlots, l.slot, i);
  }
  StoreVar(base, 2560, kNoPicture);
  // The masks are cleared last, since both loops above read them to find the layers.
  SetVars(base, {2561, 2562, 2563, 2565}, 0);
  SetVars(base, {2568, 2569, 2572, 2573}, kNoPicture);
}
