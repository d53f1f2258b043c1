// The Direct3D guest functions: argument unpacking and guest records; the work is the device's.
#include <cstring>
#include <initializer_list>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/d3dx.h"
#include "rex/gpu/graphics_system.h"

namespace {
using namespace rex::gpu;

// Carries the guest's Direct3D calls over to the host Device. The functions read their arguments
// by position, fetch the GraphicsSystem service, note the call in the draw log if one is on, and
// leave a result in the context. Setters, draws, clears, presents and resolves find their device
// from the guest address in the first argument, while texture and shader calls use the system's
// current device, so Direct3D_CreateDevice has to succeed before either kind has an effect.
// Setters answer kOk even when no device is found, whereas the creating calls answer 0 when they
// produce nothing.
auto Log() { return rex::log::Get("gpu"); }

// Returns null after logging when the service is missing, so callers have to test the result
// before using it.
GraphicsSystem* System() {
  auto* s = rex::GetService<GraphicsSystem>();
  if (!s) Log()->error("Direct3D called before the graphics family was installed");
  return s;
}

// The arguments are copied only while the draw log is on: these calls run thousands of times a
// frame.
void Record(GraphicsSystem* sys, const char* call, std::initializer_list<uint64_t> args,
            std::initializer_list<float> floats = {}) {
  if (DrawLog* log = sys->draw_log()) log->Add(call, args, floats);
}

// The device named by the first argument, with the call recorded.
Device* DeviceCall(const char* call, std::initializer_list<uint64_t> args, std::initializer_list<float> floats = {}) {
  GraphicsSystem* sys = System();
  if (!sys) return nullptr;
  Record(sys, call, args, floats);
  // The list must not be empty and must start with the device address, because that first element
  // is both logged and used for the lookup.
  return sys->DeviceAt(uint32_t(*args.begin()));
}

// Out of line, so that the list is not built ahead of the test: the arguments' registers were
// just stored one by one, and reading two of them as one wide word would wait on both stores.
template <typename... Args>
[[gnu::noinline, gnu::cold]] void LogSetter(DrawLog* log, const char* call, Args... args) {
  log->Add(call, {uint64_t(args)...});
}

// Hands back the address of the new log entry so that D3DDevice_DrawVerticesUP can pass it on to
// the device along with the draw.
[[gnu::noinline, gnu::cold]] DrawLogEntry* LogDraw(DrawLog* log, uint32_t device, uint32_t primitive, uint32_t count,
                                                   uint32_t vertices, uint32_t stride) {
  return &log->Add("D3DDevice_DrawVerticesUP", {device, primitive, count, vertices, stride});
}

// The same for the state setters, which run several times a draw: inlined, and with the log off
// no argument list is built.
template <typename... Rest>
[[gnu::always_inline]] inline Device* SetterCall(const char* call, uint32_t device, Rest... rest) {
  GraphicsSystem* sys = System();
  if (!sys) return nullptr;
  if (DrawLog* log = sys->draw_log()) [[unlikely]]
    LogSetter(log, call, device, rest...);
  return sys->DeviceAt(device);
}

// Copies a guest record to the host after checking that all of its bytes are readable. Address 0
// counts as unreadable, and on false the output keeps what it held, so callers with optional
// pointers test for 0 themselves first.
template <typename T>
bool ReadRecord(uint8_t* base, uint32_t addr, T& out) {
  if (addr == 0 || !rex::checked::CanRead(base, addr, sizeof(T))) return false;
  std::memcpy(&out, rex::GuestHost(base, addr), sizeof(T));
  return true;
}

IntRect ToRect(const D3DRect& r) { return IntRect{r.left, r.top, r.right, r.bottom}; }

// Shared body of the on/off render states: the caller supplies the Device member to run. Any
// nonzero value switches the state on, so 1 and 2 act alike, and the guest gets kOk whether or not
// the device was found.
void SetRenderState(PPCContext& ctx, const rex::Args& a, const char* call, void (Device::*set)(bool)) {
  uint32_t device = a.u32(1), value = a.u32(2);
  if (Device* d = SetterCall(call, device, value)) (d->*set)(value != 0);
  rex::Return(ctx, kOk);
}

// Shared body of the sampler setters, which differ only in the field they name. The sampler index
// and value are passed on unchecked by this layer.
void SetSamplerState(PPCContext& ctx, const rex::Args& a, const char* call, Device::SamplerField field) {
  uint32_t device = a.u32(1), sampler = a.u32(2), value = a.u32(3);
  if (Device* d = SetterCall(call, device, sampler, value)) {
    d->SetSamplerState(sampler, field, value);
  }
  rex::Return(ctx, kOk);
}

// Turns a guest code blob into a shader. The blob is only a ticket: its header carries the id
// under which D3DXCompileShader stored the compiled shader with the system, and the text that
// follows the header is not read here.
void CreateShader(PPCContext& ctx, uint8_t* base, const rex::Args& a, const char* call, ShaderStage stage) {
  uint32_t code = a.u32(1);
  // Sets the null result first so that the early returns below need not. The code address is read
  // beforehand, since in the PowerPC convention r3 carries both the first argument and the return
  // value.
  rex::Return(ctx, 0);
  GraphicsSystem* sys = System();
  if (!sys) return;
  Record(sys, call, {code});
  Device* device = sys->device();
  GuestShaderCode header{};
  // The magic word is tested before the id is used, so an address that points at other data is
  // turned away with a warning.
  if (!device || !ReadRecord(base, code, header) || header.magic != kShaderCodeMagic) {
    Log()->warn("{}: 0x{:08X} is not compiled shader code; no shader", call, code);
    return;
  }
  auto compiled = sys->ShaderCode(header.id);
  if (!compiled) return;  // the code of a failed compile: a null shader, which draws nothing
  // The stage compared is the one in the host's compiled shader; the header's own stage word is
  // not consulted.
  if (compiled->stage != stage) {
    Log()->warn("{}: the code at 0x{:08X} is for the other stage; no shader", call, code);
    return;
  }
  rex::Return(ctx, device->CreateShader(stage, compiled));
}

}  // namespace

