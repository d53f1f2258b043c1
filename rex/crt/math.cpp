// Double-precision maths routines of the C runtime, on the host's libm.
#include <cmath>

#include "rex/core/call.h"
#include "rex/crt/crt.h"

PPC_FUNC(pow) {
  rex::Args a(ctx, base, rex::FloatArgs(1, 2));
  rex::ReturnF(ctx, std::pow(a.d(1), a.d(2)));
}

PPC_FUNC(sqrt) {
  rex::Args a(ctx, base, rex::FloatArgs(1));
  rex::ReturnF(ctx, std::sqrt(a.d(1)));
}

// The runtime's cosine kernel: even in its argument, so it folds the sign away first.
PPC_FUNC(SdkMathKernel) {
  rex::Args a(ctx, base, rex::FloatArgs(1));
  rex::ReturnF(ctx, std::cos(std::fabs(a.d(1))));
}
