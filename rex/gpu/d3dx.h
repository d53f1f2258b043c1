#pragma once
// D3DX's shader compiler as the title calls it:
//
//   D3DXCompileShader(source, source length, macro definitions (ignored), include handler
//                     (ignored), entry-point name, profile, flags, out code buffer,
//                     out error-message buffer or 0, out constant table or 0) -> HRESULT
//
// The source is HLSL of the Direct3D 9 style; the result is GLSL for the `gl` plug-in (see
// shader_compiler.h). A failed compile is logged with the compiler's message and returns
// kFail, but still hands out a code buffer and a constant table: callers that do not test the
// result then create a null shader (which draws nothing) and find no constants, instead of
// calling through a null object.
//
// The code buffer, the error buffer and the constant table are guest objects whose first word
// is the guest address of their interface table; each entry is the guest address of a guest
// function. Call a method as
//
//   uint32_t fn = rex::gpu::D3DXMethodAddress(base, object, slot);
//   rex::CallIndirect(ctx, base, fn, object, args...);
//
// Buffer table (code and error buffers):
//   0 GetBufferPointer(buffer) -> guest address of the data
//   1 GetBufferSize(buffer) -> bytes
// Constant table:
//   0 GetConstantByName(table, parent handle (must be 0), name) -> handle, or 0 when the
//     shader has no such constant
//   1 GetConstantDesc(table, handle, D3DXConstantDesc* out, in/out count*) -> HRESULT
//     (writes one description when *count >= 1, then *count = 1)
//   2 SetFloat(table, device, handle, float value) -> HRESULT: sets the constant's register on
//     the device's register file of the table's stage to (value, 0, 0, 0)
//
// Register sets: 0 bool, 1 int4, 2 float4, 3 sampler. A sampler's register index is the
// sampler (texture stage) the pixel shader reads it from.
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

namespace rex::gpu {

namespace d3dx_buffer_slot {
constexpr uint32_t kGetBufferPointer = 0;
constexpr uint32_t kGetBufferSize = 1;
constexpr uint32_t kCount = 2;
}  // namespace d3dx_buffer_slot

namespace d3dx_constant_table_slot {
constexpr uint32_t kGetConstantByName = 0;
constexpr uint32_t kGetConstantDesc = 1;
constexpr uint32_t kSetFloat = 2;
constexpr uint32_t kCount = 3;
}  // namespace d3dx_constant_table_slot

inline uint32_t D3DXMethodAddress(uint8_t* base, uint32_t object, uint32_t slot) {
  return GuestRead32(base, GuestRead32(base, object) + 4 * slot);
}

// Parameter classes and types of a constant description.
constexpr uint32_t kClassScalar = 0, kClassVector = 1, kClassMatrixColumns = 3, kClassObject = 4;
constexpr uint32_t kTypeBool = 1, kTypeInt = 2, kTypeFloat = 3, kTypeSampler2D = 12;

struct D3DXConstantDesc {
  be<uint32_t> name;  // guest address of the zero-terminated name
  be<uint32_t> register_set;
  be<uint32_t> register_index;
  be<uint32_t> register_count;
  be<uint32_t> parameter_class;
  be<uint32_t> parameter_type;
  be<uint32_t> rows;
  be<uint32_t> columns;
  be<uint32_t> elements;
  be<uint32_t> struct_members;
  be<uint32_t> bytes;
  be<uint32_t> default_value;
};
static_assert(sizeof(D3DXConstantDesc) == 48);

// What a code buffer holds: this header, then the GLSL text and a zero. D3DDevice_Create*Shader
// take its address. `id` 0 marks the code of a failed compile.
constexpr uint32_t kShaderCodeMagic = 0x52585348;  // 'RXSH'
struct GuestShaderCode {
  be<uint32_t> magic;
  be<uint32_t> stage;  // 0 vertex, 1 pixel
  be<uint32_t> id;
  be<uint32_t> text_bytes;
};
static_assert(sizeof(GuestShaderCode) == 16);

}  // namespace rex::gpu

PPC_EXTERN_FUNC(D3DXCompileShader);
PPC_EXTERN_FUNC(D3DXBuffer_GetBufferPointer);
PPC_EXTERN_FUNC(D3DXBuffer_GetBufferSize);
PPC_EXTERN_FUNC(D3DXConstantTable_GetConstantByName);
PPC_EXTERN_FUNC(D3DXConstantTable_GetConstantDesc);
PPC_EXTERN_FUNC(D3DXConstantTable_SetFloat);
