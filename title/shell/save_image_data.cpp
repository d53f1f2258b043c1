// The save code's part of the title data: the slot seal, the package and file names, the texts
// of the two message boxes, the achievement and presence tables and the completion lists.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "rex/core/endian.h"
#include "rex/core/guest.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"

namespace quarn::shell {

// Any fixed pair works: the XOR byte changes with every single changed byte, the sum byte
// catches most multi-byte damage that cancels in the XOR.
const uint32_t kSlotSealAddend = 0x35;
const uint8_t kSlotSealMask = 0xA7;

const char kSavePackageRoot[] = "save";
const char kSaveFilePath[] = "save:\\quarn.sav";
const char kSaveContentFileName[] = "quarnsave";
const char16_t kSaveDisplayName[] = u"quarn saved game";

const char16_t kProfileBoxTitle[] = u"Profile";
const char16_t kProfileBoxText[] =
    u"The signed-in profile has changed. Progress that has not been saved is lost; choose a controller again.";
const char16_t kStorageBoxTitle[] = u"Storage device";
const char16_t kStorageBoxText[] =
    u"The storage device for saved games was removed. Choose a controller and a storage device again.";
const char16_t kBoxButton[] = u"OK";

// Achievement number n is the platform's achievement id n + 1.
const uint32_t kAchievementIds[kAchievementCount] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
};
const uint32_t kPresenceValues[kPresenceCount] = {0, 1, 2, 3, 4, 5, 6, 7};

namespace {

// The completion lists: list k covers the eight seen entries 8k .. 8k + 7 for the first 150
// lists, so that the whole seen table counts; the remaining pointers are unused.
constexpr int kCompletionListsUsed = 150;
constexpr uint32_t kCompletionListsAddr = gCompletionLists.addr;
constexpr uint32_t kCompletionListBytes = 2 * (1 + 8 + 1);
static_assert(kCompletionListsUsed * kCompletionListBytes == gCompletionLists.size);

ImageBytes Block(const rex::GuestGlobal& g) { return {g.addr, std::vector<uint8_t>(g.size)}; }

ImageBytes WordTable(const rex::GuestGlobal& g, const uint32_t* words, int count) {
  ImageBytes b = Block(g);
  for (int i = 0; i < count; ++i) rex::store_be<uint32_t>(&b.bytes[4 * i], words[i]);
  return b;
}

// The pointer words, then each text (UTF-16, big-endian, ending in a 0).
ImageBytes MsgBoxTexts() {
  const char16_t* texts[kMsgBoxTextCount] = {kProfileBoxTitle, kProfileBoxText, kStorageBoxTitle, kStorageBoxText,
                                             kBoxButton};
  ImageBytes b = Block(gMsgBoxTexts);
  uint32_t at = 4 * kMsgBoxTextCount;
  for (uint32_t id = 0; id < kMsgBoxTextCount; ++id) {
    rex::store_be<uint32_t>(&b.bytes[4 * id], gMsgBoxTexts.addr + at);
    for (const char16_t* c = texts[id];; ++c) {
      if (at + 2 > b.bytes.size()) throw std::length_error("the message-box texts do not fit gMsgBoxTexts");
      rex::store_be<uint16_t>(&b.bytes[at], uint16_t(*c));
      at += 2;
      if (!*c) break;
    }
  }
  return b;
}

ImageBytes Names() {
  static_assert(sizeof(kSavePackageRoot) <= sizeof(SaveNames::root));
  static_assert(sizeof(kSaveFilePath) <= sizeof(SaveNames::path));
  static_assert(sizeof(kSaveContentFileName) - 1 <= sizeof(SaveNames::file_name));
  static_assert(sizeof(kSaveDisplayName) / 2 <= std::size(SaveNames{}.display_name));
  ImageBytes b = Block(gSaveNames);
  std::memcpy(&b.bytes[offsetof(SaveNames, root)], kSavePackageRoot, sizeof(kSavePackageRoot));
  std::memcpy(&b.bytes[offsetof(SaveNames, path)], kSaveFilePath, sizeof(kSaveFilePath));
  std::memcpy(&b.bytes[offsetof(SaveNames, file_name)], kSaveContentFileName, sizeof(kSaveContentFileName) - 1);
  for (size_t k = 0; kSaveDisplayName[k]; ++k)
    rex::store_be<uint16_t>(&b.bytes[offsetof(SaveNames, display_name) + 2 * k], uint16_t(kSaveDisplayName[k]));
  return b;
}

}  // namespace

std::vector<ImageBytes> SaveImageData() {
  std::vector<ImageBytes> blocks;
  blocks.push_back(Names());
  ImageBytes seal = Block(gSlotSealConstants);
  rex::store_be<uint32_t>(&seal.bytes[0], kSlotSealAddend);
  rex::store_be<uint32_t>(&seal.bytes[4], kSlotSealMask);
  blocks.push_back(std::move(seal));
  ImageBytes texts = MsgBoxTexts();
  ImageBytes buttons = Block(gMsgBoxButtons);  // the one button's text
  std::memcpy(buttons.bytes.data(), &texts.bytes[4 * kMsgBoxButton], 4);
  blocks.push_back(std::move(texts));
  blocks.push_back(std::move(buttons));
  blocks.push_back(WordTable(gAchievementIds, kAchievementIds, kAchievementCount));
  blocks.push_back(WordTable(gPresenceValues, kPresenceValues, kPresenceCount));

  ImageBytes table{gCompletionTable.addr, std::vector<uint8_t>(gCompletionTable.size)};
  ImageBytes lists{kCompletionListsAddr, std::vector<uint8_t>(kCompletionListsUsed * kCompletionListBytes)};
  for (int k = 0; k < kCompletionListsUsed; ++k) {
    rex::store_be<uint32_t>(&table.bytes[4 * k], kCompletionListsAddr + k * kCompletionListBytes);
    uint8_t* list = &lists.bytes[k * kCompletionListBytes];
    rex::store_be<uint16_t>(list, uint16_t(k));  // header
    for (int i = 0; i < 8; ++i) rex::store_be<uint16_t>(list + 2 + 2 * i, uint16_t(8 * k + i));
    rex::store_be<uint16_t>(list + 18, 0xFFFF);
  }
  blocks.push_back(std::move(table));
  blocks.push_back(std::move(lists));
  return blocks;
}

void SaveLayImageData(uint8_t* base) {
  for (const auto& b : SaveImageData()) std::memcpy(rex::GuestHost(base, b.addr), b.bytes.data(), b.bytes.size());
}

}  // namespace quarn::shell
