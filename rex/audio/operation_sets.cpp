/*
 * Holds voice changes back until their operation set is committed, or applies them at once. Submit
 * and Commit both end in Apply, which looks the voice up by address at that moment.
 */
#include "rex/audio/operation_sets.h"

#include <algorithm>

namespace rex::audio {

void OperationSets::Apply(const Operation& op, VoiceSet& voices) {
  Voice* v = voices.Find(op.voice);
  // A voice may be gone before its operation is applied; the change is then dropped.
  if (!v) return;
  switch (op.kind) {
    case Operation::kStart: v->started = true; break;
    case Operation::kStop: v->started = false; break;
    case Operation::kVolume: v->volume = op.value; break;
    // With max_ratio 2, a request for 3 becomes 2 and a request for 0 becomes 1/1024.
    case Operation::kRatio: v->ratio = std::clamp(op.value, kMinFrequencyRatio, v->max_ratio); break;
    case Operation::kMatrix: v->matrices[op.destination] = op.matrix; break;
  }
}

void OperationSets::Submit(Operation op, VoiceSet& voices) {
  if (op.operation_set == kCommitNow) {
    Apply(op, voices);
  } else {
    pending_.push_back(std::move(op));
  }
}

void OperationSets::Commit(uint32_t engine, uint32_t operation_set, VoiceSet& voices) {
  std::vector<Operation> keep;
  for (auto& op : pending_) {
    if (op.engine == engine && (operation_set == kCommitAll || op.operation_set == operation_set)) {
      Apply(op, voices);
    } else {
      keep.push_back(std::move(op));
    }
  }
  pending_ = std::move(keep);
}

void OperationSets::Forget(uint32_t voice) {
  std::erase_if(pending_, [&](const Operation& op) { return op.voice == voice; });
}

}  // namespace rex::audio
