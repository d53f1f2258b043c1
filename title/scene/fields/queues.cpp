// The picture entries' command queues: timed moves, fades and zooms written straight into the
// entries' script variables, one step a run.
#include <algorithm>
#include <bit>
#include <cstring>

#include "title/scene/fields/fields.h"
#include "title/scene/scene.h"
#include "title/script/script.h"

namespace quarn::scene {

namespace {

// Plays queued commands that move, fade and scale picture entries through their script variables.
// Commands arrive one at a time through SceneQueueAdd or as a script list through SceneQueueLoad.
// Each SceneQueueRun visits the queues in turn, fetches the next command when the current one has
// no frames left, advances its motion one step and writes the channels that change. Records,
// cursor, count and motion live in guest memory, one set per queue, and queue q drives entry q.
constexpr uint32_t kEntryVars = 2600, kEntryVarStride = 20;
constexpr uint32_t kEntryX = 0, kEntryY = 1, kEntryScaleX = 5, kEntryScaleY = 6, kEntryOpacity = 7;

SceneQueueCommand& Command(uint8_t* base, uint32_t q, uint32_t i) {
  return rex::GuestRef<SceneQueueCommand>(base, gSceneQueueCommands + 12 * (kSceneQueueLength * q + i));
}
SceneQueueMotion& Motion(uint8_t* base, uint32_t q) {
  return rex::GuestRef<SceneQueueMotion>(base, gSceneQueueMotions + 52 * q);
}
uint32_t CursorAddr(uint32_t q) { return gSceneQueueCursors + 4 * q; }
uint32_t CountAddr(uint32_t q) { return gSceneQueueCounts + 4 * q; }

// The low half of an entry word, as the queues take it.
int32_t EntryWord(uint8_t* base, uint32_t q, uint32_t k) {
  return int16_t(uint16_t(Var(base, kEntryVars + kEntryVarStride * q + k)));
}
void SetEntryWord(uint8_t* base, uint32_t q, uint32_t k, int32_t v) {
  SetVar(base, kEntryVars + kEntryVarStride * q + k, uint32_t(v));
}

// Queue of a one-bit mask of bits 0-7, or -1.
int32_t QueueOfMask(uint32_t mask) {
  // For example 0x20 gives 5, while 0, 0x03 and 0x100 give -1.
  return mask && mask <= 0x80 && std::has_single_bit(mask) ? std::countr_zero(mask) : -1;
}

// A negative frame count would never count down to 0: it counts as none.
int32_t Frames(const SceneQueueCommand& c) {
  int32_t f = c.frames;
  if (f < 0) {
    static bool logged = false;
    if (!logged) Log()->warn("scene queue: a command of kind {} has {} frames; taken as 0", uint32_t(c.kind), f);
    logged = true;
    return 0;
  }
  return f;
}

// (target - value) / frames in 16.16; the difference of two 16-bit values can pass 2^31.
int32_t StepTo(int32_t target, int32_t value, int32_t frames) {
  // With one frame the widest difference, 65535 * 65536, wraps in the cast but stays non-zero,
  // which is what Write tests; Step then takes the target without adding the step. From two frames
  // on the quotient fits. No frames gives a step of 0, so nothing is written.
  return frames ? int32_t((int64_t(target) - value) / frames) : 0;
}

void Fetch(uint8_t* base, uint32_t q, SceneQueueMotion& m) {
  // Cleared before the cursor test, so a queue with nothing more to play has no steps left and
  // Write stops touching the entry.
  for (auto* w : {&m.x, &m.y, &m.x_step, &m.y_step, &m.x_target, &m.y_target, &m.opacity, &m.opacity_step,
                  &m.opacity_target, &m.scale, &m.scale_step, &m.scale_target})
    *w = 0;
  uint32_t cursor = rex::GuestRead32(base, CursorAddr(q));
  // A queue filled to the last record with no end runs out there.
  if (cursor >= kSceneQueueLength) return;
  const SceneQueueCommand& c = Command(base, q, cursor);
  auto move = [&](int32_t frames) {
    m.x_target = int32_t(uint32_t(int16_t(uint16_t(c.arg1))) << 16);
    m.y_target = int32_t(uint32_t(int16_t(uint16_t(c.arg2))) << 16);
    m.x = int32_t(uint32_t(EntryWord(base, q, kEntryX)) << 16);
    m.y = int32_t(uint32_t(EntryWord(base, q, kEntryY)) << 16);
    m.x_step = StepTo(m.x_target, m.x, frames);
    m.y_step = StepTo(m.y_target, m.y, frames);
  };
  int32_t frames = 0;
  switch (c.kind) {
    case kQueueMove:
      frames = Frames(c);
      move(frames);
      break;
    case kQueuePlace:
      frames = 1;
      move(1);
      break;
    case kQueueShow:
      frames = 1;
      // For a one-frame command Step lands on the target at once; the step only has to be non-zero
      // so that Write stores the result.
      m.opacity_step = kSceneQueueFull;
      m.opacity_target = kSceneQueueFull;
      break;
    case kQueueHide:
      frames = 1;
      m.opacity_step = -kSceneQueueFull;
      m.opacity_target = 0;
      break;
    case kQueueFadeIn:
    case kQueueFadeOut:
      frames = Frames(c);
      m.opacity = int32_t(uint32_t(EntryWord(base, q, kEntryOpacity)) << 16);
      m.opacity_target = c.kind == kQueueFadeIn ? kSceneQueueFull : 0;
      // The step comes from the full range, not from the entry's present opacity. A fade in that
      // starts at half reaches full about halfway through its frames and is held there by the
      // clamp in Step.
      m.opacity_step = frames ? (c.kind == kQueueFadeIn ? kSceneQueueFull : -kSceneQueueFull) / frames : 0;
      break;
    case kQueueMoveFadeZoom:
      frames = Frames(c);
      move(frames);
      m.opacity_target = int32_t(uint32_t(int16_t(uint16_t(c.arg3))) << 16);
      m.opacity = int32_t(uint32_t(EntryWord(base, q, kEntryOpacity)) << 16);
      m.opacity_step = StepTo(m.opacity_target, m.opacity, frames);
      m.scale_target = int32_t(uint32_t(int16_t(uint16_t(c.arg4))) << 16);
      m.scale = int32_t(uint32_t(EntryWord(base, q, kEntryScaleX)) << 16);
      m.scale_step = StepTo(m.scale_target, m.scale, frames);
      break;
    default: return;  // the end, or a kind that holds the queue
  }
  // A command with 0 frames is passed too: it uses up this run, and as its steps are 0 it changes
  // nothing.
  rex::GuestWrite32(base, CursorAddr(q), cursor + 1);
  m.frames_left = frames;
}

void Step(SceneQueueMotion& m) {
  m.frames_left = m.frames_left - 1;
  // The last frame copies the targets because truncated steps fall short. From 0 to 100 in 3
  // frames the step is 2184533, and three of them make 6553599, which would be written as 99.
  if (m.frames_left == 0) {
    m.x = m.x_target;
    m.y = m.y_target;
    m.opacity = m.opacity_target;
    m.scale = m.scale_target;
    return;
  }
  m.x = WrapAdd(m.x, m.x_step);
  m.y = WrapAdd(m.y, m.y_step);
  int64_t o = int64_t(m.opacity) + m.opacity_step;
  m.opacity = int32_t(o < 0 ? 0 : o > kSceneQueueFull ? kSceneQueueFull : o);
  int64_t s = int64_t(m.scale) + m.scale_step;
  m.scale = int32_t(s < 0 ? 0 : s > INT32_MAX ? INT32_MAX : s);
}

// A channel with a zero step must be skipped: in a plain fade x and y are 0 here, not the entry's
// position, and writing them would move the picture. The division rounds toward zero, so -1.5 is
// written as -1, where a shift would give -2.
void Write(uint8_t* base, uint32_t q, const SceneQueueMotion& m) {
  if (m.x_step != 0) SetEntryWord(base, q, kEntryX, m.x / 65536);
  if (m.y_step != 0) SetEntryWord(base, q, kEntryY, m.y / 65536);
  if (m.opacity_step != 0) SetEntryWord(base, q, kEntryOpacity, m.opacity / 65536);
  if (m.scale_step != 0) {
    SetEntryWord(base, q, kEntryScaleX, m.scale / 65536);
    SetEntryWord(base, q, kEntryScaleY, m.scale / 65536);
  }
}

// List words that follow a kind word in a script list.
uint32_t ListWords(uint16_t kind) {
  switch (kind) {
    case kQueueMove: return 3;
    case kQueuePlace: return 2;
    case kQueueFadeIn:
    case kQueueFadeOut: return 1;
    case kQueueMoveFadeZoom: return 5;
    // Show and hide carry no words. An unknown kind is taken to have none either, so the word
    // after it is read as the next kind.
    default: return 0;
  }
}

// The frames a command still to come will take.
uint32_t PendingFrames(const SceneQueueCommand& c) {
  switch (c.kind) {
    case kQueuePlace:
    case kQueueShow:
    case kQueueHide: return 1;  // one run each, whatever their frames field holds
    default: return uint32_t(Frames(c));
  }
}

// The flag belongs to the calling place, so each place warns once and then stays silent, even for
// another value.
void LogOnce(bool& logged, const char* what, uint32_t value) {
  if (!logged) Log()->warn("scene queue: {} ({:#x}); ignored", what, value);
  logged = true;
}

}  // namespace
}  // namespace quarn::scene

