// Image files: a little-endian header of width, height, bits per pixel and a plain flag, then
// the palette and pixels. The file comes from game data, so its sizes are checked against the
// bytes that hold it and the image is clipped to its slot.
#include <algorithm>

#include "rex/core/call_watch.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"
#include "title/sound/sound.h"

namespace quarn::render2d {

std::optional<ImageInfo> ParseImageHeader(const uint8_t* data, size_t size, const char** why) {
  auto fail = [&](const char* reason) -> std::optional<ImageInfo> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (size < kImageHeaderBytes) return fail("shorter than its header");
  auto le16 = [&](size_t at) { return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8; };
  ImageInfo info;
  info.width = le16(0);
  info.height = le16(2);
  info.bits = le16(4);
  info.plain = le16(6);
  info.pixels = kImageHeaderBytes;
  if (info.bits == 8 && !info.plain) {
    info.palette = kImageHeaderBytes;
    info.pixels = kImageHeaderBytes + kImagePaletteBytes;
  }
  switch (info.bits) {
    case 8: info.pitch = info.width; break;
    case 24: info.pitch = 3 * info.width; break;
    case 32: info.pitch = 4 * info.width; break;
    default: return fail("bits per pixel other than 8, 24 or 32");
  }
  if (uint64_t(info.pixels) + uint64_t(info.pitch) * info.height > size) return fail("pixels past the end of the file");
  return info;
}

}  // namespace quarn::render2d

using namespace quarn::render2d;

PPC_FUNC(DrawImageUploadDecoded) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t image = a.u32(2), bytes = a.u32(3);
  uint32_t rec = SlotRecord(base, slot, "DrawImageUploadDecoded");
  if (!rec) return rex::Return(ctx, 0);
  const char* why = "";
  auto info = ParseImageHeader(rex::GuestHost(base, image), bytes, &why);
  auto& s = Slot(base, rec);
  if (!info) {
    Log()->error("image for slot {}: {}; not uploaded", slot, why);
    // An unknown depth has no pixel layout to upload, but its size is still the slot's image size.
    const uint8_t* h = rex::GuestHost(base, image);
    uint32_t depth = bytes >= kImageHeaderBytes ? uint32_t(h[4] | h[5] << 8) : 8;
    if (depth != 8 && depth != 24 && depth != 32) {
      s.image_width = int32_t(h[0] | h[1] << 8);
      s.image_height = int32_t(h[2] | h[3] << 8);
    }
    return rex::Return(ctx, 0);
  }
  s.image_width = int32_t(info->width);
  s.image_height = int32_t(info->height);
  if (s.kind != kDrawSlotEmpty && (int32_t(info->width) > s.alloc_width || int32_t(info->height) > s.alloc_height)) {
    Log()->warn("image of {} x {} is larger than slot {} ({} x {}); clipped", info->width, info->height, slot,
                int32_t(s.alloc_width), int32_t(s.alloc_height));
  }
  // The uploads clip to the texture themselves.
  uint32_t w = info->width, h = info->height, pixels = image + info->pixels;
  if (info->bits == 8 && !info->plain) {
    rex::Call(ctx, base, DrawSlotUploadIndexed, pixels, image + info->palette, slot, w, h, info->pitch);
  } else {
    rex::Call(ctx, base, DrawSlotUpload, pixels, slot, w, h, info->pitch, info->plain, info->bits);
  }
  rex::Return(ctx, 1);
}

namespace {

// Starts the read of the saved bank entry; a bank outside 0-4 is refused and the load fails.
void StartRead(PPCContext& ctx, uint8_t* base, const char* operation) {
  uint32_t bank = rex::GuestRead32(base, gDrawImageLoadBank), entry = rex::GuestRead32(base, gDrawImageLoadEntry);
  if (bank >= kDrawBankCount) {
    Log()->error("{}: bank {} does not exist (entry {}); the load fails", operation, int32_t(bank), entry);
    rex::GuestWrite32(base, gDrawImageLoadRefused, 1);
    return;
  }
  rex::GuestWrite32(base, gDrawImageLoadRefused, 0);
  rex::Call(ctx, base, SoundLoadBankEntry, bank, entry, rex::GuestRead32(base, gDrawImageBuffer));
}

}  // namespace

PPC_FUNC(DrawImageLoadStart) {
  rex::Args a(ctx, base);
  rex::GuestWrite32(base, gDrawImageLoadSlot, a.u32(1));
  rex::GuestWrite32(base, gDrawImageLoadBank, a.u32(2));
  rex::GuestWrite32(base, gDrawImageLoadEntry, a.u32(3));
  rex::GuestWrite32(base, gDrawImageDecoding, 0);
  StartRead(ctx, base, "DrawImageLoadStart");
}

PPC_FUNC(DrawImageLoadRetry) {
  REX_WATCH_CALL();
  StartRead(ctx, base, "DrawImageLoadRetry");
}

PPC_FUNC(DrawImageLoadUpdate) {
  if (rex::GuestRead32(base, gDrawImageLoadRefused)) return rex::Return(ctx, 2);
  uint32_t poll = rex::Call(ctx, base, SoundPollLoad);
  if (poll == 1) return rex::Return(ctx, 0);
  if (poll == 2) return rex::Return(ctx, 2);
  uint32_t decoded = rex::GuestRead32(base, gDrawImageDecoded);
  if (!rex::GuestRead32(base, gDrawImageDecoding)) {
    rex::GuestWrite32(base, gDrawImageDecoding, 1);
    rex::Call(ctx, base, SoundDecompressBegin, rex::GuestRead32(base, gDrawImageBuffer), decoded);
    return rex::Return(ctx, 0);
  }
  if (!rex::Call(ctx, base, SoundDecompressStep).u32()) return rex::Return(ctx, 0);
  rex::GuestWrite32(base, gDrawImageDecoding, 0);
  // The decoded buffer holds part of this image over the last one: nothing of it is uploaded.
  if (rex::Call(ctx, base, SoundDecompFailed).u32()) {
    Log()->error("image of bank {} entry {} for slot {}: its decompression failed; not uploaded",
                 int32_t(rex::GuestRead32(base, gDrawImageLoadBank)), rex::GuestRead32(base, gDrawImageLoadEntry),
                 int32_t(rex::GuestRead32(base, gDrawImageLoadSlot)));
    return rex::Return(ctx, 1);
  }
  // A damaged image is logged by the upload; the load itself is over either way.
  rex::Call(ctx, base, DrawImageUploadDecoded, rex::GuestRead32(base, gDrawImageLoadSlot), decoded,
            kDrawImageBlockBytes);
  rex::Return(ctx, 1);
}
