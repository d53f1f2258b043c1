// Start-up order and the order of one frame, as the stand-ins of the later subsystems see them.
#include <cstring>
#include <thread>

#include "rex/core/call.h"
#include "rex/crt/crt.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/title/shell/shell_fixture.h"
#include "title/script/script.h"
#include "title/script/thread.h"
#include "title/shell/save.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::test {
namespace {

using Names = std::vector<std::string>;

// The title does not run without its start-up script: the smallest one.
void PutStartupScript(const GameFiles& files) {
  // The 362 in the name is the script id that start-up and reset put in slot 0 of gScriptFileIds,
  // which the tests below check. The script holds one label and an end.
  files.Put("script/362.qsc", script_asm::Assemble("start:\n  end\n").file);
}

// Sound start-up brings the middleware's threads up over an empty game folder.
class StartupTest : public GuestTest {
 protected:
  void SetUp() override {
    // The image is loaded first. The game folder and its script are then in place before GameInit
    // runs, since its last steps load script 362.
    LoadBuiltImage(env);
    files = std::make_unique<GameFiles>(env, dir.path());
    PutStartupScript(*files);
    rex::SetService<rex::CallWatchHook>(&recorder);
  }
  void TearDown() override {
    // The hook points at the recorder member, so it is taken out before the fixture and its
    // recorder are destroyed. The files object is dropped next, while its folder still exists.
    rex::SetService<rex::CallWatchHook>(nullptr);
    files.reset();
  }
  uint32_t Word(const rex::GuestGlobal& g, uint32_t i = 0) { return env.Read32(g.addr + 4 * i); }
  CallRecorder recorder;
  TempDir dir{"quarn-startup"};
  std::unique_ptr<GameFiles> files;
};

// Only five of the start-up steps are watched calls. The others are placed by their traces: at
// each watched call the recorder reads the globals they write and tells which of them have already
// run.
TEST_F(StartupTest, InitRunsEachStepOnceInOrder) {
  // Both words start out non-zero so that clearing them can be seen. With a zero here, the checks
  // at DrawInit and SoundInit could not tell a step that ran from one that did not.
  env.Write32(gMsgBoxOpen, 7);
  env.Write32(gStorageChanged, 1);
  std::vector<std::string> problems;
  // Broken orderings are gathered during the run and compared with an empty list after GameInit
  // returns, so one run names all of them.
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  };
  recorder.on_call = [&](const RecordedCall& c) {
    // Each flag stands for a finished step: 255 is the active-pad word for no pad, 48 is the start
    // value of gSetting4, and a zero gStorageChanged shows that the 1 written above was cleared.
    bool inputReady = Word(gActivePad) == 255;
    bool stateReady = Word(gGameFlags) != 0 && Word(gSetting4) == 48;
    bool notifyReady = Word(gStorageChanged) == 0;
    if (c.name == "DrawInit") {
      expect(c.args[0] == 1, "DrawInit gets the linear filter");
      expect(Word(gMsgBoxOpen) == 0, "message-box word cleared before render set-up");
      expect(!inputReady && !stateReady, "render set-up comes before input and state");
    } else if (c.name == "SceneInit") {
      expect(inputReady && stateReady, "input and state come before the scene");
    } else if (c.name == "MsgInit") {
      expect(Word(gSaveFileBuffer) == 0, "save memory comes after the message text");
    } else if (c.name == "ScreenInit") {
      // With the check at MsgInit this brackets the save buffer's allocation: its pointer is still
      // 0 at MsgInit and non-zero at ScreenInit.
      expect(Word(gSaveFileBuffer) != 0, "save memory comes before the screens");
      expect(!notifyReady, "screens come before the notification listener");
    } else if (c.name == "SoundInit") {
      expect(notifyReady, "the listener comes before sound");
      expect(Word(gInitConstant32) == 0, "the 32-byte fill comes after sound");
      expect(Word(gScriptFileIds, 0) != 362, "the start-up script comes after sound");
    }
  };
  EXPECT_EQ(env.Call(GameInit).u32(), 1u);
  // The whole list is compared, so a step that ran twice, or another recorded call, fails here as
  // well as a wrong order.
  EXPECT_EQ(recorder.Names(), (Names{"DrawInit", "SceneInit", "MsgInit", "ScreenInit", "SoundInit"}));
  EXPECT_EQ(problems, Names{});
  EXPECT_EQ(Word(gScriptFileIds, 0), 362u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Word(gInitConstant32, i), shell::kInitConstant32[i]);
}

class FrameTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    env.Call(GameInputInit);
    env.Call(ScriptInitThreads);
    // Calls recorded during set-up are dropped, so a test starts with an empty list.
    recorder.calls.clear();
  }
  // A thread of group 0 running `text`, laid in slot 0's buffer.
  uint32_t StartScript(const std::string& text) {
    auto r = script_asm::Assemble(text);
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    // The file goes straight to the address held in slot 0 of gScriptFiles, with no file load. It
    // is copied before the label lookup, because the thread's script pointer must lead into this
    // text. The text has to assemble cleanly and fit the slot's buffer.
    std::memcpy(rex::GuestHost(base, Word(gScriptFiles, 0)), r.file.data(), r.file.size());
    uint32_t t = env.Call(ScriptAllocThread, 0u).u32();
    rex::GuestRef<ScriptThread>(base, t).script_ptr = env.Call(ScriptLabelAddress, 0u, 0u).u32();
    return t;
  }
  Names Frame() {
    // Clearing first makes the returned names those of this one frame, however many frames ran
    // before.
    recorder.calls.clear();
    EXPECT_EQ(env.Call(GameFrame).u32(), 0u);
    return recorder.Names();
  }
  // These are the watched calls of a frame in which no script thread is shown. Tests with
  // something to draw insert their extra names into a copy.
  const Names kPlainFrame = {"SoundUpdate", "DrawFrameBegin", "DrawFrameEnd", "SoundServerTick"};
};

// The script carries the evidence. Variable 1730 starts at 77 and becomes 2 in the profile update,
// and the script copies it to 1731. A 77 in 1731 at the sound update would mean that the script
// ran too early, and a value from before the frame that it had not run yet.
TEST_F(FrameTest, FrameStepsComeInOrder) {
  // Read before the frame, because the system update adds one to it; the script must then note
  // this value plus one.
  uint32_t playFrames = Word(gPlayFrameCounter);
  env.Call(GameSetActivePad, 2u);
  SetVar(1730, 77);  // the profile update copies the active pad here
  // The script notes what it sees; the sound update must see its notes.
  StartScript("L0:\n  = var[1731] = var[1730]\n  = var[1732] = mem[" + std::to_string(gPlayFrameCounter.addr) +
              ", 0]\n  yield\n");
  std::vector<std::string> problems;
  recorder.on_call = [&](const RecordedCall& c) {
    if (c.name == "SoundUpdate") {
      if (Var(1731) != 2)
        problems.push_back("profile update did not run before the script, or the script not before sound");
      if (Var(1732) != playFrames + 1) problems.push_back("system update did not run before the script");
    } else if (c.name == "DrawFrameBegin") {
      if (c.args[0] != 1) problems.push_back("the frame is not cleared");
    }
  };
  EXPECT_EQ(Frame(), kPlainFrame);
  EXPECT_EQ(problems, Names{});
}

TEST_F(FrameTest, OneRandomDrawBetweenSoundAndDrawing) {
  // Reseed at the sound update; the first draw seen at the frame's begin must be the second
  // of the new sequence.
  uint32_t seen = 0;
  // The callback both reseeds and draws, so it fixes the two ends of the stretch under test. A
  // frame drawing no number there would leave the first value of the sequence for DrawFrameBegin,
  // and one drawing two would leave the third.
  recorder.on_call = [&](const RecordedCall& c) {
    if (c.name == "SoundUpdate") {
      rex::Call(env.ctx(), base, srand, 1234u);
    } else if (c.name == "DrawFrameBegin") {
      seen = rex::Call(env.ctx(), base, rand).u32();
    }
  };
  std::thread([&] { env.Call(GameFrame); }).join();
  uint32_t x = 1234;
  // The generator's step is repeated here in wrapping 32-bit arithmetic, and bits 16 to 30 are the
  // result. Seed 1234 gives 4068 and then 213, so 213 is expected: the frame itself took 4068.
  for (int i = 0; i < 2; ++i) x = x * 214013u + 2531011u;
  EXPECT_EQ(seen, (x >> 16) & 0x7FFF);

  // With nothing else drawing, N frames advance the sequence by exactly N.
  recorder.on_call = nullptr;
  // The callback was removed just above, since it would reseed with 1234 at every sound update and
  // hide how many numbers the frames took.
  uint32_t after = 0;
  std::thread([&] {
    rex::Call(env.ctx(), base, srand, 99u);
    for (int i = 0; i < 5; ++i) env.Call(GameFrame);
    after = rex::Call(env.ctx(), base, rand).u32();
  }).join();
  x = 99;
  // Five frames take five numbers, so the read after them gets the sixth.
  for (int i = 0; i < 6; ++i) x = x * 214013u + 2531011u;
  EXPECT_EQ(after, (x >> 16) & 0x7FFF);
}

