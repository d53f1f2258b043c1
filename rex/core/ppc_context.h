#pragma once
// The guest register file handed to every title and platform function.
#include <cstdint>

union PPCRegister {
  uint64_t u64;
  int64_t s64;
  uint32_t u32;  // little-endian host: the low word overlays the first four bytes
  int32_t s32;
  uint16_t u16;
  uint8_t u8;
  double f64;
};
static_assert(sizeof(PPCRegister) == 8);

struct PPCVRegister {
  alignas(16) uint8_t u8[16];
};

struct PPCCRField {
  uint8_t lt, gt, eq, so;
};

struct PPCXERRegister {
  uint8_t so, ov, ca;
};

struct PPCContext {
  PPCRegister r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19, r20, r21, r22,
      r23, r24, r25, r26, r27, r28, r29, r30, r31;
  PPCRegister f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22,
      f23, f24, f25, f26, f27, f28, f29, f30, f31;
  PPCVRegister v[128];
  uint64_t lr = 0;
  uint64_t ctr = 0;
  PPCXERRegister xer{};
  PPCCRField cr0{}, cr1{}, cr2{}, cr3{}, cr4{}, cr5{}, cr6{}, cr7{};
  uint32_t fpscr = 0;

  PPCRegister& gpr(int n) { return (&r0)[n]; }
  PPCRegister& fpr(int n) { return (&f0)[n]; }
};

using PPCFunc = void(PPCContext& ctx, uint8_t* base);

// Defines a guest-callable function. Every definition written this way (at the start of a
// line, in rex/ or title/) is picked up by the function-table generator and gets a guest address.
#define PPC_FUNC(name) void name([[maybe_unused]] PPCContext& ctx, [[maybe_unused]] uint8_t* base)
#define PPC_EXTERN_FUNC(name) extern void name(PPCContext& ctx, uint8_t* base)
