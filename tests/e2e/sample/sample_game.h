#pragma once
// The sample game as the program runs it, in this process: the built image and game data
// (build/sample), the kernel, the file system with the storage device's packages in a user data
// folder, the system family (the profile, the device selector, pad 0), the audio family with its
// mixer driven a frame's worth at a time into a capture and the offscreen GL plug-in. The caller
// owns the guest environment and calls GameInit through Open; a second run on the same user data
// folder finds the saves of the first.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "rex/audio/audio_system.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "rex/video/xmv.h"
#include "rex/xam/input.h"
#include "rex/xam/xam.h"
#include "rex/xapi/content.h"
#include "rex/xapi/file_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/offscreen_gl.h"
#include "tests/support/temp_dir.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/text/text.h"

namespace quarn::test {

// The script's own numbering of what is on screen (variable 10).
enum SamplePart : uint32_t {
  kSampleLogo = 1,
  kSampleTitle = 2,
  kSamplePage1 = 3,
  kSamplePage2 = 4,
  kSamplePage3 = 5,
  kSampleChoice = 6,
  kSampleSea = 7,
  kSampleForest = 8,
  kSampleClosing = 9,
  kSampleTitleMenu = 10,
  kSampleNewGameDialog = 11,
  kSampleCursorMenu = 12,
  kSampleHistory = 13,
  kSampleSaveGrid = 14,
  kSampleSaved = 15,
};
inline constexpr uint32_t kSampleVarPart = 10, kSampleVarAnswer = 11, kSampleVarRounds = 12;
inline constexpr uint32_t kSampleFlagSea = 10, kSampleFlagForest = 11;
// What a save keeps of the story: the page, the answer and the ways taken.
inline constexpr uint32_t kSampleVarSavedPage = 300, kSampleVarSavedAnswer = 301;
inline constexpr uint32_t kSampleFlagSavedSea = 400, kSampleFlagSavedForest = 401;

// How long a wait for the game may go on: `most` frames, and past them, frames a millisecond
// apart until four times their time at 60 a second has passed. The players, the reads and the
// movie go by the clock on threads of their own, which a busy machine slows while the frames,
// most of them repeats of the last picture, do not; a wait that fails has then truly hung.
class FrameBudget {
 public:
  explicit FrameBudget(int most)
      : most_(most), until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(most) * 4000 / 60)) {}
  // Whether one more frame may run (it is counted).
  bool More() {
    if (used_++ < most_) return true;
    if (std::chrono::steady_clock::now() >= until_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

 private:
  int most_;
  int used_ = 0;
  std::chrono::steady_clock::time_point until_;
};

class SampleGame {
 public:
  // `user_data`: the folder of the profile and the saved games; empty, a folder of its own.
  explicit SampleGame(GuestEnv& env, std::filesystem::path user_data = {})
      : env_(env), kernel_(env.memory()), user_data_(std::move(user_data)) {
    if (user_data_.empty()) {
      own_user_data_ = std::make_unique<TempDir>("quarn-sample");
      user_data_ = own_user_data_->path();
    }
  }
  ~SampleGame() { Close(); }
  // Ends the run as the program's exit does (the user data folder stays while this object does).
  void Close() {
    if (std::exchange(closed_, true)) return;
    // The middleware's threads go before the services they run on.
    kernel_.Shutdown(std::chrono::seconds(10));
    video_.reset();
    audio_.reset();
    xam_.reset();
    rex::SetService<rex::xam::XamSystem>(nullptr);
    rex::SetService<rex::xam::InputSystem>(nullptr);
    rex::SetService<rex::xapi::FileSystem>(nullptr);
    rex::SetService<rex::kernel::KernelState>(nullptr);
    gl_.Close();
  }
  const std::filesystem::path& user_data() const { return user_data_; }
  SampleGame(const SampleGame&) = delete;
  SampleGame& operator=(const SampleGame&) = delete;

  static std::filesystem::path DataDir() { return QUARN_SAMPLE_DIR; }
  // The sample's own title image into guest memory.
  static void LoadImage(GuestEnv& env) { LoadBuiltImage(env, (DataDir() / "default.xex").string()); }

  // Opens the window and the services and runs GameInit; the image must be loaded. Call with
  // ASSERT_NO_FATAL_FAILURE in tests. The null plug-in opens no window.
  void Open(std::string_view plugin = "gl") {
    rex::gpu::GraphicsOptions o;
    o.pace_presents = false;
    if (plugin == "null") {
      o.plugin = "null";
      o.overlays = false;
      gl_.gfx = rex::gpu::Install(std::move(o));
    } else {
      gl_.Open(std::move(o), "quarn sample");
    }
    rex::SetService(&kernel_);
    auto root = DataDir();
    files_.SetRoot("game", root, true);
    files_.SetRoot("d", root, true);  // the middleware names the game device D:
    files_.SetContent(std::make_unique<rex::xapi::ContentManager>(files_, user_data_, "quarn"));
    rex::SetService<rex::xapi::FileSystem>(&files_);
    rex::audio::AudioOptions a;
    a.mixer_thread = false;
    a.open_device = false;
    audio_ = rex::audio::Install(env_.memory(), a);
    audio_->SetCaptureHook([this](const float* s, uint32_t frames) {
      std::lock_guard lk(sound_mutex_);
      for (uint32_t i = 0; i < 2 * frames; ++i) sound_energy_ += double(s[i]) * s[i];
      sound_samples_ += 2 * frames;
      if (keep_heard_) heard_.insert(heard_.end(), s, s + 2 * frames);
    });
    video_ = rex::video::Install(env_.memory(), rex::video::VideoOptions{movie_clock_});
    rex::xam::XamConfig x;
    x.user_data_root = user_data_;
    xam_ = rex::xam::Install(x);
    xam_->input().ConnectController(kPad, nullptr);
    init_result_ = env_.Call(GameInit).u32();
  }
  uint32_t init_result() const { return init_result_; }
  // The movie player's clock in place of the steady one; set before Open.
  void SetMovieClock(rex::video::ClockFn clock) { movie_clock_ = std::move(clock); }

  // One frame of the title and a frame's worth of mixed sound.
  void Frame() {
    env_.Call(GameFrame);
    audio_->RenderFrames(48000 / 60);
    ++frame_;
  }
  int frame() const { return frame_; }

  void Press(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = kPad;
    e.cbutton.button = button;
    xam_->input().HandleEvent(e);
  }
  // Held for one frame and let go over the next.
  void Tap(uint8_t button) {
    Press(button, true);
    Frame();
    Press(button, false);
    Frame();
  }
  // Frames until the script shows `part`, at most `most`; whether it came. The longest stretch
  // without a press, the woods path's moments to the closing picture, takes about 1,300 frames.
  bool RunTo(uint32_t part, int most = 3000) {
    for (FrameBudget b(most); Var(kSampleVarPart) != part && b.More();) Frame();
    return Var(kSampleVarPart) == part;
  }

  // Frames until the main window's text shows whole (a voiced one reveals with its voice, which
  // streams on its own threads: each frame gives them a millisecond); whether it did.
  bool RunToRevealed(int most = 600) {
    for (FrameBudget b(most); !Revealed() && b.More();) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Revealed();
  }
  // The script's state words, for a wait that failed: the part, the scene's moment and its frame
  // counters, the paths' sounds (playing, asked, frames waited, ended) and channel 1's sound.
  std::string State() {
    std::string out;
    for (uint32_t n : {10u, 104u, 105u, 107u, 109u, 190u, 191u, 192u, 193u, 2088u}) {
      out += " var[" + std::to_string(n) + "]=" + std::to_string(Var(n));
    }
    return out;
  }
  bool Revealed() { return env_.Call(MsgSlotGetParam, 0u, kRevealState).u32() == kRevealed; }

  uint32_t Var(uint32_t n) { return env_.Read32(env_.Read32(gScriptVars.addr) + 4 * n); }
  bool Flag(uint32_t n) { return env_.Call(GameTestFlag, n).u32() != 0; }

  // The mean square of the sound mixed since the last call (0 for silence).
  double TakeSoundPower() {
    std::lock_guard lk(sound_mutex_);
    double e = sound_samples_ ? sound_energy_ / double(sound_samples_) : 0.0;
    sound_energy_ = 0;
    sound_samples_ = 0;
    return e;
  }

  rex::gpu::GraphicsSystem& gfx() { return *gl_.gfx; }

 private:
  static constexpr SDL_JoystickID kPad = 1000;
  static constexpr uint32_t kRevealState = 5, kRevealed = 2;  // the main slot's reveal state: all shown

  GuestEnv& env_;
  OffscreenGl gl_;
  rex::kernel::KernelState kernel_;
  rex::xapi::FileSystem files_;
  std::unique_ptr<rex::audio::AudioSystem> audio_;
  std::unique_ptr<rex::video::VideoSystem> video_;
  rex::video::ClockFn movie_clock_;
  bool closed_ = false;
  std::unique_ptr<TempDir> own_user_data_;
  std::filesystem::path user_data_;
  std::unique_ptr<rex::xam::XamSystem> xam_;
  uint32_t init_result_ = 0;
  int frame_ = 0;
  std::mutex sound_mutex_;
  double sound_energy_ = 0;
  uint64_t sound_samples_ = 0;

 public:
  // The mixed sound itself (stereo frames, left first, 48000 a second), kept from KeepHeard on.
  void KeepHeard() {
    std::lock_guard lk(sound_mutex_);
    keep_heard_ = true;
    heard_.clear();
  }
  std::vector<float> TakeHeard() {
    std::lock_guard lk(sound_mutex_);
    return std::exchange(heard_, {});
  }

  // The system family: the achievements written, the presenter of the system's views.
  rex::xam::XamSystem& xam() { return *xam_; }

 private:
  bool keep_heard_ = false;
  std::vector<float> heard_;

 public:
  // The Extras menu's entries, each on the list the script keeps it in: Gallery, Sounds and
  // Theatre on the Extras list (variable 10 = 40), Collection and Statistics on its Records list
  // (130), Erase all data on the Records' Data list (131, shown while the device holds the game's
  // data, flag 801); Back is B on the Extras list.
  enum ExtrasEntry : uint32_t {
    kExtrasGallery,
    kExtrasSounds,
    kExtrasCollection,
    kExtrasStatistics,
    kExtrasTheatre,
    kExtrasErase,
    kExtrasBack
  };
  // From the Extras list (open or coming): each list on the way to `entry` waited for, its cursor
  // moved there by the d-pad and A pressed; whether every list came and took it.
  bool TakeExtras(uint32_t entry) {
    switch (entry) {
      case kExtrasGallery: return ChooseOnList(kExtrasList, 0);
      case kExtrasSounds: return ChooseOnList(kExtrasList, 1);
      case kExtrasTheatre: return ChooseOnList(kExtrasList, 3);
      case kExtrasCollection:
      case kExtrasStatistics:
      case kExtrasErase: return ChooseOnList(kExtrasList, 2) && TakeRecords(entry);
      case kExtrasBack:
        if (!RunTo(kExtrasList)) return false;
        Tap(SDL_CONTROLLER_BUTTON_B);
        return true;
    }
    return false;
  }
  // The same from the Records list, for Collection, Statistics and Erase all data.
  bool TakeRecords(uint32_t entry) {
    constexpr uint32_t kFlagDataOnDevice = 801;
    bool data = Flag(kFlagDataOnDevice);
    switch (entry) {
      case kExtrasCollection: return ChooseOnList(kRecordsList, 0);
      case kExtrasStatistics: return ChooseOnList(kRecordsList, data ? 2 : 1);
      case kExtrasErase: return data && ChooseOnList(kRecordsList, 1) && ChooseOnList(kDataList, 0);
    }
    return false;
  }
  // Frames until the script shows `list` (variable 10), the list's cursor (variable 1741) moved
  // to `button` and A pressed; whether it came and the cursor got there.
  bool ChooseOnList(uint32_t list, uint32_t button) {
    constexpr uint32_t kVarListCursor = 1741;
    if (!RunTo(list)) return false;
    for (int i = 0; i < 4; ++i) Frame();
    for (int i = 0; i < 6 && Var(kVarListCursor) != button; ++i) {
      Tap(Var(kVarListCursor) < button ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_UP);
      for (int f = 0; f < 12; ++f) Frame();  // a picture list's change of picture
    }
    if (Var(kVarListCursor) != button) return false;
    Tap(SDL_CONTROLLER_BUTTON_A);
    return true;
  }
  static constexpr uint32_t kExtrasList = 40, kRecordsList = 130, kDataList = 131;
};

// A test of whole runs of the program on one user data folder of its own: each run a new guest,
// the services and GameInit; Restart ends the program and starts it again on the same folder.
class SampleRunsFixture : public ::testing::Test {
 protected:
  explicit SampleRunsFixture(const char* folder) : user_data_(folder) {}
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }
  void TearDown() override {
    game_.reset();
    env_.reset();
  }
  void Start() {
    env_ = std::make_unique<GuestEnv>();
    SampleGame::LoadImage(*env_);
    game_ = std::make_unique<SampleGame>(*env_, user_data_.path());
    ASSERT_NO_FATAL_FAILURE(game_->Open());
    ASSERT_EQ(game_->init_result(), 1u);
  }
  void Restart() {
    game_.reset();
    env_.reset();
    ASSERT_NO_FATAL_FAILURE(Start());
  }

  SampleGame& game() { return *game_; }
  uint32_t Word(uint32_t addr) { return env_->Read32(addr); }

  TempDir user_data_;
  std::unique_ptr<GuestEnv> env_;
  std::unique_ptr<SampleGame> game_;
};

}  // namespace quarn::test
