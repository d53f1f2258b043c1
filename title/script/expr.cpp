// Encoded expressions: tokenizing into gScriptTokens, reduction by level, assignments.
#include <fmt/format.h>

#include <climits>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/crt/crt.h"
#include "title/globals.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::script {

// Variables and flags live in the blocks found at the threads' initialisation; a script that
// moved the shell's pointers to them (through a guest-word write) is not followed.
uint32_t VarAddr(uint8_t* base, int32_t n) {
  // The unsigned cast turns a negative number into a huge one, so one comparison refuses both ends
  // of the range.
  if (uint32_t(n) >= uint32_t(kScriptVarCount)) Fault(fmt::format("variable {}", n));
  uint32_t block = rex::GuestRead32(base, gScriptVars);
  // The live pointer must equal the one CaptureBuffers took. A block found unusable there is held
  // as 0, so it faults here as well.
  if (block == 0 || block != gBounds.vars) Fault("the variables block moved");
  return block + 4 * uint32_t(n);
}

namespace {

// Flags share the variables' limit: the bitmap holds one bit for each of kScriptVarCount flags,
// and CaptureBuffers checks kScriptVarCount / 8 bytes of it.
void CheckFlag(uint8_t* base, int32_t n) {
  if (uint32_t(n) >= uint32_t(kScriptVarCount)) Fault(fmt::format("flag {}", n));
  uint32_t bitmap = rex::GuestRead32(base, gGameFlags);
  if (bitmap == 0 || bitmap != gBounds.flags) Fault("the flag bitmap moved");
}

}  // namespace

bool TestFlag(PPCContext& ctx, uint8_t* base, int32_t n) {
  CheckFlag(base, n);
  return rex::Call(ctx, base, GameTestFlag, uint32_t(n)).u32() != 0;
}

void SetFlag(PPCContext& ctx, uint8_t* base, int32_t n, bool on) {
  CheckFlag(base, n);
  rex::Call(ctx, base, GameSetFlag, uint32_t(n), uint32_t(on));
}

