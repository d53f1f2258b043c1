// rand / srand with the console runtime's generator, one state per thread.
#include "rex/core/call.h"
#include "rex/crt/crt.h"

namespace {
thread_local uint32_t t_rand_state = 1;
}

PPC_FUNC(rand) {
  t_rand_state = t_rand_state * 214013u + 2531011u;
  rex::Return(ctx, (t_rand_state >> 16) & 0x7FFF);
}

PPC_FUNC(srand) {
  rex::Args a(ctx, base);
  t_rand_state = a.u32(1);
}