using namespace quarn::scene;

// Clearing the motion stops a command under way where it is; the entry's variables keep the values
// last written.
PPC_FUNC(SceneQueueReset) {
  for (uint32_t q = 0; q < kSceneQueueCount; ++q) {
    rex::GuestWrite32(base, CursorAddr(q), 0);
    rex::GuestWrite32(base, CountAddr(q), 0);
    std::memset(&Motion(base, q), 0, sizeof(SceneQueueMotion));
    for (uint32_t i = 0; i < kSceneQueueLength; ++i) Command(base, q, i).kind = 0;
  }
}

// The order of the values depends on the kind: x, y, frames for a move, frames alone for a fade,
// and x, y, opacity, scale, frames for the combined kind. Fields a kind does not use keep what the
// record held before.
PPC_FUNC(SceneQueueAdd) {
  rex::Args a(ctx, base);
  uint32_t mask = a.u32(1);
  uint16_t kind = uint16_t(a.u32(2));
  const uint16_t v[5] = {uint16_t(a.u32(3)), uint16_t(a.u32(4)), uint16_t(a.u32(5)), uint16_t(a.u32(6)),
                         uint16_t(a.u32(7))};
  int32_t q = QueueOfMask(mask);
  if (q < 0) {
    static bool logged = false;
    return LogOnce(logged, "an add names no single queue", mask);
  }
  uint32_t count = rex::GuestRead32(base, CountAddr(uint32_t(q)));
  // Playing a command does not lower the count, so played records are not reused and the limit
  // covers the adds since the last reset.
  if (count >= kSceneQueueLength) {
    static bool logged = false;
    return LogOnce(logged, "an add to a full queue", uint32_t(q));
  }
  auto& c = Command(base, uint32_t(q), count);
  c.kind = kind;
  switch (kind) {
    case kQueueMove:
      c.arg1 = v[0];
      c.arg2 = v[1];
      c.frames = int16_t(v[2]);
      break;
    case kQueuePlace:
      c.arg1 = v[0];
      c.arg2 = v[1];
      break;
    case kQueueFadeIn:
    case kQueueFadeOut: c.frames = int16_t(v[0]); break;
    case kQueueMoveFadeZoom:
      c.arg1 = v[0];
      c.arg2 = v[1];
      c.arg3 = v[2];
      c.arg4 = v[3];
      c.frames = int16_t(v[4]);
      break;
    default: break;
  }
  rex::GuestWrite32(base, CountAddr(uint32_t(q)), count + 1);
}

