// Content-package calls of the system: enumerate, create/open, close, thumbnail, sizes.
#include <cstring>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/kernel/object.h"
#include "rex/xapi/content.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/overlapped.h"
#include "rex/xapi/records.h"

namespace rex::xapi {
namespace {

constexpr uint32_t kErrorInsufficientBuffer = 122;

// Holds a snapshot of the list taken when the enumerator is made; next is the first item not
// handed out yet. Packages created later do not appear in it.
class ContentEnumerator final : public kernel::Object {
 public:
  kernel::ObjectType type() const override { return kernel::ObjectType::kEnumerator; }
  std::vector<ContentData> items;
  size_t next = 0;
  uint32_t max_items = 0;
};

// Null when there is no file system service or it has no content manager; the calls below test for
// it.
ContentManager* Content() {
  auto* fsys = rex::GetService<FileSystem>();
  return fsys ? fsys->content() : nullptr;
}

// Without a record the call is synchronous; with one the result goes into the record and the
// call reports that it is under way (the work itself is already done).
uint32_t Finish(uint8_t* base, uint32_t xov, uint32_t result, uint32_t length = 0) {
  if (!xov) return result;
  // An unwritable record cannot carry the result, so the caller hears of it directly, even though
  // the work may be done already.
  if (!checked::CanWrite(base, xov, sizeof(X_XOVERLAPPED))) return err::kInvalidParameter;
  CompleteXOverlapped(base, xov, result, length);
  return err::kIoPending;
}

bool ReadContentData(uint8_t* base, uint32_t addr, ContentData& out) {
  if (!checked::CanRead(base, addr, sizeof(X_XCONTENT_DATA))) return false;
  auto& rec = GuestRef<X_XCONTENT_DATA>(base, addr);
  out.device_id = rec.device_id;
  out.content_type = rec.content_type;
  out.display_name.clear();
  for (auto& c : rec.display_name) {
    if (!c) break;
    out.display_name.push_back(char16_t(uint16_t(c)));
  }
  // strnlen bounds the copy, because a name that fills the whole field has no terminator.
  out.file_name.assign(rec.file_name, strnlen(rec.file_name, sizeof(rec.file_name)));
  return true;
}

void WriteContentData(uint8_t* base, uint32_t addr, const ContentData& d) {
  // Starts from zeros, so that shorter names end in a zero and no stale bytes reach the title. The
  // caller must have checked addr.
  X_XCONTENT_DATA rec{};
  rec.device_id = d.device_id;
  rec.content_type = d.content_type;
  for (size_t i = 0; i < d.display_name.size() && i < 127; ++i) rec.display_name[i] = uint16_t(d.display_name[i]);
  std::memcpy(rec.file_name, d.file_name.data(), std::min(d.file_name.size(), sizeof(rec.file_name)));
  std::memcpy(GuestHost(base, addr), &rec, sizeof(rec));
}

}  // namespace
}  // namespace rex::xapi

using namespace rex::xapi;

PPC_FUNC(XContentCreateEnumerator) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), device = a.u32(2), type = a.u32(3), count = a.u32(5);
  uint32_t size_ptr = a.u32(6), handle_ptr = a.u32(7);
  auto* content = Content();
  if (!content || user > 3 || count == 0 || !rex::checked::CanWrite(base, handle_ptr, 4) ||
      (size_ptr && !rex::checked::CanWrite(base, size_ptr, 4)))
    return rex::Return(ctx, kE_INVALIDARG);
  auto e = std::make_shared<ContentEnumerator>();
  if (uint32_t code = content->List(user, device, type, e->items)) return rex::Return(ctx, code);
  e->max_items = count;
  // The size is for the count asked for, not for the number of packages found: it tells the title
  // how large a buffer XEnumerate can fill in one call.
  if (size_ptr) rex::GuestWrite32(base, size_ptr, count * uint32_t(sizeof(X_XCONTENT_DATA)));
  rex::GuestWrite32(base, handle_ptr, rex::kernel::Handles().Add(e));
  rex::Return(ctx, err::kSuccess);
}

