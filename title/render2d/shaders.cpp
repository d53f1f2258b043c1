// The ten shader pairs: compiled once at start-up, bound by number.
#include <cstring>

#include "rex/gpu/d3d.h"
#include "rex/gpu/d3dx.h"
#include "title/render2d/image_data.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

// Compiles ten vertex and ten pixel shaders into guest tables and serves them to the draws by pair
// number. DrawCompileShaders has to run first, because the other calls read the shader and
// constant tables it fills. Those calls pass their pair number through PairOrZero, which turns a
// number out of range into pair 0; the refusal is logged once for the whole run, whichever
// operation meets it first.
[[gnu::noinline, gnu::cold]] uint32_t RefusePair(uint32_t pair, const char* operation) {
  static bool logged = false;
  if (!logged) Log()->error("{}: shader pair {} is outside 0-9; pair 0 used", operation, pair);
  logged = true;
  return 0;
}

// In line: several draws a sprite ask for a pair.
inline uint32_t PairOrZero(uint32_t pair, const char* operation) {
  // The comparison is unsigned, so a negative number is refused as well: -1 arrives as 4294967295.
  return pair < kDrawShaderPairs ? pair : RefusePair(pair, operation);
}

// Compiles source entry k; returns the shader's code address.
uint32_t Compile(PPCContext& ctx, uint8_t* base, uint32_t k, uint32_t entry, uint32_t profile, uint32_t table_out) {
  rex::GuestStackFrame frame(ctx, 4);
  uint32_t code_out = frame.addr();
  // Cleared first, so that a compile that delivers no buffer reads back as 0 and the function
  // returns 0.
  rex::GuestWrite32(base, code_out, 0);
  // The callers lay out the source table: entries 0 to 9 are the vertex shaders, 10 to 19 the
  // pixel shaders of the same pairs.
  uint32_t source = rex::GuestRead32(base, gDrawShaderSources + 4 * k);
  uint32_t length = uint32_t(std::strlen(reinterpret_cast<const char*>(rex::GuestHost(base, source))));
  rex::Call(ctx, base, D3DXCompileShader, source, length, 0u, 0u, entry, profile, 0u, code_out, 0u, table_out);
  uint32_t code = rex::GuestRead32(base, code_out);
  if (!code) return 0;
  // The compiler hands back a buffer object in guest memory, so the code address is fetched
  // through that object's own method table.
  uint32_t get = rex::gpu::D3DXMethodAddress(base, code, rex::gpu::d3dx_buffer_slot::kGetBufferPointer);
  return rex::CallIndirect(ctx, base, get, code);
}

}  // namespace

PPC_FUNC(DrawCompileShaders) {
  // All three tables are zeroed before the first compile, so a pair whose compile fails is left
  // with zeros and not with older values.
  for (uint32_t k = 0; k < kDrawShaderPairs; ++k) {
    rex::GuestWrite32(base, gDrawPixelConstTables + 4 * k, 0);
    rex::GuestWrite32(base, gDrawPixelShaders + 4 * k, 0);
    rex::GuestWrite32(base, gDrawVertexShaders + 4 * k, 0);
  }
  for (uint32_t k = 0; k < kDrawShaderPairs; ++k) {
    uint32_t code = Compile(ctx, base, k, DrawStringAddr(kDrawStringVsEntry), DrawStringAddr(kDrawStringVsProfile), 0);
    uint32_t shader = code ? uint32_t(rex::Call(ctx, base, D3DDevice_CreateVertexShader, code)) : 0u;
    rex::GuestWrite32(base, gDrawVertexShaders + 4 * k, shader);
  }
  for (uint32_t k = 0; k < kDrawShaderPairs; ++k) {
    // Only the pixel pass asks for a constant table, which the sampler and level lookups below go
    // through.
    uint32_t code = Compile(ctx, base, kDrawShaderPairs + k, DrawStringAddr(kDrawStringPsEntry),
                            DrawStringAddr(kDrawStringPsProfile), gDrawPixelConstTables + 4 * k);
    uint32_t shader = code ? uint32_t(rex::Call(ctx, base, D3DDevice_CreatePixelShader, code)) : 0u;
    rex::GuestWrite32(base, gDrawPixelShaders + 4 * k, shader);
  }
}

