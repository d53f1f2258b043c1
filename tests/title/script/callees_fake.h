/*
 * Lets script command tests run without the functions behind the commands. Building the fake fills
 * a callee table with one recorder for each entry and registers it as the service, so it has to
 * exist before the commands under test run. A recorder is a plain function and reaches the fake
 * through a static pointer. The fixture below resets the guest state between cases and wraps
 * command lines into a small script; it does not own a fake, so a test brings its own.
 */
#pragma once
// Recording fakes in place of every function the image, sound and system commands call: each
// call is kept as "Name(a, b, ...)" with as many arguments as the function takes, and answers
// with the next scripted value (0 once they are used up, or the callee's default).
#include <array>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rex/core/call.h"
#include "tests/title/script/script_fixture.h"
#include "title/script/callees.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"

namespace quarn::test {

// Only one fake may be alive at a time: a second one would take over the static pointer and the
// service, and its destructor would clear both while the first still exists.
class CalleesFake {
 public:
  using Callee = script::Callee;
  static constexpr size_t kCount = size_t(Callee::kCount);

  CalleesFake() {
    current_ = this;
    Install(std::make_index_sequence<kCount>());
    rex::SetService(&table_);
  }
  ~CalleesFake() {
    // The service points into this object, so it must be withdrawn before the table goes away.
    rex::SetService<script::ScriptCallees>(nullptr);
    current_ = nullptr;
  }
  // Puts the real function back for one callee.
  void Real(Callee s) { table_[s] = script::ScriptCallees()[s]; }
  // Another stand-in for one callee.
  void Put(Callee s, PPCFunc* f) { table_[s] = f; }
  // Replaces the answers still waiting instead of adding to them. With answers 1 and 2 and a
  // default of 7, four calls return 1, 2, 7, 7.
  void Answer(Callee s, std::vector<uint32_t> values) { answers_[size_t(s)].assign(values.begin(), values.end()); }
  void Default(Callee s, uint32_t v) { defaults_[size_t(s)] = v; }

  std::vector<std::string> calls;
  std::vector<std::string> texts;  // the name or text argument of the calls that pass one

 private:
  // Recorders look their name up by callee number, so the names have to stand in the order of the
  // enumeration.
  static constexpr std::array<const char*, kCount> kNames = {
#define QUARN_TEST_CALLEE_NAME(name) #name,
      QUARN_SCRIPT_CALLEES(QUARN_TEST_CALLEE_NAME)
#undef QUARN_TEST_CALLEE_NAME
  };
  // A function missing from this map counts as taking no arguments, so its calls are kept as the
  // bare name with empty brackets. ScreenDialogAddLine is one: its text shows up in texts, not in
  // calls.
  static int Arity(std::string_view n) {
    static const std::map<std::string_view, int> kArity = {
        {"DrawSlotCreate", 4},
        {"DrawSlotRelease", 1},
        {"DrawSlotFill", 9},
        {"DrawImageLoadStart", 3},
        {"DrawMovieStart", 2},
        {"GameSin", 1},
        {"GameCos", 1},
        {"GameLoadSaveFile", 1},
        {"GameWriteSaveFile", 1},
        {"GameReadSlotThumbnail", 1},
        {"GameStoreSlot", 1},
        {"GameSlotStampHeader", 1},
        {"GameSlotSeal", 2},
        {"GameSetPresence", 1},
        {"GameAwardAchievement", 1},
        {"GameSetActivePad", 1},
        {"SoundStopStreamPair", 1},
        {"SoundSetChannelParam", 2},
        {"SoundGetChannelState", 1},
        {"SoundNextEffectPlayer", 1},
        {"SoundLoadBankEntry", 3},
        {"SoundDecompressBegin", 2},
        {"SoundBankEntryCount", 1},
        {"ScreenDialogOpen", 1},
        {"ScreenDialogSetup", 1},
        {"DrawSlotCopy", 8},
        {"MsgSlotReset", 1},
        {"GameResetSettings", 1},
        {"GameLoadSlot", 1},
        {"GameSaveToRollingSlot", 1},
        {"GameCheckAchievements", 1},
        {"SoundSetEffectVolume", 1},
        {"SceneMapSetHeader", 2},
        {"SceneMaskFill", 2},
        {"SceneMapBlit", 5},
        {"SceneMapRefresh", 3},
        {"SceneMaskCompose", 1},
        {"ScenePartsSet", 2},
        {"ScenePartsSetMesh", 2},
        {"SceneQueueLoadMask", 2},
        {"SceneQueueRemainingMask", 1},
        {"SceneQueueAdd", 7},
        {"SceneListAAdd", 5},
        {"SceneListBAdd", 5},
        {"SceneListASet", 6},
        {"SceneListBSet", 6},
        {"SceneBurstStart", 1},
        {"SceneSetEntryPair", 3},
        {"ScreenThumbOpen", 1},
        {"ScreenCollectionOpen", 1},
        {"ScreenItemPopupOpen", 1},
    };
    auto it = kArity.find(n);
    return it == kArity.end() ? 0 : it->second;
  }
  // A table entry carries no data of its own, so each callee number gets its own instance of
  // Record with the number compiled in.
  template <size_t... I>
  void Install(std::index_sequence<I...>) {
    ((table_[Callee(I)] = Record<I>), ...);
  }
  template <size_t I>
  static void Record(PPCContext& ctx, uint8_t* base) {
    CalleesFake& f = *current_;
    std::string_view name = kNames[I];
    rex::Args a(ctx, base);
    std::string call = std::string(name) + "(";
    // Arguments are numbered from 1 and printed as signed 32-bit values, so 0xFFFFFFFF appears as
    // -1 in an expected string.
    for (int k = 1; k <= Arity(name); ++k) call += (k > 1 ? ", " : "") + std::to_string(a.s32(k));
    f.calls.push_back(call + ")");
    if (name == "DrawMovieStart" || name == "ScreenDialogAddLine" || name == "ScreenDialogAddOption") {
      // The text is copied out of guest memory during the call, so later changes to the guest
      // buffer do not alter what was kept.
      f.texts.push_back(reinterpret_cast<const char*>(rex::GuestHost(base, a.u32(1))));
    }
    uint32_t r = f.defaults_[I];
    // A waiting answer goes before the default even when it is 0.
    if (!f.answers_[I].empty()) {
      r = f.answers_[I].front();
      f.answers_[I].pop_front();
    }
    rex::Return(ctx, r);
  }

