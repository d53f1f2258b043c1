// The XAudio2 guest functions: argument unpacking and guest records; the work is AudioSystem's.
#include "rex/audio/xaudio2.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rex/audio/audio_system.h"
#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/service.h"

namespace {
using namespace rex::audio;

auto Log() { return rex::log::Get("audio"); }

// Null when no AudioSystem is registered; each entry point then returns kInvalidCall before it
// touches guest memory.
AudioSystem* System() {
  auto* s = rex::GetService<AudioSystem>();
  if (!s) Log()->error("XAudio2 called before the audio family was installed");
  return s;
}

// Refuses guest address 0 before the range check, so callers need no null test of their own.
bool CanRead(uint8_t* base, uint32_t addr, uint32_t size) {
  return addr != 0 && rex::checked::CanRead(base, addr, size);
}
bool CanWrite(uint8_t* base, uint32_t addr, uint32_t size) {
  return addr != 0 && rex::checked::CanWrite(base, addr, size);
}

// Guest records may sit at any alignment: copy them rather than reference them in place.
template <typename T>
T ReadRecord(uint8_t* base, uint32_t addr, size_t size = sizeof(T)) {
  // Zeroed first, so fields beyond a shorter `size` read as 0. `size` must not exceed sizeof(T),
  // and the caller must have checked the range.
  T rec{};
  std::memcpy(&rec, rex::GuestHost(base, addr), size);
  return rec;
}
template <typename T>
void WriteRecord(uint8_t* base, uint32_t addr, const T& rec) {
  // The record's be<> fields already hold guest byte order, so its bytes go over unchanged. The
  // caller checks the range first.
  std::memcpy(rex::GuestHost(base, addr), &rec, sizeof(T));
}

// Only sets the guest's result and logs; the caller still has to return, hence the `return
// Fail(...)` form.
void Fail(PPCContext& ctx, const char* what) {
  Log()->warn("{}: bad pointer argument", what);
  rex::Return(ctx, kInvalidCall);
}
}  // namespace

PPC_FUNC(XAudio2Create) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  // Checked before the engine is created, so a bad pointer cannot leave behind an engine whose
  // address the guest never received.
  if (!CanWrite(base, out, 4)) return Fail(ctx, "XAudio2Create");
  uint32_t engine = 0;
  uint32_t hr = sys->CreateEngine(&engine);
  rex::GuestWrite32(base, out, hr == kOk ? engine : 0);
  rex::Return(ctx, hr);
}

PPC_FUNC(XAudio2Engine_CreateSourceVoice) {
  // The float at position 5 arrives in f1 but still uses up r7, so callback is in r8 and the send
  // list in r9.
  rex::Args a(ctx, base, rex::FloatArgs(5));
  uint32_t engine = a.u32(1);
  uint32_t out = a.u32(2);
  uint32_t format_addr = a.u32(3);
  uint32_t flags = a.u32(4);
  float max_ratio = a.f(5);
  uint32_t callback = a.u32(6);
  uint32_t sends_addr = a.u32(7);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  if (!CanWrite(base, out, 4)) return Fail(ctx, "CreateSourceVoice");
  // Cleared before the remaining checks, so every later refusal leaves the guest a null voice.
  rex::GuestWrite32(base, out, 0);
  // The fields end at byte 18, while the struct is padded to 20. Asking for 20 would refuse a
  // valid record that ends right at the edge of readable memory.
  if (!CanRead(base, format_addr, 18)) return Fail(ctx, "CreateSourceVoice");
  auto fmt = ReadRecord<WaveFormatEx>(base, format_addr, 18);
  SourceFormat format{fmt.channels, fmt.samples_per_sec};
  // Only 16-bit PCM with tightly packed frames passes: block align must be 2 for mono and 4 for
  // stereo.
  if (fmt.format_tag != 1 || fmt.bits_per_sample != 16 || fmt.block_align != 2 * fmt.channels) {
    Log()->warn("CreateSourceVoice: format tag {} with {} bits and block align {} refused", uint16_t(fmt.format_tag),
                uint16_t(fmt.bits_per_sample), uint16_t(fmt.block_align));
    return rex::Return(ctx, kInvalidCall);
  }
  // A callback does not fail the call; the voice is created without it.
  if (callback) Log()->warn("CreateSourceVoice: voice callbacks are not delivered");
  std::vector<uint32_t> sends;
  // Keeps two cases apart: no list passes null, while a list with a count of 0 passes an empty
  // vector.
  bool has_sends = sends_addr != 0;
  if (has_sends) {
    if (!CanRead(base, sends_addr, 8)) return Fail(ctx, "CreateSourceVoice");
    auto s = ReadRecord<XAudio2VoiceSends>(base, sends_addr);
    uint32_t count = s.output_count;
    // The limit of 8 is tested first, which keeps 4 * count small. An empty list needs no readable
    // array.
    if (count > 8 || (count && !CanRead(base, s.output_voices, 4 * count))) return Fail(ctx, "CreateSourceVoice");
    for (uint32_t i = 0; i < count; ++i) sends.push_back(rex::GuestRead32(base, s.output_voices + 4 * i));
  }
  uint32_t voice = 0;
  uint32_t hr = sys->CreateSourceVoice(engine, format, flags, max_ratio, has_sends ? &sends : nullptr, &voice);
  if (hr == kOk) rex::GuestWrite32(base, out, voice);
  rex::Return(ctx, hr);
}

