#include "rex/gpu/gl/gl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "rex/core/log.h"
#include "rex/ui/overlay.h"

namespace rex::gpu {
namespace {

auto Log() { return rex::log::Get("gpu"); }

constexpr GLuint kScratchUnit = kMaxSamplers;  // uploads and copies, never a sampler's unit

// A nearest-filtered colour texture of its own size with a framebuffer on it, left bound.
void MakeColourTarget(GLuint& texture, GLuint& fbo, GLsizei width, GLsizei height) {
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// Set when the context cannot be made current for tear-down (it is current on another
// thread): GL objects are then left to the process's end instead of deleted.
class GlBackendImpl;
struct GlLife {
  bool lost = false;
  GlBackendImpl* owner = nullptr;  // null once the plug-in is going
};

// A thread that ends with the context current keeps it from every other thread (EGL and GLX
// refuse to make it current elsewhere), so the tear-down could not delete the GL objects: the
// thread that made it current lets go of it as it ends (before a join of it returns).
struct ContextReleaser {
  bool armed = false;
  ~ContextReleaser() {
    if (armed && SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(nullptr, nullptr);
  }
};
thread_local ContextReleaser t_context_releaser;

class GlTexture : public BackendTexture {
 public:
  GlTexture(std::shared_ptr<GlLife> life, uint32_t w, uint32_t h, uint32_t format, uint64_t serial)
      : life(std::move(life)),
        width(w),
        height(h),
        eight_bit(format == kFormatLinear8),
        serial(serial),
        version(serial) {
    glGenTextures(1, &id);
  }
  ~GlTexture() override;
  std::shared_ptr<GlLife> life;
  GLuint id = 0;
  uint32_t width, height;
  bool eight_bit;
  uint64_t serial;   // never reused, unlike the address
  uint64_t version;  // changes with the texels, but for a repeated frame's resolves
  // The frame whose resolve wrote it last, with that resolve's place in the frame, and whether
  // the frame's resolves so far covered it whole (its older texels no longer show).
  uint64_t written_frame = 0;
  uint32_t written_op = 0;
  bool written_whole = false;
  bool stored = false;  // has its GL store; until then it holds zeros
  bool making = false;  // handed to the store maker, and not stored since
  uint64_t created_frame = 0;
};

// Gives the texture bound to GL_TEXTURE_2D a store of w x h, of zeros unless `filled` (the caller
// writes every texel next).
void MakeStore(GLuint id, uint32_t w, uint32_t h, bool eight_bit, bool clear_texture, bool filled) {
  GLenum internal = eight_bit ? GL_R8 : GL_RGBA8, format = eight_bit ? GL_RED : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(w), GLsizei(h), 0, format, GL_UNSIGNED_BYTE, nullptr);
  if (filled) {
    return;
  } else if (clear_texture) {
    glClearTexImage(id, 0, format, GL_UNSIGNED_BYTE, nullptr);
  } else {
    std::vector<uint8_t> zeros(size_t(w) * h * (eight_bit ? 1 : 4));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), format, GL_UNSIGNED_BYTE, zeros.data());
  }
}

// Makes the stores of new large textures on a thread of its own, through a second context that
// shares the first's objects. llvmpipe makes and zero-fills a texture's whole store at the first
// write into it, whatever that write's size: 2,048 page faults for 2048 x 1024, which the frame of
// a picture's first upload would otherwise take on the title's thread.
class StoreMaker {
 public:
  ~StoreMaker() { Stop(); }
  // The context is the second one, current on no thread; the maker owns it from here.
  void Start(SDL_Window* window, SDL_GLContext context, bool clear_texture) {
    window_ = window;
    context_ = context;
    clear_texture_ = clear_texture;
    thread_ = std::thread([this] { Run(); });
  }
  bool running() const { return context_ != nullptr; }
  // Work waits for this, so that start-up has the machine until its first picture is out.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      if (open_) return;
      open_ = true;
    }
    wake_.notify_one();
  }
  void Make(GLuint id, uint32_t width, uint32_t height, bool eight_bit) {
    {
      std::lock_guard lock(mutex_);
      if (failed_) return;
      queue_.push_back({id, width, height, eight_bit});
    }
    wake_.notify_one();
  }
  // Waits until every store asked for so far is made (opening the maker first).
  void Drain() {
    Open();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return failed_ || stop_ || (queue_.empty() && current_ == 0); });
  }
  // Takes the texture back, waiting while its store is being made: true when it was made (it
  // holds zeros); false when it was not, and will not be.
  bool Claim(GLuint id) {
    std::unique_lock lock(mutex_);
    if (auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.id == id; });
        it != queue_.end()) {
      queue_.erase(it);
      return false;
    }
    done_.wait(lock, [&] { return current_ != id; });
    return made_.erase(id) != 0;
  }
  void Stop() {
    if (!context_) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_one();
    thread_.join();
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }

 private:
  struct Job {
    GLuint id;
    uint32_t width, height;
    bool eight_bit;
  };
  void Run() {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || open_; });
      if (stop_) return;
    }
    if (SDL_GL_MakeCurrent(window_, context_) != 0) {
      Log()->warn("gl: the second context cannot be made current ({}); stores are made where first written",
                  SDL_GetError());
      std::lock_guard lock(mutex_);
      failed_ = true;
      queue_.clear();
      done_.notify_all();
      return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      Job job = queue_.front();
      queue_.pop_front();
      current_ = job.id;
      lock.unlock();
      glBindTexture(GL_TEXTURE_2D, job.id);
      MakeStore(job.id, job.width, job.height, job.eight_bit, clear_texture_, false);
      glBindTexture(GL_TEXTURE_2D, 0);
      glFinish();  // done before the title's context uses it
      lock.lock();
      current_ = 0;
      made_.insert(job.id);
      done_.notify_all();
    }
    lock.unlock();
    SDL_GL_MakeCurrent(window_, nullptr);
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool clear_texture_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> queue_;
  GLuint current_ = 0;
  std::unordered_set<GLuint> made_;
  bool open_ = false, stop_ = false, failed_ = false;
  std::thread thread_;
};

class GlShader : public BackendShader {
 public:
  GlShader(GlBackendImpl* owner, ShaderStage stage, GLuint id, std::vector<ShaderConstant> constants, uint64_t serial)
      : owner(owner), stage(stage), id(id), constants(std::move(constants)), serial(serial) {}
  ~GlShader() override;
  GlBackendImpl* owner;
  ShaderStage stage;
  GLuint id;
  std::vector<ShaderConstant> constants;
  uint64_t serial;
};

