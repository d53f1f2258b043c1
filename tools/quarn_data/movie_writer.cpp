/*
 * Encodes a made-up movie, a colour pattern with an optional sine tone, as MPEG-4 video and 16-bit
 * stereo PCM in one container. WriteMovie sets up the streams, opens the file and writes the
 * header, then feeds one picture and one chunk of tone in turn through Writer::Flush, and finally
 * drains both encoders and writes the trailer. That order is fixed, since the header needs the
 * finished stream parameters and the trailer needs the last packets. Errors travel as short
 * strings, with the empty string meaning success.
 */
#include "tools/quarn_data/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <vector>

namespace quarn::data {

namespace {
// Owns the muxer and both encoders, so an early return from WriteMovie frees whatever was made up
// to then. The two streams belong to `fmt` and go with it.
struct Writer {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  // The file handle hangs on `fmt` and has to be closed before `fmt` is freed. An encoder that was
  // never made is null, which avcodec_free_context accepts.
  ~Writer() {
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    if (fmt) {
      if (fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
  }
  // Sends one frame and writes every packet the encoder has ready, which may be none or several. A
  // null frame starts the final drain. The loop ends well on EAGAIN, when the encoder wants more
  // input, or on EOF, when it is drained.
  std::string Flush(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
    if (avcodec_send_frame(enc, frame) < 0) return "send frame";
    AVPacket* pkt = av_packet_alloc();
    int err;
    while ((err = avcodec_receive_packet(enc, pkt)) >= 0) {
      // Packets come in the encoder's ticks, but writing the header may have changed the stream's
      // time base, so the times are converted for each packet.
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      // The call takes over the packet's data and leaves `pkt` blank, which is why the same packet
      // can be filled again on the next turn.
      if (av_interleaved_write_frame(fmt, pkt) < 0) {
        av_packet_free(&pkt);
        return "write packet";
      }
    }
    av_packet_free(&pkt);
    return (err == AVERROR(EAGAIN) || err == AVERROR_EOF) ? "" : "receive packet";
  }
};
}  // namespace

std::string WriteMovie(const std::filesystem::path& path, const MovieFormat& desc) {
  Writer w;
  // The muxer is chosen by `container`, not by the extension of the path.
  if (avformat_alloc_output_context2(&w.fmt, nullptr, desc.container.c_str(), path.c_str()) < 0) return "muxer";
  const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!vc) return "no mpeg4 encoder";
  w.vs = avformat_new_stream(w.fmt, nullptr);
  w.venc = avcodec_alloc_context3(vc);
  w.venc->width = int(desc.width);
  w.venc->height = int(desc.height);
  w.venc->time_base = AVRational{1, int(desc.fps)};
  w.venc->framerate = AVRational{int(desc.fps), 1};
  w.venc->pix_fmt = AV_PIX_FMT_YUV420P;
  w.venc->gop_size = 5;
  // Asks for constant quality instead of a bit rate; the quantiser 2 is given in FFmpeg's lambda
  // units.
  w.venc->flags |= AV_CODEC_FLAG_QSCALE;
  w.venc->global_quality = FF_QP2LAMBDA * 2;
  // Some containers keep the codec headers in their own header. The flag only works when set
  // before the encoder is opened.
  if (w.fmt->oformat->flags & AVFMT_GLOBALHEADER) w.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.venc, vc, nullptr) < 0) return "open mpeg4";
  // Copied after the open, when the encoder has filled in its extra data.
  avcodec_parameters_from_context(w.vs->codecpar, w.venc);
  w.vs->time_base = w.venc->time_base;
  if (desc.sound) {
    const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!ac) return "no pcm encoder";
    w.as = avformat_new_stream(w.fmt, nullptr);
    w.aenc = avcodec_alloc_context3(ac);
    w.aenc->sample_fmt = AV_SAMPLE_FMT_S16;
    w.aenc->sample_rate = int(desc.sample_rate);
    w.aenc->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    w.aenc->time_base = AVRational{1, int(desc.sample_rate)};
    if (avcodec_open2(w.aenc, ac, nullptr) < 0) return "open pcm";
    avcodec_parameters_from_context(w.as->codecpar, w.aenc);
    w.as->time_base = w.aenc->time_base;
  }
  if (avio_open(&w.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "open file";
  if (avformat_write_header(w.fmt, nullptr) < 0) return "header";

  SwsContext* sws = sws_getContext(int(desc.width), int(desc.height), AV_PIX_FMT_RGB24, int(desc.width),
                                   int(desc.height), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  AVFrame* vf = av_frame_alloc();
  vf->format = AV_PIX_FMT_YUV420P;
  vf->width = int(desc.width);
  vf->height = int(desc.height);
  av_frame_get_buffer(vf, 0);
  std::vector<uint8_t> rgb(size_t(desc.width) * desc.height * 3);
  const uint32_t audio_per_frame = desc.sample_rate / desc.fps;
  uint64_t audio_pts = 0;
  std::string err;
  for (uint32_t i = 0; i < desc.frames && err.empty(); ++i) {
    Rgb c = FrameColour(i);
    for (uint32_t y = 0; y < desc.height; ++y) {
      for (uint32_t x = 0; x < desc.width; ++x) {
        Rgb p = x < desc.width / 2 ? c : kRightColour;
        uint8_t* d = &rgb[(size_t(y) * desc.width + x) * 3];
        d[0] = p.r, d[1] = p.g, d[2] = p.b;
      }
    }
    // The encoder may still hold the last picture's buffer; this gives the frame a buffer of its
    // own before sws_scale writes to it.
    av_frame_make_writable(vf);
    const uint8_t* src[1] = {rgb.data()};
    int stride[1] = {int(desc.width * 3)};
    sws_scale(sws, src, stride, 0, int(desc.height), vf->data, vf->linesize);
    // The time base is 1/fps, so the picture's number is its time.
    vf->pts = i;
    err = w.Flush(w.venc, w.vs, vf);
    // Tested once a chunk, so the track ends on a chunk's end. With 44100 Hz, 30 fps and a limit
    // of 0.05 s (2205 samples), chunks start at 0 and 1470 and the track holds 2940 samples.
    if (desc.sound && err.empty() && double(audio_pts) < desc.sound_seconds * desc.sample_rate) {
      AVFrame* af = av_frame_alloc();
      af->format = AV_SAMPLE_FMT_S16;
      af->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
      af->sample_rate = int(desc.sample_rate);
      af->nb_samples = int(audio_per_frame);
      av_frame_get_buffer(af, 0);
      auto* s = reinterpret_cast<int16_t*>(af->data[0]);
      for (uint32_t k = 0; k < audio_per_frame; ++k) {
        // Time runs on from the samples already written, so the sine joins without a jump between
        // chunks. Its peak is half of full scale.
        double t = double(audio_pts + k) / desc.sample_rate;
        auto v = int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * desc.tone_hz * t)));
        s[2 * k] = v;
        s[2 * k + 1] = v;
      }
      af->pts = int64_t(audio_pts);
      audio_pts += audio_per_frame;
      err = w.Flush(w.aenc, w.as, af);
      av_frame_free(&af);
    }
  }
  // Null frames push out what the encoders still hold; this must come before the trailer.
  if (err.empty()) err = w.Flush(w.venc, w.vs, nullptr);
  if (err.empty() && desc.sound) err = w.Flush(w.aenc, w.as, nullptr);
  av_frame_free(&vf);
  sws_freeContext(sws);
  if (err.empty() && av_write_trailer(w.fmt) < 0) err = "trailer";
  return err;
}

}  // namespace quarn::data
