// The Direct3D guest functions: argument unpacking and guest records; the work is the device's.
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/d3dx.h"
#include "rex/gpu/graphics_system.h"

namespace {
using namespace rex::gpu;

auto Log() { return rex::log::Get("gpu"); }

GraphicsSystem* System() {
  auto* s = rex::GetService<GraphicsSystem>();
  if (!s) Log()->error("Direct3D called before the graphics family was installed");
  return s;
}

void Record(GraphicsSystem* sys, const char* call, std::vector<uint64_t> args, std::vector<float> floats = {}) {
  if (DrawLog* log = sys->draw_log()) log->Add(call, std::move(args), std::move(floats));
}

// The device named by the first argument (args[0]), with the call recorded.
Device* DeviceCall(const char* call, std::vector<uint64_t> args, std::vector<float> floats = {}) {
  GraphicsSystem* sys = System();
  if (!sys) return nullptr;
  uint32_t device = uint32_t(args[0]);
  Record(sys, call, std::move(args), std::move(floats));
  return sys->DeviceAt(device);
}

template <typename T>
bool ReadRecord(uint8_t* base, uint32_t addr, T& out) {
  if (addr == 0 || !rex::checked::CanRead(base, addr, sizeof(T))) return false;
  std::memcpy(&out, rex::GuestHost(base, addr), sizeof(T));
  return true;
}

IntRect ToRect(const D3DRect& r) { return IntRect{r.left, r.top, r.right, r.bottom}; }

void SetRenderState(PPCContext& ctx, const char* call, void (Device::*set)(bool)) {
  if (Device* d = DeviceCall(call, {ctx.r3.u32, ctx.r4.u32})) (d->*set)(ctx.r4.u32 != 0);
  rex::Return(ctx, kOk);
}

void SetSamplerState(PPCContext& ctx, const char* call, Device::SamplerField field) {
  if (Device* d = DeviceCall(call, {ctx.r3.u32, ctx.r4.u32, ctx.r5.u32})) {
    d->SetSamplerState(ctx.r4.u32, field, ctx.r5.u32);
  }
  rex::Return(ctx, kOk);
}

void CreateShader(PPCContext& ctx, uint8_t* base, const char* call, ShaderStage stage) {
  uint32_t code = ctx.r3.u32;
  rex::Return(ctx, 0);
  GraphicsSystem* sys = System();
  if (!sys) return;
  Record(sys, call, {code});
  Device* device = sys->device();
  GuestShaderCode header{};
  if (!device || !ReadRecord(base, code, header) || header.magic != kShaderCodeMagic) {
    Log()->warn("{}: 0x{:08X} is not compiled shader code; no shader", call, code);
    return;
  }
  auto compiled = sys->ShaderCode(header.id);
  if (!compiled) return;  // the code of a failed compile: a null shader, which draws nothing
  if (compiled->stage != stage) {
    Log()->warn("{}: the code at 0x{:08X} is for the other stage; no shader", call, code);
    return;
  }
  rex::Return(ctx, device->CreateShader(stage, compiled));
}

}  // namespace

PPC_FUNC(Direct3D_CreateDevice) {
  uint32_t params_addr = rex::ArgU32(ctx, base, 4);
  uint32_t out = rex::ArgU32(ctx, base, 5);
  GraphicsSystem* sys = System();
  if (!sys) return rex::Return(ctx, kFail);
  Record(sys, "Direct3D_CreateDevice", {ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, params_addr, out});
  D3DPresentParameters params{};
  if (!ReadRecord(base, params_addr, params) || out == 0 || !rex::checked::CanWrite(base, out, 4)) {
    Log()->error("Direct3D_CreateDevice: bad presentation parameters or result address");
    return rex::Return(ctx, kInvalidCall);
  }
  Device* device = sys->CreateDevice(base, params);
  rex::GuestWrite32(base, out, device ? device->guest_address() : 0);
  rex::Return(ctx, device ? kOk : kFail);
}

PPC_FUNC(D3DDevice_CreateTexture) {
  uint32_t width = ctx.r3.u32, height = ctx.r4.u32, levels = ctx.r6.u32, format = ctx.r8.u32;
  rex::Return(ctx, 0);
  GraphicsSystem* sys = System();
  if (!sys) return;
  Record(sys, "D3DDevice_CreateTexture",
         {width, height, ctx.r5.u32, levels, ctx.r7.u32, format, ctx.r9.u32, ctx.r10.u32});
  Device* device = sys->device();
  if (!device) {
    Log()->error("D3DDevice_CreateTexture before Direct3D_CreateDevice");
    return;
  }
  rex::Return(ctx, device->CreateTexture(width, height, levels, format));
}

