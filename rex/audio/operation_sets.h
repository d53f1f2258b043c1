#pragma once
// Changes held in operation sets: made with a set number, they wait for CommitChanges of that
// set on the voice's engine; set 0 (kCommitNow) applies at once.
#include <cstdint>
#include <vector>

#include "rex/audio/voice.h"

namespace rex::audio {

struct Operation {
  enum Kind { kStart, kStop, kVolume, kRatio, kMatrix } kind;
  uint32_t engine = 0;
  uint32_t operation_set = 0;
  uint32_t voice = 0;
  float value = 0;
  uint32_t destination = 0;
  std::vector<float> matrix;
};

class OperationSets {
 public:
  // Applies `op` now when its set is kCommitNow; otherwise keeps it.
  void Submit(Operation op, VoiceSet& voices);
  // Applies, in the order they were made (so the last change of a value wins), the kept
  // operations of `engine` in `operation_set` (every set for kCommitAll).
  void Commit(uint32_t engine, uint32_t operation_set, VoiceSet& voices);
  // Drops what is kept for a voice that goes.
  void Forget(uint32_t voice);

 private:
  static void Apply(const Operation& op, VoiceSet& voices);

  std::vector<Operation> pending_;
};

}  // namespace rex::audio
