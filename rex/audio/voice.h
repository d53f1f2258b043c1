#pragma once
// The host state of engines and voices, keyed by the guest address of their objects.
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rex/audio/xaudio2.h"

namespace rex::audio {

// A submitted buffer: big-endian samples in guest memory, or host-order samples it owns.
struct Buffer {
  uint32_t flags = 0;
  uint32_t data = 0;  // guest address of the first frame; 0 for host samples
  std::vector<int16_t> host;
  uint32_t frames = 0;
  uint32_t pos = 0;
  uint32_t context = 0;
};

struct Voice {
  uint32_t addr = 0;
  uint32_t engine = 0;
  bool mastering = false;
  uint32_t channels = 2;
  uint32_t rate = kMixRate;
  uint32_t flags = 0;
  float max_ratio = kDefaultFrequencyRatio;
  std::vector<uint32_t> sends;
  // Output matrix per destination voice: destination channels x channels, destination-major.
  std::unordered_map<uint32_t, std::vector<float>> matrices;
  float volume = 1.0f;
  float ratio = 1.0f;
  bool started = false;
  std::deque<Buffer> queue;
  uint64_t samples_played = 0;
  // Resampler: the output lies between frame a and frame b at fraction `frac`.
  float a[2] = {0, 0};
  float b[2] = {0, 0};
  double frac = 0;
  std::vector<float> mix;  // mastering voices: this block's input, frames x channels

  // Takes the next source frame into `frame` (silence and false when the queue is empty).
  bool PullFrame(const uint8_t* base, float* frame);
  bool silent() const { return queue.empty() && a[0] == 0 && a[1] == 0 && b[0] == 0 && b[1] == 0; }
  void ResetResampler();
};

struct Engine {
  uint32_t addr = 0;
  uint32_t mastering = 0;
};

// The level matrix a new send starts with: stereo straight through, mono on both channels,
// anything into mono averaged.
std::vector<float> DefaultMatrix(uint32_t source_channels, uint32_t destination_channels);

class VoiceSet {
 public:
  Engine* FindEngine(uint32_t addr);
  Voice* Find(uint32_t addr);
  Engine& AddEngine(uint32_t addr);
  Voice& Add(uint32_t addr);
  void Remove(uint32_t addr);
  // True when a source voice still sends to `voice`.
  bool HasSendsTo(uint32_t voice) const;

  std::unordered_map<uint32_t, std::unique_ptr<Voice>>& voices() { return voices_; }

 private:
  std::unordered_map<uint32_t, std::unique_ptr<Engine>> engines_;
  std::unordered_map<uint32_t, std::unique_ptr<Voice>> voices_;
};

}  // namespace rex::audio
