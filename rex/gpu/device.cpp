/*
 * Keeps Direct3D state and the textures and shaders made for the guest, and turns a guest draw
 * into one DrawCall for the plug-in. Objects live in two maps keyed by the guest address of their
 * record; a bound address is looked up again at draw time. Texels have two homes, guest pages and
 * the plug-in's copy: UnlockRect sends rows up, Resolve makes the plug-in's copy the newer one,
 * and the next LockRect brings it down. ReleaseIdleTexels relies on that same path to give up the
 * guest pages of idle textures. Vertices are checked, byte-swapped into scratch_ and drawn from
 * there.
 */
#include "rex/gpu/device.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/mman.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/xapi/heap.h"

namespace rex::gpu {
namespace {

auto Log() { return rex::log::Get("gpu"); }

// Looked up anew on each call and null when the service is absent, so callers test the result
// before allocating.
rex::xapi::PhysicalHeap* Physical() {
  auto* heap = rex::GetService<rex::xapi::PhysicalHeap>();
  if (!heap) Log()->error("graphics: no physical heap installed");
  return heap;
}

// At 4 bytes a texel the largest texture takes 8192 * 8192 * 4 = 268,435,456 bytes, which keeps
// pitch * height within 32 bits.
constexpr uint32_t kMaxTextureSize = 8192;

// Words per vertex of each element of a flexible vertex format, in the order they are stored.
struct FvfLayout {
  // Stays 0 for a format without a known position type; DecodeForLog then leaves the logged
  // position alone.
  uint32_t position = 0;  // words
  uint32_t normal = 0, point_size = 0, diffuse = 0, specular = 0;
  uint32_t tex_count = 0;
  std::array<uint32_t, 8> tex_words{};
  uint32_t words() const {
    uint32_t n = position + normal + point_size + diffuse + specular;
    for (uint32_t i = 0; i < tex_count; ++i) n += tex_words[i];
    return n;
  }
};

// Example: an xyz position, a diffuse colour and one texture set with size code 0 give 3 + 1 + 2 =
// 6 words, so a vertex needs a stride of at least 24 bytes.
FvfLayout DecodeFvf(uint32_t fvf) {
  FvfLayout l;
  switch (fvf & kFvfPositionMask) {
    case kFvfXyz: l.position = 3; break;
    case kFvfXyzRhw:
    case kFvfXyzw: l.position = 4; break;
    default: l.position = 0; break;
  }
  l.normal = (fvf & kFvfNormal) ? 3 : 0;
  l.point_size = (fvf & kFvfPointSize) ? 1 : 0;
  l.diffuse = (fvf & kFvfDiffuse) ? 1 : 0;
  l.specular = (fvf & kFvfSpecular) ? 1 : 0;
  // The count field has four bits and can say 15; the clamp keeps the loop inside the 8 entries of
  // tex_words.
  l.tex_count = std::min<uint32_t>((fvf >> kFvfTexCountShift) & 0xF, 8);
  // Two bits per texture set, from bit 16 up, choose its size: codes 0, 1, 2, 3 mean 2, 3, 4, 1
  // words. The eighth set uses bits 30 and 31.
  static constexpr uint32_t kSizeWords[4] = {2, 3, 4, 1};
  for (uint32_t i = 0; i < l.tex_count; ++i) l.tex_words[i] = kSizeWords[(fvf >> (16 + 2 * i)) & 3];
  return l;
}

// Big-endian words to host order. Four at a time where SSE2 is there: the bytes of each half-word
// swapped, then the half-words of each word; with SSSE3, one byte shuffle, and with AVX2 eight. Then two at a time:
// swapping the 8 bytes reverses the pair as well, which the rotation undoes. `bytes` is a
// multiple of 4.
void SwapTail(const uint8_t* src, uint8_t* dst, uint32_t i, uint32_t bytes) {
  // `i` is where the caller's vector loop stopped, so this finishes the same buffer rather than
  // starting over.
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    // Bytes 11 22 33 44 55 66 77 88 come out of the swap as 88 77 66 55 44 33 22 11; the rotation
    // puts the words back in order: 44 33 22 11 88 77 66 55.
    w = std::rotr(__builtin_bswap64(w), 32);
    std::memcpy(dst + i, &w, 8);
  }
  // With `bytes` a multiple of 4, exactly one word can be left. A remainder of 1 to 3 bytes would
  // make this copy run past the end.
  if (i < bytes) {
    uint32_t w;
    std::memcpy(&w, src + i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(dst + i, &w, 4);
  }
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Compiled for AVX2 whatever the build's own target is, so it may be called only after kHaveAvx2
// has been tested.
[[gnu::target("avx2")]] void SwapWordsAvx2(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
  // The AVX2 byte shuffle works inside each 16-byte half separately, which is why the indices 0 to
  // 15 appear twice.
  const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                         11, 10, 9, 8, 15, 14, 13, 12);
  uint32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_shuffle_epi8(v, order));
  }
  // At most one 16-byte block is left here; the lower half of `order` is the right pattern for it.
  if (i + 16 <= bytes) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_shuffle_epi8(v, _mm256_castsi256_si128(order)));
    i += 16;
  }
  SwapTail(src, dst, i, bytes);
}
// Set during static initialisation. Until then it reads false, and SwapWords takes a slower path
// with the same result.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

