#pragma once
// The built image with the game state allocated and the threads initialised. Script files come
// from the assembler and are read by the title's file loader from a game folder of the test's.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/title/shell/shell_fixture.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/script/thread.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::test {

// The file loader as the script's loading commands see it, scripted: each poll takes the next
// answer (1 busy, 2 failed, 0 finished; finished once the list is used up). A finished read
// lays the named file into the buffer, as the loader leaves it.
struct LoaderFake {
  std::deque<uint32_t> polls;
  std::map<std::string, std::vector<uint8_t>> files;  // by full name
  struct Start {
    std::string name;
    uint32_t buffer;
  };
  std::vector<Start> starts;
  int disc_errors = 0;

  static inline LoaderFake* current = nullptr;
  explicit LoaderFake() {
    current = this;
    calls_.start = FakeStart;
    calls_.poll = FakePoll;
    calls_.disc_error = FakeDiscError;
    calls_.length = FakeLength;
    rex::SetService(&calls_);
  }
  ~LoaderFake() {
    rex::SetService<script::ScriptLoaderCalls>(nullptr);
    current = nullptr;
  }
  static void FakeStart(PPCContext& ctx, uint8_t* base) {
    rex::Args a(ctx, base);
    current->starts.push_back({reinterpret_cast<const char*>(rex::GuestHost(base, a.u32(1))), a.u32(2)});
  }
  static void FakePoll(PPCContext& ctx, uint8_t* base) {
    uint32_t r = 0;
    if (!current->polls.empty()) {
      r = current->polls.front();
      current->polls.pop_front();
    }
    if (r == 0 && !current->starts.empty()) {
      auto it = current->files.find(current->starts.back().name);
      if (it != current->files.end()) {
        std::memcpy(rex::GuestHost(base, current->starts.back().buffer), it->second.data(), it->second.size());
      }
    }
    rex::Return(ctx, r);
  }
  static void FakeDiscError(PPCContext&, uint8_t*) { ++current->disc_errors; }
  // The fake's files by their size, the rest (the start-up's) as the loader finds them.
  static uint32_t FakeLength(PPCContext& ctx, uint8_t* base, uint32_t name) {
    auto it = current->files.find(reinterpret_cast<const char*>(rex::GuestHost(base, name)));
    return it == current->files.end() ? script::LoaderFileLength(ctx, base, name) : uint32_t(it->second.size());
  }

 private:
  script::ScriptLoaderCalls calls_;
};

class ScriptTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    files_ = std::make_unique<GameFiles>(env, GameRoot());
    env.Call(ScriptInitThreads);
  }

  // The folder the loader reads game:\ from.
  virtual std::filesystem::path GameRoot() { return dir_.path(); }

  static std::vector<uint8_t> Asm(const std::string& text) {
    auto r = script_asm::Assemble(text);
    EXPECT_EQ(r.errors, std::vector<std::string>{}) << text;
    return r.file;
  }
  uint32_t Buffer(uint32_t slot) { return Word(gScriptFiles, slot); }
  // Starts the file in `slot` as the start-up does; the thread's address, 0 when refused.
  uint32_t Start(const std::vector<uint8_t>& file, uint32_t slot = 0, uint32_t number = 362) {
    char name[32];
    std::snprintf(name, sizeof name, "script/%03u.qsc", number);
    files_->Put(name, file);
    if (env.Call(ScriptLoadAndStart, number, slot).u32() == 0) return 0;
    // The thread is the last one of group 0.
    uint32_t tail = gScriptGroups.addr + kScriptThreadBytes;
    return env.Read32(tail + 4);
  }
  uint32_t StartText(const std::string& text, uint32_t slot = 0) { return Start(Asm(text), slot); }
  void ClearVars() { std::memset(rex::GuestHost(base, Word(gScriptVars)), 0, 4 * 3200); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) env.Call(ScriptRunFrame);
  }
  ScriptThread& T(uint32_t addr) { return rex::GuestRef<ScriptThread>(base, addr); }
  uint32_t Pool(uint32_t i) { return gScriptThreadPool.addr + kScriptThreadBytes * i; }
  std::vector<uint32_t> RunList() {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < kScriptRunListWords; ++k) {
      uint32_t a = env.Read32(gScriptRunList.addr + 4 * k);
      if (a == 0) break;
      v.push_back(a);
    }
    return v;
  }
  bool Live(uint32_t addr) {
    // A live record is on its group's list.
    for (uint32_t g = 0; g < 10; ++g) {
      uint32_t head = gScriptGroups.addr + 2 * kScriptThreadBytes * g, tail = head + kScriptThreadBytes;
      auto inPool = [](uint32_t c) { return c - gScriptThreadPool.addr < gScriptThreadPool.size; };
      for (uint32_t c = env.Read32(head + 8), n = 0; c != tail && inPool(c) && n < 40; c = env.Read32(c + 8), ++n) {
        if (c == addr) return true;
      }
    }
    return false;
  }

  TempDir dir_;
  std::unique_ptr<GameFiles> files_;
};

}  // namespace quarn::test