// A reset whose start-up script is gone ends the main thread (the program then exits with 1)
// after the line saying what is wrong with which file.
TEST_F(FrameTest, AResetWithoutItsStartupScriptEndsTheMainThread) {
  // The folder is left empty on purpose: the reset looks for script 362 and finds nothing.
  TempDir dir{"quarn-reset"};
  GameFiles files(env, dir.path());
  SetWord(gResetRequest, 1);
  LogCapture log("script");
  EXPECT_THROW(env.Call(GameFrame), rex::GuestThreadAbort);
  EXPECT_TRUE(log.Contains("script file 362 (game:\\script\\362.qsc): cannot be opened, or is empty"))
      << ::testing::PrintToString(log.lines());
}

// The request is made at the sound update of frame 1. Frame 1 must still finish as a plain frame,
// and frame 2 must have done the whole reset before its own sound update.
TEST_F(FrameTest, ResetRequestedInAFrameActsInTheNextAfterThePoll) {
  TempDir dir{"quarn-reset"};
  GameFiles files(env, dir.path());
  PutStartupScript(files);
  SetWord(gSetting4, 99);
  SetWord(gPlayFrameCounter, 30);
  int frame = 1;
  std::vector<std::string> problems;
  recorder.on_call = [&](const RecordedCall& c) {
    if (frame == 1 && c.name == "SoundUpdate") {
      // Two script commands ask in the same frame.
      SetWord(gResetRequest, 1);
      // Writing 1 twice leaves the same word as writing it once, so the two requests lead to a
      // single reset.
      SetWord(gResetRequest, 1);
    }
    if (frame == 2 && c.name == "SoundUpdate") {  // after the restart
      if (Word(gResetRequest) != 0) problems.push_back("request not cleared");
      if (Word(gSetting4) != 48) problems.push_back("game state not reset");
      if (Word(gScriptFileIds, 0) != 362) problems.push_back("start-up script not loaded again");
    }
  };
  EXPECT_EQ(Frame(), kPlainFrame);
  frame = 2;
  // Slot 0 is emptied between the frames, so a 362 seen in frame 2 can only come from a fresh
  // load.
  SetWord(gScriptFileIds, 0);
  EXPECT_EQ(Frame(), kPlainFrame);
  EXPECT_EQ(problems, Names{});
  // The reset restarted the play-time frame count (the system update then counted this frame).
  EXPECT_EQ(Word(gPlayFrameCounter), 1u);
  frame = 3;
  // A third plain frame shows that play goes on normally after the reset.
  EXPECT_EQ(Frame(), kPlainFrame);
}

TEST_F(FrameTest, Variable1709BindsTheGlyphSheetAfterEveryDrawer) {
  uint32_t t = env.Call(ScriptAllocThread, 0u).u32();
  auto& thread = rex::GuestRef<ScriptThread>(base, t);
  // The shown flag is enough for the scene to be drawn. The suspended flag keeps the thread from
  // running, which matters because its script pointer was not set here.
  thread.flags = kScriptThreadShown | kScriptThreadSuspended;  // drawn, never run
  thread.display_kind = 1;

  Names withScene = kPlainFrame;
  // Index 2 lies between DrawFrameBegin and DrawFrameEnd. The bind is then inserted at index 3,
  // after SceneFrame and still before the frame's end.
  withScene.insert(withScene.begin() + 2, "SceneFrame");
  EXPECT_EQ(Frame(), withScene);

  SetVar(1709, 1);
  Names bound = withScene;
  bound.insert(bound.begin() + 3, "DrawBindSlotShader");
  EXPECT_EQ(Frame(), bound);
  EXPECT_EQ(recorder.Only("DrawBindSlotShader")[0].args[0], 29u);
}