PPC_FUNC(D3DResource_Release) {
  uint32_t resource = ctx.r3.u32;
  rex::Return(ctx, 0);
  GraphicsSystem* sys = System();
  if (!sys || !sys->device()) return;
  Record(sys, "D3DResource_Release", {resource});
  rex::Return(ctx, sys->device()->Release(resource));
}

PPC_FUNC(D3DTexture_LockRect) {
  uint32_t texture = ctx.r3.u32, level = ctx.r4.u32, out = ctx.r5.u32, rect_addr = ctx.r6.u32;
  GraphicsSystem* sys = System();
  if (!sys || !sys->device()) return rex::Return(ctx, kInvalidCall);
  Record(sys, "D3DTexture_LockRect", {texture, level, out, rect_addr, ctx.r7.u32});
  if (out == 0 || !rex::checked::CanWrite(base, out, sizeof(D3DLockedRect))) return rex::Return(ctx, kInvalidCall);
  D3DRect rect{};
  IntRect r;
  if (rect_addr) {
    if (!ReadRecord(base, rect_addr, rect)) return rex::Return(ctx, kInvalidCall);
    r = ToRect(rect);
  }
  uint32_t pitch = 0, bits = 0;
  uint32_t hr = sys->device()->LockRect(texture, level, rect_addr ? &r : nullptr, &pitch, &bits);
  if (hr == kOk) rex::GuestRef<D3DLockedRect>(base, out) = D3DLockedRect{int32_t(pitch), bits};
  rex::Return(ctx, hr);
}

PPC_FUNC(D3DTexture_UnlockRect) {
  GraphicsSystem* sys = System();
  if (!sys || !sys->device()) return rex::Return(ctx, kInvalidCall);
  Record(sys, "D3DTexture_UnlockRect", {ctx.r3.u32, ctx.r4.u32});
  rex::Return(ctx, sys->device()->UnlockRect(ctx.r3.u32, ctx.r4.u32));
}

PPC_FUNC(D3DDevice_Clear) {
  uint32_t device = ctx.r3.u32, count = ctx.r4.u32, rects_addr = ctx.r5.u32, flags = ctx.r6.u32;
  uint32_t colour = ctx.r7.u32;
  float z = rex::ArgF32(ctx, 1);
  uint32_t stencil = rex::ArgU32(ctx, base, 6);
  rex::Return(ctx, kOk);
  Device* d = DeviceCall("D3DDevice_Clear", {device, count, rects_addr, flags, colour, stencil}, {z});
  if (!d) return;
  std::vector<IntRect> rects;
  if (count > 0 && rects_addr) {
    if (count > 4096 || !rex::checked::CanRead(base, rects_addr, count * sizeof(D3DRect))) {
      Log()->warn("D3DDevice_Clear: {} rectangles at 0x{:08X} cannot be read", count, rects_addr);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) rects.push_back(ToRect(rex::GuestRef<D3DRect>(base, rects_addr + 16 * i)));
  }
  d->Clear(rects, flags, colour, z, stencil);
}

PPC_FUNC(D3DDevice_Present) {
  uint32_t device = ctx.r3.u32;
  rex::Return(ctx, kOk);
  GraphicsSystem* sys = System();
  if (!sys) return;
  Record(sys, "D3DDevice_Present", {device});
  if (sys->DeviceAt(device)) sys->Present();
}

PPC_FUNC(D3DDevice_SetRenderState_AlphaBlendEnable) {
  SetRenderState(ctx, "D3DDevice_SetRenderState_AlphaBlendEnable", &Device::SetAlphaBlendEnable);
}

PPC_FUNC(D3DDevice_SetRenderState_SeparateAlphaBlendEnable) {
  SetRenderState(ctx, "D3DDevice_SetRenderState_SeparateAlphaBlendEnable", &Device::SetSeparateAlphaBlendEnable);
}

PPC_FUNC(D3DDevice_SetRenderState_ViewportEnable) {
  SetRenderState(ctx, "D3DDevice_SetRenderState_ViewportEnable", &Device::SetViewportEnable);
}

