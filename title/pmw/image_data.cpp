// The middleware's data in the title image.
#include "title/pmw/image_data.h"

#include <cstring>

#include "rex/core/function_table.h"
#include "title/pmw/pmw.h"

namespace {

void WriteTable(uint8_t* base, uint32_t addr, std::initializer_list<PPCFunc*> functions) {
  uint32_t a = addr;
  for (PPCFunc* f : functions) {
    rex::GuestWrite32(base, a, f ? rex::GuestAddressOf(base, f) : 0);
    a += 4;
  }
}

}  // namespace

void PmwLayImageData(uint8_t* base) {
  for (uint32_t i = 0; i < pmw::kTextCount; ++i) {
    auto id = pmw::TextId(i);
    char* dst = reinterpret_cast<char*>(rex::GuestHost(base, pmw::TextAddr(id)));
    std::memcpy(dst, pmw::kTexts[i].data(), pmw::kTexts[i].size());
    dst[pmw::kTexts[i].size()] = 0;
  }
  rex::GuestWrite32(base, gPmwLogFunction, rex::GuestAddressOf(base, PmwDefaultLog));
  rex::GuestWrite32(base, gPmwLogFunction.addr + 4, 0);
  rex::GuestWrite32(base, gPmwThreadModel, uint32_t(pmw::kThreadModelAtLoad));
  // Positions as PmwRingOpIndex and PmwFamilyOpIndex give them; position 2 is unused.
  WriteTable(base, gPmwRingOps, {PmwRingGetName, PmwRingSetErrorRoutine, nullptr, PmwRingRelease, PmwRingCanTake,
                                 PmwRingReset, PmwRingTakeRegion, PmwRingGiveBackRegion, PmwRingPutRegion,
                                 PmwRingAvailable});
  WriteTable(base, gPmwLinearOps, {PmwLinearGetName, PmwLinearSetErrorRoutine, nullptr, PmwLinearRelease,
                                   PmwLinearCanTake, PmwLinearReset, PmwLinearTakeRegion, PmwLinearGiveBackRegion,
                                   PmwLinearPutRegion, PmwLinearAvailable});
  WriteTable(base, gPmwQueueOps, {PmwQueueGetName, PmwQueueSetErrorRoutine, nullptr, PmwQueueRelease,
                                  PmwQueueCanTake, PmwQueueReset, PmwQueueTakeRegion, PmwQueueGiveBackRegion,
                                  PmwQueuePutRegion, PmwQueueAvailable});
  // No path rules are linked in.
  rex::GuestWrite32(base, gPmwPathRules.addr + offsetof(PmwPathRuleList, head), 0);
}
