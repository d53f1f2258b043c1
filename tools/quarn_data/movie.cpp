// quarn-data movie write|info: writes a movie with FFmpeg's encoders and plays one through the
// title's own movie functions, one game frame at a time, counting what it shows and sounds.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "rex/audio/audio_system.h"
#include "rex/audio/xaudio2.h"
#include "rex/video/xmv.h"
#include "rex/xapi/file_system.h"
#include "title/render2d/render2d.h"
#include "title/sound/globals.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/guest_session.h"
#include "tools/quarn_data/movie_writer.h"

namespace quarn::data {
namespace {

// Stops a movie that the title would play for ever.
constexpr uint32_t kMaxGameFrames = 60 * 60 * 10;

// Starts from a small silent-free default, 320 x 180 and 60 pictures at 30 a second with the tone
// MovieFormat sets, and lets the options change it. The results of the option readers are not
// tested here: args.ok() after the loop stops the run before anything is written.
int Write(int argc, char** argv) {
  MovieFormat format{.width = 320, .height = 180, .frames = 60, .fps = 30};
  std::string out;
  ArgReader args("movie", argc, argv);
  for (std::string a; args.Next(a);) {
    if (a == "--frames") {
      args.Number(a, 1, 100000, format.frames);
    } else if (a == "--fps") {
      args.Number(a, 1, 120, format.fps);
    } else if (a == "--size") {
      // Even sizes: the pictures are stored with half-size colour planes.
      if (args.Size(a, 2, 4096, format.width, format.height) && (format.width % 2 || format.height % 2))
        args.Bad(a, "takes even sides");
    } else if (a == "--tone") {
      // One option drives two fields: `--tone 0` leaves the sound track out, and a value such as
      // 880 keeps it and sets the pitch of the sine.
      uint32_t hz = 0;
      args.Number(a, 0, 20000, hz);
      format.sound = hz != 0;
      format.tone_hz = hz;
    } else if (out.empty() && a.rfind("--", 0) != 0) {
      // The first bare word is the output path. A second one, or an unknown option, falls to the
      // last branch and ends with the usage code.
      out = a;
    } else {
      return kUsageError;
    }
  }
  if (!args.ok()) return kUsageError;
  if (out.empty()) return kUsageError;
  std::string err = WriteMovie(out, format);
  if (!err.empty()) return std::fprintf(stderr, "quarn-data movie: %s: %s\n", out.c_str(), err.c_str()), 1;
  return 0;
}

// Plays the file on a simulated clock, so the run does not wait for real time and its counts do
// not depend on the machine's speed.
int Info(const std::string& file) {
  namespace fs = std::filesystem;
  fs::path path = fs::absolute(file);
  if (!fs::is_regular_file(path)) return std::fprintf(stderr, "quarn-data movie: %s: no such file\n", file.c_str()), 1;
  GuestSession session(16 << 20);
  auto audio = rex::audio::Install(session.memory(), {false, false});
  double sound = 0;
  // Adds up the size of each left and right sample, two a frame. The sum stays exactly 0 when
  // nothing but zeros was mixed, and that is how "silent" is told from "sound played" at the end.
  audio->SetCaptureHook([&](const float* s, uint32_t frames) {
    for (uint32_t i = 0; i < 2 * frames; ++i) sound += std::fabs(s[i]);
  });
  rex::xapi::FileSystem files;
  files.SetRoot("game", path.parent_path(), true);
  rex::SetService<rex::xapi::FileSystem>(&files);
  double now = 0;
  // A set of picture indexes, so a picture handed over again counts once: at 30 pictures a second
  // one picture spans two game frames.
  std::set<uint32_t> shown;
  uint32_t width = 0, height = 0;
  int code = 0;
  {
    // The video service reads `now` through this callback and so sees the time the loop below
    // sets. It lives in the inner block and is gone before the file service is unset.
    auto video = rex::video::Install(session.memory(), {[&] { return now; }});
    video->SetFrameSink([&](uint32_t, const rex::video::MovieFrame& f, const rex::video::Rect&) {
      shown.insert(f.index);
      width = f.width, height = f.height;
    });
    // One guest word serves twice: it receives the engine's address, which is read out at once,
    // and then the mastering voice.
    uint32_t out = session.heap().Alloc(4, true);
    session.Call(XAudio2Create, out, 0u, 16u);
    uint32_t engine = rex::GuestRead32(session.base(), out);
    session.CallAt(rex::audio::MethodAddress(session.base(), engine, rex::audio::engine_slot::kCreateMasteringVoice),
                   engine, out, 0u, 0u, 0u, 0u, 0u);
    rex::GuestWrite32(session.base(), gSoundEngine, engine);
    // The "game" root is the movie's own folder, so the title is given only the file name behind
    // it.
    std::string name = "game:\\" + path.filename().string();
    if (session.Call(DrawMovieStart, session.Text(name), 0u).u32() != 1) {
      std::fprintf(stderr, "quarn-data movie: %s: the title's movie start refused it\n", file.c_str());
      code = 1;
    } else {
      bool voice = rex::GuestRead32(session.base(), gDrawMovieVoice) != 0;
      uint32_t frames = 0;
      // A step moves the clock by 1/60 second, mixes the same span of sound and then lets the
      // title update. The step in which the update returns 0 is counted too, and the cap of 36000
      // steps is ten minutes of play.
      while (frames < kMaxGameFrames) {
        ++frames;
        now += 1.0 / 60;
        audio->RenderFrames(rex::audio::kMixRate / 60);
        if (session.Call(DrawMovieUpdate).u32() == 0) break;
      }
      session.Call(DrawMovieStop);
      std::printf("%s: %u x %u, %zu pictures shown over %u game frames; %s\n", file.c_str(), width, height,
                  shown.size(), frames,
                  !voice      ? "no voice"
                  : sound > 0 ? "sound played"
                              : "silent");
    }
  }
  rex::SetService<rex::xapi::FileSystem>(nullptr);
  return code;
}

}  // namespace

int MovieMain(int argc, char** argv) {
  if (argc >= 1 && std::string(argv[0]) == "write") return Write(argc - 1, argv + 1);
  if (argc == 2 && std::string(argv[0]) == "info") return Info(argv[1]);
  return kUsageError;
}

}  // namespace quarn::data
