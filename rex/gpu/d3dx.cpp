// D3DXCompileShader and the guest objects it returns.
#include "rex/gpu/d3dx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "rex/core/call.h"
#include "rex/core/function_table.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/graphics_system.h"
#include "rex/xapi/heap.h"

namespace {
using namespace rex::gpu;

// Compiles HLSL taken from guest memory and builds the guest objects through which the title uses
// the result. D3DXCompileShader stores the compiled shader with the GraphicsSystem under an id,
// then writes a code buffer and, if asked, a constant table that carry that id. Each object holds
// its own interface table, whose filled slots lead to the D3DXBuffer and D3DXConstantTable
// functions below. A constant's handle is the guest address of its record: GetConstantByName
// yields it, and GetConstantDesc and SetFloat take it. Records and the host shader's constants
// stand in the same order, so one index serves both.
auto Log() { return rex::log::Get("gpu"); }

// One mebibyte, 1,048,576 bytes; a longer source, like an empty one, is refused before compiling.
constexpr uint32_t kMaxSourceBytes = 1u << 20;
// Counts the terminator: the name look-up accepts at most 255 characters, which also fits its
// stack copy.
constexpr uint32_t kMaxNameBytes = 256;

// Layouts of the objects (big-endian words). Each object carries its own interface table.
struct GuestBuffer {
  // Must stay the first word, because a guest virtual call loads the interface table's address
  // from offset 0 of the object.
  be<uint32_t> vtable;
  be<uint32_t> data;
  be<uint32_t> size;
  be<uint32_t> reserved;
  // The interface table itself, stored in the object after four words. A buffer at 0x40001000
  // therefore has vtable 0x40001010.
  be<uint32_t> slots[d3dx_buffer_slot::kCount];
};

// One constant as the guest sees it. The address of this record is the constant's handle, so
// records must not move once the table has been handed out.
struct GuestConstantRecord {
  be<uint32_t> name;
  be<uint32_t> register_set;
  be<uint32_t> register_index;
  be<uint32_t> register_count;
  be<uint32_t> rows;
  be<uint32_t> columns;
  be<uint32_t> elements;
  be<uint32_t> reserved;
};
// Handles are the records address plus 32 times the index; the third record of a table at 0x1000
// is at 0x1040.
static_assert(sizeof(GuestConstantRecord) == 32);

struct GuestConstantTable {
  be<uint32_t> vtable;
  be<uint32_t> code_id;  // 0: the table of a failed compile (empty)
  be<uint32_t> count;
  // Guest address of the first record, or 0 when the table has no constants.
  be<uint32_t> records;
  be<uint32_t> slots[d3dx_constant_table_slot::kCount];
};

rex::xapi::Heap* Heap() {
  auto* heap = rex::GetService<rex::xapi::Heap>();
  if (!heap) Log()->error("D3DX: no default heap installed");
  return heap;
}

// Stores one word through a result pointer. A null address is quietly skipped, as for an output
// the title did not want, while an unwritable one is logged.
bool WriteOut(uint8_t* base, uint32_t addr, uint32_t value) {
  if (addr == 0) return false;
  if (!rex::checked::CanWrite(base, addr, 4)) {
    Log()->warn("D3DX: result address 0x{:08X} is not writable", addr);
    return false;
  }
  rex::GuestWrite32(base, addr, value);
  return true;
}

// Copies the data into a guest allocation of its own and builds the buffer object that points to
// it. Size 0 gives a valid object with data address 0; a failed allocation gives 0 instead of an
// object.
uint32_t NewBuffer(uint8_t* base, const void* data, uint32_t size) {
  auto* heap = Heap();
  if (!heap) return 0;
  uint32_t obj = heap->Alloc(sizeof(GuestBuffer), true, 16);
  uint32_t bytes = size ? heap->Alloc(size, true, 16) : 0;
  if (!obj || (size && !bytes)) return 0;
  if (size) std::memcpy(rex::GuestHost(base, bytes), data, size);
  GuestBuffer b{};
  b.vtable = obj + uint32_t(offsetof(GuestBuffer, slots));
  b.data = bytes;
  b.size = size;
  b.slots[d3dx_buffer_slot::kGetBufferPointer] = rex::GuestAddressOf(base, D3DXBuffer_GetBufferPointer);
  b.slots[d3dx_buffer_slot::kGetBufferSize] = rex::GuestAddressOf(base, D3DXBuffer_GetBufferSize);
  // The object is assembled on the host and stored in one go, once its data block is in place.
  rex::GuestRef<GuestBuffer>(base, obj) = b;
  return obj;
}

// Lays out the blob as header, GLSL text and a zero byte. text_bytes leaves out that zero, so 100
// bytes of GLSL give text_bytes 100 and a blob of the header plus 101. CreateShader later needs
// only the magic and the id.
uint32_t NewCodeBuffer(uint8_t* base, ShaderStage stage, uint32_t id, const std::string& glsl) {
  std::vector<uint8_t> blob(sizeof(GuestShaderCode) + glsl.size() + 1, 0);
  GuestShaderCode h{};
  h.magic = kShaderCodeMagic;
  h.stage = uint32_t(stage);
  h.id = id;
  h.text_bytes = uint32_t(glsl.size());
  std::memcpy(blob.data(), &h, sizeof h);
  std::memcpy(blob.data() + sizeof h, glsl.data(), glsl.size());
  return NewBuffer(base, blob.data(), uint32_t(blob.size()));
}

// Builds the table and its records from the shader's constants, in their order. A null shader
// gives an empty table, with count 0 and no record block, so a failed compile still returns an
// object whose functions can be called.
uint32_t NewConstantTable(uint8_t* base, uint32_t id, const CompiledShader* shader) {
  auto* heap = Heap();
  if (!heap) return 0;
  uint32_t count = shader ? uint32_t(shader->constants.size()) : 0;
  uint32_t obj = heap->Alloc(sizeof(GuestConstantTable), true, 16);
  uint32_t records = count ? heap->Alloc(count * sizeof(GuestConstantRecord), true, 16) : 0;
  if (!obj || (count && !records)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ShaderConstant& c = shader->constants[i];
    uint32_t name = heap->Alloc(uint32_t(c.name.size() + 1), true, 4);
    // A name that cannot be allocated leaves 0 in the record without failing the table. Look-ups
    // by name still work then, because they compare against the host's copy.
    if (name) std::memcpy(rex::GuestHost(base, name), c.name.c_str(), c.name.size() + 1);
    GuestConstantRecord r{};
    r.name = name;
    r.register_set = uint32_t(c.set);
    r.register_index = c.register_index;
    r.register_count = c.register_count;
    r.rows = c.rows;
    r.columns = c.columns;
    r.elements = c.elements;
    rex::GuestRef<GuestConstantRecord>(base, records + i * sizeof(GuestConstantRecord)) = r;
  }
  GuestConstantTable t{};
  t.vtable = obj + uint32_t(offsetof(GuestConstantTable, slots));
  t.code_id = id;
  t.count = count;
  t.records = records;
  t.slots[d3dx_constant_table_slot::kGetConstantByName] =
      rex::GuestAddressOf(base, D3DXConstantTable_GetConstantByName);
  t.slots[d3dx_constant_table_slot::kGetConstantDesc] = rex::GuestAddressOf(base, D3DXConstantTable_GetConstantDesc);
  t.slots[d3dx_constant_table_slot::kSetFloat] = rex::GuestAddressOf(base, D3DXConstantTable_SetFloat);
  rex::GuestRef<GuestConstantTable>(base, obj) = t;
  return obj;
}

// Copies the table and checks its identity: vtable must point at the slots inside this same
// object. For a table at 0x40002000 that is 0x40002010, so a copy at another address is refused.
// The output may already be filled when the answer is false.
bool ReadTable(uint8_t* base, uint32_t table, GuestConstantTable& out) {
  if (table == 0 || !rex::checked::CanRead(base, table, sizeof out)) return false;
  std::memcpy(&out, rex::GuestHost(base, table), sizeof out);
  return out.vtable == table + uint32_t(offsetof(GuestConstantTable, slots));
}

// The title looks the same names up in the same tables on every draw. A hit still reads the
// table and compares the guest's name with the constant's, so it answers as the search would.
// The shader is the one its system found for the table's code id: it lives as long as that
// system, which the serial names.
struct NameLookup {
  uint64_t system = 0;  // serial; 0: empty
  uint32_t table = 0, name_addr = 0, code_id = 0, index = 0;
  const CompiledShader* shader = nullptr;
};
constexpr uint32_t kNameLookups = 16;
// Initial-exec and nothing to destroy: the library is loaded with the program, and a look-up
// then costs no call.
thread_local std::array<NameLookup, kNameLookups> t_name_lookups [[gnu::tls_model("initial-exec")]];

// Picks one of the calling thread's 16 entries. Table 0x40001230 and name 0x82001234 contribute
// low digits 3, 0xD and 8, whose exclusive or is 6, so they use slot 6. Different pairs can share
// a slot; the caller therefore compares the full key, and a newer hit replaces the older.
NameLookup& NameLookupSlot(uint32_t table, uint32_t name_addr) {
  return t_name_lookups[((table >> 4) ^ (name_addr >> 2) ^ (name_addr >> 6)) % kNameLookups];
}

// The index of a handle's constant in its table, or -1.
int HandleIndex(const GuestConstantTable& t, uint32_t handle) {
  // The order test comes before the subtraction, which is unsigned and would wrap for a handle
  // below the records.
  if (t.count == 0u || handle < t.records) return -1;
  uint32_t off = handle - t.records;
  // A handle must sit exactly on a record. With records at 0x1000 and count 3, 0x1040 gives index
  // 2, 0x1010 falls inside a record and 0x1060 is past the end.
  if (off % sizeof(GuestConstantRecord) != 0 || off / sizeof(GuestConstantRecord) >= t.count) return -1;
  return int(off / sizeof(GuestConstantRecord));
}

}  // namespace

