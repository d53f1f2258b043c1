// Clock, string compare and network start-up calls of the system library.
#include <cstring>
#include <ctime>

#include "rex/core/call.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/records.h"

using namespace rex::xapi;

// Converts the host's wall clock to the host's local time zone; a target that cannot be written is
// left alone without any error.
PPC_FUNC(GetLocalTime) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1);
  if (!rex::checked::CanWrite(base, out, sizeof(X_SYSTEMTIME))) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  auto& st = rex::GuestRef<X_SYSTEMTIME>(base, out);
  // tm counts years from 1900 and months from 0, so tm_year 100 and tm_mon 0 become year 2000,
  // month 1.
  st.year = uint16_t(tm.tm_year + 1900);
  st.month = uint16_t(tm.tm_mon + 1);
  st.day_of_week = uint16_t(tm.tm_wday);
  st.day = uint16_t(tm.tm_mday);
  st.hour = uint16_t(tm.tm_hour);
  st.minute = uint16_t(tm.tm_min);
  st.second = uint16_t(tm.tm_sec);
  st.milliseconds = uint16_t(ts.tv_nsec / 1000000);
}

PPC_FUNC(lstrcmpiA) {
  rex::Args args(ctx, base);
  uint32_t a = args.u32(1), b = args.u32(2);
  std::string sa, sb;
  bool ha = a && rex::ReadGuestString(base, a, 0x10000, sa);
  bool hb = b && rex::ReadGuestString(base, b, 0x10000, sb);
  // A null or unreadable string sorts before a readable one, and two such strings count as equal.
  if (!ha || !hb) return rex::ReturnS(ctx, ha == hb ? 0 : ha ? 1 : -1);
  for (size_t i = 0;; ++i) {
    // Past its end a string reads as 0, so a prefix sorts first: "ab" against "ABC" compares 0
    // with 'c' at index 2 and gives -1. Bytes are taken as unsigned, which sorts 0x80 and above
    // after ASCII.
    int ca = i < sa.size() ? (unsigned char)sa[i] : 0, cb = i < sb.size() ? (unsigned char)sb[i] : 0;
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return rex::ReturnS(ctx, ca < cb ? -1 : 1);
    if (!ca) return rex::ReturnS(ctx, 0);
  }
}

// Nothing is networked: the start-up succeeds and reports the version asked for.
PPC_FUNC(NetDll_WSAStartup) {
  rex::Args a(ctx, base);
  uint32_t version = a.u32(2), data = a.u32(3);
  // The record is optional: null or unwritable data is skipped and the call still succeeds.
  if (data && rex::checked::CanWrite(base, data, sizeof(X_WSADATA))) {
    X_WSADATA d{};
    d.version = uint16_t(version);
    d.high_version = 0x0202;
    std::strcpy(d.description, "quarn sockets (offline)");
    std::strcpy(d.system_status, "Running");
    std::memcpy(rex::GuestHost(base, data), &d, sizeof(d));
  }
  rex::log::Get("xapi")->info("network start-up (version {:#06x}): offline", version & 0xFFFF);
  rex::Return(ctx, 0);
}
