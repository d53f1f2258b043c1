// Paths: the root that names without a device part resolve against, full paths, the
// title-device prefixes, and the optional path rules.
#include <algorithm>

#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// Turns names into full backslash paths by joining them to a stored root, and tests such paths
// against a list of rules. Storing a root normalises it, ends it with a backslash where there is
// room and remembers where its device colon is; PmwFsMakePath relies on both when it joins.
// PmwPathRuleMatch builds the full path first and then hands it to PmwPathRuleTest for one rule
// after another under the list's lock. PmwPathRuleInit has to run before matching, because it
// creates that lock.
PmwRootPath& Root(uint8_t* base) { return rex::GuestRef<PmwRootPath>(base, gPmwRootPath); }
PmwPathRuleList& Rules(uint8_t* base) { return rex::GuestRef<PmwPathRuleList>(base, gPmwPathRules); }
uint32_t RootText() { return gPmwRootPath.addr; }

void Backslashes(char* text) {
  for (; *text; ++text) {
    if (*text == '/') *text = '\\';
  }
}

// Both ends are included, and from may be the index of the terminator. Without a colon in the
// range the result is -1.
int32_t LastColon(const char* text, int32_t from, int32_t down_to) {
  for (int32_t i = from; i >= down_to; --i) {
    if (text[i] == ':') return i;
  }
  return -1;
}

// A count of 0 compares as equal, so a rule with an empty prefix fits any path.
bool SameNoCase(PPCContext& ctx, uint8_t* base, uint32_t a, uint32_t b, uint32_t count) {
  return int32_t(rex::Call(ctx, base, _strnicmp, a, b, count)) == 0;
}

bool HasPrefix(PPCContext& ctx, uint8_t* base, uint32_t text, TextId prefix, uint32_t count) {
  return SameNoCase(ctx, base, text, Text(prefix), count);
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwFsRootPathReset) {
  uint32_t count = AtomicWord(base, gPmwRootPath.addr + offsetof(PmwRootPath, reset_count)).add(1);
  // Only the call that gets 1 from the counter clears the root, so later calls leave a stored root
  // alone.
  if (count == 1) std::memset(Root(base).text, 0, kPmwPathMax);
}

PPC_FUNC(PmwFsRootPathStore) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  auto& root = Root(base);
  // Clearing comes before the checks, so a refused path leaves the root text empty rather than
  // keeping the former one.
  std::memset(root.text, 0, kPmwPathMax);
  if (!path) {
    rex::Call(ctx, base, PmwFormat, RootText(), kPmwPathMax, Text(kTxtDefaultRoot));
    // The default root is ours: its device colon is wherever its text puts it.
    root.colon = std::max(0, LastColon(root.text, int32_t(std::strlen(root.text)), 0));
    return;
  }
  char* text = Str(base, path);
  int32_t n = int32_t(std::strlen(text));
  if (n < 2) {
    LogText(ctx, base, kTxtRootShort);
    return;
  }
  // This rewrites the caller's own string in place.
  Backslashes(text);
  int32_t colon = LastColon(text, n, 0);
  if (colon <= 0) {
    LogText(ctx, base, kTxtRootNoDevice);
    return;
  }
  if (uint32_t(rex::Call(ctx, base, PmwFsIsOtherDevice, path)) == 1) {
    rex::Call(ctx, base, PmwStrCopy, RootText(), kPmwPathMax, path);
  } else {
    // A title prefix becomes the single letter D, followed by the path from its colon on. With the
    // colon at index 4, the text from index 4 lands at index 1, which is why colon is then 1.
    root.text[0] = 'D';
    rex::Call(ctx, base, PmwStrCopy, RootText() + 1, kPmwPathMax - 1, path + uint32_t(colon));
    colon = 1;
  }
  size_t length = std::strlen(root.text);
  // PmwFsMakePath appends names with no separator of its own, so the root must end in one. Two
  // bytes are needed, for the backslash and the terminator; a root that leaves no room stays as it
  // is.
  if (length > 0 && root.text[length - 1] != '\\' && length + 1 < kPmwPathMax) {
    root.text[length] = '\\';
    root.text[length + 1] = 0;
  }
  root.colon = colon;
}

