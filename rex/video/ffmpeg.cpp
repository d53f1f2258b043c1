/*
 * Opens FFmpeg's libraries with dlopen on a thread of its own and fills a table of function
 * pointers from them. StartLoadingFfmpeg begins that work once; Ffmpeg begins it if nothing did,
 * waits for the result and publishes the table. FfmpegLoaded reads the published pointer without a
 * check, so a successful Ffmpeg call must come first. The macro is defined ahead of the header so
 * that names such as av_log_set_level stay plain member names here and do not expand to
 * FfmpegLoaded() calls.
 */
#define REX_FFMPEG_NO_NAMES
#include "rex/video/ffmpeg.h"

#include <dlfcn.h>

#include <atomic>
#include <future>
#include <mutex>

extern "C" {
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

namespace rex::video {
namespace {

std::string SharedName(const char* library, int major) {
  return std::string("lib") + library + ".so." + std::to_string(major);
}

struct Load {
  FfmpegFunctions functions;
  std::string error;
  bool ok = false;
};

std::once_flag g_start;
std::shared_future<const Load*> g_load;
std::atomic<const FfmpegFunctions*> g_loaded{nullptr};

// The result is static because the shared future carries only its address. It runs once, under
// g_start, so nothing writes to the result after the future is ready.
const Load* LoadDefault() {
  static Load load;
  load.ok = LoadFfmpeg(DefaultFfmpegLibraryNames(), &load.functions, &load.error);
  // Failures are reported through the program's own log; FFmpeg keeps to real errors.
  if (load.ok) load.functions.av_log_set_level(AV_LOG_ERROR);
  return &load;
}

}  // namespace

FfmpegLibraryNames DefaultFfmpegLibraryNames() {
  return {SharedName("avutil", LIBAVUTIL_VERSION_MAJOR), SharedName("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
          SharedName("swscale", LIBSWSCALE_VERSION_MAJOR), SharedName("avcodec", LIBAVCODEC_VERSION_MAJOR),
          SharedName("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

bool LoadFfmpeg(const FfmpegLibraryNames& names, FfmpegFunctions* out, std::string* error) {
  struct Library {
    const std::string* file;
    void* handle = nullptr;
  };
  Library avutil{&names.avutil}, swresample{&names.swresample}, swscale{&names.swscale}, avcodec{&names.avcodec},
      avformat{&names.avformat};
  // Each after the ones it needs.
  for (Library* l : {&avutil, &swresample, &swscale, &avcodec, &avformat}) {
    l->handle = dlopen(l->file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l->handle) {
      const char* why = dlerror();
      *error = "cannot open " + *l->file + ": " + (why ? why : "unknown error");
      return false;
    }
  }
  // Filled apart from `out`, which is therefore left untouched when a function is missing.
  FfmpegFunctions f;
#define REX_FFMPEG_FIND(library, name) \
  f.name = reinterpret_cast<decltype(f.name)>(dlsym(library.handle, #name)); \
  if (!f.name) { \
    *error = "no " #name " in " + *library.file; \
    return false; \
  }
  REX_FFMPEG_FUNCTIONS(REX_FFMPEG_FIND)
#undef REX_FFMPEG_FIND
  *out = f;
  return true;
}

void StartLoadingFfmpeg() {
  std::call_once(g_start, [] { g_load = std::async(std::launch::async, LoadDefault).share(); });
}

const FfmpegFunctions* Ffmpeg(std::string* error) {
  StartLoadingFfmpeg();
  const Load* load = g_load.get();
  if (!load->ok) {
    if (error) *error = "FFmpeg is not available (" + load->error + ")";
    return nullptr;
  }
  // Release pairs with the acquire in FfmpegLoaded: a thread that sees the pointer also sees the
  // filled table. Repeated calls store the same address.
  g_loaded.store(&load->functions, std::memory_order_release);
  return &load->functions;
}

const FfmpegFunctions& FfmpegLoaded() { return *g_loaded.load(std::memory_order_acquire); }

}  // namespace rex::video