// Seconds on a clock the test moves: 2 ms, then one 60 Hz frame, then none.
TEST_F(FrameTest, TimerMeasuresFromInitToEachUpdate) {
  FakeClock clock;
  // The clock starts at seven seconds rather than zero, so a timer that counted from the clock's
  // own zero would show 350,000,000 ticks at init and fail.
  clock.now_ns = 7'000'000'000;
  rex::SetService<rex::kernel::Clock>(&clock);
  env.Call(GameTimerInit);
  const auto& timer = rex::GuestRef<GameFrameTimer>(base, gFrameTimer);
  EXPECT_EQ(uint64_t(timer.tick_total), 0u);
  EXPECT_EQ(float(timer.total_time), shell::kFrameTimerStart);
  EXPECT_EQ(float(timer.frame_time), shell::kFrameTimerStart);

  clock.now_ns += 2'000'000;
  env.Call(GameTimerUpdate);
  // 2,000,000 ns at 50 MHz is 0.002 * 50,000,000 = 100,000 ticks.
  EXPECT_EQ(uint64_t(timer.tick_total), 100'000u);  // of the 50 MHz counter
  EXPECT_FLOAT_EQ(float(timer.frame_time), 0.002f);
  EXPECT_FLOAT_EQ(float(timer.total_time), 0.002f);

  clock.now_ns += 16'666'667;
  env.Call(GameTimerUpdate);
  // 16,666,667 ns is not a whole number of ticks (about 833,333.35), so this check and the next
  // allow a small difference.
  EXPECT_NEAR(float(timer.frame_time), 1.0f / 60, 1e-6f);
  EXPECT_NEAR(float(timer.total_time), 0.002f + 1.0f / 60, 1e-6f);

  env.Call(GameTimerUpdate);
  EXPECT_EQ(float(timer.frame_time), 0.0f);
  EXPECT_NEAR(float(timer.total_time), 0.002f + 1.0f / 60, 1e-6f);
  // The clock is a local, so the service must let go of it before the test returns.
  rex::SetService<rex::kernel::Clock>(nullptr);
}

TEST_F(FrameTest, TimerAndStartUpFillTakeTheirConstantsFromTheImage) {
  const auto& timer = rex::GuestRef<GameFrameTimer>(base, gFrameTimer);
  env.Call(GameTimerInit);
  float secondsScale = timer.scale;
  // The constants are changed in guest memory and GameTimerInit is run again. A unit 1000 times
  // larger must give a scale 1000 times larger, which values built into the code would not.
  rex::GuestWriteF32(base, gFrameTimerConstants.addr + offsetof(shell::GameFrameTimerConstants, unit), 1000.0f);
  rex::GuestWriteF32(base, gFrameTimerConstants.addr + offsetof(shell::GameFrameTimerConstants, start), 0.5f);
  env.Call(GameTimerInit);
  EXPECT_FLOAT_EQ(float(timer.scale), 1000.0f * secondsScale);
  EXPECT_EQ(float(timer.total_time), 0.5f);
  EXPECT_EQ(float(timer.frame_time), 0.5f);

  // Word 3 of the fill's source, 12 bytes in, is changed before GameInit copies it. Word 2 must
  // keep its usual value, so the copy goes word for word.
  env.Write32(gInitConstant32Value.addr + 4 * 3, 0x12345678);
  TempDir dir{"quarn-startup"};
  GameFiles files(env, dir.path());
  PutStartupScript(files);
  env.Call(GameInit);
  EXPECT_EQ(Word(gInitConstant32, 3), 0x12345678u);
  EXPECT_EQ(Word(gInitConstant32, 2), shell::kInitConstant32[2]);
}

}  // namespace
}  // namespace quarn::test