[[gnu::target("ssse3")]] void SwapWordsSsse3(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
  const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  uint32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_shuffle_epi8(v, order));
  }
  SwapTail(src, dst, i, bytes);
}
const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

// Picks the widest path the processor offers; each gives the same bytes, so a change to one must
// be matched in the others.
void SwapWords(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
  uint32_t i = 0;
#ifdef __SSE2__
#if defined(__GNUC__) || defined(__clang__)
  if (kHaveAvx2) return SwapWordsAvx2(src, dst, bytes);
  if (kHaveSsse3) return SwapWordsSsse3(src, dst, bytes);
#endif
  for (; i + 16 <= bytes; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // For bytes 11 22 33 44 this step gives 22 11 44 33; the next exchanges the half-words of each
    // pair (0xB1 selects 1, 0, 3, 2) and gives 44 33 22 11.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
  }
#endif
  SwapTail(src, dst, i, bytes);
}

}  // namespace

Device::Device(uint8_t* base, Backend& backend, const DeviceConfig& config)
    : base_(base), backend_(backend), config_(config) {
  // Without a heap or with the heap full, guest_ stays 0 and the device itself still exists; the
  // destructor then has no record to free.
  if (auto* heap = Physical()) guest_ = heap->Alloc(64, true, 16);
  if (guest_) GuestRef<GuestResource>(base_, guest_) = GuestResource{kGuestDevice, 1u};
}

// Thread ids are turned to text through a stream because that is the standard way to print them.
void Device::WrongThread(const char* entry) const {
  std::ostringstream caller, owner;
  caller << std::this_thread::get_id();
  owner << owner_;
  Log()->critical(
      "graphics device {} called on thread {}; the device belongs to thread {} (the title's main "
      "thread, which holds the GL context)",
      entry, caller.str(), owner.str());
  // abort() runs no destructors or exit handlers, so the message has to be flushed out first.
  rex::log::FlushAll();
  std::abort();
}

// Frees guest memory only. The plug-in's objects go afterwards, when the maps are destroyed as
// members, and that happens even if the heap service is already gone.
Device::~Device() {
  auto* heap = rex::GetService<rex::xapi::PhysicalHeap>();
  if (!heap) return;
  for (auto& [addr, t] : textures_by_addr_) {
    heap->Free(t.texels);
    heap->Free(addr);
  }
  for (auto& [addr, s] : shaders_by_addr_) heap->Free(addr);
  if (guest_) heap->Free(guest_);
}

