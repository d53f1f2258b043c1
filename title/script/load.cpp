// The load protocol of the script's loading commands over the file loader's one slot.
#include <array>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "title/pmw/play/players.h"
#include "title/script/script_internal.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"

namespace quarn::script {
namespace {

constexpr uint32_t kIdle = 0, kLoading = 1, kFailed = 255, kReported = 256;
constexpr uint32_t kRestarts = 4;
constexpr uint32_t kScriptFileLoadFlag = 1222;

// The thread that started the read of each load's state word, kept host-side: scripts can write
// any guest word, and a record freed and handed out again is another thread.
struct LoadOwner {
  uint32_t state = 0;  // address of the load's state word, 0 for an unused entry
  int index = -1;
  uint32_t generation = 0;
};
std::array<LoadOwner, 16> gOwners{};

LoadOwner& OwnerOf(uint32_t state) {
  for (auto& o : gOwners) {
    if (o.state == state) return o;
  }
  for (auto& o : gOwners) {
    if (o.state == 0) {
      o.state = state;
      return o;
    }
  }
  Fault("no room for another load");  // only as many loads as the commands define
}

uint32_t Var(uint8_t* base, int32_t n) { return rex::GuestRead32(base, VarAddr(base, n)); }
void SetVar(uint8_t* base, int32_t n, uint32_t v) { rex::GuestWrite32(base, VarAddr(base, n), v); }

}  // namespace

ScriptLoaderCalls::ScriptLoaderCalls()
    : load(SoundLoadFile),
      start(SoundLoadFileAsync),
      poll(SoundPollLoad),
      discError(PmwShowDiscError),
      length(LoaderFileLength) {}

bool LoadHeldByOther(uint8_t* base, const ScriptLoad& load) {
  uint32_t holder = Var(base, kScriptLoadOwnerVar);
  return holder != 0 && holder != load.owner;
}

bool RunLoad(PPCContext& ctx, uint8_t* base, uint32_t thread, const ScriptLoad& load,
             const std::function<void(bool first)>& start, const std::function<uint32_t()>& poll) {
  // The script-file loads' flag is marked on every run; the picture and bank loads' flag only
  // when their read starts, so a script that clears it while the load waits sees it clear.
  if (load.busyFlag == kScriptFileLoadFlag) SetFlag(ctx, base, int32_t(load.busyFlag), true);
  LoadOwner& owner = OwnerOf(load.state.addr);
  const int self = ThreadIndex(thread);
  uint32_t state = rex::GuestRead32(base, load.state);
  if (state == kLoading && (owner.index != self || owner.generation != ThreadGeneration(self))) {
    if (owner.index >= 0 && ThreadLive(owner.index) && ThreadGeneration(owner.index) == owner.generation) {
      return false;  // another thread's read
    }
    // Its thread is gone: the read still holds the loader's slot, and its data is not ours.
    if (rex::Call(ctx, base, LoaderCalls().poll).u32() == 1) return false;
    rex::log::Get("script")->info("a script load whose thread ended came in; starting the next");
    state = kIdle;
  }
  switch (state) {
    case kIdle:
      SetVar(base, kScriptLoadOwnerVar, load.owner);
      SetFlag(ctx, base, int32_t(load.busyFlag), true);
      start(true);
      rex::GuestWrite32(base, load.retries, 0);
      rex::GuestWrite32(base, load.state, kLoading);
      owner.index = self;
      owner.generation = ThreadGeneration(self);
      return false;
    case kLoading:
      switch (poll ? poll() : rex::Call(ctx, base, LoaderCalls().poll).u32()) {
        case 0:
          SetVar(base, kScriptLoadOwnerVar, 0);
          rex::GuestWrite32(base, load.state, kIdle);
          SetFlag(ctx, base, int32_t(load.busyFlag), false);
          owner.index = -1;
          return true;
        case 2:
          if (rex::GuestRead32(base, load.retries) < kRestarts) {
            start(false);
            rex::GuestWrite32(base, load.retries, rex::GuestRead32(base, load.retries) + 1);
          } else {
            rex::GuestWrite32(base, load.state, kFailed);
          }
          return false;
        default: return false;
      }
    case kFailed:
      rex::Call(ctx, base, LoaderCalls().discError, 0u);
      rex::GuestWrite32(base, load.state, kReported);
      return false;
    default: return false;  // reported: the script waits for good
  }
}

}  // namespace quarn::script
