// quarn-data sound play: plays one sound file the way the game does. The file is packed into an
// archive of its own in a scratch folder, the middleware comes up with the sound manager's four
// calls (serving on this thread), and a player plays the archive's entry through the platform's
// audio engine: to the audio device, or with --capture to a WAV file of the mixer's output.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rex/audio/audio_system.h"
#include "rex/audio/wav_file.h"
#include "rex/audio/xaudio2.h"
#include "rex/xapi/file_system.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/output.h"
#include "title/pmw/play/players.h"
#include "tools/quarn_data/archive.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/guest_session.h"

namespace quarn::data {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWorkArea = 360932;  // a stream channel's area in the sound manager
constexpr uint32_t kMixFrames = 512;
// An upper bound for both playing loops, so a player that reaches no end state cannot hold the
// command forever.
constexpr int kMaxSeconds = 3600;

// A scratch folder that goes with the command.
class ScratchDir {
 public:
  // mkdtemp rewrites the X's inside t's own buffer. If it fails, path_ stays empty, and Run
  // reports that before it uses the folder.
  ScratchDir() {
    std::string t = (fs::temp_directory_path() / "quarn-play-XXXXXX").string();
    if (char* p = mkdtemp(t.data())) path_ = p;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Run sets up the host services and Play drives the guest calls on top of them. Close has to
// follow Run whatever it returned, while the session is still alive.
class Player {
 public:
  Player(GuestSession& g, bool capture) : g_(g), capture_(capture) {}

  int Run(const fs::path& file, const std::string& capture_path) {
    if (dir_.path().empty()) return Fail("cannot make a scratch folder");
    fs::path sounds = dir_.path() / "sound";
    // copy_file overwrites ec, so a folder that could not be made surfaces as the failed copy, and
    // one test covers both steps.
    std::error_code ec;
    fs::create_directories(sounds, ec);
    fs::copy_file(file, sounds / file.filename(), ec);
    if (ec) return Fail("cannot read " + file.string());
    std::vector<PackedFile> packed;
    std::string error;
    if (!PackArchive(sounds, dir_.path() / "play.qar", dir_.path() / "play.toc", packed, error)) return Fail(error);

    files_.SetRoot("game", dir_.path().string(), true);
    files_.SetRoot("d", dir_.path().string(), true);
    rex::SetService<rex::xapi::FileSystem>(&files_);
    audio_ = rex::audio::Install(g_.memory(), {!capture_, !capture_});
    // The samples are interleaved stereo, two floats a frame. The lock pairs with the one around
    // WriteWav, since both touch mixed_.
    audio_->SetCaptureHook([this](const float* s, uint32_t frames) {
      std::lock_guard lock(mutex_);
      if (capture_) mixed_.insert(mixed_.end(), s, s + 2 * frames);
    });
    int rc = Play();
    // files_ goes with this object, so the service pointer is withdrawn on success and failure
    // alike, before the result is looked at.
    rex::SetService<rex::xapi::FileSystem>(nullptr);
    if (rc == 0 && capture_) {
      std::lock_guard lock(mutex_);
      if (!rex::audio::WriteWav(capture_path, mixed_, 48000, &error)) return Fail("cannot write " + capture_path);
      std::printf("%s: %zu frames at 48000 Hz\n", capture_path.c_str(), mixed_.size() / 2);
    }
    return rc;
  }

  // The engine and the threads go before the guest memory does.
  void Close() {
    g_.kernel().Shutdown(std::chrono::seconds(10));
    // mutex_ and mixed_ are declared after audio_ and would be destroyed before it. Resetting the
    // engine here ends it while the members its capture hook uses still exist.
    audio_.reset();
  }

 private:
  int Fail(const std::string& why) {
    std::fprintf(stderr, "quarn-data sound play: %s\n", why.c_str());
    return 1;
  }

  // Calls a method through the object's own table: the slot number gives the address, and the
  // object goes in again as the first argument, as a C++ this does.
  template <typename... A>
  rex::CallResult Method(uint32_t object, uint32_t slot, A... args) {
    return rex::CallIndirect(g_.ctx(), g_.base(), rex::audio::MethodAddress(g_.base(), object, slot), object, args...);
  }

  // Follows the player's voice slot to the engine voice and asks for its state. The second word of
  // the answer is the number of queued buffers. A voice that is not there yet, or a failed query,
  // counts as 0.
  uint32_t Queued(uint32_t player) {
    uint8_t* base = g_.base();
    uint32_t slot = rex::GuestRef<pmw::PmwPlayerHandle>(base, player).voice_slot;
    uint32_t voice = rex::GuestRef<pmw::PmwVoiceSlot>(base, slot).voice;
    uint32_t ev = voice ? uint32_t(rex::GuestRef<pmw::PmwVoiceObject>(base, voice).engine_voice) : 0;
    if (!ev || Method(ev, rex::audio::voice_slot::kGetState, out_).u32() != rex::audio::kOk) return 0;
    return rex::GuestRead32(base, out_ + 4);
  }

  int Play() {
    // Several calls write their result to this one guest block, so a value has to be read out
    // before the next call that uses it.
    out_ = g_.heap().Alloc(64, true);
    if (g_.Call(XAudio2Create, out_, 0u, 16u).u32() != rex::audio::kOk) return Fail("no audio engine");
    uint32_t engine = rex::GuestRead32(g_.base(), out_);
    // Two channels at 48000 Hz have to agree with the hook's two floats a frame and the rate given
    // to WriteWav.
    if (Method(engine, rex::audio::engine_slot::kCreateMasteringVoice, out_, 2u, 48000u, 0u, 0u, 0u).u32() !=
        rex::audio::kOk) {
      return Fail("no mastering voice");
    }
    uint32_t mastering = rex::GuestRead32(g_.base(), out_);
    g_.Call(PmwInitAudioOutput, engine, mastering);
    uint32_t root = g_.heap().Alloc(8, true);
    rex::GuestWrite32(g_.base(), root, g_.Text("game:\\"));
    g_.Call(PmwInitFileSystem, root);
    g_.Call(PmwInitThreads, 1, 0u);  // served on this thread, tick by tick
    g_.Call(PmwInitLibrary);

    uint32_t image = g_.heap().Alloc(0x1000, true, 64);
    if (g_.Call(PmwMemLoadStart, 0, g_.Text("play.qar"), 0u, image, 0x1000u).s32() != 0) return Fail(g_.LastError());
    // State 2 keeps the loop waiting and 3 is success. The servers run on this thread, so the load
    // needs the PmwExecuteServers call in the loop to advance. Running out of passes in state 2
    // ends in the failure below.
    int32_t st = 2;
    for (int i = 0; i < 100000 && st == 2; ++i) {
      g_.Call(PmwExecuteServers);
      st = g_.Call(PmwMemLoadGetState, 0).s32();
      if (st == 2) std::this_thread::yield();
    }
    if (st != 3) return Fail("the archive's table did not load");

    uint32_t area = g_.heap().Alloc(kWorkArea, true, 64);
    uint32_t player = g_.Call(PmwPlayerCreate, 2, area, kWorkArea);
    if (!player) return Fail(g_.LastError());
    g_.Call(PmwPlayerSetSource, player, 0);  // play a loop once, then on to the end
    g_.Call(PmwPlayerStartSource, player, 0, 0);
    auto tick = std::chrono::steady_clock::now();
    int32_t state = 0;
    for (long pass = 0;; ++pass) {
      g_.Call(PmwExecuteServers);
      state = g_.Call(PmwPlayerGetState, player).s32();
      if (state == pmw::kPlayerFinished || state == pmw::kPlayerError || state == pmw::kPlayerStopped) break;
      // In the ending state the last block is rendered although fewer than two are queued; waiting
      // for a second one would leave it there until the pass limit.
      if (capture_) {
        // The mixer runs by hand, only while the voice has blocks queued: a capture has no gaps.
        if (Queued(player) >= 2 || state == pmw::kPlayerEnding) audio_->RenderFrames(kMixFrames);
        // 3600 * 48000 / 512 is 337,500 mixer steps; times 4 gives 1,350,000 passes, which leaves
        // room for passes that render nothing.
        if (pass > long(kMaxSeconds) * 48000 / kMixFrames * 4) break;
      } else {
        tick += std::chrono::microseconds(1000000 / 60);
        std::this_thread::sleep_until(tick);
        if (pass > long(kMaxSeconds) * 60) break;
      }
    }
    // Lets the tail out: 4096 frames are about 85 ms of capture, and the device gets 200 ms. A
    // loop stopped by its pass limit comes through here too and then fails on its state.
    if (capture_) {
      audio_->RenderFrames(4096);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (state != pmw::kPlayerFinished) {
      return Fail("the player ended in state " + std::to_string(state) + ": " + g_.LastError());
    }
    std::printf("played %d samples at %d Hz, %d channel(s)\n", g_.Call(PmwPlayerGetSampleCount, player).s32(),
                g_.Call(PmwPlayerGetSampleRate, player).s32(), g_.Call(PmwPlayerGetChannelCount, player).s32());
    g_.Call(PmwPlayerDestroy, player);
    return 0;
  }

  GuestSession& g_;
  bool capture_;
  ScratchDir dir_;
  rex::xapi::FileSystem files_;
  std::unique_ptr<rex::audio::AudioSystem> audio_;
  std::mutex mutex_;
  std::vector<float> mixed_;
  uint32_t out_ = 0;
};

}  // namespace

int SoundPlay(int argc, char** argv) {
  std::string file, capture;
  // A second file name, an unknown option or a --capture without its value clears file, which
  // becomes the usage error below.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--capture" && i + 1 < argc) {
      capture = argv[++i];
    } else if (file.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    return kUsageError;
  }
  GuestSession g(64u << 20);
  Player p(g, !capture.empty());
  int rc = p.Run(file, capture);
  p.Close();
  return rc;
}

}  // namespace quarn::data