// Makes two guest blocks, the texels and a small record. The record's address is what the guest
// gets, and it is the key of the texture in textures_by_addr_.
uint32_t Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format) {
  OnOwnerThread("CreateTexture");
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) {
    Log()->error("CreateTexture: size {} x {} is not supported", width, height);
    return 0;
  }
  if (levels > 1) Log()->warn("CreateTexture: {} levels asked; only level 0 is kept", levels);
  if (format != kFormatBackBuffer && format != kFormatLinearARGB && format != kFormatLinear8) {
    Log()->warn("CreateTexture: unknown format 0x{:08X}, taken as 32-bit A, R, G, B", format);
  }
  auto* heap = Physical();
  if (!heap) return 0;
  Texture t;
  t.width = width;
  t.height = height;
  t.format = format;
  t.pitch = TexturePitch(width, format);
  // Page alignment matters beyond the lock: ReleaseIdleTexels hands whole pages back starting at
  // this address.
  t.texels = heap->Alloc(t.pitch * height, true, 0x1000);
  // Skipped when the texels failed, so the one test of `addr` below covers both failures and frees
  // whatever was obtained.
  uint32_t addr = t.texels ? heap->Alloc(sizeof(GuestTexture), true, 16) : 0;
  if (!addr) {
    if (t.texels) heap->Free(t.texels);
    Log()->error("CreateTexture: out of physical memory for {} x {}", width, height);
    return 0;
  }
  // The plug-in's copy starts as zeros, as the texels do: nothing is sent up, and the texels'
  // fresh pages are not read (a full-screen texture is 900 page faults).
  t.backend = backend_.CreateTexture(width, height, format);
  t.backend_newer = false;
  t.last_lock_frame = frame_;
  // The title's first lock of a picture's texture comes some frames later, when the picture has
  // been read: its fresh pages come in meanwhile, off this thread. Start-up has the machine to
  // itself: what it makes before the first picture is brought in once that picture is out.
  if (t.pitch * height >= kWarmTexelBytes) {
    // Addresses are queued, not pointers: the texture may be released before WarmLater runs.
    if (frame_ == 0) {
      warm_later_.push_back(addr);
    } else {
      warmer_.Warm(GuestHost(base_, t.texels), t.pitch * height);
    }
  }

  GuestTexture rec{};
  rec.header = GuestResource{kGuestTexture, 1u};
  rec.width = width;
  rec.height = height;
  rec.format = format;
  rec.pitch = t.pitch;
  rec.texels = t.texels;
  rec.levels = 1u;
  GuestRef<GuestTexture>(base_, addr) = rec;
  // Stored last, once nothing more can fail, so the map holds no half-made texture.
  textures_by_addr_.emplace(addr, std::move(t));
  return addr;
}

// A null code or one compiled for the other stage gives 0, as does a plug-in failure. A draw with
// shader address 0 draws nothing, so callers can go on with it.
uint32_t Device::CreateShader(ShaderStage stage, std::shared_ptr<const CompiledShader> code) {
  OnOwnerThread("CreateShader");
  if (!code || code->stage != stage) return 0;
  auto* heap = Physical();
  if (!heap) return 0;
  Shader s;
  s.stage = stage;
  // Made before the guest record: if the allocation below fails, the local Shader takes the
  // plug-in's object with it and nothing is left behind.
  s.backend = backend_.CreateShader(*code);
  if (!s.backend) return 0;
  s.code = std::move(code);
  uint32_t addr = heap->Alloc(16, true, 16);
  if (!addr) return 0;
  GuestRef<GuestResource>(base_, addr) =
      GuestResource{stage == ShaderStage::kVertex ? kGuestVertexShader : kGuestPixelShader, 1u};
  shaders_by_addr_.emplace(addr, std::move(s));
  return addr;
}

// The slow half of FindTexture. It remembers hits only; a miss leaves the last found texture in
// place.
Device::Texture* Device::SearchTexture(uint32_t addr) {
  auto it = textures_by_addr_.find(addr);
  if (it == textures_by_addr_.end()) return nullptr;
  // A raw pointer into the map stays valid while other textures are added, since unordered_map
  // does not move its elements when it rehashes. Erasing does end it, so Release clears it.
  last_texture_ = {addr, &it->second};
  return &it->second;
}

bool Device::IsTexture(uint32_t addr) const { return textures_by_addr_.count(addr) != 0; }

Device::Shader* Device::SearchShader(uint32_t addr, ShaderStage stage) {
  auto& last = last_shader_[stage == ShaderStage::kPixel ? 1 : 0];
  auto it = shaders_by_addr_.find(addr);
  // A shader of the other stage counts as not found, so a pixel shader set as the vertex shader
  // makes the draw do nothing.
  if (it == shaders_by_addr_.end() || it->second.stage != stage) return nullptr;
  last = {addr, &it->second};
  return &it->second;
}