struct Program {
  struct Upload {
    const ShaderConstant* constant;
    ShaderStage stage;
    GLint location;
  };
  GLuint id = 0;
  bool ok = false;
  GLint target = -1;
  std::vector<Upload> uploads;
  std::vector<uint32_t> sampler_registers;
  uint64_t vertex_generation = 0, pixel_generation = 0;
  int viewport_enable = -1;
};

ui::OverlayFrameStats OverlayStats(const FrameStats& s) {
  return ui::OverlayFrameStats{s.frame_ms,      s.fps, s.frames, s.heap_in_use_bytes, s.physical_in_use_bytes,
                               s.resident_bytes};
}

GLenum BlendFactor(Blend b) {
  switch (b) {
    case Blend::kZero: return GL_ZERO;
    case Blend::kOne: return GL_ONE;
    case Blend::kSrcColor: return GL_SRC_COLOR;
    case Blend::kInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::kSrcAlpha: return GL_SRC_ALPHA;
    case Blend::kInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::kDestColor: return GL_DST_COLOR;
    case Blend::kInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::kDestAlpha: return GL_DST_ALPHA;
    case Blend::kInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::kBlendFactor: return GL_CONSTANT_COLOR;
    case Blend::kInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::kConstantAlpha: return GL_CONSTANT_ALPHA;
    case Blend::kInvConstantAlpha: return GL_ONE_MINUS_CONSTANT_ALPHA;
    case Blend::kSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

GLenum BlendEquation(BlendOp op) {
  switch (op) {
    case BlendOp::kAdd: return GL_FUNC_ADD;
    case BlendOp::kSubtract: return GL_FUNC_SUBTRACT;
    case BlendOp::kMin: return GL_MIN;
    case BlendOp::kMax: return GL_MAX;
    case BlendOp::kRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
  }
  return GL_FUNC_ADD;
}

GLenum PrimitiveMode(uint32_t type) {
  switch (type) {
    case kPointList: return GL_POINTS;
    case kLineList: return GL_LINES;
    case kLineStrip: return GL_LINE_STRIP;
    case kTriangleList: return GL_TRIANGLES;
    case kTriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLE_STRIP;
  }
}

class GlBackendImpl : public Backend {
 public:
  explicit GlBackendImpl(GlBackendOptions options) : options_(std::move(options)) {}
  ~GlBackendImpl() override;

  const char* name() const override { return "gl"; }
  bool Initialize(uint32_t width, uint32_t height) override;
  std::unique_ptr<BackendTexture> CreateTexture(uint32_t width, uint32_t height, uint32_t format) override;
  void UploadTexture(BackendTexture& texture, uint32_t row_begin, uint32_t row_end, const uint8_t* rows,
                     uint32_t pitch) override;
  bool DownloadTexture(BackendTexture& texture, uint8_t* texels, uint32_t pitch) override;
  bool HoldsTexels() const override { return !life_->lost; }
  void MakeStoresNow() override { maker_.Drain(); }
  std::unique_ptr<BackendShader> CreateShader(const CompiledShader& shader) override;
  void Clear(const std::vector<IntRect>& rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
  void Draw(const DrawCall& draw) override;
  void Resolve(const IntRect& source, BackendTexture& texture, int32_t x, int32_t y) override;
  void Present(const FrameStats& stats) override;
  void Swap() override;
  std::vector<uint8_t> ReadBackBuffer() override;
  uint64_t repeated_frames() const override { return repeated_frames_; }

  // Deletes the shader and every program that uses it.
  void ForgetShader(uint64_t serial, GLuint id);
  // Runs the frame's work that uses the texture before it goes.
  void ForgetTexture(GlTexture* t);
  void PrepareTeardown() override;

 private:
  // A frame's work is kept until its present, with a key that holds everything the work reads:
  // the arguments, the vertices, the constants the shaders use, and which texels each texture
  // holds. A frame whose key is the last frame's would raster the same pixels into the same
  // places, so it is not drawn again: the back buffer and the textures hold its picture already.
  struct Op {
    enum class Kind : uint8_t { kClear, kDraw, kResolve } kind = Kind::kClear;
    // Clear: the rectangles are rects_[first, first + count); the colour is `argb`.
    uint32_t first = 0, count = 0, argb = 0;
    // Draw: the call with its vertices and packed constants at offsets into the key.
    DrawCall call;
    RenderState state;
    std::array<SamplerState, kMaxSamplers> samplers{};
    Program* program = nullptr;
    size_t vertices = 0, constants = 0;
    uint64_t vertex_generation = 0, pixel_generation = 0;
    // Resolve.
    IntRect source;
    GlTexture* target = nullptr;
    int32_t x = 0, y = 0;
  };
  template <typename T>
  void Key(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    key_.insert(key_.end(), p, p + sizeof(T));
  }
  void KeyTexture(const GlTexture* t);
  // `filled`: the caller writes every texel at once, so the store need not be cleared first.
  void Store(GlTexture& t, bool filled = false);
  // Takes a texture back from the store maker; true when its store was made.
  bool ClaimStore(GlTexture& t);
  // A made store not used for this many frames goes again: the title makes large textures it
  // uses much later, or never.
  void DropIdleStores();
  static constexpr size_t kMakeStoreBytes = size_t(256) << 10;
  static constexpr uint64_t kKeepMadeStoreFrames = 300;
  StoreMaker maker_;
  std::vector<GlTexture*> making_;
  void TouchBackBuffer(bool fills_it);
  // Runs the kept work now: before anything reads or changes what it uses; the frame is then
  // drawn in full at its present.
  void RunPending();
  void EndFrame();
  void ClearNow(const Op& op, const std::vector<IntRect>& rects);
  // `key` holds the draw's packed constants and vertices.
  void DrawNow(Op& op, const uint8_t* key);
  // Copies from `source`, a colour buffer of the back buffer's size (0: the back buffer).
  void ResolveNow(const Op& op, GLuint source = 0);

  // A resolve that nothing reads in the rest of its frame is mostly overwritten by the next
  // frame's before anything reads it (the scene's capture of each finished frame): its copy is
  // put off. The work that drew the picture since the last whole clear is kept, with the key
  // bytes it reads, and is drawn again into a spare colour buffer, then copied, only when the
  // texture is about to be read or changed in part, or something that work reads is about to
  // change. A later resolve that covers it drops it.
  struct Deferred {
    bool active = false;
    // Nothing has drawn into the back buffer since the resolve: it still holds what the resolve
    // would copy, so the copy needs no redraw and reads none of the kept work's textures.
    bool intact = false;
    Op resolve;
    std::vector<Op> ops;
    std::vector<IntRect> rects;
    std::vector<uint8_t> key;
    std::vector<GlTexture*> reads;  // what the kept work samples
    bool Reads(const GlTexture* t) const { return std::find(reads.begin(), reads.end(), t) != reads.end(); }
  };
  bool Samples(const Op& op, const GlTexture* t) const;
  bool CanDefer(size_t at, size_t clear_at) const;
  void Defer(size_t at, size_t clear_at);
  // What a resolve or draw about to run needs of the put-off copy: made now, dropped, or kept.
  void BeforeResolve(const Op& op);
  void BeforeDraw(const Op& op);
  // Makes the put-off copy now.
  void Settle();
  // Before work that would draw over the back buffer runs: the put-off copy is made now when it
  // will be needed and the back buffer still holds its picture.
  void SettleWhileIntact(bool needed) {
    if (needed && deferred_.active && deferred_.intact) Settle();
  }
  Deferred deferred_;
  const GlTexture* reading_ = nullptr;  // the texture whose read-back runs the kept work
  GLuint spare_fbo_ = 0, spare_colour_ = 0;

  Program& GetProgram(GlShader& vs, GlShader& ps);
  void UploadConstants(Program& p, const Op& op, const uint8_t* key);
  void ApplyState(const RenderState& s);
  void BindSamplers(const Program& p, const Op& op);
  GLuint VertexArray(uint32_t fvf, uint32_t stride);
  void InvalidateCaches();

  std::vector<Op> ops_;
  std::vector<IntRect> rects_;
  std::vector<uint8_t> key_, last_key_;
  bool last_key_valid_ = false;
  bool frame_ran_ = false;  // some of this frame's work ran early, or a texture was uploaded
  uint64_t frame_ = 1;
  std::vector<GlTexture*> written_;  // the textures this frame's resolves write
  uint64_t next_version_ = 1;
  uint64_t back_buffer_version_ = 0;
  bool back_buffer_filled_ = false;  // a clear of the whole target came before any other work
  bool back_buffer_read_ = false;    // work before that saw the back buffer as the last frame left it
  bool back_buffer_touched_ = false;
  uint64_t repeated_frames_ = 0;
  // What the window shows: the back buffer's version, the drawable's size, and whether the
  // overlays were drawn over it.
  bool shown_ = false, shown_overlays_ = false, swap_ = true;
  uint64_t shown_version_ = 0;
  int shown_w_ = 0, shown_h_ = 0;

  GlBackendOptions options_;
  std::shared_ptr<GlLife> life_ = std::make_shared<GlLife>();
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  bool anisotropy_ = false;
  bool clear_texture_ = false;
  GLuint fbo_ = 0, colour_ = 0;
  // The resolve's copy, drawn: a program, an empty vertex array and a framebuffer for the target.
  bool CopyProgram();
  GLuint copy_program_ = 0, copy_vao_ = 0, copy_fbo_ = 0;
  GLint copy_offset_ = -1;
  bool copy_failed_ = false;
  GLuint vbo_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, GLuint> vaos_;
  GLuint samplers_[kMaxSamplers] = {};
  uint64_t next_serial_ = 1;
  std::map<std::pair<uint64_t, uint64_t>, Program> programs_;

  // Caches of what GL holds, to skip redundant calls.
  GLuint cur_program_ = 0;
  GLuint cur_vao_ = 0;
  GLuint unit_texture_[kMaxSamplers] = {};
  SamplerState unit_sampler_[kMaxSamplers];
  bool unit_sampler_valid_[kMaxSamplers] = {};
  int blend_on_ = -1;
  uint32_t blend_word_ = 0xFFFFFFFF;
  int separate_ = -1;
  uint32_t cull_ = 0xFFFFFFFF;
};

GlShader::~GlShader() {
  if (owner) owner->ForgetShader(serial, id);
}

GlTexture::~GlTexture() {
  if (life->owner) life->owner->ForgetTexture(this);
  if (!life->lost) glDeleteTextures(1, &id);
}

void GlBackendImpl::ForgetTexture(GlTexture* t) {
  SettleWhileIntact(deferred_.resolve.target != t && deferred_.Reads(t));
  RunPending();
  if (deferred_.active && deferred_.resolve.target == t) {
    deferred_.active = false;
  } else if (deferred_.active && deferred_.Reads(t)) {
    Settle();
  }
  std::erase(written_, t);
  ClaimStore(*t);
}

bool GlBackendImpl::ClaimStore(GlTexture& t) {
  if (!t.making) return false;
  t.making = false;
  std::erase(making_, &t);
  return maker_.Claim(t.id);
}

void GlBackendImpl::DropIdleStores() {
  for (size_t i = 0; i < making_.size();) {
    GlTexture& t = *making_[i];
    if (frame_ - t.created_frame < kKeepMadeStoreFrames) {
      ++i;
      continue;
    }
    if (ClaimStore(t)) {  // a 1 x 1 image in its place; it holds zeros, unstored, as before
      glActiveTexture(GL_TEXTURE0 + kScratchUnit);
      glBindTexture(GL_TEXTURE_2D, t.id);
      MakeStore(t.id, 1, 1, t.eight_bit, clear_texture_, true);
    }
  }
}

void GlBackendImpl::PrepareTeardown() {
  if (life_->lost) return;
  if (context_ && SDL_GL_GetCurrentContext() != context_ && SDL_GL_MakeCurrent(window_, context_) != 0) {
    Log()->warn("gl: the context is busy on another thread; its objects are left to the process's end");
    life_->lost = true;
  }
}

GlBackendImpl::~GlBackendImpl() {
  maker_.Stop();
  life_->owner = nullptr;
  if (!context_) return;
  PrepareTeardown();
  if (life_->lost) return;
  if (options_.overlays) options_.overlays->DetachRenderer();
  for (auto& [key, p] : programs_) glDeleteProgram(p.id);
  for (auto& [key, vao] : vaos_) glDeleteVertexArrays(1, &vao);
  glDeleteSamplers(GLsizei(kMaxSamplers), samplers_);
  glDeleteBuffers(1, &vbo_);
  glDeleteFramebuffers(1, &fbo_);
  if (copy_program_) {
    glDeleteProgram(copy_program_);
    glDeleteVertexArrays(1, &copy_vao_);
    glDeleteFramebuffers(1, &copy_fbo_);
  }
  if (spare_fbo_) {
    glDeleteFramebuffers(1, &spare_fbo_);
    glDeleteTextures(1, &spare_colour_);
  }
  glDeleteTextures(1, &colour_);
  SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
}

bool GlBackendImpl::Initialize(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  life_->owner = this;
  window_ = options_.window ? options_.window() : nullptr;
  if (!window_) {
    Log()->error("gl: no window to draw into");
    return false;
  }
  SetGlWindowAttributes();
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    Log()->error("gl: cannot create an OpenGL 3.3 core context: {}", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  t_context_releaser.armed = true;
  if (epoxy_gl_version() < 33) {
    Log()->error("gl: OpenGL {}.{} is too old; 3.3 core is needed", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    return false;
  }
  Log()->info("gl: {} ({})", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  anisotropy_ = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_gl_version() >= 46;
  clear_texture_ = epoxy_has_gl_extension("GL_ARB_clear_texture") || epoxy_gl_version() >= 44;
  if (SDL_Window* helper = options_.helper_window ? options_.helper_window() : nullptr) {
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext second = SDL_GL_CreateContext(helper);  // current here now
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(window_, context_);
    if (second) {
      maker_.Start(helper, second, clear_texture_);
    } else {
      Log()->warn("gl: no second context ({}); stores are made where first written", SDL_GetError());
    }
  }

  if (options_.fullscreen && SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    Log()->warn("gl: cannot go full screen: {}", SDL_GetError());
  }
  // Presents are paced to 60 Hz by the device's timeline; vsync only helps where the display
  // itself runs at 60 Hz (a faster display would otherwise speed the game up).
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(window_);
  bool sixty = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 59 &&
               mode.refresh_rate <= 61;
  SDL_GL_SetSwapInterval(sixty ? 1 : 0);

  MakeColourTarget(colour_, fbo_, GLsizei(width), GLsizei(height));
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Log()->error("gl: the back buffer framebuffer is incomplete");
    return false;
  }
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);

  glGenBuffers(1, &vbo_);
  glGenSamplers(GLsizei(kMaxSamplers), samplers_);
  // Screen-space vertices may carry any z: never clip on it (nothing tests depth).
  glEnable(GL_DEPTH_CLAMP);
  glDisable(GL_DEPTH_TEST);

  if (options_.overlays && !options_.overlays->AttachRenderer(window_, context_)) {
    Log()->warn("gl: overlays unavailable");
  }
  InvalidateCaches();
  return true;
}

void GlBackendImpl::InvalidateCaches() {
  cur_program_ = 0;
  cur_vao_ = 0;
  std::fill(std::begin(unit_texture_), std::end(unit_texture_), GLuint(-1));
  std::fill(std::begin(unit_sampler_valid_), std::end(unit_sampler_valid_), false);
  blend_on_ = -1;
  blend_word_ = 0xFFFFFFFF;
  separate_ = -1;
  cull_ = 0xFFFFFFFF;
  glUseProgram(0);
  glBindVertexArray(0);
}

std::unique_ptr<BackendTexture> GlBackendImpl::CreateTexture(uint32_t width, uint32_t height, uint32_t format) {
  auto t = std::make_unique<GlTexture>(life_, width, height, format, next_version_++);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t->id);
  if (t->eight_bit) {
    GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else {
    // The texels are stored in the guest's byte order (A, R, G, B as GL's R, G, B, A), so that
    // uploads and read-backs are plain copies; sampling puts the channels back in their places.
    // The back buffer's format has no alpha: a resolved texture samples opaque, whatever alpha
    // the target held (its texels still carry it).
    GLint swizzle[4] = {GL_GREEN, GL_BLUE, GL_ALPHA, format == kFormatBackBuffer ? GL_ONE : GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (maker_.running() && size_t(width) * height * (t->eight_bit ? 1 : 4) >= kMakeStoreBytes) {
    // The maker's context binds the texture next; this one has set it up.
    glFlush();
    t->making = true;
    t->created_frame = frame_;
    making_.push_back(t.get());
    maker_.Make(t->id, width, height, t->eight_bit);
  }
  return t;
}

// A texture gets its store when something first writes other than zeros into it, resolves into
// it, samples it or reads it back: the title makes several large ones it never uses, and a store
// of zeros would be resident for nothing.
void GlBackendImpl::Store(GlTexture& t, bool filled) {
  if (t.stored) return;
  t.stored = true;
  if (ClaimStore(t)) return;  // made, and zeros
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t.id);
  MakeStore(t.id, t.width, t.height, t.eight_bit, clear_texture_, filled);
}

void GlBackendImpl::UploadTexture(BackendTexture& texture, uint32_t row_begin, uint32_t row_end, const uint8_t* rows,
                                  uint32_t pitch) {
  auto& t = static_cast<GlTexture&>(texture);
  if (!t.stored && row_begin == 0 && row_end == t.height) {
    const size_t row_bytes = size_t(t.width) * (t.eight_bit ? 1 : 4);
    bool zeros = true;
    for (uint32_t y = 0; y < t.height && zeros; ++y) {
      const uint8_t* row = rows + size_t(y) * pitch;
      zeros = row[0] == 0 && std::memcmp(row, row + 1, row_bytes - 1) == 0;
    }
    if (zeros) return;  // it holds zeros already
  }
  // An upload of every row leaves nothing of a put-off copy into the texture to show.
  const bool whole = row_begin == 0 && row_end >= t.height;
  auto overwritten = [&] { return deferred_.active && deferred_.resolve.target == &t && whole; };
  SettleWhileIntact(!overwritten() && (deferred_.resolve.target == &t || deferred_.Reads(&t)));
  RunPending();
  if (overwritten()) {
    deferred_.active = false;
  } else if (deferred_.active && (deferred_.resolve.target == &t || deferred_.Reads(&t))) {
    Settle();
  }
  frame_ran_ = true;
  t.version = next_version_++;
  t.written_frame = 0;
  Store(t, whole);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / (t.eight_bit ? 1 : 4)));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(row_begin), GLsizei(t.width), GLsizei(row_end - row_begin),
                  t.eight_bit ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, rows);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

bool GlBackendImpl::DownloadTexture(BackendTexture& texture, uint8_t* texels, uint32_t pitch) {
  auto& t = static_cast<GlTexture&>(texture);
  reading_ = &t;
  RunPending();
  reading_ = nullptr;
  if (deferred_.active && deferred_.resolve.target == &t) Settle();
  Store(t);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / (t.eight_bit ? 1 : 4)));
  glGetTexImage(GL_TEXTURE_2D, 0, t.eight_bit ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

std::unique_ptr<BackendShader> GlBackendImpl::CreateShader(const CompiledShader& shader) {
  GLuint id = glCreateShader(shader.stage == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* text = shader.glsl.c_str();
  glShaderSource(id, 1, &text, nullptr);
  glCompileShader(id);
  GLint ok = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char info[2048] = {};
    glGetShaderInfoLog(id, sizeof info, nullptr, info);
    Log()->error("gl: generated shader does not compile: {}", info);
    Log()->debug("{}", shader.glsl);
    glDeleteShader(id);
    return nullptr;
  }
  return std::make_unique<GlShader>(this, shader.stage, id, shader.constants, next_serial_++);
}

void GlBackendImpl::ForgetShader(uint64_t serial, GLuint id) {
  SettleWhileIntact(true);
  RunPending();
  Settle();  // the kept work's programs may go
  if (life_->lost) return;
  glDeleteShader(id);
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->first.first == serial || it->first.second == serial) {
      if (cur_program_ == it->second.id) cur_program_ = 0;
      glDeleteProgram(it->second.id);
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

Program& GlBackendImpl::GetProgram(GlShader& vs, GlShader& ps) {
  auto key = std::make_pair(vs.serial, ps.serial);
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second;
  Program& p = programs_[key];
  p.id = glCreateProgram();
  glAttachShader(p.id, vs.id);
  glAttachShader(p.id, ps.id);
  glLinkProgram(p.id);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char info[2048] = {};
    glGetProgramInfoLog(p.id, sizeof info, nullptr, info);
    Log()->error("gl: vertex and pixel shader do not link: {}", info);
    return p;
  }
  p.ok = true;
  glUseProgram(p.id);
  cur_program_ = p.id;
  p.target = glGetUniformLocation(p.id, "rex_target");
  for (GlShader* s : {&vs, &ps}) {
    for (const ShaderConstant& c : s->constants) {
      if (c.glsl_name.empty()) continue;
      GLint loc = glGetUniformLocation(p.id, c.glsl_name.c_str());
      if (loc < 0) continue;  // optimised away
      if (c.set == RegisterSet::kSampler) {
        if (c.register_index < kMaxSamplers) {
          glUniform1i(loc, GLint(c.register_index));
          p.sampler_registers.push_back(c.register_index);
        }
      } else if (c.set == RegisterSet::kFloat4) {
        p.uploads.push_back({&c, s->stage, loc});
      }
    }
  }
  return p;
}

// The constants the program's uniforms take, one register per vector or per matrix column, in
// the order of its uploads.
void PackConstants(const Program& p, const DrawCall& draw, std::vector<uint8_t>& out) {
  for (const auto& u : p.uploads) {
    const ConstantFile& file = u.stage == ShaderStage::kVertex ? *draw.vertex_constants : *draw.pixel_constants;
    const ShaderConstant& c = *u.constant;
    uint32_t rows = std::clamp<uint32_t>(c.rows, 1, 4);
    uint32_t columns = std::clamp<uint32_t>(c.columns, 1, 4);
    uint32_t elements = std::max<uint32_t>(c.elements, 1);
    if (c.register_index + elements * columns > kMaxConstantRegisters) continue;
    for (uint32_t e = 0; e < elements; ++e) {
      for (uint32_t k = 0; k < columns; ++k) {
        const auto* reg = reinterpret_cast<const uint8_t*>(file.registers[c.register_index + e * columns + k].data());
        out.insert(out.end(), reg, reg + 4 * rows);
      }
    }
  }
}

void GlBackendImpl::UploadConstants(Program& p, const Op& op, const uint8_t* key) {
  bool vs_dirty = p.vertex_generation != op.vertex_generation;
  bool ps_dirty = p.pixel_generation != op.pixel_generation;
  if (!vs_dirty && !ps_dirty) return;
  float data[4 * kMaxConstantRegisters];
  const uint8_t* packed = key + op.constants;
  for (const auto& u : p.uploads) {
    const ShaderConstant& c = *u.constant;
    uint32_t rows = std::clamp<uint32_t>(c.rows, 1, 4);
    uint32_t columns = std::clamp<uint32_t>(c.columns, 1, 4);
    uint32_t elements = std::max<uint32_t>(c.elements, 1);
    if (c.register_index + elements * columns > kMaxConstantRegisters) continue;
    size_t n = size_t(elements) * columns * rows;
    std::memcpy(data, packed, 4 * n);
    packed += 4 * n;
    if (!(u.stage == ShaderStage::kVertex ? vs_dirty : ps_dirty)) continue;
    GLsizei count = GLsizei(elements);
    if (columns == 1) {
      switch (rows) {
        case 1: glUniform1fv(u.location, count, data); break;
        case 2: glUniform2fv(u.location, count, data); break;
        case 3: glUniform3fv(u.location, count, data); break;
        default: glUniform4fv(u.location, count, data); break;
      }
    } else {
      switch (columns * 10 + rows) {
        case 22: glUniformMatrix2fv(u.location, count, GL_FALSE, data); break;
        case 33: glUniformMatrix3fv(u.location, count, GL_FALSE, data); break;
        case 44: glUniformMatrix4fv(u.location, count, GL_FALSE, data); break;
        case 23: glUniformMatrix2x3fv(u.location, count, GL_FALSE, data); break;
        case 32: glUniformMatrix3x2fv(u.location, count, GL_FALSE, data); break;
        case 24: glUniformMatrix2x4fv(u.location, count, GL_FALSE, data); break;
        case 42: glUniformMatrix4x2fv(u.location, count, GL_FALSE, data); break;
        case 34: glUniformMatrix3x4fv(u.location, count, GL_FALSE, data); break;
        case 43: glUniformMatrix4x3fv(u.location, count, GL_FALSE, data); break;
        default: break;
      }
    }
  }
  p.vertex_generation = op.vertex_generation;
  p.pixel_generation = op.pixel_generation;
}

void GlBackendImpl::ApplyState(const RenderState& s) {
  if (int(s.alpha_blend_enable) != blend_on_) {
    blend_on_ = s.alpha_blend_enable;
    s.alpha_blend_enable ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  }
  if (s.blend_state != blend_word_ || int(s.separate_alpha_blend_enable) != separate_) {
    blend_word_ = s.blend_state;
    separate_ = s.separate_alpha_blend_enable;
    BlendState b = DecodeBlendState(s.blend_state);
    if (!s.separate_alpha_blend_enable) {
      b.src_alpha = b.src_colour;
      b.dst_alpha = b.dst_colour;
      b.alpha_op = b.colour_op;
    }
    glBlendFuncSeparate(BlendFactor(b.src_colour), BlendFactor(b.dst_colour), BlendFactor(b.src_alpha),
                        BlendFactor(b.dst_alpha));
    glBlendEquationSeparate(BlendEquation(b.colour_op), BlendEquation(b.alpha_op));
  }
  if (s.cull_mode != cull_) {
    cull_ = s.cull_mode;
    if (s.cull_mode == kCullNone) {
      glDisable(GL_CULL_FACE);
    } else {
      // Rows are stored top first, so a triangle clockwise on screen is counter-clockwise to
      // GL: GL's front face.
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(s.cull_mode == kCullClockwise ? GL_FRONT : GL_BACK);
    }
  }
}

void GlBackendImpl::BindSamplers(const Program& p, const Op& op) {
  for (uint32_t unit : p.sampler_registers) {
    auto* t = static_cast<GlTexture*>(op.call.textures[unit]);
    GLuint id = t ? t->id : 0;
    if (unit_texture_[unit] != id) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, id);
      unit_texture_[unit] = id;
    }
    const SamplerState& s = op.samplers[unit];
    if (!unit_sampler_valid_[unit] || !(unit_sampler_[unit] == s)) {
      GLuint so = samplers_[unit];
      glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER, s.mag_filter == kFilterPoint ? GL_NEAREST : GL_LINEAR);
      glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, s.min_filter == kFilterPoint ? GL_NEAREST : GL_LINEAR);
      if (anisotropy_) {
        bool aniso = s.min_filter == kFilterAnisotropic || s.mag_filter == kFilterAnisotropic;
        glSamplerParameterf(so, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso ? float(s.max_anisotropy) : 1.0f);
      }
      glBindSampler(unit, so);
      unit_sampler_[unit] = s;
      unit_sampler_valid_[unit] = true;
    }
  }
}

