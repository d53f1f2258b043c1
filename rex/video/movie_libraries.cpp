/*
 * Defines functions under FFmpeg's own names that pass each call on to libraries opened with
 * dlopen. The first call that needs a library goes through Symbol and Ready to Open, which runs
 * once and opens all five; the function found is then kept in a static of the forwarding call.
 * When a library or function is absent, the call returns its failure value instead. The handles
 * and the error are settled once Open has run, while the log level has a mutex, because
 * av_log_set_level can come before, during or after the opening.
 */
#include "rex/video/movie_libraries.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/log.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "rex/core/log.h"

namespace rex::video {
namespace {

auto Log() { return rex::log::Get("video"); }

// Index into both kNames and Libraries::handles, and the order of opening: a library comes after
// those it depends on. A new entry needs its name at the same position in kNames.
enum Library { kAvutil, kSwresample, kSwscale, kAvcodec, kAvformat, kLibraryCount };

// The versions the headers were built against; each library's own dependencies come with it.
constexpr const char* kNames[kLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// `handles`, `open` and `error` are written inside the call_once and read after it, which orders
// them between threads without a lock. The level fields are reached outside it and need
// level_mutex.
struct Libraries {
  std::once_flag once;
  void* handles[kLibraryCount] = {};
  bool open = false;
  std::string error;
  // A log level asked for before the libraries were open is given to them once they are.
  std::mutex level_mutex;
  void (*set_level)(int) = nullptr;
  // Kept apart from `level` because 0 is itself a valid FFmpeg log level and cannot stand for "not
  // asked".
  bool level_asked = false;
  int level = 0;
  // The libraries stay open until the process ends.
};

// Gives the shared state without opening anything; code that needs the libraries themselves goes
// through Ready.
Libraries& Libs() {
  static Libraries l;
  return l;
}

// Stops at the first library that fails and is not tried again. Handles opened before it stay set,
// so `open`, not a handle, tells whether the libraries can be used.
void Open(Libraries& l) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLibraryCount; ++i) {
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in the
    // middle of a movie. RTLD_LOCAL keeps the library's names out of the lookups of libraries
    // loaded later.
    l.handles[i] = dlopen(kNames[i], RTLD_NOW | RTLD_LOCAL);
    if (!l.handles[i]) {
      // Read once into a variable: dlerror clears its message when called, so a second call would
      // give null.
      const char* why = dlerror();
      l.error = std::string("cannot open ") + kNames[i] + ": " + (why ? why : "no reason given");
      Log()->error("movies cannot be played: {}", l.error);
      return;
    }
  }
  l.open = true;
  std::lock_guard lk(l.level_mutex);
  // Looked up through the handle, so this is the library's function and not the one of the same
  // name defined below. If level 16 was asked for during the opening, level_asked is true and 16
  // is passed on here; a later request finds set_level filled and calls it directly.
  l.set_level = reinterpret_cast<void (*)(int)>(dlsym(l.handles[kAvutil], "av_log_set_level"));
  if (l.set_level && l.level_asked) l.set_level(l.level);
  Log()->debug("movie libraries open in {:.1f} ms",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

Libraries& Ready() {
  Libraries& l = Libs();
  std::call_once(l.once, [&l] { Open(l); });
  return l;
}

// Null means either that the libraries are not open, which Open has already logged, or that this
// one lacks the function, which is logged here.
void* Symbol(Library library, const char* name) {
  Libraries& l = Ready();
  if (!l.open) return nullptr;
  void* p = dlsym(l.handles[library], name);
  if (!p) Log()->error("{} has no {}; movies that need it fail", kNames[library], name);
  return p;
}

}  // namespace

bool MovieLibrariesOpen(std::string* why) {
  Libraries& l = Ready();
  if (!l.open && why) *why = l.error;
  return l.open;
}

}  // namespace rex::video

// The calls rex/video makes, under FFmpeg's names, seen only inside this program (never by the
// libraries themselves). Each finds its function once; without it the call fails as FFmpeg's
// calls do: a negative error, a null object, or nothing done.
#define REX_MOVIE_CALL(library, ret, name, params, args, failed) \
  extern "C" __attribute__((visibility("hidden"))) ret name params { \
    static auto* const fn = reinterpret_cast<decltype(&::name)>(rex::video::Symbol(rex::video::library, #name)); \
    if (!fn) return failed; \
    return fn args; \
  }
#define REX_NOTHING

namespace {
// What a call that returns an error gives while the libraries are not open.
constexpr int kNoLibrary = AVERROR(ENOSYS);
}  // namespace

// libavutil
REX_MOVIE_CALL(kAvutil, AVFrame*, av_frame_alloc, (void), (), nullptr)
REX_MOVIE_CALL(kAvutil, void, av_frame_free, (AVFrame * *frame), (frame), REX_NOTHING)
REX_MOVIE_CALL(kAvutil, void, av_frame_unref, (AVFrame * frame), (frame), REX_NOTHING)

extern "C" __attribute__((visibility("hidden"))) int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
  // Written out in full and not with REX_MOVIE_CALL because its fallback has to fill the caller's
  // buffer, not just return a value.
  static auto* const fn =
      reinterpret_cast<decltype(&::av_strerror)>(rex::video::Symbol(rex::video::kAvutil, "av_strerror"));
  if (fn) return fn(errnum, errbuf, errbuf_size);
  // `why` stays empty when the libraries are open and only this function is absent, which selects
  // the fixed text below; otherwise it holds the reason the opening failed.
  std::string why;
  rex::video::MovieLibrariesOpen(&why);
  if (errbuf_size)
    std::snprintf(errbuf, errbuf_size, "%s", why.empty() ? "the movie libraries lack av_strerror" : why.c_str());
  return 0;
}

// Asked when the video system starts, so it never waits for the libraries to open.
extern "C" __attribute__((visibility("hidden"))) void av_log_set_level(int level) {
  rex::video::Libraries& l = rex::video::Libs();
  // Open takes this mutex only after its last dlopen, so the wait here is short. Whichever of the
  // two comes second sees what the first one stored, and the level is not lost.
  std::lock_guard lk(l.level_mutex);
  l.level_asked = true;
  l.level = level;
  if (l.set_level) l.set_level(level);
}

// libavcodec
REX_MOVIE_CALL(kAvcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id), nullptr)
REX_MOVIE_CALL(kAvcodec, const char*, avcodec_get_name, (enum AVCodecID id), (id), "unknown")
REX_MOVIE_CALL(kAvcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec), nullptr)
REX_MOVIE_CALL(kAvcodec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
               (codec, par), kNoLibrary)