PPC_FUNC(D3DXCompileShader) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1), len = a.u32(2);
  uint32_t defines = a.u32(3), include = a.u32(4);
  uint32_t entry_addr = a.u32(5), profile_addr = a.u32(6), flags = a.u32(7);
  uint32_t out_code = a.u32(8), out_errors = a.u32(9);
  uint32_t out_table = a.u32(10);
  GraphicsSystem* sys = rex::GetService<GraphicsSystem>();
  if (!sys) {
    Log()->error("D3DXCompileShader called before the graphics family was installed");
    return rex::Return(ctx, kFail);
  }
  if (DrawLog* log = sys->draw_log()) {
    log->Add("D3DXCompileShader",
             {src, len, defines, include, entry_addr, profile_addr, flags, out_code, out_errors, out_table});
  }
  if (defines || include) Log()->warn("D3DXCompileShader: macro definitions and include handlers are ignored");

  std::string entry, profile, errors;
  ShaderCompileResult result;
  // If the entry name cannot be read, the profile is not tried and stays empty, which is why the
  // stage choice below tests for that.
  if (!rex::ReadGuestString(base, entry_addr, kMaxNameBytes, entry) ||
      !rex::ReadGuestString(base, profile_addr, kMaxNameBytes, profile)) {
    errors = "unreadable entry-point name or profile";
  } else if (len == 0 || len > kMaxSourceBytes || !rex::checked::CanRead(base, src, len)) {
    errors = "unreadable source of " + std::to_string(len) + " bytes";
  } else {
    // The view is bounded by len, so the source needs no terminator.
    std::string_view source(reinterpret_cast<const char*>(rex::GuestHost(base, src)), len);
    result = CompileHlsl(source, entry, profile);
    errors = result.errors;
  }
  // The stage of a failed compile still comes from its profile, so a mistaken create is refused.
  ShaderStage stage =
      (!profile.empty() && (profile[0] == 'p' || profile[0] == 'P')) ? ShaderStage::kPixel : ShaderStage::kVertex;
  uint32_t id = 0;
  if (result.shader) {
    stage = result.shader->stage;
    // The shader is registered before the guest objects are built, because both of them store the
    // id. After a failure the id stays 0.
    id = sys->AddShaderCode(result.shader);
  } else {
    Log()->error("D3DXCompileShader ({} {}): {}", profile, entry, errors);
  }
  // Written on failure too: the blob then has id 0 and empty text, which CreateShader answers with
  // a null shader.
  WriteOut(base, out_code, NewCodeBuffer(base, stage, id, result.shader ? result.shader->glsl : std::string()));
  if (out_table) WriteOut(base, out_table, NewConstantTable(base, id, result.shader.get()));
  if (out_errors) {
    // Success stores 0 in the error result. On failure the message is stored with its terminator,
    // so the guest can read it as a C string.
    WriteOut(base, out_errors, result.shader ? 0 : NewBuffer(base, errors.c_str(), uint32_t(errors.size() + 1)));
  }
  rex::Return(ctx, result.shader ? kOk : kFail);
}