namespace {

// One entry of the token list, kept in guest memory and guest byte order. Code 255 marks an
// operand with its number in value, code 0 ends the list, and other codes are operators, where a
// higher level is reduced earlier.
struct ScriptToken {
  rex::be<int32_t> value;
  rex::be<uint32_t> level;
  rex::be<uint32_t> code;
};
static_assert(sizeof(ScriptToken) == kScriptTokenBytes);

constexpr uint32_t kOperand = 255;
constexpr uint32_t kMaxTokens = kScriptTokenCount - 1;  // each token is followed by an end mark

ScriptToken* Tokens(uint8_t* base) { return &rex::GuestRef<ScriptToken>(base, gScriptTokens.addr); }

// Code 20 is the plain store, 21 to 30 combine the old value with the right side, 31 keeps the old
// value, and 32 and 33 step it up or down by one.
bool IsAssignment(uint32_t code) { return code >= 20 && code <= 33; }

// C++ leaves both special cases undefined, so they are answered without dividing: INT32_MAX for a
// zero divisor, INT32_MIN for the one quotient that does not fit.
int32_t Divide(int32_t l, int32_t r) {
  if (r == 0) return INT32_MAX;
  if (l == INT32_MIN && r == -1) return INT32_MIN;
  return l / r;
}
int32_t Remainder(int32_t l, int32_t r) {
  if (r == 0) return INT32_MAX;
  if (r == -1) return 0;
  return l % r;
}
// The low six bits of the count are used, as in a PowerPC shift: 33 gives 0, -1 counts as 63 and
// gives 0, and 64 counts as 0 and leaves l unchanged.
int32_t ShiftLeft(int32_t l, int32_t r) {
  uint32_t c = uint32_t(r) & 63;
  return c >= 32 ? 0 : int32_t(uint32_t(l) << c);
}
int32_t ShiftRight(int32_t l, int32_t r) {
  uint32_t c = uint32_t(r) & 63;
  // From 31 up only copies of the sign bit remain: -8 shifted by 40 gives -1, and 8 gives 0.
  return c >= 31 ? (l < 0 ? -1 : 0) : l >> c;
}

uint32_t ThreadWordAddr(uint32_t thread, int32_t n, bool write) {
  if (uint32_t(n) > 78) Fault(fmt::format("thread word {}", n));
  if (write && n >= 1 && n <= 3) Fault(fmt::format("write to thread list link {}", n));
  return thread + 4 * uint32_t(n);
}
// a is a byte address and i counts words from it: a = 0x1000 with i = 3 gives 0x100C. The sum may
// wrap, so the checks are made on the finished address.
uint32_t MemoryAddr(uint8_t* base, int32_t a, int32_t i, bool write) {
  uint32_t addr = uint32_t(a) + 4 * uint32_t(i);
  rex::Memory* m = rex::Memory::FromBase(base);
  auto need = write ? rex::Protect::kReadWrite : rex::Protect::kRead;
  if (!m || !m->IsAccessible(addr, 4, need))
    Fault(fmt::format("guest word 0x{:08X} not {}", addr, write ? "writable" : "readable"));
  if (write && TouchesTitlePointers(addr, 4)) {
    Fault(fmt::format("write to guest word 0x{:08X}, which holds one of the title's pointers", addr));
  }
  return addr;
}
// GuestRead32 takes the bytes in big-endian order, so the swap yields the little-endian word:
// bytes 01 02 03 04 give 0x04030201.
uint32_t LoadLe(uint8_t* base, uint32_t addr) { return __builtin_bswap32(rex::GuestRead32(base, addr)); }

// Closes the gap a reduction leaves. The ranges overlap, so the copy must run upwards. Slots past
// the new count keep their old contents, which is why callers go by n.
void Move(ScriptToken* tk, int from, int by, int n) {
  for (int k = from; k < n; ++k) tk[k - by] = tk[k];
}

// One reduction step at token d of an n-token list; the new count.
int Apply(PPCContext& ctx, uint8_t* base, uint32_t thread, int d, int n) {
  ScriptToken* tk = Tokens(base);
  uint32_t code = tk[d].code;
  auto need = [&](bool ok) {
    if (!ok) Fault(fmt::format("operator {} missing an operand", code));
  };
  // Binary operators take the tokens on both sides, and the result replaces the left one. For 6 -
  // 2, d is 1 and n is 3: slot 0 becomes 4 and the count 1. The unsigned casts let sums and
  // products wrap instead of overflowing.
  if ((code >= 1 && code <= 10) || (code >= 12 && code <= 17)) {
    need(d >= 1 && d + 1 < n);
    int32_t l = tk[d - 1].value, r = tk[d + 1].value, v = 0;
    switch (code) {
      case 1: v = int32_t(uint32_t(l) * uint32_t(r)); break;
      case 2: v = Divide(l, r); break;
      case 3: v = int32_t(uint32_t(l) + uint32_t(r)); break;
      case 4: v = int32_t(uint32_t(l) - uint32_t(r)); break;
      case 5: v = Remainder(l, r); break;
      case 6: v = ShiftLeft(l, r); break;
      case 7: v = ShiftRight(l, r); break;
      case 8: v = l & r; break;
      case 9: v = l ^ r; break;
      case 10: v = l | r; break;
      case 12: v = l == r; break;
      case 13: v = l != r; break;
      case 14: v = l <= r; break;
      case 15: v = l >= r; break;
      case 16: v = l < r; break;
      case 17: v = l > r; break;
    }
    tk[d - 1].value = v;
    Move(tk, d + 2, 2, n);
    return n - 2;
  }
  // Prefix operators with one operand: the result takes the operator's own slot, which turns into
  // a level 0 operand so that later scans pass over it.
  if (code == 11 || code == 40 || code == 41 || code == 43 || code == 45 || code == 51) {
    need(d + 1 < n);
    int32_t a = tk[d + 1].value, v = 0;
    switch (code) {
      case 11: v = ~a; break;
      case 40: v = int32_t(rex::GuestRead32(base, VarAddr(base, a))); break;
      case 41: v = TestFlag(ctx, base, a); break;
      case 43: v = int32_t(LabelAddress(base, OwnSlot(Thread(base, thread)), uint32_t(a))); break;
      case 45: v = int32_t(rex::GuestRead32(base, ThreadWordAddr(thread, a, false))); break;
      case 51: {
        // Scales a 15-bit random number to 0 .. a - 1: with a = 10, r = 32767 gives 327670 >> 15 =
        // 9.
        uint32_t r = rex::Call(ctx, base, rand).u32() & 0x7FFF;
        v = int32_t((r * uint32_t(a)) >> 15);
        break;
      }
    }
    tk[d].value = v;
    tk[d].level = 0;
    tk[d].code = kOperand;
    Move(tk, d + 2, 1, n);
    return n - 1;
  }
  // Prefix operators with two operands. Code 42 reads a little-endian word and 46 one in guest
  // order; 44 is the label lookup of 43 with the slot given explicitly.
  if (code == 42 || code == 44 || code == 46) {
    need(d + 2 < n);
    int32_t a = tk[d + 1].value, i = tk[d + 2].value, v = 0;
    if (code == 42) v = int32_t(LoadLe(base, MemoryAddr(base, a, i, false)));
    if (code == 44) v = int32_t(LabelAddress(base, uint32_t(a), uint32_t(i)));
    if (code == 46) v = int32_t(rex::GuestRead32(base, MemoryAddr(base, a, i, false)));
    tk[d].value = v;
    tk[d].code = kOperand;
    Move(tk, d + 3, 2, n);
    return n - 2;
  }
  if (IsAssignment(code)) {
    need(d + 1 < n);
    // The token list starts with the target's code, followed by its index in slot 1 and, for the
    // memory targets, a word index in slot 2. For "variable 5 = 3" the tokens are 40, 5, 20, 3, so
    // slot 2 is the operator itself and w goes unused.
    uint32_t target = tk[0].code;
    int32_t I = tk[1].value, w = tk[2].value, R = tk[d + 1].value;
    int32_t old = 0;
    uint32_t addr = 0;
    switch (target) {
      case 40:
        addr = VarAddr(base, I);
        old = int32_t(rex::GuestRead32(base, addr));
        break;
      case 41: old = TestFlag(ctx, base, I); break;
      case 42: old = int32_t(LoadLe(base, MemoryAddr(base, I, w, false))); break;
      case 45:
        // Asking for write access already here makes a refused target fault before anything is
        // stored.
        addr = ThreadWordAddr(thread, I, true);
        old = int32_t(rex::GuestRead32(base, addr));
        break;
      case 46:
        addr = MemoryAddr(base, I, w, true);
        old = int32_t(rex::GuestRead32(base, addr));
        break;
      default: break;  // no target: only the result word takes the value
    }
    int32_t v = 0;
    switch (code) {
      case 20: v = R; break;
      case 21: v = int32_t(uint32_t(old) * uint32_t(R)); break;
      case 22: v = Divide(old, R); break;
      case 23: v = int32_t(uint32_t(old) + uint32_t(R)); break;
      case 24: v = int32_t(uint32_t(old) - uint32_t(R)); break;
      case 25: v = Remainder(old, R); break;
      case 26: v = ShiftLeft(old, R); break;
      case 27: v = ShiftRight(old, R); break;
      case 28: v = old & R; break;
      case 29: v = old | R; break;
      case 30: v = old ^ R; break;
      case 31: v = old; break;
      case 32: v = int32_t(uint32_t(old) + 1); break;
      case 33: v = int32_t(uint32_t(old) - 1); break;
    }
    if (target == 41) {
      // TestFlag has already checked the flag number and the bitmap while fetching the old value.
      rex::Call(ctx, base, GameSetFlag, uint32_t(I), uint32_t(v != 0));
    } else if (target == 40 || target == 45 || target == 46) {
      rex::GuestWrite32(base, addr, uint32_t(v));
    }
    // The thread's result word gets the stored value, while EvalExpression returns the right side:
    // adding 3 to a variable holding 4 leaves 7 here and returns 3.
    Thread(base, thread).result = uint32_t(v);
    return n;
  }
  // The two-operand case leaves the old level on its result, so Phase can hand over an operand; it
  // passes through unchanged.
  return n;
}

// Passes of one phase; false when a step left no token.
template <typename ScanHi, typename Bound, typename Cond>
bool Phase(PPCContext& ctx, uint8_t* base, uint32_t thread, int& n, int scanLo, ScanHi scanHi, int applyLo, Bound bound,
           Cond cond) {
  ScriptToken* tk = Tokens(base);
  // Each pass finds the highest level still present and reduces the operators on it. For 2 + 3 * 4
  // with + at level 1 and * at level 2, the first pass leaves 2 + 12 and the second 14.
  while (cond()) {
    uint32_t m = 0;
    int hi = scanHi();
    for (int k = scanLo; k <= hi; ++k) {
      if (tk[k].code != kOperand && tk[k].level > m) m = tk[k].level;
    }
    if (m == 0) return true;
    int before = n;
    // The bound is asked again after each step because Apply shortens the list. An operator that
    // slides into slot j waits for the next pass.
    for (int j = applyLo; j < bound(); ++j) {
      if (tk[j].level == m) {
        n = Apply(ctx, base, thread, j, n);
        if (n == 0) return false;
      }
    }
    // A pass that removed nothing would repeat forever, so the phase stops here.
    if (n == before) return true;
  }
  return true;
}

}  // namespace

