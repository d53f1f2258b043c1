#include "rex/video/movie_player.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "rex/audio/audio_system.h"
#include "rex/core/log.h"
#include "rex/video/ffmpeg.h"

namespace rex::video {

namespace {
auto Log() { return rex::log::Get("video"); }

constexpr size_t kMaxQueuedFrames = 8;
// Past kMaxQueuedFrames the decoder reads on only while the sound runs low (a file whose sound
// lies far from its pictures), and never past this.
constexpr size_t kHardMaxQueuedFrames = 32;
constexpr uint32_t kLowVoiceBuffers = 2;
// Buffers kept for the decoder to fill again; one a frame taken between two of its reads is plenty.
constexpr size_t kMaxSpareFrames = 4;
// Advance waits for the decoder until the sound reaches this far past the clock...
constexpr double kAudioLead = 0.1;
// ...unless the pictures are this far past the end of the sound, which has then ended.
constexpr double kSoundEndedGap = 0.25;
constexpr uint32_t kMaxVoiceBuffers = 16;                      // about a third of a second of sound
constexpr size_t kMaxPendingAudio = 2 * rex::audio::kMixRate;  // converted but not yet queued
// How long Advance waits for the decoder to reach the frame that is due.
constexpr auto kDecodeWait = std::chrono::milliseconds(200);

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Texel bytes A, R, G, B from R, G, B, A: a word at a time, the bytes moved up one and the first
// made 0xFF (the shift works on the word's value, so it is written for both orders).
void ToArgb(const uint8_t* rgba, uint8_t* argb, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t w;
    std::memcpy(&w, rgba + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::little) {
      w = w << 8 | 0xFFu;
    } else {
      w = w >> 8 | 0xFF000000u;
    }
    std::memcpy(argb + 4 * i, &w, 4);
  }
}
}  // namespace

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct MoviePlayer::Impl {
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecFreer> video;
  std::unique_ptr<AVCodecContext, CodecFreer> audio;
  std::unique_ptr<SwsContext, SwsFreer> sws;
  std::unique_ptr<SwrContext, SwrFreer> swr;
  AVRational video_time_base{1, 1};
  int64_t video_start = AV_NOPTS_VALUE;
  uint32_t next_index = 0;
  uint64_t audio_frames = 0;  // converted so far, at 48 kHz
};

MoviePlayer::MoviePlayer() : impl_(std::make_unique<Impl>()) {}

namespace {
std::unique_ptr<AVCodecContext, CodecFreer> OpenDecoder(AVStream* stream, std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    *error = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
    return nullptr;
  }
  std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
  int err = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
  if (err >= 0) err = avcodec_open2(ctx.get(), codec, nullptr);
  if (err < 0) {
    *error = "cannot open the " + std::string(codec->name) + " decoder: " + AvError(err);
    return nullptr;
  }
  return ctx;
}
}  // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::Open(const std::filesystem::path& path, rex::audio::AudioSystem* audio,
                                               uint32_t voice, ClockFn clock, std::string* error) {
  if (!Ffmpeg(error)) return nullptr;
  std::unique_ptr<MoviePlayer> p(new MoviePlayer());
  p->audio_ = audio;
  p->voice_ = audio ? voice : 0;
  p->clock_ = clock ? std::move(clock) : ClockFn(SteadySeconds);
  AVFormatContext* fmt = nullptr;
  int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
  if (err < 0) {
    *error = AvError(err);
    return nullptr;
  }
  p->impl_->format.reset(fmt);
  if ((err = avformat_find_stream_info(fmt, nullptr)) < 0) {
    *error = AvError(err);
    return nullptr;
  }
  p->video_stream_ = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  p->audio_stream_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (p->video_stream_ < 0 && p->audio_stream_ < 0) {
    *error = "neither pictures nor sound";
    return nullptr;
  }
  if (p->video_stream_ >= 0) {
    AVStream* vs = fmt->streams[p->video_stream_];
    if (!(p->impl_->video = OpenDecoder(vs, error))) return nullptr;
    p->impl_->video_time_base = vs->time_base;
    p->impl_->video_start = vs->start_time;
    AVRational rate = vs->avg_frame_rate.num ? vs->avg_frame_rate : vs->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) p->frame_rate_ = av_q2d(rate);
  }
  if (p->audio_stream_ >= 0) {
    AVStream* as = fmt->streams[p->audio_stream_];
    if (!(p->impl_->audio = OpenDecoder(as, error))) return nullptr;
    AVCodecContext* ac = p->impl_->audio.get();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    err = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, int(rex::audio::kMixRate), &ac->ch_layout,
                              ac->sample_fmt, ac->sample_rate, 0, nullptr);
    if (err >= 0) err = swr_init(swr);
    p->impl_->swr.reset(swr);
    if (err < 0) {
      *error = "cannot convert the sound: " + AvError(err);
      return nullptr;
    }
  }
  p->thread_ = std::thread([raw = p.get()] { raw->Run(); });
  return p;
}