// With 2 references the count drops to 1 and the object stays; with 1 (or 0) left in the record
// the object is unbound, erased and its memory freed.
uint32_t Device::Release(uint32_t resource) {
  OnOwnerThread("Release");
  // The maps decide whether the address is live before its record is read, so a stray address is
  // never used as a record.
  bool texture = textures_by_addr_.count(resource) != 0;
  bool shader = shaders_by_addr_.count(resource) != 0;
  if (!texture && !shader) {
    Log()->warn("Release: 0x{:08X} is not a live resource", resource);
    return 0;
  }
  auto& header = GuestRef<GuestResource>(base_, resource);
  uint32_t refs = header.references;
  if (refs > 1) {
    header.references = refs - 1;
    return refs - 1;
  }
  header.kind = 0u;
  header.references = 0u;
  // A later object may get the same address: no binding may carry over to it.
  for (uint32_t s = 0; s < kMaxSamplers; ++s) {
    if (textures_[s] == resource) {
      textures_[s] = 0;
      // drawn_samplers_ keeps its bit on purpose of the next draw: the difference between the two
      // masks is what makes DrawVerticesUP null the old texture pointer in draw_.
      bound_samplers_ &= ~(1u << s);
    }
  }
  if (vertex_shader_ == resource) vertex_shader_ = 0;
  if (pixel_shader_ == resource) pixel_shader_ = 0;
  auto* heap = rex::GetService<rex::xapi::PhysicalHeap>();
  // Both caches point into the maps, so they are emptied before the erase below.
  last_texture_ = {};
  last_shader_ = {};
  if (texture) {
    if (heap) heap->Free(textures_by_addr_[resource].texels);
    textures_by_addr_.erase(resource);
  } else {
    shaders_by_addr_.erase(resource);
  }
  if (heap) heap->Free(resource);
  return 0;
}

// Hands out the guest address of the first texel asked for. Locks may overlap in time: they are
// counted, and their rows merge into one range for UnlockRect to send.
uint32_t Device::LockRect(uint32_t texture, uint32_t level, const IntRect* rect, uint32_t* pitch, uint32_t* bits) {
  OnOwnerThread("LockRect");
  Texture* t = FindTexture(texture);
  if (!t || level != 0) {
    Log()->warn("LockRect: 0x{:08X} level {} is not a texture level", texture, level);
    return kInvalidCall;
  }
  if (t->backend_newer) {
    // A resolve wrote the texture, or its pages were given back: its texels come back first.
    backend_.DownloadTexture(*t->backend, GuestHost(base_, t->texels), t->pitch);
    t->backend_newer = false;
    // The title came back to it: bringing its pages back costs a frame that loads a picture
    // several milliseconds, so it keeps them from now on.
    if (t->released) t->keeps_pages = true;
  }
  // A texture released without ever being written comes here with backend_newer false: its zero
  // pages are already right, so it needs no download and does not gain keeps_pages.
  t->released = false;
  // These become the byte offset of the result: with a pitch of 1024 and 4 bytes a texel, x = 8
  // and y = 2 give 2 * 1024 + 8 * 4 = 2080.
  uint32_t x = 0, y = 0, y_end = t->height;
  if (rect) {
    // The sign and order tests come first, so right and bottom are positive when they are cast to
    // unsigned. Empty rectangles are refused too.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        uint32_t(rect->right) > t->width || uint32_t(rect->bottom) > t->height) {
      Log()->warn("LockRect: rectangle outside the {} x {} texture", t->width, t->height);
      return kInvalidCall;
    }
    x = uint32_t(rect->left);
    y = uint32_t(rect->top);
    y_end = uint32_t(rect->bottom);
  }
  // Equal ends mean no rows are pending. Otherwise the range widens to cover both locks: rows [0,
  // 16) and [64, 80) become [0, 80).
  if (t->locked_begin == t->locked_end) {
    t->locked_begin = y;
    t->locked_end = y_end;
  } else {
    t->locked_begin = std::min(t->locked_begin, y);
    t->locked_end = std::max(t->locked_end, y_end);
  }
  ++t->locks;
  t->last_lock_frame = frame_;
  *pitch = t->pitch;
  *bits = t->texels + y * t->pitch + x * BytesPerTexel(t->format);
  return kOk;
}

uint32_t Device::UnlockRect(uint32_t texture, uint32_t level) {
  OnOwnerThread("UnlockRect");
  Texture* t = FindTexture(texture);
  if (!t || level != 0 || t->locks == 0) {
    Log()->warn("UnlockRect: 0x{:08X} level {} is not locked", texture, level);
    return kInvalidCall;
  }
  // With two locks open, the first unlock sends the merged range and the second sends it again,
  // since the guest may have written more in between.
  --t->locks;
  // The rows the locks covered go up whole, changed or not: finding the changed ones costs
  // more than the copy. Writes outside them are the guest's fault and stay unseen.
  uint32_t first = t->locked_begin, end = t->locked_end;
  // The range is forgotten only with the last lock; `first` and `end` were copied above because
  // the upload still needs them.
  if (t->locks == 0) t->locked_begin = t->locked_end = 0;
  if (first < end) {
    backend_.UploadTexture(*t->backend, first, end, GuestHost(base_, t->texels + first * t->pitch), t->pitch);
    t->sent = true;
  }
  // The idle time counts from the unlock, so a long lock does not make the texture look idle.
  t->last_lock_frame = frame_;
  return kOk;
}