// Tokenizes the bytes at the script pointer, then reduces them in place. An assignment is split at
// its operator: right side, then left side, then the store. The token list is one shared guest
// buffer that each call overwrites.
int32_t EvalExpression(PPCContext& ctx, uint8_t* base, uint32_t thread, bool* ok) {
  *ok = false;
  ScriptThread& t = Thread(base, thread);
  ScriptToken* tk = Tokens(base);
  uint32_t p = t.script_ptr;
  int n = 0;
  tk[0].code = 0;
  for (uint8_t b; (b = ScriptByte(base, p)) != 0;) {
    if (n == int(kMaxTokens)) {
      // The pointer is moved behind the whole expression before the fault, so it does not stay in
      // the middle of the tokens.
      t.script_ptr = SkipExpression(base, p);
      Fault("expression of more than 99 tokens");
    }
    if (b < 0x80) {
      tk[n].code = b;
      tk[n].level = ScriptByte(base, p + 1);
      if (b == 47) tk[n].value = int32_t(rex::GuestRead32(base, gPadPressedAll));
      if (b == 48) tk[n].value = int32_t(rex::GuestRead32(base, gPadHeldAll));
      if (b >= 47 && b <= 50) {
        tk[n].level = 0;
        tk[n].code = kOperand;
      }
      p += 2;
    } else {
      int32_t v;
      // Bits 5 and 6 choose the literal's size, and the low five bits are its top bits, with bit 4
      // as the sign: 0x9F is -1, and 0xA1 0x2C is 300. Each form ends in one more byte that is
      // read but adds nothing to the value.
      switch (b & 0x60) {
        case 0x00:
          v = int32_t(b & 0x1F) | (b & 0x10 ? ~0x1F : 0);
          ScriptByte(base, p + 1);
          p += 2;
          break;
        case 0x20:
          v = int32_t((b & 0x1F) << 8 | ScriptByte(base, p + 1)) | (b & 0x10 ? ~0x1FFF : 0);
          ScriptByte(base, p + 2);
          p += 3;
          break;
        case 0x40:
          // Here the two following bytes are low byte first: 0xC1 0x34 0x12 gives 0x11234.
          v = int32_t((b & 0x1F) << 16 | ScriptByte(base, p + 2) << 8 | ScriptByte(base, p + 1)) |
              (b & 0x10 ? ~0x1FFFFF : 0);
          ScriptByte(base, p + 3);
          p += 4;
          break;
        default:
          v = int32_t(ScriptLe32(base, p + 1));
          ScriptByte(base, p + 5);
          p += 6;
          break;
      }
      tk[n].code = kOperand;
      tk[n].level = 0;
      tk[n].value = v;
    }
    ++n;
    tk[n].code = 0;
  }
  t.script_ptr = p + 1;

  int i = -1;
  for (int k = 0; k < n; ++k) {
    if (IsAssignment(tk[k].code)) {
      i = k;
      break;
    }
  }
  if (i < 0) {
    int* pn = &n;
    if (!Phase(
            ctx, base, thread, n, 0, [&] { return *pn - 1; }, 0, [&] { return *pn; }, [&] { return *pn > 1; })) {
      return 0;
    }
    if (n > 1) return 0;
    *ok = true;
    return tk[0].value;
  }
  int* pn = &n;
  // The right side goes first because its moves shift only tokens behind the operator, so index i
  // still holds for the left side.
  if (!Phase(
          ctx, base, thread, n, i + 1, [&] { return *pn - 1; }, i + 1, [&] { return *pn; },
          [&] { return *pn > i + 1; })) {
    return 0;
  }
  if (i + 1 >= n) Fault("assignment without a value");
  int32_t R = tk[i + 1].value;
  tk[i + 1].code = 0;
  *ok = true;  // the value is out, whatever the left side does
  // Slot 0 is left out because it holds the target's code, which Apply needs; only the tokens
  // between it and the operator are reduced.
  if (!Phase(
          ctx, base, thread, n, 1, [&] { return i - 1; }, 1, [&] { return i; }, [&] { return *pn >= 2 && i >= 2; })) {
    return R;
  }
  // Reducing the left side may have moved the operator down, so its place is searched for again
  // before the value is put behind it.
  int c = 0;
  while (c < int(kMaxTokens) && tk[c].code != 0) ++c;
  int a = -1;
  for (int k = 0; k <= c; ++k) {
    if (IsAssignment(tk[k].code)) {
      a = k;
      break;
    }
  }
  if (a < 0 || a + 1 >= int(kScriptTokenCount)) Fault("assignment lost its operator");
  tk[a + 1].value = R;
  tk[a + 1].code = kOperand;
  Apply(ctx, base, thread, a, c + 1);
  return R;
}

