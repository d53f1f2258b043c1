/*
 * Drives a run without a person at it: plays a written list of button changes on pad 0, saves
 * chosen frames as PNG files and records the sound. FromSettings checks the flags and returns null
 * with a reason when one is bad. Start and then AfterPresent, called for each frame, feed the
 * input player and take the pictures; Finish collects the results and reports failures. PNG
 * encoding runs in async tasks and sound arrives on the mixer's thread, so both must be finished
 * with before the object goes.
 */
#include "rex/app/headless.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "rex/app/cvars.h"
#include "rex/audio/audio_system.h"
#include "rex/audio/wav_file.h"
#include "rex/core/log.h"
#include "rex/gpu/graphics_system.h"
#include "rex/kernel/thread.h"
#include "rex/xam/input.h"

namespace rex::headless {
namespace {

auto Log() { return rex::log::Get("app"); }

// The keys of pad 0's keyboard mapping (rex/xam/input.cpp), one per button.
struct ScriptButton {
  const char* name;
  SDL_Scancode key;
};
// Scripted buttons travel as key events, so this table and the keyboard mapping must change
// together, or a script would press the wrong button.
constexpr ScriptButton kButtons[] = {
    {"UP", SDL_SCANCODE_UP},       {"DOWN", SDL_SCANCODE_DOWN},   {"LEFT", SDL_SCANCODE_LEFT},
    {"RIGHT", SDL_SCANCODE_RIGHT}, {"A", SDL_SCANCODE_RETURN},    {"B", SDL_SCANCODE_ESCAPE},
    {"X", SDL_SCANCODE_X},         {"Y", SDL_SCANCODE_Y},         {"LB", SDL_SCANCODE_Q},
    {"RB", SDL_SCANCODE_E},        {"LT", SDL_SCANCODE_Z},        {"RT", SDL_SCANCODE_C},
    {"START", SDL_SCANCODE_TAB},   {"BACK", SDL_SCANCODE_DELETE}, {"LS", SDL_SCANCODE_F},
    {"RS", SDL_SCANCODE_G},        {"RS_UP", SDL_SCANCODE_I},     {"RS_DOWN", SDL_SCANCODE_K},
    {"RS_LEFT", SDL_SCANCODE_J},   {"RS_RIGHT", SDL_SCANCODE_L},
};

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The whole text must be digits: from_chars takes no sign for an unsigned type, so "-1" and "+1"
// fail, as does "5a".
bool ParseFrame(const std::string& text, uint64_t* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

SDL_Scancode ScriptButtonKey(const std::string& name) {
  std::string n = Upper(name);
  for (const auto& b : kButtons)
    if (n == b.name) return b.key;
  return SDL_SCANCODE_UNKNOWN;
}

std::optional<std::vector<InputStep>> ParseInputScript(const std::string& text, std::string* error) {
  std::vector<InputStep> steps;
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines count too, so the number in a message is the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    auto fail = [&](const std::string& why) {
      *error = std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    InputStep step;
    if (!ParseFrame(word, &step.frame)) return fail("'" + word + "' is not a frame number (0 or more)");
    // Strictly rising frames let the player walk the list once with a single index.
    if (!steps.empty() && step.frame <= steps.back().frame) {
      return fail("frame " + word + " does not come after frame " + std::to_string(steps.back().frame));
    }
    // A line with a frame number alone leaves the key list empty, which releases every held
    // button.
    while (words >> word) {
      SDL_Scancode key = ScriptButtonKey(word);
      if (key == SDL_SCANCODE_UNKNOWN) return fail("'" + word + "' is not a button name");
      // A button named twice gives one key, so one press event.
      if (std::find(step.keys.begin(), step.keys.end(), key) == step.keys.end()) step.keys.push_back(key);
      step.buttons += (step.buttons.empty() ? "" : " ") + Upper(word);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::optional<std::vector<FrameShot>> ParseScreenshotList(const std::string& text, std::string* error) {
  std::vector<FrameShot> shots;
  size_t start = 0;
  while (true) {
    // Commas split first, so a path cannot hold one. An empty item, as after a trailing comma, has
    // no colon and is refused.
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The first colon splits: `60:a:b.png` is frame 60 and the file `a:b.png`.
    size_t colon = item.find(':');
    FrameShot shot;
    if (colon == std::string::npos || colon + 1 == item.size()) {
      *error = "'" + item + "' is not FRAME:FILE.png";
      return std::nullopt;
    }
    if (!ParseFrame(item.substr(0, colon), &shot.frame) || shot.frame == 0) {
      *error = "'" + item.substr(0, colon) + "' is not a frame number (1 or more)";
      return std::nullopt;
    }
    shot.path = item.substr(colon + 1);
    shots.push_back(std::move(shot));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return shots;
}

// A step names the full set of held buttons, not a change. Only the differences from held_ are
// sent: going from A B to B X releases A, presses X and leaves B down without a new event.
void InputScriptPlayer::Apply(uint64_t frame, xam::InputSystem& input) {
  // A step the run passed over (none is skipped: every frame is applied in turn) still holds.
  const InputStep* step = nullptr;
  while (next_ < steps_.size() && steps_[next_].frame <= frame) step = &steps_[next_++];
  // No step is due, so the buttons held so far stay down.
  if (!step) return;
  const std::vector<SDL_Scancode>* keys = &step->keys;
  Log()->debug("input script: frame {}: pad 0 holds {}", frame, step->buttons.empty() ? "nothing" : step->buttons);
  // Goes straight to the input system, not through SDL's event queue, so the change is handed over
  // before Apply returns.
  auto send = [&](SDL_Scancode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    input.HandleEvent(e);
  };
  for (SDL_Scancode k : held_)
    if (std::find(keys->begin(), keys->end(), k) == keys->end()) send(k, false);
  for (SDL_Scancode k : *keys)
    if (std::find(held_.begin(), held_.end(), k) == held_.end()) send(k, true);
  held_ = *keys;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
              std::string* error) {
  // Widened to size_t before multiplying, so a large picture cannot wrap in 32 bits. An empty
  // read-back fails here as well.
  if (width == 0 || height == 0 || rgba.size() != size_t(width) * height * 4) {
    *error = "no frame to write";
    return false;
  }
  // Alpha is dropped: four bytes a pixel become three.
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  // libpng's simplified interface needs the structure zeroed and its version set before use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;
  // The row stride of 0 means tightly packed rows, which is how `rgb` was filled.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    *error = image.message[0] ? image.message : "cannot be written";
    png_image_free(&image);
    return false;
  }
  return true;
}

std::unique_ptr<HeadlessRun> HeadlessRun::FromSettings(std::string* error) {
  std::unique_ptr<HeadlessRun> run(new HeadlessRun);
  // A negative count becomes 0, which means no frame limit.
  run->frames_ = uint64_t(std::max(0, rex::cvars::frames.get()));
  run->screenshot_ = rex::cvars::screenshot.get();
  run->frame_stats_ = rex::cvars::frame_stats.get();
  run->unpaced_ = rex::cvars::unpaced.get();
  if (run->unpaced_ && run->frames_ == 0) {
    return *error = "--unpaced: only for a run of --frames N (without a frame limit it would never rest)", nullptr;
  }
  if (const std::string& list = rex::cvars::screenshot_at.get(); !list.empty()) {
    std::string why;
    auto shots = ParseScreenshotList(list, &why);
    if (!shots) return *error = "--screenshot_at: " + why, nullptr;
    for (const FrameShot& s : *shots) {
      // Without a limit any frame is accepted here; Finish reports the ones the run did not reach.
      if (run->frames_ && s.frame > run->frames_) {
        *error = "--screenshot_at: frame " + std::to_string(s.frame) +
                 " comes after the last frame (--frames=" + std::to_string(run->frames_) + ")";
        return nullptr;
      }
    }
    run->shots_ = std::move(*shots);
  }
  if (const std::string& path = rex::cvars::input_script.get(); !path.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return *error = "--input_script: " + path + " is a folder", nullptr;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    // An empty script file is accepted: inserting no characters marks `text` as failed, not `in`.
    if (!in || in.bad()) return *error = "--input_script: " + path + " cannot be read", nullptr;
    std::string why;
    auto steps = ParseInputScript(text.str(), &why);
    // `why` begins with the line number, so the message reads PATH:LINE: reason.
    if (!steps) return *error = "--input_script: " + path + ":" + why, nullptr;
    run->script_.emplace(std::move(*steps));
  }
  // Opened during the settings check, so a path that cannot be opened is refused before the run
  // starts.
  if (const std::string& path = rex::cvars::audio_capture.get(); !path.empty()) {
    run->capture_ = std::make_unique<audio::WavWriter>();
    std::string why;
    if (!run->capture_->Open(path, audio::kMixRate, &why)) return *error = "--audio_capture: " + why, nullptr;
  }
  return run;
}

HeadlessRun::~HeadlessRun() {
  // Matters for a run that ends without Finish. The hook holds a bare pointer to the writer, so it
  // has to be removed before capture_ is destroyed.
  for (auto& w : writes_)
    if (w.valid()) w.wait();
  if (audio_) audio_->SetCaptureHook(nullptr);
}

void HeadlessRun::Start(xam::InputSystem* input) {
  input_ = input;
  // Applies the steps for frame 0; the player keeps its place, and AfterPresent goes on from
  // there.
  if (script_ && input_) script_->Apply(0, *input_);
}

void HeadlessRun::CaptureAudio(audio::AudioSystem* audio) {
  if (!capture_ || !audio) return;
  audio_ = audio;
  // The hook runs on the mixer's thread, which owns the writer until Finish takes the hook away.
  audio_->SetCaptureHook([w = capture_.get()](const float* stereo, uint32_t frames) { w->Append(stereo, frames); });
}

void HeadlessRun::Shoot(const std::string& path, gpu::GraphicsSystem& graphics) {
  uint32_t w = 0, h = 0;
  // The picture is read on the calling thread. The task owns its pixels and path and touches
  // nothing of this object; it returns an empty string for success, else the reason.
  std::vector<uint8_t> pixels = graphics.ReadBackBuffer(&w, &h);
  // The encoding runs beside the title so that it keeps its frame times.
  writes_.push_back(std::async(std::launch::async, [path, w, h, pixels = std::move(pixels)] {
    std::string why;
    return WritePng(path, w, h, pixels, &why) ? std::string() : path + ": " + why;
  }));
}

void HeadlessRun::AfterPresent(uint64_t frame, gpu::GraphicsSystem& graphics) {
  last_frame_ = frame;
  // A frame listed twice is written to both files.
  for (const FrameShot& s : shots_)
    if (s.frame == frame) Shoot(s.path, graphics);
  if (!screenshot_.empty()) {
    // Without a limit any frame may be the last, so each one is read back and kept for Finish.
    // With a limit only the final frame is read.
    if (frames_ == 0) {
      last_pixels_ = graphics.ReadBackBuffer(&last_width_, &last_height_);
    } else if (frame == frames_) {
      Shoot(screenshot_, graphics);
      screenshot_written_ = true;
    }
  }
  if (script_ && input_) script_->Apply(frame, *input_);
  if (frames_ != 0 && frame >= frames_) {
    // The callback belongs to the exact last frame, so a later present cannot start the ending
    // twice.
    if (frame == frames_) {
      Log()->info("{} frames presented: the run ends", frames_);
      if (on_last_frame) on_last_frame();
    }
    // No later frame: the thread stays here until the shutdown stops it.
    if (kernel::GuestThread::Current()) {
      for (;;) kernel::GuestThread::SleepFor(20);
    }
  }
}

// A failure does not stop the remaining steps; it only turns the result false, so one lost picture
// does not cost the sound file.
bool HeadlessRun::Finish(gpu::GraphicsSystem* graphics) {
  bool ok = true;
  if (!screenshot_.empty() && !screenshot_written_) {
    std::string why = "no frame was presented";
    // In a run without a limit, the newest picture kept by AfterPresent is written here, on the
    // calling thread.
    if (last_pixels_.empty() || !WritePng(screenshot_, last_width_, last_height_, last_pixels_, &why)) {
      Log()->error("screenshot {} not written: {}", screenshot_, why);
      ok = false;
    }
  }
  for (const FrameShot& s : shots_) {
    // With last_frame_ at 80, a picture asked for at frame 100 was never taken and counts as a
    // failure.
    if (s.frame > last_frame_) {
      Log()->error("screenshot {} not written: the run ended after frame {}, before frame {}", s.path, last_frame_,
                   s.frame);
      ok = false;
    }
  }
  for (auto& w : writes_) {
    // get() waits for the encoder, so the files are done when Finish returns.
    if (std::string why = w.get(); !why.empty()) {
      Log()->error("screenshot {}", why);
      ok = false;
    }
  }
  writes_.clear();
  if (capture_) {
    // The hook goes before Close, so that the mixer's thread does not append while the file is
    // being closed. Clearing audio_ keeps the destructor from using it again.
    if (audio_) audio_->SetCaptureHook(nullptr);
    audio_ = nullptr;
    std::string why;
    if (capture_->Close(&why)) {
      Log()->info("audio capture: {} frames at {} Hz", capture_->frames(), audio::kMixRate);
    } else {
      Log()->error("audio capture {}", why);
      ok = false;
    }
  }
  if (frame_stats_ && graphics) std::cout << gpu::FormatFrameStats(graphics->timing_summary()) << std::endl;
  return ok;
}

}  // namespace rex::headless