GLuint GlBackendImpl::VertexArray(uint32_t fvf, uint32_t stride) {
  auto key = std::make_pair(fvf, stride);
  auto it = vaos_.find(key);
  if (it != vaos_.end()) return it->second;
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  uintptr_t offset = 0;
  auto floats = [&](GLuint loc, GLint n) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offset));
    offset += 4 * n;
  };
  auto colour = [&](GLuint loc) {
    // An ARGB word in host order is B, G, R, A in memory.
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), reinterpret_cast<void*>(offset));
    offset += 4;
  };
  switch (fvf & kFvfPositionMask) {
    case kFvfXyz: floats(0, 3); break;
    case kFvfXyzRhw:
    case kFvfXyzw: floats(0, 4); break;
    default: break;
  }
  if (fvf & kFvfNormal) floats(11, 3);
  if (fvf & kFvfPointSize) floats(12, 1);
  if (fvf & kFvfDiffuse) colour(1);
  if (fvf & kFvfSpecular) colour(2);
  uint32_t tex = std::min<uint32_t>((fvf >> kFvfTexCountShift) & 0xF, 8);
  static constexpr GLint kSize[4] = {2, 3, 4, 1};
  for (uint32_t i = 0; i < tex; ++i) floats(3 + i, kSize[(fvf >> (16 + 2 * i)) & 3]);
  vaos_[key] = vao;
  cur_vao_ = vao;
  return vao;
}

