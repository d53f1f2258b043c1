#pragma once
// A record of every device call, for tests: the call's name and arguments and, for a draw, the
// decoded vertices and the state it drew with.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "rex/gpu/backend.h"

namespace rex::gpu {

struct LoggedVertex {
  float x = 0, y = 0, z = 0, w = 1;
  uint32_t diffuse = 0;  // ARGB
  std::array<std::array<float, 2>, 2> tex{};
};

struct DrawStateSnapshot {
  RenderState render;
  uint32_t fvf = 0;
  uint32_t vertex_shader = 0;  // guest addresses
  uint32_t pixel_shader = 0;
  std::array<uint32_t, kMaxSamplers> textures{};
  std::array<SamplerState, kMaxSamplers> samplers{};
};

struct DrawLogEntry {
  std::string call;            // the guest function's name
  std::vector<uint64_t> args;  // integer arguments, in order
  std::vector<float> floats;   // float arguments, in order
  // Draws only.
  uint32_t primitive = 0;
  uint32_t vertex_count = 0;
  std::vector<LoggedVertex> vertices;
  DrawStateSnapshot state;
  bool drawn = false;  // false when the draw was dropped (no shader, bad vertex data)
};

class DrawLog {
 public:
  DrawLogEntry& Add(std::string_view call, std::vector<uint64_t> args = {}, std::vector<float> floats = {}) {
    DrawLogEntry& e = entries_.emplace_back();
    e.call = call;
    e.args = std::move(args);
    e.floats = std::move(floats);
    return e;
  }
  // A deque: references handed out by Add stay valid.
  const std::deque<DrawLogEntry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }

  size_t Count(std::string_view call) const {
    size_t n = 0;
    for (auto& e : entries_) n += e.call == call;
    return n;
  }
  // Entries of one call, in order.
  std::vector<const DrawLogEntry*> All(std::string_view call) const {
    std::vector<const DrawLogEntry*> out;
    for (auto& e : entries_) {
      if (e.call == call) out.push_back(&e);
    }
    return out;
  }
  const DrawLogEntry* Last(std::string_view call) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->call == call) return &*it;
    }
    return nullptr;
  }

 private:
  std::deque<DrawLogEntry> entries_;
};

}  // namespace rex::gpu