PPC_FUNC(DrawSetShaderPair) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1);
  uint32_t pair = PairOrZero(a.u32(2), "DrawSetShaderPair");
  rex::Call(ctx, base, D3DDevice_SetVertexShader, device, rex::GuestRead32(base, gDrawVertexShaders + 4 * pair));
  rex::Call(ctx, base, D3DDevice_SetPixelShader, device, rex::GuestRead32(base, gDrawPixelShaders + 4 * pair));
}

// Finds the register by the sampler's name: 0 asks for the first name, any other value for the
// second. The answer falls back to register 0 when the pair has no table, the name is not in it,
// or the constant is not a sampler.
PPC_FUNC(DrawGetSamplerRegister) {
  rex::Args a(ctx, base);
  uint32_t pair = PairOrZero(a.u32(1), "DrawGetSamplerRegister");
  uint32_t which = a.u32(2);
  uint32_t table = rex::GuestRead32(base, gDrawPixelConstTables + 4 * pair);
  if (!table) return rex::Return(ctx, 0);
  namespace slot = rex::gpu::d3dx_constant_table_slot;
  uint32_t name = which == 0 ? kSamplerNameAAddr : kSamplerNameBAddr;
  uint32_t handle =
      rex::CallIndirect(ctx, base, rex::gpu::D3DXMethodAddress(base, table, slot::kGetConstantByName), table, 0u, name);
  if (!handle) return rex::Return(ctx, 0);
  rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DXConstantDesc) + 4);
  uint32_t desc = frame.addr(), count = frame.addr() + sizeof(rex::gpu::D3DXConstantDesc);
  // A cleared descriptor has register set 0, so if the call below fills nothing, the sampler test
  // at the end fails and 0 is returned.
  std::memset(rex::GuestHost(base, desc), 0, sizeof(rex::gpu::D3DXConstantDesc));
  // D3DX reads this count as well as writing it: on entry it is the room in the descriptor array,
  // here one.
  rex::GuestWrite32(base, count, 1);
  rex::CallIndirect(ctx, base, rex::gpu::D3DXMethodAddress(base, table, slot::kGetConstantDesc), table, handle, desc,
                    count);
  auto& d = rex::GuestRef<rex::gpu::D3DXConstantDesc>(base, desc);
  constexpr uint32_t kRegisterSetSampler = 3;
  rex::Return(ctx, d.register_set == kRegisterSetSampler ? uint32_t(d.register_index) : 0u);
}

// The value goes to the register that this pair's table names, so a draw sees it only with the
// same pair bound, as BindShaded arranges. The third argument is not read, and a shader without
// the level constant is left alone.
PPC_FUNC(DrawSetPixelShaderFloat) {
  rex::Args a(ctx, base, rex::FloatArgs(4));
  uint32_t device = a.u32(1);
  uint32_t pair = PairOrZero(a.u32(2), "DrawSetPixelShaderFloat");
  float value = a.f(4);
  uint32_t table = rex::GuestRead32(base, gDrawPixelConstTables + 4 * pair);
  if (!table) return;
  namespace slot = rex::gpu::d3dx_constant_table_slot;
  uint32_t handle = rex::CallIndirect(ctx, base, rex::gpu::D3DXMethodAddress(base, table, slot::kGetConstantByName),
                                      table, 0u, kLevelNameAddr);
  if (!handle) return;
  rex::CallIndirect(ctx, base, rex::gpu::D3DXMethodAddress(base, table, slot::kSetFloat), table, device, handle, value);
}