void GlBackendImpl::KeyTexture(const GlTexture* t) {
  if (!t) {
    Key(uint64_t(0));
    return;
  }
  Key(t->serial);
  // Texels this frame wrote are known by the write; older ones by the version.
  bool written = t->written_frame == frame_;
  Key(written ? uint64_t(t->written_op) + 1 : uint64_t(0));
  Key(written && t->written_whole ? uint64_t(0) : t->version);
}

void GlBackendImpl::TouchBackBuffer(bool fills_it) {
  back_buffer_touched_ = true;
  if (back_buffer_filled_) return;
  if (fills_it) {
    back_buffer_filled_ = true;
  } else {
    back_buffer_read_ = true;
  }
}

void GlBackendImpl::Draw(const DrawCall& draw) {
  auto* vs = static_cast<GlShader*>(draw.vertex_shader);
  auto* ps = static_cast<GlShader*>(draw.pixel_shader);
  Program& p = GetProgram(*vs, *ps);
  if (!p.ok) return;
  Op& op = ops_.emplace_back();
  op.kind = Op::Kind::kDraw;
  op.call = draw;
  op.state = *draw.state;
  op.samplers = *draw.samplers;
  op.program = &p;
  op.vertex_generation = draw.vertex_constants->generation;
  op.pixel_generation = draw.pixel_constants->generation;
  Key(uint8_t(op.kind));
  Key(vs->serial);
  Key(ps->serial);
  Key(draw.primitive);
  Key(draw.vertex_count);
  Key(draw.stride);
  Key(draw.fvf);
  const RenderState& st = *draw.state;
  Key(uint8_t(st.alpha_blend_enable));
  Key(uint8_t(st.separate_alpha_blend_enable));
  Key(uint8_t(st.viewport_enable));
  Key(st.cull_mode);
  Key(st.blend_state);
  for (uint32_t unit : p.sampler_registers) {
    auto* t = static_cast<GlTexture*>(draw.textures[unit]);
    if (t) Store(*t);
    KeyTexture(t);
    const SamplerState& ss = op.samplers[unit];
    Key(ss.mag_filter);
    Key(ss.min_filter);
    Key(ss.max_anisotropy);
  }
  op.constants = key_.size();
  PackConstants(p, draw, key_);
  op.vertices = key_.size();
  key_.insert(key_.end(), draw.vertices, draw.vertices + size_t(draw.vertex_count) * draw.stride);
  TouchBackBuffer(false);
}