void Device::WarmLater() {
  for (uint32_t addr : warm_later_) {
    // A texture released since it was queued is no longer found and is skipped.
    if (Texture* t = FindTexture(addr)) warmer_.Warm(GuestHost(base_, t->texels), t->pitch * t->height);
  }
  warm_later_.clear();
}

// The plug-in holds what the guest's texels would show at the next lock (uploaded, or newer from a
// resolve), so the pages of a texture the title leaves alone are only a second copy.
void Device::ReleaseIdleTexels() {
  constexpr uint32_t kPage = 4096;
  // If the plug-in cannot give texels back, a texture that was sent must keep its guest pages, as
  // they are the only readable copy.
  const bool holds = backend_.HoldsTexels();
  bool drained = false;
  for (auto& [addr, t] : textures_by_addr_) {
    // A texture last locked in frame 10 qualifies from frame 310 on; as Present scans every 60
    // frames, its pages go at frame 360.
    if ((t.sent && !holds) || t.released || t.keeps_pages || t.locks != 0 ||
        frame_ - t.last_lock_frame < kIdleTexelFrames) {
      continue;
    }
    // Rounded down so that a last partial page, which may hold another allocation, is left alone:
    // 10,000 bytes give up 8,192. Textures under one page give 0 and are skipped.
    const uint32_t bytes = t.pitch * t.height / kPage * kPage;  // the texels start on a page
    // A warm-up still queued would bring the pages back in after they went.
    if (bytes != 0 && !drained) {
      // Once per scan is enough, because nothing in this loop queues new warm-ups.
      warmer_.Drain();
      drained = true;
    }
    // If the call fails, the flags stay as they were and the texture is tried again at a later
    // scan.
    if (bytes == 0 || madvise(GuestHost(base_, t.texels), bytes, MADV_DONTNEED) != 0) continue;
    t.released = true;
    // Pages given back read as zeros again, which is all a texture never written holds.
    t.backend_newer = t.sent;
  }
}

void Device::SetCullMode(uint32_t mode) {
  OnOwnerThread("SetCullMode");
  if (mode != kCullNone && mode != kCullClockwise && mode != kCullCounterClockwise) {
    Log()->warn("SetCullMode: unknown mode {}, culling off", mode);
    // The fallback keeps state_.cull_mode to the three known values, so the plug-in meets no
    // others from here.
    mode = kCullNone;
  }
  state_.cull_mode = mode;
}

void Device::SetBlendState(uint32_t render_target, uint32_t word) {
  OnOwnerThread("SetBlendState");
  if (render_target != 0) {
    Log()->debug("SetBlendState: render target {} has no surface; ignored", render_target);
    return;
  }
  state_.blend_state = word;
}

void Device::SetSamplerState(uint32_t sampler, SamplerField field, uint32_t value) {
  OnOwnerThread("SetSamplerState");
  if (sampler >= kMaxSamplers) {
    Log()->warn("SetSamplerState: sampler {} is out of range", sampler);
    return;
  }
  auto& s = samplers_[sampler];
  switch (field) {
    case SamplerField::kMagFilter: s.mag_filter = value; break;
    case SamplerField::kMinFilter: s.min_filter = value; break;
    // Brought into 1 to 16: 0 becomes 1 and 32 becomes 16. The two filters are stored as given.
    case SamplerField::kMaxAnisotropy: s.max_anisotropy = std::clamp<uint32_t>(value, 1, 16); break;
  }
}