MoviePlayer::~MoviePlayer() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void MoviePlayer::Stop() {
  {
    std::lock_guard lk(mutex_);
    if (stop_) return;
    stop_ = true;
  }
  cv_.notify_all();
  if (voice_) {
    audio_->Stop(voice_, 0, 0);
    audio_->FlushSourceBuffers(voice_);
  }
}

bool MoviePlayer::FeedAudioLocked() {
  if (stop_) return false;
  if (!voice_) {
    pending_audio_.clear();
    pending_audio_frames_ = 0;
    return true;
  }
  while (!pending_audio_.empty()) {
    rex::audio::VoiceStateInfo st;
    if (audio_->GetState(voice_, &st) != rex::audio::kOk || st.buffers_queued >= kMaxVoiceBuffers) return false;
    size_t frames = pending_audio_.front().size() / 2;
    if (audio_->SubmitHostBuffer(voice_, 0, std::move(pending_audio_.front()), 0) != rex::audio::kOk) return false;
    pending_audio_.pop_front();
    pending_audio_frames_ -= frames;
  }
  return true;
}

uint32_t MoviePlayer::VoiceQueued() {
  rex::audio::VoiceStateInfo st;
  return voice_ && audio_->GetState(voice_, &st) == rex::audio::kOk ? st.buffers_queued : 0;
}

bool MoviePlayer::AudioLow() { return voice_ && pending_audio_.empty() && VoiceQueued() < kLowVoiceBuffers; }

bool MoviePlayer::AudioBehind(double t) {
  if (!voice_) return false;
  double decoded = double(impl_->audio_frames) / rex::audio::kMixRate;
  if (decoded >= t + kAudioLead) return false;
  // Pictures decoded well past the end of the sound: the sound track has ended early.
  return !(video_stream_ >= 0 && last_video_pts_ > decoded + kSoundEndedGap);
}

bool MoviePlayer::AudioDrained() {
  if (!voice_) return true;
  if (!pending_audio_.empty()) return false;
  rex::audio::VoiceStateInfo st;
  return audio_->GetState(voice_, &st) != rex::audio::kOk || st.buffers_queued == 0;
}

