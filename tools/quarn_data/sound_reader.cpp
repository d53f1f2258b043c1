/*
 * Copies a sound file into the memory of a fresh guest session and lets the title's own routines
 * parse and decode it there. Both entry points go through Open, which lays out the file and the
 * output ring, runs the header parser and fills SoundInfo; DecodeSound then feeds the decoder from
 * the end of the header and collects its output batch by batch. The guest addresses in Opened are
 * good as long as the session that made them, so the session is declared first and nothing is
 * freed singly.
 */
#include "tools/quarn_data/sound_reader.h"

#include <algorithm>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/internal.h"
#include "tools/quarn_data/guest_session.h"

namespace quarn::data {
namespace {

using namespace quarn::pmw;

constexpr uint32_t kHeapSize = 64u << 20;
// Samples of one channel, and the distance from one channel's samples to the next: 8192 + 64 =
// 8256. The ring of 4 * 8256 bytes thus holds two channels of 16-bit samples.
constexpr int32_t kCapacity = 8192, kRegion = kCapacity + 64;
constexpr uint32_t kMaxFile = 48u << 20;
constexpr size_t kSector = 2048;

class GuestDecoders : public GuestSession {
 public:
  GuestDecoders() : GuestSession(kHeapSize) { Call(PmwDecoderModuleReset); }
};

struct Opened {
  uint32_t file = 0, ring = 0, info = 0;
};

bool Open(GuestDecoders& g, const std::vector<uint8_t>& bytes, Opened& o, SoundInfo& info, std::string& error) {
  if (bytes.size() > kMaxFile) {
    error = "larger than this tool reads";
    return false;
  }
  // An archive holds a file in whole sectors, so the players' stream reads it with the rest of
  // its last sector, zero-filled.
  const size_t padded = std::max<size_t>((bytes.size() + kSector - 1) / kSector * kSector, kSector);
  // 2049 bytes take 4096 here, and an empty file still takes one sector of 2048.
  o.file = g.heap().Alloc(uint32_t(padded), true);
  o.ring = g.heap().Alloc(4 * kRegion, true);
  if (!o.file || !o.ring) {
    error = "out of guest memory";
    return false;
  }
  std::memset(rex::GuestHost(g.base(), o.file), 0, padded);
  std::memcpy(rex::GuestHost(g.base(), o.file), bytes.data(), bytes.size());
  o.info = g.Call(PmwSourceReadHeader, 0, o.ring, kCapacity, kRegion).u32();
  // The header stage hands over at most its head limit, and 16 bytes at least.
  int32_t head = int32_t(std::min<size_t>(padded, size_t(kPmwHeadLimit)));
  // This tests the real size: the padded one is at least 2048 and would let a file of a few bytes
  // through.
  if (bytes.size() < 16) {
    error = "shorter than a sound file's head";
    return false;
  }
  int32_t r = g.Call(PmwParseHeader, o.info, o.file, head).s32();
  if (r < 0) {
    std::string why = g.LastError();
    error = "not a sound file the title plays" + (why.empty() ? std::string() : ": " + why);
    return false;
  }
  // A length past the real end means that the parser took padding for header.
  if (r == 0 || r > int32_t(bytes.size())) {
    error = "its header is incomplete";
    return false;
  }
  const auto& d = rex::GuestRef<PmwDecoderInfo>(g.base(), o.info);
  static const char* kFormats[] = {"own", "chunked", "tagged", "AIFF", "AU"};
  int16_t kind = d.kind;
  // DecodeSound compares against the plug-in's text, so the two spellings have to stay the same.
  info.format = kind >= 0 && kind <= 4 ? kFormats[kind] : kind == kPmwKindPlugin ? "own (plug-in)" : "unknown";
  info.channels = int8_t(d.channels);
  info.rate = d.rate;
  info.samples = d.samples;
  info.header_length = r;
  // The range is copied below whether or not it is present; loop tells if it means anything.
  info.loop = kind == kPmwKindOwn && uint16_t(d.range_present) == 1;
  info.loop_start = d.range[0];
  info.loop_end = d.range[2];
  return true;
}

}  // namespace

bool ReadSoundInfo(const std::vector<uint8_t>& file, SoundInfo& info, std::string& error) {
  GuestDecoders g;
  Opened o;
  return Open(g, file, o, info, error);
}

bool DecodeSound(const std::vector<uint8_t>& file, SoundInfo& info, std::vector<int16_t>& frames, std::string& error) {
  GuestDecoders g;
  Opened o;
  if (!Open(g, file, o, info, error)) return false;
  if (info.channels != 1 && info.channels != 2) {
    error = "the title's decoders take one or two channels";
    return false;
  }
  frames.clear();
  int32_t at = info.header_length;
  const int32_t size = int32_t(file.size());
  // The players stop at the declared count; the plug-in's files end a little short of theirs.
  const size_t want = size_t(std::max(info.samples, 0)) * size_t(info.channels);
  while (frames.size() < want) {
    g.Call(PmwDecoderSetInput, o.info, o.file + uint32_t(at), size - at);
    g.Call(PmwDecoderStart, o.info);
    g.Call(PmwDecodeDispatch, o.info);
    int32_t produced = g.Call(PmwDecoderGetSamplesProduced, o.info).s32();
    int32_t consumed = g.Call(PmwDecoderGetBytesConsumed, o.info).s32();
    // The count is tested between frames, so a frame goes in with both of its channels or not at
    // all.
    for (int32_t i = 0; i < produced && frames.size() < want; ++i) {
      for (int c = 0; c < info.channels; ++c) {
        // The ring is planar: with stereo, the right channel's first sample lies 2 * 8256 = 16512
        // bytes in.
        frames.push_back(int16_t(rex::GuestRead16(g.base(), o.ring + 2 * uint32_t(c * kRegion + i))));
      }
    }
    g.Call(PmwDecoderFinish, o.info);
    // A pass without progress would repeat forever with the same input.
    if (produced == 0 || consumed <= 0) break;
    at += consumed;
  }
  if (frames.size() < want && info.format != "own (plug-in)") {
    error = "the file is cut short: it ends after " + std::to_string(frames.size() / size_t(info.channels)) +
            " of its " + std::to_string(info.samples) + " samples";
    return false;
  }
  return true;
}

}  // namespace quarn::data