PPC_FUNC(D3DXBuffer_GetBufferPointer) {
  rex::Args a(ctx, base);
  uint32_t buffer = a.u32(1);
  rex::Return(ctx, 0);
  if (!rex::checked::CanRead(base, buffer, sizeof(GuestBuffer))) return;
  // For a code buffer this is the address of the blob's header, which is the address CreateShader
  // expects.
  rex::Return(ctx, rex::GuestRef<GuestBuffer>(base, buffer).data);
}

PPC_FUNC(D3DXBuffer_GetBufferSize) {
  rex::Args a(ctx, base);
  uint32_t buffer = a.u32(1);
  rex::Return(ctx, 0);
  if (!rex::checked::CanRead(base, buffer, sizeof(GuestBuffer))) return;
  // The size of the whole data block; for a code buffer that includes the header and the closing
  // zero byte.
  rex::Return(ctx, rex::GuestRef<GuestBuffer>(base, buffer).size);
}

// Finds a constant's handle in three steps: the thread's remembered look-up, then a comparison in
// place against the shader's names, and last a copy of the name with a plain search. A name that
// is not found gives 0.
PPC_FUNC(D3DXConstantTable_GetConstantByName) {
  rex::Args a(ctx, base);
  uint32_t table = a.u32(1), parent = a.u32(2), name_addr = a.u32(3);
  rex::Return(ctx, 0);
  GuestConstantTable t{};
  // Looked up on every draw. Where the bytes the longest constant name needs are readable, the
  // guest's bytes are compared with each name in place, its terminator included: the same answer
  // as measuring and copying the name, without either.
  GraphicsSystem* sys = rex::GetService<GraphicsSystem>();
  if (parent == 0 && name_addr && sys && ReadTable(base, table, t)) {
    NameLookup& last = NameLookupSlot(table, name_addr);
    // The whole key is compared because slots are shared. The serial has to match before the
    // shader pointer is followed, and the index is tested against the count the table holds now.
    if (last.system == sys->serial() && last.table == table && last.name_addr == name_addr &&
        last.code_id == uint32_t(t.code_id) && last.index < uint32_t(t.count)) {
      const std::string& c = last.shader->constants[last.index].name;
      const rex::Memory* memory = rex::Memory::FromBase(base);
      if (memory && memory->IsAccessible(name_addr, uint32_t(c.size() + 1), rex::Protect::kRead) &&
          std::memcmp(rex::GuestHost(base, name_addr), c.c_str(), c.size() + 1) == 0) {
        return rex::Return(ctx, t.records + last.index * uint32_t(sizeof(GuestConstantRecord)));
      }
    }
    if (const CompiledShader* shader = sys->FindShaderCode(t.code_id)) {
      // The smaller of the two counts keeps the index inside both the host's list and the guest's
      // records.
      const uint32_t count = std::min(uint32_t(shader->constants.size()), uint32_t(t.count));
      // Starts at 1 to cover the terminator of an empty name. With constants "Color" and
      // "WorldViewProj" it ends at 14.
      size_t bytes = 1;
      for (uint32_t i = 0; i < count; ++i) bytes = std::max(bytes, shader->constants[i].name.size() + 1);
      if (bytes <= kMaxNameBytes && rex::CanReadGuest(base, name_addr, uint32_t(bytes))) {
        const uint8_t* guest = rex::GuestHost(base, name_addr);
        for (uint32_t i = 0; i < count; ++i) {
          const std::string& c = shader->constants[i].name;
          // Including the terminator rules out prefixes: for a guest name "ColorMap", the constant
          // "Color" differs at its sixth byte, zero against 'M'. A constant with an embedded zero
          // is left out, since its bytes cannot equal a C string.
          if (std::memcmp(guest, c.c_str(), c.size() + 1) == 0 && c.find('\0') == std::string::npos) {
            last = NameLookup{sys->serial(), table, name_addr, uint32_t(t.code_id), i, shader};
            return rex::Return(ctx, t.records + i * uint32_t(sizeof(GuestConstantRecord)));
          }
        }
        // No zero in this range means the guest's name is longer than every constant's. The slow
        // path below then finds out whether it ends within the limit.
        if (std::memchr(guest, 0, bytes)) return;  // a readable name that no constant has
      }
    }
  }
  // The name copied to the stack.
  char name_bytes[kMaxNameBytes];
  uint32_t name_len = 0;
  if (!ReadTable(base, table, t) || !name_addr || !rex::GuestStrLen(base, name_addr, kMaxNameBytes, name_len) ||
      name_len >= kMaxNameBytes) {
    Log()->warn("GetConstantByName: bad table 0x{:08X} or name", table);
    return;
  }
  // A page at a time: the host mapping is not contiguous across the split.
  for (uint32_t done = 0; done < name_len;) {
    const uint32_t at = name_addr + done;
    // The chunk stops at the next 4 KiB boundary. A 40-character name at 0x82000FF0 is copied as
    // 16 bytes and then 24.
    const uint32_t chunk = std::min(name_len - done, 0x1000 - (at & 0xFFF));
    std::memcpy(name_bytes + done, rex::GuestHost(base, at), chunk);
    done += chunk;
  }
  const std::string_view name(name_bytes, name_len);
  if (parent != 0) return;  // the tables hold no structures
  const CompiledShader* shader = sys ? sys->FindShaderCode(t.code_id) : nullptr;
  if (!shader) return;
  for (uint32_t i = 0; i < shader->constants.size() && i < t.count; ++i) {
    if (shader->constants[i].name == name)
      return rex::Return(ctx, t.records + i * uint32_t(sizeof(GuestConstantRecord)));
  }
}

