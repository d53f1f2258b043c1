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
  uint32_t codec = ctx.r3.u32, params = ctx.r4.u32, out = ctx.r6.u32;
  if (codec != kCodecLzx || !rex::checked::CanWrite(base, out, 4)) return rex::Return(ctx, kE_INVALIDARG);
  auto dc = std::make_shared<DecompressionContext>();
  uint32_t window = kLzxDefaultWindow, partition = kLzxDefaultPartition;
  if (params) {
    if (!rex::checked::CanRead(base, params, sizeof(X_XMEMCODEC_PARAMETERS_LZX))) return rex::Return(ctx, kE_INVALIDARG);
    auto& p = rex::GuestRef<X_XMEMCODEC_PARAMETERS_LZX>(base, params);
    if (p.window_size) window = p.window_size;
    if (p.partition_size) partition = p.partition_size;
  }
  if (!LzxWindowBits(window, dc->window_bits) || partition < kLzxFrameSize) {
    Log()->warn("LZX parameters refused: window {:#x}, partition {:#x}", window, partition);
    return rex::Return(ctx, kE_INVALIDARG);
  }
  dc->partition_size = partition;
  rex::GuestWrite32(base, out, rex::kernel::Handles().Add(dc));
  rex::Return(ctx, kS_OK);
}

PPC_FUNC(XMemDecompress) {
  uint32_t handle = ctx.r3.u32, dst = ctx.r4.u32, size_ptr = ctx.r5.u32, src = ctx.r6.u32, src_size = ctx.r7.u32;
  auto dc = rex::kernel::Handles().LookupAs<DecompressionContext>(handle);
  if (!dc || !rex::checked::CanWrite(base, size_ptr, 4)) return rex::Return(ctx, kE_INVALIDARG);
  uint32_t dst_size = rex::GuestRead32(base, size_ptr);
  if ((dst_size && !rex::checked::CanWrite(base, dst, dst_size)) || (src_size && !rex::checked::CanRead(base, src, src_size))) {
    rex::GuestWrite32(base, size_ptr, 0);
    return rex::Return(ctx, kE_INVALIDARG);
  }
  bool ok = LzxDecodeBlock(dc->window_bits, dc->partition_size, rex::GuestHost(base, src), src_size,
                           rex::GuestHost(base, dst), dst_size);
  if (!ok) {
    Log()->warn("LZX block at {:#010x} ({} bytes, {} out) is corrupt", src, src_size, dst_size);
    rex::GuestWrite32(base, size_ptr, 0);
    return rex::Return(ctx, kE_FAIL);
  }
  rex::Return(ctx, kS_OK);
}

PPC_FUNC(XMemDestroyDecompressionContext) { rex::kernel::Handles().Close(ctx.r3.u32); }
