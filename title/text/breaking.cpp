// Character classes and line breaking over the work area.
#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

namespace {

constexpr uint32_t kBackOffLimit = 160;
constexpr uint32_t kHangLimit = 60;

bool InList(uint8_t* base, const rex::GuestGlobal& list, const rex::GuestGlobal& count, uint16_t code) {
  uint32_t n = Word(base, count);
  if (n > kMsgBreakListCapacity) n = kMsgBreakListCapacity;
  for (uint32_t k = 0; k < n; ++k) {
    if (rex::GuestRead16(base, list.addr + 2 * k) == code) return true;
  }
  return false;
}

// 1 for glyphs 1-62, 2 for 67-128, 0 for anything else (control entries too).
int WordRange(uint16_t code) {
  if (code >= 1 && code <= 62) return 1;
  if (code >= 67 && code <= 128) return 2;
  return 0;
}

}  // namespace

PPC_FUNC(MsgClassifyChars) {
  rex::Args a(ctx, base);
  bool breakFlag = a.u32(1) != 0;
  Work w(base);
  if (!w.ready()) return;
  uint32_t n = w.count();
  bool name = false, rubyBase = false, ruby_text = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t code = w.code(i);
    uint8_t cls = 0;
    if (!(code & kControlBit)) {
      if (name || rubyBase || ruby_text) {
        cls = kClassSpan;
      } else {
        int range = WordRange(code);
        if (range != 0) {
          if (i > 0 && WordRange(w.code(i - 1)) == range) cls |= kClassNoBreakBefore | kClassWord;
          if (i + 1 < n && WordRange(w.code(i + 1)) == range) cls |= kClassNoBreakAfter | kClassWord;
        }
        if (cls == 0) {
          if (InList(base, gMsgNoBreakBefore, gMsgNoBreakBeforeCount, code)) cls |= kClassNoBreakBefore;
          if (InList(base, gMsgNoBreakAfter, gMsgNoBreakAfterCount, code)) cls |= kClassNoBreakAfter;
        }
      }
    } else {
      switch (code & 0xFF) {
        case 0: cls = kClassLineEnd; break;
        case 1:
          cls = kClassNoBreakAfter;
          name = true;
          break;
        case 2:
          cls = breakFlag ? kClassLineEnd : kClassNoBreakBefore;
          name = false;
          break;
        case 9:
          cls = kClassNoBreakAfter;
          rubyBase = true;
          break;
        case 10:
          cls = kClassSpan;
          ruby_text = true;
          break;
        case 11:
          cls = kClassNoBreakBefore;
          rubyBase = ruby_text = false;
          break;
        case 18: cls = kClassNoBreakAfter; break;
        default: cls = 0; break;
      }
    }
    w.classes[i] = cls;
  }
}

PPC_FUNC(MsgBreakLines) {
  rex::Args a(ctx, base);
  uint32_t box = a.u32(1);
  Work w(base);
  if (!w.ready()) return;
  uint32_t n = w.count();
  auto width = [&](uint32_t k) -> uint32_t { return w.metrics[k].scaled_width; };
  auto cls = [&](uint32_t k) -> uint8_t { return w.classes[k]; };
  auto permitted = [&](uint32_t k) { return !(cls(k - 1) & kClassNoBreakAfter) && !(cls(k) & kClassNoBreakBefore); };
  uint32_t x = 0, i = 0;
  uint32_t lineStart = 0;  // breaks stay after it, so every line keeps at least one entry
  // Where the line that entry i overflows breaks: before the entry returned, never before the
  // line's first, or 0 for nowhere.
  auto findBreak = [&](uint32_t over) -> uint32_t {
    if (permitted(over)) return over;
    uint32_t k = over - 1, acc = width(k);
    for (; k > lineStart && acc < kBackOffLimit; --k, acc += width(k)) {
      if (permitted(k)) return k;
    }
    acc = width(k);  // the hang: the line runs on a little to reach a permitted place
    for (uint32_t j = over + 1; j < n && acc < kHangLimit; acc += width(j - 1), ++j) {
      if (permitted(j)) return j;
    }
    if (!(cls(over - 1) & kClassWord)) return over;  // forced
    for (uint32_t j = over + 1; j < n; ++j) {        // after the word, however far
      if (permitted(j)) return j;
    }
    return 0u;
  };
  auto breakBefore = [&](uint32_t k) {
    w.classes[k - 1] = kClassLineEnd;
    x = 0;
    i = lineStart = k;
  };
  while (i < n) {
    // An entry too wide for any line stays on its own rather than break before it again.
    if (x + width(i) <= box || i == lineStart) {
      if (cls(i) == kClassLineEnd) {
        x = 0;
        lineStart = i + 1;
      } else {
        x += width(i);
      }
      ++i;
      continue;
    }
    uint32_t k = findBreak(i);
    if (k == 0) break;  // no place at all: the rest stays on this line
    breakBefore(k);
  }
  if (n > 0 && cls(n - 1) == kClassLineEnd && !w.control(n - 1, 0)) w.classes[n - 1] = 0;
}