// Describes the constant behind a handle. The count argument works both ways: on entry it is the
// number of descriptions the caller has room for, and on return the number that exist.
PPC_FUNC(D3DXConstantTable_GetConstantDesc) {
  rex::Args a(ctx, base);
  uint32_t table = a.u32(1), handle = a.u32(2), out = a.u32(3), count_addr = a.u32(4);
  GuestConstantTable t{};
  int index = ReadTable(base, table, t) ? HandleIndex(t, handle) : -1;
  if (index < 0) return rex::Return(ctx, kInvalidCall);
  // Without a count address the caller is taken to have room for one description.
  uint32_t capacity = 1;
  // The caller's count most often follows its description: one check covers both.
  const rex::Memory* memory = rex::Memory::FromBase(base);
  const bool adjacent = memory && out && count_addr == out + uint32_t(sizeof(D3DXConstantDesc)) &&
                        memory->IsAccessible(out, sizeof(D3DXConstantDesc) + 4, rex::Protect::kReadWrite);
  if (count_addr) {
    // The count is checked for writing before it is read, since the same word is overwritten at
    // the end.
    if (!adjacent && !rex::checked::CanWrite(base, count_addr, 4)) return rex::Return(ctx, kInvalidCall);
    capacity = rex::GuestRead32(base, count_addr);
  }
  // A capacity of 0 or a null output skips the description but still succeeds, so the title can
  // ask for the count alone.
  if (capacity >= 1 && out) {
    if (!adjacent && !rex::checked::CanWrite(base, out, sizeof(D3DXConstantDesc))) {
      return rex::Return(ctx, kInvalidCall);
    }
    // HandleIndex has already placed the handle on one of the table's records, so it is used
    // directly as the record's address.
    const auto& r = rex::GuestRef<GuestConstantRecord>(base, handle);
    D3DXConstantDesc d{};
    d.name = r.name;
    d.register_set = r.register_set;
    d.register_index = r.register_index;
    d.register_count = r.register_count;
    bool sampler = r.register_set == uint32_t(RegisterSet::kSampler);
    d.parameter_class = sampler          ? kClassObject
                        : r.columns > 1u ? kClassMatrixColumns
                        : r.rows > 1u    ? kClassVector
                                         : kClassScalar;
    d.parameter_type = sampler                                            ? kTypeSampler2D
                       : r.register_set == uint32_t(RegisterSet::kFloat4) ? kTypeFloat
                       : r.register_set == uint32_t(RegisterSet::kBool)   ? kTypeBool
                                                                          : kTypeInt;
    d.rows = r.rows;
    d.columns = r.columns;
    d.elements = r.elements;
    // Each component takes four bytes: a 4 by 4 matrix with one element gives 64. A sampler has no
    // components and is given a fixed 4.
    d.bytes = sampler ? 4u : uint32_t(r.rows * r.columns * r.elements * 4);
    rex::GuestRef<D3DXConstantDesc>(base, out) = d;
  }
  // One handle names one constant, so the count is 1 whatever capacity was passed in.
  if (count_addr) rex::GuestWrite32(base, count_addr, 1);
  rex::Return(ctx, kOk);
}

