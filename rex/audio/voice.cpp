/*
 * Keeps engines and voices by guest address and turns a voice's queued buffers into float frames,
 * one per call. Playing a frame moves the front buffer's position, and that alone decides when the
 * buffer leaves the queue.
 */
#include "rex/audio/voice.h"

#include <algorithm>

#include "rex/core/endian.h"
#include "rex/core/guest.h"

namespace rex::audio {

bool Voice::PullFrame(const uint8_t* base, float* frame) {
  while (!queue.empty()) {
    Buffer& buf = queue.front();
    if (buf.pos < buf.frames) {
      // Index of the frame's first sample: at stereo frame 3, i is 6, so channel 1 reads sample 7,
      // at byte 14.
      uint32_t i = buf.pos * channels;
      for (uint32_t c = 0; c < channels; ++c) {
        int16_t s;
        if (buf.data) {
          // Submitted sample data is big-endian 16-bit: the guest's own byte order.
          s = load_be<int16_t>(base + Memory::HostOffset(buf.data + 2 * (i + c)));
        } else {
          s = buf.host[i + c];
        }
        frame[c] = float(s) * (1.0f / 32768.0f);
      }
      ++samples_played;
      // A buffer goes back to its owner only once its last frame has been taken.
      if (++buf.pos == buf.frames) queue.pop_front();
      return true;
    }
    // Reached for a buffer with no frames left, such as an empty one; the loop goes on to the
    // next.
    queue.pop_front();
  }
  // Silence writes two floats whatever the channel count, so `frame` needs room for both.
  frame[0] = frame[1] = 0;
  return false;
}

void Voice::ResetResampler() {
  a[0] = a[1] = b[0] = b[1] = 0;
  frac = 0;
}

std::vector<float> DefaultMatrix(uint32_t src, uint32_t dst) {
  std::vector<float> m(size_t(src) * dst, 0.0f);
  if (dst == 1) {
    for (uint32_t s = 0; s < src; ++s) m[s] = 1.0f / float(src);
  } else if (src == 1) {
    // Rows are destinations. This branch fills two of them, so dst must be at least 2.
    m[0 * src] = 1.0f;
    m[1 * src] = 1.0f;
  } else {
    for (uint32_t c = 0; c < std::min(src, dst); ++c) m[c * src + c] = 1.0f;
  }
  return m;
}

Engine* VoiceSet::FindEngine(uint32_t addr) {
  auto it = engines_.find(addr);
  return it == engines_.end() ? nullptr : it->second.get();
}

Voice* VoiceSet::Find(uint32_t addr) {
  auto it = voices_.find(addr);
  return it == voices_.end() ? nullptr : it->second.get();
}

Engine& VoiceSet::AddEngine(uint32_t addr) {
  auto& e = engines_[addr];
  // Adding an address again destroys the engine held there, and pointers to it dangle.
  e = std::make_unique<Engine>();
  e->addr = addr;
  return *e;
}

Voice& VoiceSet::Add(uint32_t addr) {
  auto& v = voices_[addr];
  v = std::make_unique<Voice>();
  v->addr = addr;
  return *v;
}

void VoiceSet::Remove(uint32_t addr) { voices_.erase(addr); }

bool VoiceSet::HasSendsTo(uint32_t voice) const {
  for (const auto& [addr, v] : voices_) {
    if (std::find(v->sends.begin(), v->sends.end(), voice) != v->sends.end()) return true;
  }
  return false;
}

}  // namespace rex::audio
