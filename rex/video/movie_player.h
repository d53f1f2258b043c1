#pragma once
// One movie: FFmpeg demuxes and decodes it on a thread of its own into RGBA frames and into
// 48 kHz stereo sound for a source voice of the audio family. Frames are shown by the movie's
// own clock (time since the first frame was asked for), not one per call; the sound starts at
// the same moment and runs at the same real rate, so the two stay in step.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rex::audio {
class AudioSystem;
}

namespace rex::video {

struct MovieFrame {
  uint32_t index = 0;  // 0-based, in decoding order
  double pts = 0;      // seconds from the start of the movie
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first
  // The same pixels as the texels of a linear ARGB texture: bytes A (0xFF), R, G, B, rows of
  // width * 4 bytes. Made by the decoder, so that drawing a frame is a copy.
  std::vector<uint8_t> argb;
};

// Seconds on a monotonic clock; tests substitute their own.
using ClockFn = std::function<double()>;
double SteadySeconds();

class MoviePlayer {
 public:
  // Opens and starts decoding. `audio` and `voice` (a 2-channel 48 kHz source voice) may be
  // null / 0: the sound is then dropped. On failure returns null and sets `error`.
  static std::unique_ptr<MoviePlayer> Open(const std::filesystem::path& path, rex::audio::AudioSystem* audio,
                                           uint32_t voice, ClockFn clock, std::string* error);
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  // Moves to the frame due now. The first call starts the clock and the sound. Returns the
  // frame to show (null before any was decoded); `ended` is set once everything has been
  // shown and played, or after Stop.
  const MovieFrame* Advance(bool* ended);
  void Stop();

  // Frames that have come due (a frame that came due together with a later one is skipped).
  uint32_t frames_shown() const { return frames_shown_; }
  // Calls that waited for the decoder in vain (it was too slow, or nothing more was coming).
  uint32_t late_waits() const { return late_waits_; }
  bool has_video() const { return video_stream_ >= 0; }
  bool has_audio() const { return audio_stream_ >= 0; }
  double frame_rate() const { return frame_rate_; }

 private:
  struct Impl;
  MoviePlayer();
  void Run();
  void ShowFrontLocked();
  bool FeedAudioLocked();
  bool AudioDrained();
  bool AudioLow();
  bool AudioBehind(double t);
  uint32_t VoiceQueued();

  std::unique_ptr<Impl> impl_;
  rex::audio::AudioSystem* audio_ = nullptr;
  uint32_t voice_ = 0;
  ClockFn clock_;
  int video_stream_ = -1, audio_stream_ = -1;
  double frame_rate_ = 30;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<MovieFrame> frames_;
  // Frames shown and passed, whose buffers the decoder fills again: neither thread frees or
  // maps picture memory while the movie plays.
  std::vector<MovieFrame> spare_;
  std::deque<std::vector<int16_t>> pending_audio_;  // converted sound not yet queued on the voice
  size_t pending_audio_frames_ = 0;
  MovieFrame current_;
  bool has_current_ = false;
  bool eof_ = false;
  bool stop_ = false;
  bool started_ = false;
  bool waiting_for_sound_ = false;
  double start_time_ = 0;
  double end_time_ = 0;  // end of the last frame or sound decoded so far
  double last_video_pts_ = 0;
  uint32_t frames_shown_ = 0;
  uint32_t late_waits_ = 0;
  std::thread thread_;
};

}  // namespace rex::video