// The out buffer must hold kPmwPathMax bytes and must not overlap name, since the root is written
// there before name is appended.
PPC_FUNC(PmwFsMakePath) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), out = a.u32(2);
  if (!name || Str(base, name)[0] == 0) {
    rex::Call(ctx, base, PmwStrCopy, out, kPmwPathMax, RootText());
    return;
  }
  const char* text = Str(base, name);
  int32_t n = int32_t(std::strlen(text));
  // The search stops at index 1, so a colon in first place does not count as a device part.
  if (LastColon(text, n, 1) >= 1) {
    if (HasPrefix(ctx, base, name, kTxtTitlePrefixLong, 5)) {
      Str(base, out)[0] = 'D';
      rex::Call(ctx, base, PmwStrCopy, out + 1, kPmwPathMax - 1, name + 4);
    } else {
      rex::Call(ctx, base, PmwStrCopy, out, kPmwPathMax, name);
    }
  } else if (text[0] == '\\' || text[0] == '/') {
    int32_t k = Root(base).colon;
    // Keeps the root's device part only: with root "D:\data\" and colon 1, two characters are
    // taken, and "\a\b" gives "D:\a\b". The clamp keeps the terminator below inside the buffer.
    uint32_t count = uint32_t(std::clamp<int32_t>(k + 1, 0, int32_t(kPmwPathMax) - 1));
    rex::Call(ctx, base, PmwStrCopyN, out, kPmwPathMax, RootText(), count);
    Str(base, out)[count] = 0;
    rex::Call(ctx, base, PmwStrCat, out, kPmwPathMax, name);
  } else {
    // With the same root, "a/b" becomes "D:\data\a\b" once the slashes are turned.
    rex::Call(ctx, base, PmwStrCopy, out, kPmwPathMax, RootText());
    rex::Call(ctx, base, PmwStrCat, out, kPmwPathMax, name);
  }
  Backslashes(Str(base, out));
}

// Gives 0 for a path with either title prefix and 1 for others, a null path included.
PPC_FUNC(PmwFsIsOtherDevice) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  bool title = path && (HasPrefix(ctx, base, path, kTxtTitlePrefixShort, 2) ||
                        HasPrefix(ctx, base, path, kTxtTitlePrefixLong, 5));
  rex::Return(ctx, title ? 0 : 1);
}

PPC_FUNC(PmwPathRuleInit) {
  auto& rules = Rules(base);
  uint32_t count = AtomicWord(base, gPmwPathRules.addr + offsetof(PmwPathRuleList, init_count)).add(1);
  // Later calls return 0 without touching the lock.
  if (count != 1) {
    rex::Return(ctx, 0);
    return;
  }
  uint32_t lock = rex::Call(ctx, base, PmwCsInit, gPmwPathRules.addr, 32u);
  if (!lock) {
    LogText(ctx, base, kTxtRuleLockInit);
    rex::ReturnS(ctx, -1);
    return;
  }
  rules.lock = lock;
  if (int32_t(rex::Call(ctx, base, PmwCsEnter, lock)) < 0) LogText(ctx, base, kTxtRuleLockEnter);
  if (int32_t(rex::Call(ctx, base, PmwCsLeave, lock)) < 0) LogText(ctx, base, kTxtRuleLockLeave);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwPathRuleMatch) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), answer = a.u32(2);
  uint32_t lock = Rules(base).lock;
  if (int32_t(rex::Call(ctx, base, PmwCsEnter, lock)) < 0) LogText(ctx, base, kTxtRuleLockEnter);
  int32_t result = -1;
  if (!name || !answer) {
    LogText(ctx, base, kTxtRuleMatchNull);
  } else {
    // Set first, so an empty rule list answers 0.
    rex::GuestWrite32(base, answer, 0);
    rex::GuestStackFrame frame(ctx, kPmwPathMax);
    rex::Call(ctx, base, PmwFsMakePath, name, frame.addr());
    result = 0;
    for (uint32_t rule = Rules(base).head; rule; rule = rex::GuestRef<PmwPathRule>(base, rule).next) {
      result = rex::Call(ctx, base, PmwPathRuleTest, rule, frame.addr(), answer);
      // The first rule that matches or fails ends the walk, so list order decides which one
      // answers.
      if (result < 0 || rex::GuestRead32(base, answer) != 0) break;
    }
  }
  if (int32_t(rex::Call(ctx, base, PmwCsLeave, lock)) < 0) LogText(ctx, base, kTxtRuleLockLeave);
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwPathRuleTest) {
  rex::Args a(ctx, base);
  uint32_t rule = a.u32(1), path = a.u32(2), answer = a.u32(3);
  if (!rule || !path || !answer) {
    LogText(ctx, base, kTxtRuleTestNull);
    rex::Return(ctx, 0);
    return;
  }
  auto& r = rex::GuestRef<PmwPathRule>(base, rule);
  int32_t length = r.length;
  int32_t depth = r.depth;
  uint32_t match = 0;
  uint32_t prefix = rule + uint32_t(offsetof(PmwPathRule, prefix));
  if (SameNoCase(ctx, base, path, prefix, uint32_t(std::max(0, length)))) {
    // A depth of -1 accepts the path however deep it lies below the prefix.
    if (depth == -1) {
      match = 1;
    } else {
      const char* text = Str(base, path);
      size_t size = std::strlen(text);
      int32_t separators = 0;
      // Counting starts one past the prefix, which skips the separator that follows it. For prefix
      // "D:\data" (length 7) and path "D:\data\a\b", it starts at index 8 and finds one separator,
      // so depth 1 matches and depth 0 does not.
      for (size_t i = size_t(std::max(0, length)) + 1; i < size; ++i) separators += text[i] == '\\';
      match = separators <= depth ? 1 : 0;
    }
  }
  rex::GuestWrite32(base, answer, match);
  rex::Return(ctx, 0);
}