PPC_FUNC(D3DXConstantTable_SetFloat) {
  rex::Args a(ctx, base, rex::FloatArgs(4));
  uint32_t table = a.u32(1), device_addr = a.u32(2), handle = a.u32(3);
  float value = a.f(4);
  GraphicsSystem* sys = rex::GetService<GraphicsSystem>();
  if (!sys) return rex::Return(ctx, kInvalidCall);
  if (DrawLog* log = sys->draw_log()) log->Add("D3DXConstantTable_SetFloat", {table, device_addr, handle}, {value});
  // Zeroed so that an unreadable table leaves code_id at 0 for the shader look-up below; the
  // negative index then refuses the call.
  GuestConstantTable t{};
  int index = ReadTable(base, table, t) ? HandleIndex(t, handle) : -1;
  Device* device = sys->DeviceAt(device_addr);
  const CompiledShader* shader = sys->FindShaderCode(t.code_id);
  // The index was checked against the guest's count only, so it is checked again against the
  // host's list before use.
  if (index < 0 || !device || !shader || size_t(index) >= shader->constants.size()) {
    return rex::Return(ctx, kInvalidCall);
  }
  const ShaderConstant& c = shader->constants[size_t(index)];
  // Sampler, integer and boolean constants are refused, because the value is written to the float
  // registers.
  if (c.set != RegisterSet::kFloat4) return rex::Return(ctx, kInvalidCall);
  // A scalar fills the first component and clears the rest: 0.5 becomes {0.5, 0, 0, 0}.
  const float reg[4] = {value, 0, 0, 0};
  // Stage and register come from the host's shader, not from the guest's record. One register is
  // written, the constant's first.
  device->SetShaderConstantF(shader->stage, c.register_index, reg, 1);
  rex::Return(ctx, kOk);
}