void GlBackendImpl::DrawNow(Op& op, const uint8_t* key) {
  Program& p = *op.program;
  if (cur_program_ != p.id) {
    glUseProgram(p.id);
    cur_program_ = p.id;
  }
  UploadConstants(p, op, key);
  int vte = op.state.viewport_enable ? 1 : 0;
  if (p.viewport_enable != vte) {
    glUniform4f(p.target, 2.0f / float(width_), 2.0f / float(height_), float(vte), 0.0f);
    p.viewport_enable = vte;
  }
  BindSamplers(p, op);
  ApplyState(op.state);

  // A fresh store for every draw: the draws before it may still read the old one, and
  // replacing it never waits for them (mapping or updating a busy store does).
  const DrawCall& draw = op.call;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(draw.vertex_count) * draw.stride, key + op.vertices, GL_STREAM_DRAW);

  GLuint vao = VertexArray(draw.fvf, draw.stride);
  if (cur_vao_ != vao) {
    glBindVertexArray(vao);
    cur_vao_ = vao;
  }
  glDrawArrays(PrimitiveMode(draw.primitive), 0, GLsizei(draw.vertex_count));
}

void GlBackendImpl::Clear(const std::vector<IntRect>& rects, uint32_t flags, uint32_t argb, float, uint32_t) {
  if (!(flags & kClearTarget)) return;  // no depth or stencil buffer: nothing reads them
  auto empty = [](const IntRect& r) { return r.right <= r.left || r.bottom <= r.top; };
  if (!rects.empty() && std::all_of(rects.begin(), rects.end(), empty)) return;
  Op& op = ops_.emplace_back();
  op.kind = Op::Kind::kClear;
  op.argb = argb;
  op.first = uint32_t(rects_.size());
  Key(uint8_t(op.kind));
  Key(argb);
  for (const IntRect& r : rects) {
    if (empty(r)) continue;
    rects_.push_back(r);
    Key(r.left);
    Key(r.top);
    Key(r.right);
    Key(r.bottom);
  }
  op.count = uint32_t(rects_.size()) - op.first;
  Key(op.count);
  TouchBackBuffer(rects.empty());
}