// Writes the list over the queue's records from the first one on. Cursor and count stay as they
// are and no end record is stored, so playback goes on from wherever the cursor stands, and past
// the list it meets whatever kind the next record already held.
PPC_FUNC(SceneQueueLoad) {
  rex::Args a(ctx, base);
  uint32_t q = a.u32(1), list = a.u32(2);
  if (q >= kSceneQueueCount) {
    static bool logged = false;
    return LogOnce(logged, "a load names no queue", q);
  }
  if (list == 0) {
    static bool logged = false;
    return LogOnce(logged, "a load of no list", q);
  }
  // A list in a script file ends at that file's end at the latest.
  const uint32_t end = quarn::script::ScriptFileEnd(list);
  auto fits = [&](uint32_t words) { return end == 0 || uint64_t(list) + 2 * words <= end; };
  auto word = [&] {
    uint16_t w = uint16_t(rex::GuestRead8(base, list) | rex::GuestRead8(base, list + 1) << 8);
    list += 2;
    return w;
  };
  for (uint32_t i = 0;; ++i) {
    if (!fits(1)) {
      static bool logged = false;
      return LogOnce(logged, "a list runs past the end of its script file; the commands before it are kept", q);
    }
    uint16_t kind = word();
    if (kind == kQueueEnd) return;
    // Tested after the end word, so a list that exactly fills the queue loads without a warning.
    if (i == kSceneQueueLength) {
      static bool logged = false;
      return LogOnce(logged, "a list longer than a queue is cut at its 80th command", q);
    }
    uint16_t w[5] = {};
    uint32_t n = ListWords(kind);
    // Checked before the record is touched, so a command that is cut off is left out whole.
    if (!fits(n)) {
      static bool logged = false;
      return LogOnce(logged, "a list runs past the end of its script file; the commands before it are kept", q);
    }
    for (uint32_t k = 0; k < n; ++k) w[k] = word();
    auto& c = Command(base, q, i);
    c.kind = kind;
    switch (kind) {
      case kQueueMove:
        c.arg1 = w[0];
        c.arg2 = w[1];
        c.frames = int16_t(w[2]);
        break;
      case kQueuePlace:
        c.arg1 = w[0];
        c.arg2 = w[1];
        break;
      case kQueueFadeIn:
      case kQueueFadeOut: c.frames = int16_t(w[0]); break;
      case kQueueMoveFadeZoom:
        c.arg1 = w[0];
        c.arg2 = w[1];
        c.arg3 = w[2];
        c.arg4 = w[3];
        c.frames = int16_t(w[4]);
        break;
      default: break;
    }
  }
}