void MoviePlayer::Run() {
  Impl& m = *impl_;
  std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());

  auto take_video = [&]() {
    AVFrame* f = frame.get();
    MovieFrame out;
    {
      std::lock_guard lk(mutex_);
      if (!spare_.empty()) {
        out = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    out.index = m.next_index++;
    int64_t ts = f->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
      if (m.video_start != AV_NOPTS_VALUE) ts -= m.video_start;
      out.pts = double(ts) * av_q2d(m.video_time_base);
    } else {
      out.pts = out.index / frame_rate_;
    }
    out.width = uint32_t(f->width);
    out.height = uint32_t(f->height);
    out.rgba.resize(size_t(out.width) * out.height * 4);
    m.sws.reset(sws_getCachedContext(m.sws.release(), f->width, f->height, AVPixelFormat(f->format), f->width,
                                     f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m.sws) return;
    uint8_t* dst[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {int(out.width * 4), 0, 0, 0};
    sws_scale(m.sws.get(), f->data, f->linesize, 0, f->height, dst, dst_stride);
    out.argb.resize(out.rgba.size());
    ToArgb(out.rgba.data(), out.argb.data(), out.rgba.size() / 4);
    std::lock_guard lk(mutex_);
    end_time_ = std::max(end_time_, out.pts + 1.0 / frame_rate_);
    last_video_pts_ = std::max(last_video_pts_, out.pts);
    frames_.push_back(std::move(out));
    cv_.notify_all();
  };
  auto take_audio = [&](bool flush) {
    AVFrame* f = frame.get();
    int in = flush ? 0 : f->nb_samples;
    int room = swr_get_out_samples(m.swr.get(), in);
    if (room <= 0) return;
    std::vector<int16_t> pcm(size_t(room) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
    int got = swr_convert(m.swr.get(), out, room, flush ? nullptr : const_cast<const uint8_t**>(f->extended_data), in);
    if (got <= 0) return;
    pcm.resize(size_t(got) * 2);
    std::lock_guard lk(mutex_);
    m.audio_frames += uint64_t(got);
    end_time_ = std::max(end_time_, double(m.audio_frames) / rex::audio::kMixRate);
    pending_audio_frames_ += size_t(got);
    pending_audio_.push_back(std::move(pcm));
    FeedAudioLocked();
  };
  auto drain = [&](AVCodecContext* c, bool is_video) {
    while (avcodec_receive_frame(c, frame.get()) >= 0) {
      if (is_video) {
        take_video();
      } else {
        take_audio(false);
      }
      av_frame_unref(frame.get());
    }
  };

  for (;;) {
    {
      std::unique_lock lk(mutex_);
      // Decode ahead only so far; the sound queue is topped up while waiting.
      for (;;) {
        if (stop_) return;
        FeedAudioLocked();
        if (pending_audio_frames_ < kMaxPendingAudio &&
            (frames_.size() < kMaxQueuedFrames ||
             ((AudioLow() || waiting_for_sound_) && frames_.size() < kHardMaxQueuedFrames))) {
          break;
        }
        cv_.wait_for(lk, std::chrono::milliseconds(5));
      }
    }
    int err = av_read_frame(m.format.get(), pkt.get());
    if (err < 0) {
      if (err != AVERROR_EOF) Log()->warn("movie read stopped: {}", AvError(err));
      if (m.video) {
        avcodec_send_packet(m.video.get(), nullptr);
        drain(m.video.get(), true);
      }
      if (m.audio) {
        avcodec_send_packet(m.audio.get(), nullptr);
        drain(m.audio.get(), false);
        take_audio(true);
      }
      break;
    }
    if (pkt->stream_index == video_stream_ && avcodec_send_packet(m.video.get(), pkt.get()) >= 0) {
      drain(m.video.get(), true);
    } else if (pkt->stream_index == audio_stream_ && avcodec_send_packet(m.audio.get(), pkt.get()) >= 0) {
      drain(m.audio.get(), false);
    }
    av_packet_unref(pkt.get());
  }
  std::unique_lock lk(mutex_);
  eof_ = true;
  cv_.notify_all();
  // Keep the voice fed with what is left until it has all gone in or the movie stops.
  while (!stop_ && !pending_audio_.empty()) {
    FeedAudioLocked();
    cv_.wait_for(lk, std::chrono::milliseconds(5));
  }
}

void MoviePlayer::ShowFrontLocked() {
  std::swap(current_, frames_.front());
  if (has_current_ && spare_.size() < kMaxSpareFrames) spare_.push_back(std::move(frames_.front()));
  frames_.pop_front();
  has_current_ = true;
  ++frames_shown_;
}

const MovieFrame* MoviePlayer::Advance(bool* ended) {
  std::unique_lock lk(mutex_);
  if (!started_ && !stop_) {
    started_ = true;
    start_time_ = clock_();
    if (voice_) audio_->Start(voice_, 0, 0);
  }
  const double t = clock_() - start_time_;
  auto deadline = std::chrono::steady_clock::now() + kDecodeWait;
  // Take every frame that is due; wait a little for the decoder when the due one is not there.
  // The sound is topped up here too, and waited for in the same way when it lags the clock.
  for (;;) {
    FeedAudioLocked();
    bool took = false;
    while (!frames_.empty() && frames_.front().pts <= t + 1e-6) {
      ShowFrontLocked();
      took = true;
    }
    // The decoder waits for room in the queue; it polls too, so only a frame taken wakes it.
    if (took) cv_.notify_all();
    bool pictures = video_stream_ < 0 || !frames_.empty();
    if (stop_ || eof_ || (pictures && !AudioBehind(t))) break;
    // While the sound is awaited the decoder may read further into the pictures, which also
    // shows when the sound has ended before them.
    waiting_for_sound_ = pictures;
    cv_.notify_all();
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
      ++late_waits_;
      break;
    }
  }
  waiting_for_sound_ = false;
  *ended = stop_ || (eof_ && frames_.empty() && t >= end_time_ && AudioDrained());
  return has_current_ ? &current_ : nullptr;
}

}  // namespace rex::video
