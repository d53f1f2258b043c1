// Identification of a sound file from its head: the own format by its magic, the containers
// by their tags, each handed to its set-up routine.
#include <cstring>

#include "title/pmw/decode/decoder_internal.h"
#include "title/pmw/sound_data.h"

using namespace quarn::pmw;

PPC_FUNC(PmwProbeTagged) {
  rex::Args a(ctx, base);
  rex::Return(ctx, HasTag(base, a.u32(1), kTagTagged) ? 1 : 0);
}

// Both tags must match, so a file with the same outer tag but another form at offset 8 is not
// taken.
PPC_FUNC(PmwProbeChunked) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  rex::Return(ctx, HasTag(base, head, kTagChunked) && HasTag(base, head + 8, kTagChunkedForm) ? 1 : 0);
}

PPC_FUNC(PmwProbeAiff) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  rex::Return(ctx, HasTag(base, head, kTagAiffForm) && HasTag(base, head + 8, kTagAiff) ? 1 : 0);
}

// Two tags are accepted at the same place; either is enough.
PPC_FUNC(PmwProbeAu) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  rex::Return(ctx, HasTag(base, head, kTagAu) || HasTag(base, head, kTagAuOld) ? 1 : 0);
}

// Returns what the chosen set-up routine returns, 0 when the head is too short to probe and -1
// when no format matches. The info fields are cleared before the length check, so values from an
// earlier file do not survive a failed parse.
PPC_FUNC(PmwParseHeader) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1), head = a.u32(2);
  int32_t length = a.s32(3);
  auto& d = Info(base, info);
  d.info_word = 0;
  d.own_volume = 0;
  // 0xFF80 is -128 as a signed 16-bit value. It stays in place when the head carries no info
  // chunk.
  d.own_pan[0] = 0xFF80;
  d.own_pan[1] = 0xFF80;
  std::memset(d.info_bytes, 0, sizeof(d.info_bytes));
  // The probes read 12 bytes; the header stage passes 16 or more.
  if (length < 12) return rex::ReturnS(ctx, 0);
  if (Be16(base, head) == quarn::pmw::sound::kHeaderMagic) {
    return rex::ReturnS(ctx, rex::Call(ctx, base, PmwParseOwnHeader, info, head, length).s32());
  }
  struct Probe {
    PPCFunc* probe;
    PPCFunc* setup;
  };
  static constexpr Probe kProbes[] = {{PmwProbeTagged, PmwSetupTagged},
                                      {PmwProbeChunked, PmwSetupChunked},
                                      {PmwProbeAiff, PmwSetupAiff},
                                      {PmwProbeAu, PmwSetupAu}};
  for (const Probe& p : kProbes) {
    // The first match settles the format: its set-up result is returned even if that is a failure,
    // and later probes are not tried.
    if (rex::Call(ctx, base, p.probe, head).u32() == 1) {
      return rex::ReturnS(ctx, rex::Call(ctx, base, p.setup, info, head, length).s32());
    }
  }
  rex::ReturnS(ctx, -1);
}