REX_MOVIE_CALL(kAvcodec, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
               (avctx, codec, options), kNoLibrary)
REX_MOVIE_CALL(kAvcodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx), REX_NOTHING)
REX_MOVIE_CALL(kAvcodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt),
               kNoLibrary)
REX_MOVIE_CALL(kAvcodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame),
               kNoLibrary)
REX_MOVIE_CALL(kAvcodec, AVPacket*, av_packet_alloc, (void), (), nullptr)
REX_MOVIE_CALL(kAvcodec, void, av_packet_free, (AVPacket * *pkt), (pkt), REX_NOTHING)
REX_MOVIE_CALL(kAvcodec, void, av_packet_unref, (AVPacket * pkt), (pkt), REX_NOTHING)

// libavformat
REX_MOVIE_CALL(kAvformat, int, avformat_open_input,
               (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
               (ps, url, fmt, options), kNoLibrary)
REX_MOVIE_CALL(kAvformat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options), (ic, options),
               kNoLibrary)
REX_MOVIE_CALL(kAvformat, void, avformat_close_input, (AVFormatContext * *s), (s), REX_NOTHING)
REX_MOVIE_CALL(kAvformat, int, av_find_best_stream,
               (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                const AVCodec** decoder_ret, int flags),
               (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags), kNoLibrary)
REX_MOVIE_CALL(kAvformat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt), kNoLibrary)

// libswscale
REX_MOVIE_CALL(kSwscale, struct SwsContext*, sws_getCachedContext,
               (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                const double* param),
               (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param), nullptr)
REX_MOVIE_CALL(kSwscale, int, sws_scale,
               (struct SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                int srcSliceH, uint8_t* const dst[], const int dstStride[]),
               (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride), kNoLibrary)
REX_MOVIE_CALL(kSwscale, void, sws_freeContext, (struct SwsContext * swsContext), (swsContext), REX_NOTHING)

// libswresample
REX_MOVIE_CALL(kSwresample, int, swr_alloc_set_opts2,
               (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                int in_sample_rate, int log_offset, void* log_ctx),
               (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
                log_offset, log_ctx),
               kNoLibrary)
REX_MOVIE_CALL(kSwresample, int, swr_init, (struct SwrContext * s), (s), kNoLibrary)
REX_MOVIE_CALL(kSwresample, void, swr_free, (struct SwrContext * *s), (s), REX_NOTHING)
REX_MOVIE_CALL(kSwresample, int, swr_get_out_samples, (struct SwrContext * s, int in_samples), (s, in_samples),
               kNoLibrary)
REX_MOVIE_CALL(kSwresample, int, swr_convert,
               (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
               (s, out, out_count, in, in_count), kNoLibrary)