// Creates the device and writes its guest address through the last argument. That address is what
// the title passes as the first argument of later device calls, where DeviceAt resolves it.
PPC_FUNC(Direct3D_CreateDevice) {
  rex::Args a(ctx, base);
  uint32_t adapter = a.u32(1), device_type = a.u32(2), window = a.u32(3), behaviour = a.u32(4);
  uint32_t params_addr = a.u32(5);
  uint32_t out = a.u32(6);
  GraphicsSystem* sys = System();
  if (!sys) return rex::Return(ctx, kFail);
  Record(sys, "Direct3D_CreateDevice", {adapter, device_type, window, behaviour, params_addr, out});
  D3DPresentParameters params{};
  // Both addresses are checked before the device is made, so a device is not created when there is
  // nowhere to report it.
  if (!ReadRecord(base, params_addr, params) || out == 0 || !rex::checked::CanWrite(base, out, 4)) {
    Log()->error("Direct3D_CreateDevice: bad presentation parameters or result address");
    return rex::Return(ctx, kInvalidCall);
  }
  Device* device = sys->CreateDevice(base, params);
  // A failed creation stores 0 in the result as well as returning kFail, so the title does not go
  // on with a stale pointer.
  rex::GuestWrite32(base, out, device ? device->guest_address() : 0);
  rex::Return(ctx, device ? kOk : kFail);
}

PPC_FUNC(D3DDevice_CreateTexture) {
  rex::Args a(ctx, base);
  uint32_t width = a.u32(1), height = a.u32(2), depth = a.u32(3), levels = a.u32(4), usage = a.u32(5);
  uint32_t format = a.u32(6), pool = a.u32(7), type = a.u32(8);
  // The default answer is a null texture; it is replaced only when the device has been asked to
  // create one.
  rex::Return(ctx, 0);
  GraphicsSystem* sys = System();
  if (!sys) return;
  Record(sys, "D3DDevice_CreateTexture", {width, height, depth, levels, usage, format, pool, type});
  Device* device = sys->device();
  if (!device) {
    Log()->error("D3DDevice_CreateTexture before Direct3D_CreateDevice");
    return;
  }
  // Only size, level count and format reach the device. Depth, usage, pool and type are unpacked
  // for the log alone.
  rex::Return(ctx, device->CreateTexture(width, height, levels, format));
}

PPC_FUNC(D3DResource_Release) {
  rex::Args a(ctx, base);
  uint32_t resource = a.u32(1);
  // Without a system or a device the title sees 0; otherwise the device's own result is returned.
  rex::Return(ctx, 0);
  GraphicsSystem* sys = System();
  if (!sys || !sys->device()) return;
  Record(sys, "D3DResource_Release", {resource});
  rex::Return(ctx, sys->device()->Release(resource));
}