PPC_FUNC(XEnumerate) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), buffer = a.u32(2), size = a.u32(3), count_ptr = a.u32(4), xov = a.u32(5);
  auto e = rex::kernel::Handles().LookupAs<ContentEnumerator>(handle);
  if (!e) return rex::Return(ctx, err::kInvalidHandle);
  if (count_ptr && !rex::checked::CanWrite(base, count_ptr, 4)) return rex::Return(ctx, err::kInvalidParameter);
  // The smaller of what the buffer holds and what was asked for at creation: room for 5 records
  // with max_items 3 gives 3.
  uint32_t fit = std::min<uint32_t>(size / uint32_t(sizeof(X_XCONTENT_DATA)), e->max_items);
  if (fit && !rex::checked::CanWrite(base, buffer, fit * uint32_t(sizeof(X_XCONTENT_DATA))))
    return rex::Return(ctx, err::kInvalidParameter);
  // Separates a buffer too small for one record from the end of the list; otherwise both would
  // come out as n == 0.
  if (fit == 0 && e->next < e->items.size()) return rex::Return(ctx, kErrorInsufficientBuffer);
  uint32_t n = 0;
  // The cursor moves with each record copied, so the next call goes on after the last one.
  for (; n < fit && e->next < e->items.size(); ++n, ++e->next)
    WriteContentData(base, buffer + n * uint32_t(sizeof(X_XCONTENT_DATA)), e->items[e->next]);
  if (count_ptr) rex::GuestWrite32(base, count_ptr, n);
  // An enumerator that is used up reports kNoMoreFiles with a count of 0.
  rex::Return(ctx, Finish(base, xov, n ? err::kSuccess : err::kNoMoreFiles, n));
}

PPC_FUNC(XContentCreate) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), root_ptr = a.u32(2), data_ptr = a.u32(3), flags = a.u32(4);
  uint32_t disposition_ptr = a.u32(5), license_ptr = a.u32(6), xov = a.u32(7);
  auto* content = Content();
  std::string root;
  ContentData data;
  if (!content || !rex::ReadGuestString(base, root_ptr, 64, root) || !ReadContentData(base, data_ptr, data))
    return rex::Return(ctx, Finish(base, xov, err::kInvalidParameter));
  // Root names are accepted with or without the colon, so "save:" and "save" name the same root.
  if (!root.empty() && root.back() == ':') root.pop_back();
  uint32_t disposition = 0;
  uint32_t result = content->Create(user, root, data, flags, &disposition);
  // Written on failure as well; Create sets the value only on success, so a failure gives 0.
  if (disposition_ptr && rex::checked::CanWrite(base, disposition_ptr, 4))
    rex::GuestWrite32(base, disposition_ptr, disposition);
  if (license_ptr && rex::checked::CanWrite(base, license_ptr, 4)) rex::GuestWrite32(base, license_ptr, 0);
  rex::log::Get("xapi")->info("content package \"{}\" as {}: (flags {}) -> {}", data.file_name, root, flags, result);
  rex::Return(ctx, Finish(base, xov, result));
}

PPC_FUNC(XContentClose) {
  rex::Args a(ctx, base);
  uint32_t root_ptr = a.u32(1), xov = a.u32(2);
  auto* content = Content();
  std::string root;
  if (!content || !rex::ReadGuestString(base, root_ptr, 64, root))
    return rex::Return(ctx, Finish(base, xov, err::kInvalidParameter));
  // Strips the colon as XContentCreate does, since open roots are kept by their bare names.
  if (!root.empty() && root.back() == ':') root.pop_back();
  rex::Return(ctx, Finish(base, xov, content->Close(root)));
}

PPC_FUNC(XContentSetThumbnail) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), data_ptr = a.u32(2), bytes = a.u32(3), size = a.u32(4), xov = a.u32(5);
  constexpr uint32_t kMaxThumbnail = 0x10000;
  auto* content = Content();
  ContentData data;
  // A size of 0 needs no readable pointer and stores an empty thumbnail file.
  if (!content || size > kMaxThumbnail || !ReadContentData(base, data_ptr, data) ||
      (size && !rex::checked::CanRead(base, bytes, size)))
    return rex::Return(ctx, Finish(base, xov, err::kInvalidParameter));
  rex::Return(ctx, Finish(base, xov, content->SetThumbnail(user, data, rex::GuestHost(base, bytes), size)));
}

PPC_FUNC(XContentCalculateSize) {
  rex::Args a(ctx, base);
  uint64_t bytes = a.u64(1);
  uint32_t directories = a.u32(2);
  // Fills the whole 64-bit register, as the size is a 64-bit value.
  ctx.r3.u64 = ContentManager::CalculateSize(bytes, directories);
}

PPC_FUNC(XContentGetDeviceState) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), xov = a.u32(2);
  auto* content = Content();
  bool present = content && content->DevicePresent(device);
  // A missing content manager counts as a device that is not connected.
  rex::Return(ctx, Finish(base, xov, present ? err::kSuccess : err::kDeviceNotConnected));
}