  static inline CalleesFake* current_ = nullptr;
  script::ScriptCallees table_;
  std::array<std::deque<uint32_t>, kCount> answers_{};
  std::array<uint32_t, kCount> defaults_{};
};

class CalleeCommandTest : public ScriptTest {
 protected:
  using Callee = script::Callee;
  void SetUp() override {
    ScriptTest::SetUp();
    Fresh();
  }
  // A clean state for the next case: threads, variables, flags, controller words and channels.
  void Fresh() {
    env.Call(ScriptInitThreads);
    ClearVars();
    // gGameFlags holds the guest address of the flags, not the flags themselves, hence the extra
    // read.
    std::memset(rex::GuestHost(base, Word(gGameFlags)), 0, 400);
    SetWord(gPadPressedAll, 0);
    SetWord(gSkipActive, 0);
    for (uint32_t c = 0; c < sound::kSoundChannelRecords; ++c) {
      // Zeroing the record would leave 0 in the two sound fields, so they are set to -1
      // afterwards.
      Ch(c) = {};
      Ch(c).requested_sound = -1;
      Ch(c).active_sound = -1;
    }
    // These words keep the progress of loads between calls. Left alone, a load that one case
    // stopped halfway would carry on in the next.
    for (const rex::GuestGlobal& g :
         {gScriptImageLoadState, gScriptImageLoadRetries, gScriptThumbLoadState, gScriptThumbLoadRetries,
          gScriptLevelLoadState, gScriptLevelLoadRetries, gScriptLevelDecompressing, gScriptMovieSkippable}) {
      SetWord(g, 0);
    }
  }
  // The reference points straight into guest memory, so writing through it changes the channel
  // that the commands see.
  sound::SoundChannel& Ch(uint32_t c) {
    return rex::GuestRef<sound::SoundChannel>(base, gSoundChannels.addr + sizeof(sound::SoundChannel) * c);
  }
  // The command's lines, then var 1 = 1 and an idle loop: var 1 is 1 once the thread went past them.
  uint32_t Run(const std::string& lines) {
    return StartText("L0:\n" + lines + "  = var[1] += 1\nidle:\n  yield\n  goto idle\n");
  }
};

}  // namespace quarn::test
