// The system library's LZX decompression calls.
#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/kernel/object.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/lzx_decoder.h"
#include "rex/xapi/records.h"

namespace rex::xapi {
namespace {

constexpr uint32_t kCodecLzx = 1;

// One create call fills these two settings, and each decompress call finds them again through the
// guest's handle. Decompression changes neither field and this object keeps no output history, so
// every call hands the decoder a complete block.
class DecompressionContext final : public kernel::Object {
 public:
  kernel::ObjectType type() const override { return kernel::ObjectType::kDecompressor; }
  int window_bits = 17;
  uint32_t partition_size = kLzxDefaultPartition;
};

auto& Log() {
  static auto logger = rex::log::Get("xapi");
  return logger;
}

}  // namespace
}  // namespace rex::xapi

using namespace rex::xapi;

PPC_FUNC(XMemCreateDecompressionContext) {
  rex::Args a(ctx, base);
  // Arguments count from 1; the third, the flags, is not read.
  uint32_t codec = a.u32(1), params = a.u32(2), out = a.u32(4);
  if (codec != kCodecLzx || !rex::checked::CanWrite(base, out, 4)) return rex::Return(ctx, kE_INVALIDARG);
  auto dc = std::make_shared<DecompressionContext>();
  uint32_t window = kLzxDefaultWindow, partition = kLzxDefaultPartition;
  // Null parameters, or a zero in either field, keep the default for that value.
  if (params) {
    if (!rex::checked::CanRead(base, params, sizeof(X_XMEMCODEC_PARAMETERS_LZX)))
      return rex::Return(ctx, kE_INVALIDARG);
    auto& p = rex::GuestRef<X_XMEMCODEC_PARAMETERS_LZX>(base, params);
    if (p.window_size) window = p.window_size;
    if (p.partition_size) partition = p.partition_size;
  }
  // Checked after the defaults are merged in, and before the handle is added, so a refusal leaves
  // the caller's handle word unwritten.
  if (!LzxWindowBits(window, dc->window_bits) || partition < kLzxFrameSize) {
    Log()->warn("LZX parameters refused: window {:#x}, partition {:#x}", window, partition);
    return rex::Return(ctx, kE_INVALIDARG);
  }
  dc->partition_size = partition;
  rex::GuestWrite32(base, out, rex::kernel::Handles().Add(dc));
  rex::Return(ctx, kS_OK);
}

PPC_FUNC(XMemDecompress) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), dst = a.u32(2), size_ptr = a.u32(3), src = a.u32(4), src_size = a.u32(5);
  auto dc = rex::kernel::Handles().LookupAs<DecompressionContext>(handle);
  // Failing here leaves the size word untouched, while the later failures set it to 0.
  if (!dc || !rex::checked::CanWrite(base, size_ptr, 4)) return rex::Return(ctx, kE_INVALIDARG);
  uint32_t dst_size = rex::GuestRead32(base, size_ptr);
  // A size of zero skips its buffer's check, so that address may be anything.
  if ((dst_size && !rex::checked::CanWrite(base, dst, dst_size)) ||
      (src_size && !rex::checked::CanRead(base, src, src_size))) {
    rex::GuestWrite32(base, size_ptr, 0);
    return rex::Return(ctx, kE_INVALIDARG);
  }
  size_t produced = 0;
  bool ok = LzxDecodeBlock(dc->window_bits, dc->partition_size, rex::GuestHost(base, src), src_size,
                           rex::GuestHost(base, dst), dst_size, produced);
  if (!ok) {
    Log()->warn("LZX block at {:#010x} ({} bytes, {} out) is corrupt", src, src_size, dst_size);
    rex::GuestWrite32(base, size_ptr, 0);
    return rex::Return(ctx, kE_FAIL);
  }
  // The word held the capacity and now holds the output length: after 0x5000 bytes into a 0x8000
  // buffer, a caller reusing it must restore 0x8000 first.
  rex::GuestWrite32(base, size_ptr, uint32_t(produced));
  rex::Return(ctx, kS_OK);
}

// Sets no result for the guest.
PPC_FUNC(XMemDestroyDecompressionContext) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  rex::kernel::Handles().Close(handle);
}