// The lengths must match the steps EvalExpression takes: two bytes for an operator, and 2, 3, 4 or
// 6 for a literal according to bits 5 and 6.
uint32_t SkipExpression(uint8_t* base, uint32_t p) {
  for (;;) {
    uint8_t b = ScriptByte(base, p);
    if (b == 0) return p + 1;
    if (b < 0x80) {
      p += 2;
    } else {
      static constexpr uint32_t kLen[4] = {2, 3, 4, 6};
      p += kLen[(b & 0x60) >> 5];
    }
  }
}

}  // namespace quarn::script

using namespace quarn::script;

PPC_FUNC(ScriptEvalExpression) {  // (thread, out): out keeps its word when the evaluation fails
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1), out = a.u32(2);
  // Kept from before the evaluation, which moves the script pointer, so that a fault is reported
  // at the expression's start.
  uint32_t p = Thread(base, thread).script_ptr;
  const Window outer = CurrentWindow();
  try {
    SetWindow(p);
    bool ok;
    int32_t v = EvalExpression(ctx, base, thread, &ok);
    if (ok) rex::GuestWrite32(base, out, uint32_t(v));
  } catch (const ScriptFault& f) {
    EndForFault(base, thread, p, f.what());
  }
  RestoreWindow(outer);
}

PPC_FUNC(ScriptSkipExpression) {  // (address) -> address behind the expression, 0 past a buffer
  rex::Args a(ctx, base);
  const Window outer = CurrentWindow();
  try {
    SetWindow(a.u32(1));
    rex::Return(ctx, SkipExpression(base, a.u32(1)));
  } catch (const ScriptFault& f) {
    rex::log::Get("script")->warn("expression skip refused: {}", f.what());
    rex::Return(ctx, 0);
  }
  RestoreWindow(outer);
}
