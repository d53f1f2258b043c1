#pragma once
// FFmpeg's libraries are opened at run time, not linked: with their own dependencies they are
// over a hundred libraries, and binding them before `main` held up every start-up, movie or not.
// The program starts the load on a thread of its own at start-up (StartLoadingFfmpeg), beside
// the window and the runtime; the first movie waits for it if it is not done.
//
// Code that calls FFmpeg includes this header in place of FFmpeg's own: it includes those, and
// then names each function it uses after its entry in the table below, as GL loaders do, so the
// calls read as FFmpeg's. A function missing from the list is a link error. (The loader itself
// defines REX_FFMPEG_NO_NAMES first.)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

// X(library, function): each function the program calls and the library that holds it.
#define REX_FFMPEG_FUNCTIONS(X) \
  X(avutil, av_frame_alloc) \
  X(avutil, av_frame_free) \
  X(avutil, av_frame_unref) \
  X(avutil, av_log_set_level) \
  X(avutil, av_strerror) \
  X(swresample, swr_alloc_set_opts2) \
  X(swresample, swr_convert) \
  X(swresample, swr_free) \
  X(swresample, swr_get_out_samples) \
  X(swresample, swr_init) \
  X(swscale, sws_freeContext) \
  X(swscale, sws_getCachedContext) \
  X(swscale, sws_scale) \
  X(avcodec, av_packet_alloc) \
  X(avcodec, av_packet_free) \
  X(avcodec, av_packet_unref) \
  X(avcodec, avcodec_alloc_context3) \
  X(avcodec, avcodec_find_decoder) \
  X(avcodec, avcodec_free_context) \
  X(avcodec, avcodec_get_name) \
  X(avcodec, avcodec_open2) \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame) \
  X(avcodec, avcodec_send_packet) \
  X(avformat, av_find_best_stream) \
  X(avformat, av_read_frame) \
  X(avformat, avformat_close_input) \
  X(avformat, avformat_find_stream_info) \
  X(avformat, avformat_open_input)

namespace rex::video {

struct FfmpegFunctions {
#define REX_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
  REX_FFMPEG_FUNCTIONS(REX_FFMPEG_MEMBER)
#undef REX_FFMPEG_MEMBER
};

// The libraries' file names (their major versions are the headers'), in the order they are opened.
struct FfmpegLibraryNames {
  std::string avutil, swresample, swscale, avcodec, avformat;
};
FfmpegLibraryNames DefaultFfmpegLibraryNames();

// Opens the libraries and finds every function; false with `error` (which library or function,
// and why) when one is missing. Nothing is closed again: the functions stay valid for the
// process's life. For the program's own set use Ffmpeg().
bool LoadFfmpeg(const FfmpegLibraryNames& names, FfmpegFunctions* out, std::string* error);

// Starts loading the default libraries on a thread of its own, once; later calls do nothing.
void StartLoadingFfmpeg();

// The functions, once loaded (starting the load here if nothing did, and waiting for it); null
// with `error` set when the libraries cannot be loaded.
const FfmpegFunctions* Ffmpeg(std::string* error = nullptr);

// The loaded table: only call after Ffmpeg() has given one.
const FfmpegFunctions& FfmpegLoaded();

}  // namespace rex::video

#ifndef REX_FFMPEG_NO_NAMES
#define av_frame_alloc (::rex::video::FfmpegLoaded().av_frame_alloc)
#define av_frame_free (::rex::video::FfmpegLoaded().av_frame_free)
#define av_frame_unref (::rex::video::FfmpegLoaded().av_frame_unref)
#define av_log_set_level (::rex::video::FfmpegLoaded().av_log_set_level)
#define av_strerror (::rex::video::FfmpegLoaded().av_strerror)
#define swr_alloc_set_opts2 (::rex::video::FfmpegLoaded().swr_alloc_set_opts2)
#define swr_convert (::rex::video::FfmpegLoaded().swr_convert)
#define swr_free (::rex::video::FfmpegLoaded().swr_free)
#define swr_get_out_samples (::rex::video::FfmpegLoaded().swr_get_out_samples)
#define swr_init (::rex::video::FfmpegLoaded().swr_init)
#define sws_freeContext (::rex::video::FfmpegLoaded().sws_freeContext)
#define sws_getCachedContext (::rex::video::FfmpegLoaded().sws_getCachedContext)
#define sws_scale (::rex::video::FfmpegLoaded().sws_scale)
#define av_packet_alloc (::rex::video::FfmpegLoaded().av_packet_alloc)
#define av_packet_free (::rex::video::FfmpegLoaded().av_packet_free)
#define av_packet_unref (::rex::video::FfmpegLoaded().av_packet_unref)
#define avcodec_alloc_context3 (::rex::video::FfmpegLoaded().avcodec_alloc_context3)
#define avcodec_find_decoder (::rex::video::FfmpegLoaded().avcodec_find_decoder)
#define avcodec_free_context (::rex::video::FfmpegLoaded().avcodec_free_context)
#define avcodec_get_name (::rex::video::FfmpegLoaded().avcodec_get_name)
#define avcodec_open2 (::rex::video::FfmpegLoaded().avcodec_open2)
#define avcodec_parameters_to_context (::rex::video::FfmpegLoaded().avcodec_parameters_to_context)
#define avcodec_receive_frame (::rex::video::FfmpegLoaded().avcodec_receive_frame)
#define avcodec_send_packet (::rex::video::FfmpegLoaded().avcodec_send_packet)
#define av_find_best_stream (::rex::video::FfmpegLoaded().av_find_best_stream)
#define av_read_frame (::rex::video::FfmpegLoaded().av_read_frame)
#define avformat_close_input (::rex::video::FfmpegLoaded().avformat_close_input)
#define avformat_find_stream_info (::rex::video::FfmpegLoaded().avformat_find_stream_info)
#define avformat_open_input (::rex::video::FfmpegLoaded().avformat_open_input)
#endif