PPC_FUNC(SceneQueueLoadMask) {
  rex::Args a(ctx, base);
  uint32_t mask = a.u32(1), list = a.u32(2);
  for (uint32_t q = 0; q < kSceneQueueCount; ++q) {
    if (mask & (1u << q)) rex::Call(ctx, base, SceneQueueLoad, q, list);
  }
}

PPC_FUNC(SceneQueueRemaining) {
  rex::Args a(ctx, base);
  uint32_t q = a.u32(1);
  if (q >= kSceneQueueCount) return rex::Return(ctx, 0);
  uint32_t total = uint32_t(Motion(base, q).frames_left);
  // The cursor is already past the command in play, so nothing is counted twice. With 4 frames
  // left, then a place and a 10-frame move, the total is 15.
  for (uint32_t i = rex::GuestRead32(base, CursorAddr(q)); i < kSceneQueueScanLimit; ++i) {
    const auto& c = Command(base, q, i);
    // A kind that holds its queue never runs out, so nothing waits on it.
    if (c.kind == kQueueEnd || c.kind >= kQueueKinds) break;
    total += PendingFrames(c);
  }
  rex::Return(ctx, total);
}

// The queues run side by side, so the result is the longest wait, not the sum: 12 and 30 frames
// give 30. An empty mask gives 0.
PPC_FUNC(SceneQueueRemainingMask) {
  rex::Args a(ctx, base);
  uint32_t mask = a.u32(1), most = 0;
  for (uint32_t q = 0; q < kSceneQueueCount; ++q) {
    if (mask & (1u << q)) most = std::max(most, rex::Call(ctx, base, SceneQueueRemaining, q).u32());
  }
  rex::Return(ctx, most);
}

PPC_FUNC(SceneQueueRun) {
  for (uint32_t q = 0; q < kSceneQueueCount; ++q) {
    SceneQueueMotion& m = Motion(base, q);
    // A fetched command takes its first step in the same run, so a 10-frame move spans exactly 10
    // runs and the next command starts on the run after.
    if (m.frames_left == 0) Fetch(base, q, m);
    if (m.frames_left != 0) Step(m);
    Write(base, q, m);
  }
}