PPC_FUNC(D3DTexture_LockRect) {
  rex::Args a(ctx, base);
  uint32_t texture = a.u32(1), level = a.u32(2), out = a.u32(3), rect_addr = a.u32(4), flags = a.u32(5);
  GraphicsSystem* sys = System();
  if (!sys || !sys->device()) return rex::Return(ctx, kInvalidCall);
  Record(sys, "D3DTexture_LockRect", {texture, level, out, rect_addr, flags});
  // The result address is checked ahead of the lock, so a bad one cannot leave a texture locked
  // with its pointer undelivered.
  if (out == 0 || !rex::checked::CanWrite(base, out, sizeof(D3DLockedRect))) return rex::Return(ctx, kInvalidCall);
  D3DRect rect{};
  IntRect r;
  if (rect_addr) {
    if (!ReadRecord(base, rect_addr, rect)) return rex::Return(ctx, kInvalidCall);
    r = ToRect(rect);
  }
  uint32_t pitch = 0, bits = 0;
  // A null rectangle is passed on as null rather than as an empty one, which keeps "no rectangle
  // given" distinct from four zero edges.
  uint32_t hr = sys->device()->LockRect(texture, level, rect_addr ? &r : nullptr, &pitch, &bits);
  // The guest's structure is written only on success; after a failure it still holds its earlier
  // contents.
  if (hr == kOk) rex::GuestRef<D3DLockedRect>(base, out) = D3DLockedRect{int32_t(pitch), bits};
  rex::Return(ctx, hr);
}

PPC_FUNC(D3DTexture_UnlockRect) {
  rex::Args a(ctx, base);
  uint32_t texture = a.u32(1), level = a.u32(2);
  GraphicsSystem* sys = System();
  if (!sys || !sys->device()) return rex::Return(ctx, kInvalidCall);
  Record(sys, "D3DTexture_UnlockRect", {texture, level});
  rex::Return(ctx, sys->device()->UnlockRect(texture, level));
}

PPC_FUNC(D3DDevice_Clear) {
  // The sixth argument is marked as a float, so z comes from a.f(6) while the stencil keeps
  // position 7.
  rex::Args a(ctx, base, rex::FloatArgs(6));
  uint32_t device = a.u32(1), count = a.u32(2), rects_addr = a.u32(3), flags = a.u32(4);
  uint32_t colour = a.u32(5);
  float z = a.f(6);
  uint32_t stencil = a.u32(7);
  // Set before any work, so a missing device or an unreadable rectangle list still reports kOk to
  // the title.
  rex::Return(ctx, kOk);
  Device* d = DeviceCall("D3DDevice_Clear", {device, count, rects_addr, flags, colour, stencil}, {z});
  if (!d) return;
  std::vector<IntRect> rects;
  // A count of 0 or a null address leaves the list empty, and the device is then called with no
  // rectangles.
  if (count > 0 && rects_addr) {
    // The cap bounds the copy to 4096 records of 16 bytes, 64 KiB in all. A longer or unreadable
    // list drops the whole clear instead of clearing with part of it.
    if (count > 4096 || !rex::checked::CanRead(base, rects_addr, count * sizeof(D3DRect))) {
      Log()->warn("D3DDevice_Clear: {} rectangles at 0x{:08X} cannot be read", count, rects_addr);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) rects.push_back(ToRect(rex::GuestRef<D3DRect>(base, rects_addr + 16 * i)));
  }
  d->Clear(rects, flags, colour, z, stencil);
}

PPC_FUNC(D3DDevice_Present) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1);
  rex::Return(ctx, kOk);
  GraphicsSystem* sys = System();
  if (!sys) return;
  Record(sys, "D3DDevice_Present", {device});
  // The address only has to name a known device; presenting itself belongs to the system.
  if (sys->DeviceAt(device)) sys->Present();
}

PPC_FUNC(D3DDevice_SetRenderState_AlphaBlendEnable) {
  SetRenderState(ctx, rex::Args(ctx, base), "D3DDevice_SetRenderState_AlphaBlendEnable", &Device::SetAlphaBlendEnable);
}

PPC_FUNC(D3DDevice_SetRenderState_SeparateAlphaBlendEnable) {
  SetRenderState(ctx, rex::Args(ctx, base), "D3DDevice_SetRenderState_SeparateAlphaBlendEnable",
                 &Device::SetSeparateAlphaBlendEnable);
}

PPC_FUNC(D3DDevice_SetRenderState_ViewportEnable) {
  SetRenderState(ctx, rex::Args(ctx, base), "D3DDevice_SetRenderState_ViewportEnable", &Device::SetViewportEnable);
}

PPC_FUNC(D3DDevice_SetRenderState_CullMode) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), value = a.u32(2);
  if (Device* d = SetterCall("D3DDevice_SetRenderState_CullMode", device, value)) {
    // Unlike the on/off states, the cull mode goes to the device as the raw guest value.
    d->SetCullMode(value);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetBlendState) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), target = a.u32(2), state = a.u32(3);
  if (Device* d = SetterCall("D3DDevice_SetBlendState", device, target, state)) {
    d->SetBlendState(target, state);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetSamplerState_MagFilter) {
  SetSamplerState(ctx, rex::Args(ctx, base), "D3DDevice_SetSamplerState_MagFilter", Device::SamplerField::kMagFilter);
}