PPC_FUNC(XAudio2Engine_CreateMasteringVoice) {
  rex::Args a(ctx, base);
  uint32_t engine = a.u32(1);
  uint32_t out = a.u32(2);
  uint32_t channels = a.u32(3);
  uint32_t rate = a.u32(4);
  uint32_t flags = a.u32(5);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  if (!CanWrite(base, out, 4)) return Fail(ctx, "CreateMasteringVoice");
  uint32_t voice = 0;
  uint32_t hr = sys->CreateMasteringVoice(engine, channels, rate, flags, &voice);
  // Unlike CreateSourceVoice, nothing is written before this point except on a bad pointer's
  // refusal, which leaves `out` untouched; a failed creation stores 0.
  rex::GuestWrite32(base, out, hr == kOk ? voice : 0);
  rex::Return(ctx, hr);
}

PPC_FUNC(XAudio2Engine_CommitChanges) {
  rex::Args a(ctx, base);
  uint32_t engine = a.u32(1), opset = a.u32(2);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, sys->CommitChanges(engine, opset));
}

PPC_FUNC(XAudio2Voice_GetVoiceDetails) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  uint32_t out = a.u32(2);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  if (!CanWrite(base, out, sizeof(XAudio2VoiceDetails))) return Fail(ctx, "GetVoiceDetails");
  VoiceDetailsInfo d;
  uint32_t hr = sys->GetVoiceDetails(voice, &d);
  // The host values pass through a record of be<> fields, which does the byte swapping, before
  // being copied out in one piece.
  XAudio2VoiceDetails rec;
  rec.creation_flags = d.creation_flags;
  rec.input_channels = d.input_channels;
  rec.input_sample_rate = d.input_sample_rate;
  WriteRecord(base, out, rec);
  rex::Return(ctx, hr);
}

PPC_FUNC(XAudio2Voice_SetVolume) {
  // The volume is in f1 and uses up position 2, so the operation set is read from position 3.
  rex::Args a(ctx, base, rex::FloatArgs(2));
  uint32_t voice = a.u32(1);
  float volume = a.f(2);
  uint32_t opset = a.u32(3);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, sys->SetVolume(voice, volume, opset));
}

PPC_FUNC(XAudio2Voice_SetOutputMatrix) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  uint32_t dest = a.u32(2);
  uint32_t src_ch = a.u32(3);
  uint32_t dst_ch = a.u32(4);
  uint32_t matrix = a.u32(5);
  uint32_t opset = a.u32(6);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  // These limits allow at most 2 * 8 = 16 levels, exactly the size of `levels` below, and keep the
  // byte count for CanRead at 64 or less.
  if (src_ch == 0 || src_ch > 2 || dst_ch == 0 || dst_ch > 8 || !CanRead(base, matrix, 4 * src_ch * dst_ch)) {
    return Fail(ctx, "SetOutputMatrix");
  }
  float levels[16];
  // Keeps the guest's destination-major order: with two source channels, levels[3] is source 1
  // into destination 1.
  for (uint32_t i = 0; i < src_ch * dst_ch; ++i) levels[i] = rex::GuestReadF32(base, matrix + 4 * i);
  rex::Return(ctx, sys->SetOutputMatrix(voice, dest, src_ch, dst_ch, levels, opset));
}