void GlBackendImpl::ClearNow(const Op& op, const std::vector<IntRect>& rects) {
  uint32_t argb = op.argb;
  glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
               float(argb >> 24) / 255.0f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (op.count == 0) {
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  for (uint32_t i = op.first; i < op.first + op.count; ++i) {
    const IntRect& r = rects[i];
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

bool GlBackendImpl::CopyProgram() {
  if (copy_program_ || copy_failed_) return copy_program_ != 0;
  static const char* kVertex =
      "#version 330 core\n"
      "void main() {\n"
      "  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n"
      "}\n";
  static const char* kFragment =
      "#version 330 core\n"
      "uniform sampler2D source;\n"
      "uniform ivec2 offset;\n"
      "out vec4 colour;\n"
      "void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy) + offset, 0).wxyz; }\n";
  GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(vs, 1, &kVertex, nullptr);
  glShaderSource(fs, 1, &kFragment, nullptr);
  glCompileShader(vs);
  glCompileShader(fs);
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    Log()->warn("gl: the resolve's copy program does not link; resolves copy on the CPU");
    glDeleteProgram(p);
    copy_failed_ = true;
    return false;
  }
  copy_program_ = p;
  glUseProgram(p);
  cur_program_ = p;
  glUniform1i(glGetUniformLocation(p, "source"), GLint(kScratchUnit));
  copy_offset_ = glGetUniformLocation(p, "offset");
  glGenVertexArrays(1, &copy_vao_);
  glGenFramebuffers(1, &copy_fbo_);
  return true;
}

void GlBackendImpl::Resolve(const IntRect& source, BackendTexture& texture, int32_t x, int32_t y) {
  auto& t = static_cast<GlTexture&>(texture);
  Store(t);
  Op& op = ops_.emplace_back();
  op.kind = Op::Kind::kResolve;
  op.source = source;
  op.target = &t;
  op.x = x;
  op.y = y;
  Key(uint8_t(op.kind));
  Key(t.serial);
  Key(source.left);
  Key(source.top);
  Key(source.right);
  Key(source.bottom);
  Key(x);
  Key(y);
  TouchBackBuffer(false);
  bool whole = x == 0 && y == 0 && uint32_t(source.right - source.left) >= t.width &&
               uint32_t(source.bottom - source.top) >= t.height;
  if (t.written_frame != frame_) {
    t.written_frame = frame_;
    t.written_whole = whole;
    written_.push_back(&t);
  } else {
    t.written_whole = t.written_whole || whole;
  }
  t.written_op = uint32_t(ops_.size());
}

void GlBackendImpl::ResolveNow(const Op& op, GLuint source_colour) {
  auto& t = *op.target;
  const IntRect& source = op.source;
  int32_t x = op.x, y = op.y;
  if (!t.eight_bit && CopyProgram()) {
    glBindFramebuffer(GL_FRAMEBUFFER, copy_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, source_colour ? source_colour : colour_);
    glBindSampler(kScratchUnit, 0);
    glUseProgram(copy_program_);
    glUniform2i(copy_offset_, source.left - x, source.top - y);
    glBindVertexArray(copy_vao_);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, GLsizei(t.width), GLsizei(t.height));
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, source.right - source.left, source.bottom - source.top);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, GLsizei(width_), GLsizei(height_));
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    InvalidateCaches();
    return;
  }
  GLsizei w = source.right - source.left, h = source.bottom - source.top;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t.id);
  if (t.eight_bit) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, source.left, source.top, w, h);
    return;
  }
  // Without the copy program: through memory, read as A, R, G, B bytes (a little-endian 8-8-8-8
  // word B, G, R, A from the top bit down) and stored as they are.
  std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(source.left, source.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, texels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

bool GlBackendImpl::Samples(const Op& op, const GlTexture* t) const {
  if (op.kind != Op::Kind::kDraw) return false;
  for (uint32_t unit : op.program->sampler_registers) {
    if (op.call.textures[unit] == t) return true;
  }
  return false;
}

// Only a picture drawn from a whole clear, with no resolve or read of the target on the way
// and no read of the target after it in this batch, and copied by the copy program.
bool GlBackendImpl::CanDefer(size_t at, size_t clear_at) const {
  const Op& op = ops_[at];
  if (clear_at >= at || op.target->eight_bit || !copy_program_ || op.target == reading_) return false;
  for (size_t i = clear_at; i < ops_.size(); ++i) {
    if (i == at) continue;
    if (i < at && ops_[i].kind == Op::Kind::kResolve) return false;
    if (Samples(ops_[i], op.target)) return false;
  }
  return true;
}

void GlBackendImpl::Defer(size_t at, size_t clear_at) {
  Deferred& d = deferred_;
  d.active = true;
  d.intact = true;
  d.resolve = ops_[at];
  d.ops.assign(ops_.begin() + ptrdiff_t(clear_at), ops_.begin() + ptrdiff_t(at));
  d.rects.clear();
  d.reads.clear();
  // The key bytes the kept draws read: from the first one's constants to the last one's vertices.
  size_t from = key_.size(), to = 0;
  for (const Op& o : d.ops) {
    if (o.kind != Op::Kind::kDraw) continue;
    from = std::min(from, o.constants);
    to = std::max(to, o.vertices + size_t(o.call.vertex_count) * o.call.stride);
  }
  if (from > to) from = to = 0;
  d.key.assign(key_.begin() + ptrdiff_t(from), key_.begin() + ptrdiff_t(to));
  for (Op& o : d.ops) {
    if (o.kind == Op::Kind::kClear) {
      uint32_t first = uint32_t(d.rects.size());
      d.rects.insert(d.rects.end(), rects_.begin() + o.first, rects_.begin() + o.first + o.count);
      o.first = first;
    } else {
      o.constants -= from;
      o.vertices -= from;
      for (uint32_t unit : o.program->sampler_registers) {
        auto* t = static_cast<GlTexture*>(o.call.textures[unit]);
        if (t && !d.Reads(t)) d.reads.push_back(t);
      }
    }
  }
}

void GlBackendImpl::BeforeResolve(const Op& op) {
  if (!deferred_.active) return;
  const Op& d = deferred_.resolve;
  if (op.target == d.target) {
    // Texels a later resolve writes no longer show what the kept one copied.
    bool covers = op.x <= d.x && op.y <= d.y &&
                  op.x + (op.source.right - op.source.left) >= d.x + (d.source.right - d.source.left) &&
                  op.y + (op.source.bottom - op.source.top) >= d.y + (d.source.bottom - d.source.top);
    if (covers) {
      deferred_.active = false;
      return;
    }
    Settle();
  } else if (deferred_.Reads(op.target)) {
    Settle();
  }
}

void GlBackendImpl::BeforeDraw(const Op& op) {
  if (deferred_.active && Samples(op, deferred_.resolve.target)) Settle();
}

void GlBackendImpl::Settle() {
  if (!deferred_.active) return;
  deferred_.active = false;
  if (life_->lost) return;
  if (deferred_.intact) {
    ResolveNow(deferred_.resolve);
    return;
  }
  if (!spare_fbo_) MakeColourTarget(spare_colour_, spare_fbo_, GLsizei(width_), GLsizei(height_));
  glBindFramebuffer(GL_FRAMEBUFFER, spare_fbo_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
  InvalidateCaches();
  for (Op& op : deferred_.ops) {
    if (op.kind == Op::Kind::kClear) {
      ClearNow(op, deferred_.rects);
    } else {
      DrawNow(op, deferred_.key.data());
    }
  }
  ResolveNow(deferred_.resolve, spare_colour_);  // binds the back buffer again
}

void GlBackendImpl::RunPending() {
  if (ops_.empty()) return;
  frame_ran_ = true;
  if (!life_->lost) {
    size_t clear_at = ops_.size();  // the last whole clear so far
    for (size_t i = 0; i < ops_.size(); ++i) {
      Op& op = ops_[i];
      switch (op.kind) {
        case Op::Kind::kClear:
          if (op.count == 0) clear_at = i;
          ClearNow(op, rects_);
          deferred_.intact = false;
          break;
        case Op::Kind::kDraw:
          BeforeDraw(op);
          DrawNow(op, key_.data());
          deferred_.intact = false;
          break;
        case Op::Kind::kResolve:
          BeforeResolve(op);
          if (clear_at < i && !op.target->eight_bit) CopyProgram();
          if (clear_at < i && CanDefer(i, clear_at)) {
            Settle();  // one kept resolve at a time
            Defer(i, clear_at);
          } else {
            ResolveNow(op);
          }
          break;
      }
    }
  }
  ops_.clear();
  rects_.clear();
}

void GlBackendImpl::EndFrame() {
  const bool ran_early = frame_ran_;
  // The back buffer as the last frame left it counts only where this frame's work saw it.
  Key(uint8_t(back_buffer_read_));
  if (back_buffer_read_) Key(back_buffer_version_);
  bool repeat = !ran_early && last_key_valid_ && key_ == last_key_;
  if (repeat) {
    ++repeated_frames_;
    ops_.clear();
    rects_.clear();
  } else {
    RunPending();
    // What this frame wrote is new, unless the frame repeated the last one.
    for (GlTexture* t : written_) t->version = next_version_++;
    if (back_buffer_touched_) back_buffer_version_ = next_version_++;
  }
  // A frame with uploads among its work is no pattern for the next: what the uploads changed
  // is not in the key.
  last_key_valid_ = !ran_early;
  last_key_.swap(key_);
  key_.clear();
  written_.clear();
  ++frame_;
  frame_ran_ = false;
  back_buffer_filled_ = back_buffer_read_ = back_buffer_touched_ = false;
}

void GlBackendImpl::Present(const FrameStats& stats) {
  EndFrame();
  if (frame_ == 3) maker_.Open();  // frame_ counts from 1, and EndFrame moved it on: the first picture is out
  DropIdleStores();
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  const bool overlays = options_.overlays && options_.overlays->renderer_attached();
  const bool overlays_draw = overlays && options_.overlays->HasSomethingToDraw();
  // The window shows this picture already: it stays, with no copy into the window and no swap.
  const bool lost = options_.window_lost_picture && options_.window_lost_picture->exchange(false);
  swap_ = lost || !(shown_ && back_buffer_version_ == shown_version_ && dw == shown_w_ && dh == shown_h_ &&
                    !overlays_draw && !shown_overlays_);
  if (!swap_) {
    // Only to take the events the overlays were sent; they draw nothing.
    if (overlays) options_.overlays->Render(OverlayStats(stats), 0, 0);
    return;
  }
  shown_ = true;
  shown_version_ = back_buffer_version_;
  shown_w_ = dw;
  shown_h_ = dh;
  shown_overlays_ = overlays_draw;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glViewport(0, 0, dw, dh);
  glDisable(GL_SCISSOR_TEST);
  ViewRect v = Letterbox(dw, dh, int(width_), int(height_));
  if (v.x > 0 || v.y > 0 || v.w < dw || v.h < dh) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);  // the bars
  }
  if (v.w > 0 && v.h > 0) {
    // Our row 0 is the top row; the window's GL row 0 is the bottom one.
    glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), v.x, v.y + v.h, v.x + v.w, v.y, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
  }
  if (overlays) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    options_.overlays->Render(OverlayStats(stats), dw, dh);
    InvalidateCaches();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
  // The rasteriser works on the picture during the wait, so the swap on the deadline is short.
  glFlush();
}