PPC_FUNC(D3DDevice_SetSamplerState_MinFilter) {
  SetSamplerState(ctx, rex::Args(ctx, base), "D3DDevice_SetSamplerState_MinFilter", Device::SamplerField::kMinFilter);
}

PPC_FUNC(D3DDevice_SetSamplerState_MaxAnisotropy) {
  SetSamplerState(ctx, rex::Args(ctx, base), "D3DDevice_SetSamplerState_MaxAnisotropy",
                  Device::SamplerField::kMaxAnisotropy);
}

PPC_FUNC(D3DDevice_SetTexture) {
  // The dirty mask only says which sampler states to refresh; every state is current here.
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), sampler = a.u32(2), texture = a.u32(3);
  // Taken as a full 64-bit argument and used only for the log.
  uint64_t dirty = a.u64(4);
  if (Device* d = SetterCall("D3DDevice_SetTexture", device, sampler, texture, dirty)) {
    d->SetTexture(sampler, texture);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetFVF) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), fvf = a.u32(2);
  if (Device* d = SetterCall("D3DDevice_SetFVF", device, fvf)) d->SetFVF(fvf);
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_DrawVerticesUP) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), primitive = a.u32(2), count = a.u32(3), vertices = a.u32(4);
  uint32_t stride = a.u32(5);
  rex::Return(ctx, kOk);
  GraphicsSystem* sys = System();
  if (!sys) return;
  DrawLogEntry* entry = nullptr;
  // Logging comes before the draw because the device receives the entry. With the log off, entry
  // stays null, so DrawVerticesUP has to accept null.
  if (DrawLog* log = sys->draw_log()) [[unlikely]]
    entry = LogDraw(log, device, primitive, count, vertices, stride);
  if (Device* d = sys->DeviceAt(device)) d->DrawVerticesUP(primitive, count, vertices, stride, entry);
}

PPC_FUNC(D3DDevice_Resolve) {
  // Position 9 is the float clear depth; the integers before and after it keep their own
  // positions.
  rex::Args a(ctx, base, rex::FloatArgs(9));
  uint32_t device = a.u32(1), flags = a.u32(2), rect_addr = a.u32(3);
  uint32_t texture = a.u32(4), point_addr = a.u32(5);
  uint32_t level = a.u32(6), slice = a.u32(7);
  uint32_t clear_colour = a.u32(8);
  float clear_z = a.f(9);
  uint32_t clear_stencil = a.u32(10), params = a.u32(11);
  Device* d = DeviceCall(
      "D3DDevice_Resolve",
      {device, flags, rect_addr, texture, point_addr, level, slice, clear_colour, clear_stencil, params}, {clear_z});
  if (!d) return rex::Return(ctx, kInvalidCall);
  // Nonzero flags do not stop the call: the copy goes ahead, and the clear values and slice were
  // read only for the log.
  if (flags != 0) Log()->warn("D3DDevice_Resolve: flags 0x{:X} (clears) are not supported; copied only", flags);
  // Only level 0 can be the target; another level is refused before the rectangle and point are
  // read.
  if (level != 0) return rex::Return(ctx, kInvalidCall);
  D3DRect rect{};
  D3DPoint point{};
  IntRect r;
  if (rect_addr) {
    if (!ReadRecord(base, rect_addr, rect)) return rex::Return(ctx, kInvalidCall);
    r = ToRect(rect);
  }
  // Rectangle and point are both optional, but an address that is given and cannot be read fails
  // the call rather than falling back to the default.
  if (point_addr && !ReadRecord(base, point_addr, point)) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, d->Resolve(rect_addr ? &r : nullptr, texture, point_addr ? &point : nullptr));
}

PPC_FUNC(D3DDevice_CreateVertexShader) {
  CreateShader(ctx, base, rex::Args(ctx, base), "D3DDevice_CreateVertexShader", ShaderStage::kVertex);
}

PPC_FUNC(D3DDevice_CreatePixelShader) {
  CreateShader(ctx, base, rex::Args(ctx, base), "D3DDevice_CreatePixelShader", ShaderStage::kPixel);
}

PPC_FUNC(D3DDevice_SetVertexShader) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), value = a.u32(2);
  if (Device* d = SetterCall("D3DDevice_SetVertexShader", device, value)) {
    // The value is passed on unchanged, so a 0 from a refused CreateShader reaches the device too.
    d->SetVertexShader(value);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetPixelShader) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), value = a.u32(2);
  if (Device* d = SetterCall("D3DDevice_SetPixelShader", device, value)) {
    d->SetPixelShader(value);
  }
  rex::Return(ctx, kOk);
}