PPC_FUNC(D3DDevice_SetRenderState_CullMode) {
  if (Device* d = DeviceCall("D3DDevice_SetRenderState_CullMode", {ctx.r3.u32, ctx.r4.u32})) {
    d->SetCullMode(ctx.r4.u32);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetBlendState) {
  if (Device* d = DeviceCall("D3DDevice_SetBlendState", {ctx.r3.u32, ctx.r4.u32, ctx.r5.u32})) {
    d->SetBlendState(ctx.r4.u32, ctx.r5.u32);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetSamplerState_MagFilter) {
  SetSamplerState(ctx, "D3DDevice_SetSamplerState_MagFilter", Device::SamplerField::kMagFilter);
}

PPC_FUNC(D3DDevice_SetSamplerState_MinFilter) {
  SetSamplerState(ctx, "D3DDevice_SetSamplerState_MinFilter", Device::SamplerField::kMinFilter);
}

PPC_FUNC(D3DDevice_SetSamplerState_MaxAnisotropy) {
  SetSamplerState(ctx, "D3DDevice_SetSamplerState_MaxAnisotropy", Device::SamplerField::kMaxAnisotropy);
}

PPC_FUNC(D3DDevice_SetTexture) {
  // The dirty mask only says which sampler states to refresh; every state is current here.
  if (Device* d = DeviceCall("D3DDevice_SetTexture", {ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u64})) {
    d->SetTexture(ctx.r4.u32, ctx.r5.u32);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetFVF) {
  if (Device* d = DeviceCall("D3DDevice_SetFVF", {ctx.r3.u32, ctx.r4.u32})) d->SetFVF(ctx.r4.u32);
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_DrawVerticesUP) {
  uint32_t device = ctx.r3.u32, primitive = ctx.r4.u32, count = ctx.r5.u32, vertices = ctx.r6.u32;
  uint32_t stride = ctx.r7.u32;
  rex::Return(ctx, kOk);
  GraphicsSystem* sys = System();
  if (!sys) return;
  DrawLogEntry* entry = nullptr;
  if (DrawLog* log = sys->draw_log()) {
    entry = &log->Add("D3DDevice_DrawVerticesUP", {device, primitive, count, vertices, stride});
  }
  if (Device* d = sys->DeviceAt(device)) d->DrawVerticesUP(primitive, count, vertices, stride, entry);
}

PPC_FUNC(D3DDevice_Resolve) {
  uint32_t flags = rex::ArgU32(ctx, base, 1), rect_addr = rex::ArgU32(ctx, base, 2);
  uint32_t texture = rex::ArgU32(ctx, base, 3), point_addr = rex::ArgU32(ctx, base, 4);
  uint32_t level = rex::ArgU32(ctx, base, 5), slice = rex::ArgU32(ctx, base, 6);
  uint32_t clear_colour = rex::ArgU32(ctx, base, 7);
  float clear_z = rex::ArgF32(ctx, 1);
  uint32_t clear_stencil = rex::ArgU32(ctx, base, 9), params = rex::ArgU32(ctx, base, 10);
  Device* d = DeviceCall("D3DDevice_Resolve",
                         {ctx.r3.u32, flags, rect_addr, texture, point_addr, level, slice, clear_colour,
                          clear_stencil, params},
                         {clear_z});
  if (!d) return rex::Return(ctx, kInvalidCall);
  if (flags != 0) Log()->warn("D3DDevice_Resolve: flags 0x{:X} (clears) are not supported; copied only", flags);
  if (level != 0) return rex::Return(ctx, kInvalidCall);
  D3DRect rect{};
  D3DPoint point{};
  IntRect r;
  if (rect_addr) {
    if (!ReadRecord(base, rect_addr, rect)) return rex::Return(ctx, kInvalidCall);
    r = ToRect(rect);
  }
  if (point_addr && !ReadRecord(base, point_addr, point)) return rex::Return(ctx, kInvalidCall);
  rex::Return(ctx, d->Resolve(rect_addr ? &r : nullptr, texture, point_addr ? &point : nullptr));
}

PPC_FUNC(D3DDevice_CreateVertexShader) {
  CreateShader(ctx, base, "D3DDevice_CreateVertexShader", ShaderStage::kVertex);
}

PPC_FUNC(D3DDevice_CreatePixelShader) {
  CreateShader(ctx, base, "D3DDevice_CreatePixelShader", ShaderStage::kPixel);
}

PPC_FUNC(D3DDevice_SetVertexShader) {
  if (Device* d = DeviceCall("D3DDevice_SetVertexShader", {ctx.r3.u32, ctx.r4.u32})) {
    d->SetVertexShader(ctx.r4.u32);
  }
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DDevice_SetPixelShader) {
  if (Device* d = DeviceCall("D3DDevice_SetPixelShader", {ctx.r3.u32, ctx.r4.u32})) {
    d->SetPixelShader(ctx.r4.u32);
  }
  rex::Return(ctx, kOk);
}