// Takes no reference on the texture; the binding ends when Release destroys it. Address 0, or one
// that is not a texture, unbinds the sampler.
void Device::SetTexture(uint32_t sampler, uint32_t texture) {
  OnOwnerThread("SetTexture");
  if (sampler >= kMaxSamplers) {
    Log()->warn("SetTexture: sampler {} is out of range", sampler);
    return;
  }
  // Bound again as it is: a binding is live, since the release of its texture unbinds it.
  if (texture && textures_[sampler] == texture) return;
  const bool is_texture = texture && IsTexture(texture);
  if (texture && !is_texture) Log()->warn("SetTexture: 0x{:08X} is not a texture; unbound", texture);
  textures_[sampler] = is_texture ? texture : 0;
  // Kept in step with textures_: a bit is set exactly when that sampler's address is not 0. Draws
  // rely on this to visit bound samplers only.
  bound_samplers_ = is_texture ? bound_samplers_ | 1u << sampler : bound_samplers_ & ~(1u << sampler);
}

void Device::SetShaderConstantF(ShaderStage stage, uint32_t first, const float* values, uint32_t registers) {
  OnOwnerThread("SetShaderConstantF");
  ConstantFile& file = stage == ShaderStage::kVertex ? vertex_constants_ : pixel_constants_;
  if (first >= kMaxConstantRegisters) return;
  // Cannot wrap, as `first` was checked above. Writing 4 registers from the last one on keeps just
  // 1.
  registers = std::min(registers, kMaxConstantRegisters - first);
  // Each register is four floats, 16 bytes, copied without a byte swap, so the values must already
  // be in host order.
  for (uint32_t r = 0; r < registers; ++r) std::memcpy(file.registers[first + r].data(), values + 4 * r, 16);
  // Goes up with each accepted call, even when the values are equal to the old ones.
  ++file.generation;
}

void Device::Clear(const std::vector<IntRect>& rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
  OnOwnerThread("Clear");
  backend_.Clear(rects, flags, argb, z, stencil);
}

void Device::DrawVerticesUP(uint32_t primitive, uint32_t vertex_count, uint32_t vertices, uint32_t stride,
                            DrawLogEntry* entry) {
  OnOwnerThread("DrawVerticesUP");
  // Filled before the checks, so a refused draw is logged with its state as well; `drawn` turns
  // true only after the plug-in was called.
  if (entry) {
    entry->primitive = primitive;
    entry->vertex_count = vertex_count;
    entry->state = DrawStateSnapshot{state_, fvf_, vertex_shader_, pixel_shader_, textures_, samplers_};
  }
  if (primitive < kPointList || primitive > kTriangleStrip) {
    Log()->warn("DrawVerticesUP: primitive type {} is not supported", primitive);
    return;
  }
  if (vertex_count == 0) return;
  uint32_t bytes = vertex_count * stride;
  // The format is decoded again only when it changed since the last draw that got this far.
  if (fvf_ != words_fvf_) {
    words_fvf_ = fvf_;
    fvf_words_ = DecodeFvf(fvf_).words();
  }
  // The stride may be larger than the format needs, but not smaller, or elements would be read
  // from the next vertex. Being a multiple of 4, it also meets the condition of SwapWords.
  if (stride == 0 || stride % 4 != 0 || vertex_count > kMaxVerticesPerDraw || fvf_words_ * 4 > stride ||
      !rex::checked::CanRead(base_, vertices, bytes)) {
    Log()->warn("DrawVerticesUP: {} vertices of stride {} (format 0x{:X}) at 0x{:08X} cannot be read", vertex_count,
                stride, fvf_, vertices);
    return;
  }
  // Only grows: a shrink and a regrowth would zero-fill bytes that the swap overwrites.
  if (scratch_.size() < bytes) scratch_.resize(bytes);
  SwapWords(GuestHost(base_, vertices), scratch_.data(), bytes);
  // Has to follow the swap, since it reads scratch_, and precedes the shader test so that a draw
  // without shaders still has its vertices logged.
  if (entry) DecodeForLog(vertex_count, stride, *entry);

  // The shader setters store any address unchecked; this is where it is tested.
  Shader* vs = FindShader(vertex_shader_, ShaderStage::kVertex);
  Shader* ps = FindShader(pixel_shader_, ShaderStage::kPixel);
  if (!vs || !ps) return;  // a missing or failed shader draws nothing

  // Reused between draws, so its texture pointers persist. drawn_samplers_ records which ones are
  // set, and the early returns above leave both untouched.
  DrawCall& call = draw_;  // every field is set here
  call.primitive = primitive;
  call.vertex_count = vertex_count;
  call.stride = stride;
  call.fvf = fvf_;
  call.vertices = scratch_.data();
  call.state = &state_;
  call.vertex_shader = vs->backend.get();
  call.pixel_shader = ps->backend.get();
  // Nulls the samplers used by the previous draw but unbound since. With drawn 0b0111 and bound
  // 0b0101, only sampler 1 is cleared; `m &= m - 1` drops the lowest set bit each round.
  for (uint32_t m = drawn_samplers_ & ~bound_samplers_; m; m &= m - 1) call.textures[std::countr_zero(m)] = nullptr;
  for (uint32_t m = bound_samplers_; m; m &= m - 1) {
    const int s = std::countr_zero(m);
    Texture* t = FindTexture(textures_[s]);
    call.textures[s] = t ? t->backend.get() : nullptr;
  }
  drawn_samplers_ = bound_samplers_;
  call.samplers = &samplers_;
  call.vertex_constants = &vertex_constants_;
  call.pixel_constants = &pixel_constants_;
  // The call holds pointers to the device's own state and to scratch_, which the next draw
  // overwrites, so they describe this draw only until then.
  backend_.Draw(call);
  if (entry) entry->drawn = true;
}