void GlBackendImpl::Swap() {
  if (swap_) SDL_GL_SwapWindow(window_);
}

std::vector<uint8_t> GlBackendImpl::ReadBackBuffer() {
  RunPending();
  std::vector<uint8_t> out(size_t(width_) * height_ * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

}  // namespace

ViewRect Letterbox(int dw, int dh, int width, int height) {
  if (dw <= 0 || dh <= 0 || width <= 0 || height <= 0) return {};
  double scale = std::min(double(dw) / width, double(dh) / height);
  int w = std::min(dw, int(width * scale + 0.5)), h = std::min(dh, int(height * scale + 0.5));
  return ViewRect{(dw - w) / 2, (dh - h) / 2, w, h};
}

// Mesa's software rasteriser starts a worker for every core; a frame of this title is drawn
// as soon by a few, and the rest only cost wake-ups. Other drivers never read the variable;
// a value the user set is kept.
void LimitSoftwareRasteriserThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  std::string n = std::to_string(std::clamp(cores / 2, 2u, 4u));
  setenv("LP_NUM_THREADS", n.c_str(), 0);
}

void SetGlWindowAttributes() {
  LimitSoftwareRasteriserThreads();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
}

std::unique_ptr<Backend> CreateGlBackend(GlBackendOptions options) {
  return std::make_unique<GlBackendImpl>(std::move(options));
}

}  // namespace rex::gpu
