#pragma once
// Headless runs, for bug reports, CI and benchmarks: end after N presented frames, write
// frames to PNG files, feed pad 0 from a script, print the frame statistics at exit, write the
// mixed sound to a WAV file; with a frame limit, present each frame without waiting for its
// deadline (unpaced).
//
// Input script: one step a line, `FRAME [BUTTON ...]`: from FRAME on (the number of frames
// presented so far; 0 is the start), pad 0 holds exactly the buttons named (none: all
// released) until the next step. Frames go up from line to line; `#` starts a comment. Button
// names (any case): UP DOWN LEFT RIGHT A B X Y LB RB LT RT START BACK LS RS and RS_UP RS_DOWN
// RS_LEFT RS_RIGHT (the right stick). They press the keys of pad 0's keyboard mapping, so the
// title reads them through the same path as the keyboard.
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rex::audio {
class AudioSystem;
class WavWriter;
}  // namespace rex::audio
namespace rex::gpu {
class GraphicsSystem;
}
namespace rex::xam {
class InputSystem;
}

namespace rex::headless {

struct InputStep {
  uint64_t frame = 0;
  std::vector<SDL_Scancode> keys;
  std::string buttons;  // as written, for the log
};

// Null with `error` ("LINE: why") for a bad script.
std::optional<std::vector<InputStep>> ParseInputScript(const std::string& text, std::string* error);

// The key of pad 0's keyboard mapping for a script button name (any case), or
// SDL_SCANCODE_UNKNOWN.
SDL_Scancode ScriptButtonKey(const std::string& name);

struct FrameShot {
  uint64_t frame = 0;  // 1 is the first presented frame
  std::string path;
};

// `FRAME:FILE,...`; null with `error` for an empty list, an item without a file, a frame that
// is not a whole number of 1 or more.
std::optional<std::vector<FrameShot>> ParseScreenshotList(const std::string& text, std::string* error);

// Plays a script into an input system as key presses and releases.
class InputScriptPlayer {
 public:
  explicit InputScriptPlayer(std::vector<InputStep> steps) : steps_(std::move(steps)) {}
  // Applies the step of `frame` (frames presented so far), if there is one.
  void Apply(uint64_t frame, xam::InputSystem& input);

 private:
  std::vector<InputStep> steps_;
  size_t next_ = 0;
  std::vector<SDL_Scancode> held_;
};

// RGBA rows, top row first, as an 8-bit RGB PNG (alpha dropped: the screen has none).
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
              std::string* error);

class HeadlessRun {
 public:
  // From the settings frames, screenshot, screenshot_at, input_script, frame_stats,
  // audio_capture and unpaced; null with `error` for a bad value (an unreadable or bad script, a
  // bad list, a screenshot frame after the last frame, a capture file that cannot be made,
  // unpaced without a frame limit).
  static std::unique_ptr<HeadlessRun> FromSettings(std::string* error);
  ~HeadlessRun();

  // The frame limit, or 0 for none.
  uint64_t frame_limit() const { return frames_; }
  // Presents do not wait for their deadlines.
  bool unpaced() const { return unpaced_; }
  // Called with the last frame presented (on the presenting thread); the run should end.
  std::function<void()> on_last_frame;

  // Pad 0 before the first frame.
  void Start(xam::InputSystem* input);
  // From now on the mix goes to the --audio_capture file, if there is one (until Finish).
  void CaptureAudio(audio::AudioSystem* audio);
  // After each present, on the presenting thread (the GL context's). After the last frame it
  // holds a guest thread until it is asked to stop, so that no later frame is presented.
  void AfterPresent(uint64_t frame, gpu::GraphicsSystem& graphics);
  // At exit, once the presenting thread has stopped: writes the last frame for --screenshot,
  // waits for the frame files, closes the sound capture and prints the frame statistics. False
  // (logged) when a frame file or the capture could not be written.
  bool Finish(gpu::GraphicsSystem* graphics);

 private:
  HeadlessRun() = default;
  void Shoot(const std::string& path, gpu::GraphicsSystem& graphics);

  uint64_t frames_ = 0;
  std::string screenshot_;
  std::vector<FrameShot> shots_;
  bool frame_stats_ = false;
  bool unpaced_ = false;
  audio::AudioSystem* audio_ = nullptr;
  std::unique_ptr<audio::WavWriter> capture_;
  std::optional<InputScriptPlayer> script_;
  xam::InputSystem* input_ = nullptr;
  bool screenshot_written_ = false;
  uint64_t last_frame_ = 0;
  // The latest frame for --screenshot when the run has no frame limit.
  std::vector<uint8_t> last_pixels_;
  uint32_t last_width_ = 0, last_height_ = 0;
  std::vector<std::future<std::string>> writes_;  // each: empty, or why it failed
};

}  // namespace rex::headless