// Walks each vertex with `at` as a word index. For xyz, diffuse and one two-word texture set, the
// position is words 0 to 2, the colour word 3 and the coordinates words 4 and 5.
void Device::DecodeForLog(uint32_t vertex_count, uint32_t stride, DrawLogEntry& entry) const {
  FvfLayout l = DecodeFvf(fvf_);
  entry.vertices.resize(vertex_count);
  for (uint32_t v = 0; v < vertex_count; ++v) {
    const uint8_t* p = scratch_.data() + size_t(v) * stride;
    auto word = [&](uint32_t i) {
      uint32_t w;
      std::memcpy(&w, p + 4 * i, 4);
      return w;
    };
    auto f = [&](uint32_t i) { return std::bit_cast<float>(word(i)); };
    LoggedVertex& out = entry.vertices[v];
    uint32_t at = 0;
    if (l.position >= 3) {
      out.x = f(0);
      out.y = f(1);
      out.z = f(2);
      if (l.position == 4) out.w = f(3);
    }
    // Normal and point size are not logged, but their words must be stepped over to reach the
    // colour.
    at += l.position + l.normal + l.point_size;
    if (l.diffuse) out.diffuse = word(at++);
    at += l.specular;
    for (uint32_t t = 0; t < l.tex_count; ++t) {
      // Two texture sets are logged; later ones only move `at` on. A one-word set gets 0 as its
      // second coordinate.
      if (t < 2) {
        out.tex[t][0] = f(at);
        out.tex[t][1] = l.tex_words[t] > 1 ? f(at + 1) : 0.0f;
      }
      at += l.tex_words[t];
    }
  }
}

// Copies from the back buffer to the plug-in's texture alone. The guest's texels stay old until
// the next LockRect downloads them.
uint32_t Device::Resolve(const IntRect* source, uint32_t texture, const D3DPoint* point) {
  OnOwnerThread("Resolve");
  Texture* t = FindTexture(texture);
  if (!t) {
    Log()->warn("Resolve: 0x{:08X} is not a texture", texture);
    return kInvalidCall;
  }
  IntRect r = source ? *source : IntRect{0, 0, int32_t(config_.width), int32_t(config_.height)};
  int32_t x = point ? int32_t(point->x) : 0;
  int32_t y = point ? int32_t(point->y) : 0;
  // Clip to the back buffer, then to the texture.
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, int32_t(config_.width));
  r.bottom = std::min(r.bottom, int32_t(config_.height));
  if (x < 0 || y < 0) return kInvalidCall;
  // Leaves what fits right of the target point: a 256-wide texture written at x = 100 takes at
  // most 156 columns. A point beyond the texture makes the rectangle empty.
  r.right = std::min(r.right, r.left + int32_t(t->width) - x);
  r.bottom = std::min(r.bottom, r.top + int32_t(t->height) - y);
  // Nothing left to copy counts as success, and the texture's flags stay as they were.
  if (r.right <= r.left || r.bottom <= r.top) return kOk;
  backend_.Resolve(r, *t->backend, x, y);
  t->backend_newer = true;
  // Marks the plug-in's copy as holding real texels, so ReleaseIdleTexels will not treat the
  // texture as one that is still all zeros.
  t->sent = true;
  return kOk;
}

}  // namespace rex::gpu