PPC_FUNC(XAudio2Voice_DestroyVoice) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, sys->DestroyVoice(voice));
}

PPC_FUNC(XAudio2SourceVoice_Start) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1), flags = a.u32(2), opset = a.u32(3);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, sys->Start(voice, flags, opset));
}

PPC_FUNC(XAudio2SourceVoice_Stop) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1), flags = a.u32(2), opset = a.u32(3);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, sys->Stop(voice, flags, opset));
}

PPC_FUNC(XAudio2SourceVoice_SubmitSourceBuffer) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  uint32_t buffer = a.u32(2);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  if (!CanRead(base, buffer, sizeof(XAudio2Buffer))) return Fail(ctx, "SubmitSourceBuffer");
  // Copies the record only. The samples are passed on as a guest address.
  auto b = ReadRecord<XAudio2Buffer>(base, buffer);
  VoiceDetailsInfo d;
  // The voice's channel count is needed to turn frames into bytes, so an unknown voice is refused
  // here.
  if (sys->GetVoiceDetails(voice, &d) != kOk) return rex::Return(ctx, kInvalidCall);
  const uint32_t block = 2 * d.input_channels;
  uint32_t data = b.audio_data, bytes = b.audio_bytes;
  // The play region narrows the buffer; looping is not offered (the buffer plays once).
  if (b.loop_count != 0) Log()->warn("SubmitSourceBuffer: loop count {} ignored", uint32_t(b.loop_count));
  // With both fields 0 the whole buffer plays and its address and size go on unchanged.
  if (b.play_begin != 0 || b.play_length != 0) {
    // Whole frames only. The test on block avoids a division by zero if the voice reports no
    // channels.
    uint64_t total = block ? bytes / block : 0;
    // A length of 0 means up to the end. For 4096 stereo bytes, total is 1024; begin 1000 with
    // length 0 gives 24 frames, so data moves on by 4000 and bytes becomes 96.
    uint64_t begin = b.play_begin, length = b.play_length ? uint64_t(b.play_length) : total - std::min(total, begin);
    // The sum is 64-bit, so large guest values cannot wrap round and pass. A begin at or past the
    // end with length 0 gives no frames and is refused too.
    if (begin + length > total || length == 0) {
      Log()->warn("SubmitSourceBuffer: play region {}+{} outside {} frames", begin, length, total);
      return rex::Return(ctx, kInvalidCall);
    }
    // The region lies within the buffer, so both products are at most audio_bytes and fit 32 bits.
    data += uint32_t(begin * block);
    bytes = uint32_t(length * block);
  }
  rex::Return(ctx, sys->SubmitGuestBuffer(voice, b.flags, data, bytes, b.context));
}

PPC_FUNC(XAudio2SourceVoice_FlushSourceBuffers) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, sys->FlushSourceBuffers(voice));
}

PPC_FUNC(XAudio2SourceVoice_GetState) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  uint32_t out = a.u32(2);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  if (!CanWrite(base, out, sizeof(XAudio2VoiceState))) return Fail(ctx, "GetState");
  VoiceStateInfo s;
  uint32_t hr = sys->GetState(voice, &s);
  XAudio2VoiceState rec;
  rec.current_buffer_context = s.current_buffer_context;
  rec.buffers_queued = s.buffers_queued;
  // The only 64-bit field; its be<uint64_t> swaps all eight bytes as one value.
  rec.samples_played = s.samples_played;
  WriteRecord(base, out, rec);
  rex::Return(ctx, hr);
}

PPC_FUNC(XAudio2SourceVoice_SetFrequencyRatio) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  uint32_t voice = a.u32(1);
  float ratio = a.f(2);
  uint32_t opset = a.u32(3);
  AudioSystem* sys = System();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  // The ratio is not limited here; OperationSets clamps a ratio change when it applies it.
  rex::Return(ctx, sys->SetFrequencyRatio(voice, ratio, opset));
}
