// System dialogs: one message box at a time (5 = try again), the device selector answering
// on a later frame, and the disc-read error ending the title.
#include <atomic>

#include "rex/xam/records.h"
#include "rex/xapi/content.h"
#include "rex/xapi/overlapped.h"
#include "rex/xapi/records.h"
#include "tests/rex/xam/xam_fixture.h"

PPC_EXTERN_FUNC(XShowMessageBoxUI);
PPC_EXTERN_FUNC(XShowDeviceSelectorUI);
PPC_EXTERN_FUNC(XGetOverlappedResult);
PPC_EXTERN_FUNC(XShowDirtyDiscErrorUI);
PPC_EXTERN_FUNC(XNotifyCreateListener);
PPC_EXTERN_FUNC(XNotifyGetNext);

namespace quarn::test {
namespace {

using namespace rex::xam;
namespace err = rex::xapi::err;
using rex::xapi::X_XOVERLAPPED;

class DialogTest : public XamTest {
 protected:
  // Shows a two-button box and returns the call's immediate code. Focus counts from 0, the list
  // holds one four-byte string address per button, and a result of 0 asks for no answer to be
  // stored.
  uint32_t ShowBox(uint32_t xov, uint32_t result, uint32_t focus = 0, uint32_t buttons = 2) {
    uint32_t list = Alloc(12);
    rex::GuestWrite32(base, list, Wide(u"OK"));
    rex::GuestWrite32(base, list + 4, Wide(u"Cancel"));
    return env.Call(XShowMessageBoxUI, 0u, Wide(u"Profile"), Wide(u"Signed out."), buttons, list, focus, 1u, result,
                    xov);
  }
  // The status is the first word of the overlapped record. The acquire load makes whatever was
  // written before the status was published, such as the answer, visible to the reads that follow.
  uint32_t Status(uint32_t xov) { return rex::xapi::LoadGuestWordAcquire(base, xov); }
};

TEST_F(DialogTest, BuiltInBoxAnswersWithTheFocusButton) {
  uint32_t xov = Alloc(sizeof(X_XOVERLAPPED)), result = Alloc(sizeof(X_MESSAGEBOX_RESULT));
  // 77 is no valid button, so reading 1 later proves that the answer was written.
  rex::GuestWrite32(base, result, 77);
  // With no system UI set, the box is answered during the call. The caller is still told
  // "pending", and the finished status is found in the overlapped record.
  EXPECT_EQ(ShowBox(xov, result, 1), err::kIoPending);
  EXPECT_EQ(Status(xov), 0u);
  EXPECT_EQ(env.Read32(result), 1u);
  uint32_t out = Alloc(4);
  EXPECT_EQ(uint32_t(env.Call(XGetOverlappedResult, xov, out, 1u)), 0u);
  EXPECT_EQ(ShowBox(xov, result, 2), err::kInvalidParameter);  // focus past the buttons
}

TEST_F(DialogTest, SecondBoxWhileOneIsUpGetsTryAgain) {
  HeldUi ui;
  xam->SetSystemUi(&ui);
  // The listener must exist before the first box opens to receive its notification.
  uint32_t listener = env.Call(XNotifyCreateListener, uint64_t(kNotifyAreaSystem));
  uint32_t xov = Alloc(sizeof(X_XOVERLAPPED)), result = Alloc(sizeof(X_MESSAGEBOX_RESULT));
  ASSERT_EQ(ShowBox(xov, result), err::kIoPending);
  EXPECT_EQ(ui.last.title, "Profile");
  EXPECT_EQ(ui.last.text, "Signed out.");
  EXPECT_EQ(ui.last.buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(Status(xov), err::kIoPending);
  // A last argument of 0 asks without waiting. Waiting here would never end, since only this test
  // can answer the box.
  EXPECT_EQ(uint32_t(env.Call(XGetOverlappedResult, xov, 0u, 0u)), err::kIoIncomplete);

  uint32_t xov2 = Alloc(sizeof(X_XOVERLAPPED));
  // Asked twice to show that a refused box changes nothing: the second try gets the same answer,
  // and neither may touch the box that is up.
  EXPECT_EQ(ShowBox(xov2, 0), err::kAccessDenied);
  EXPECT_EQ(ShowBox(xov2, 0), err::kAccessDenied);

  // Answers with button 1, Cancel. This completes the first overlapped record and frees the place
  // for another box.
  ui.pending(1);
  EXPECT_EQ(Status(xov), 0u);
  EXPECT_EQ(env.Read32(result), 1u);
  EXPECT_EQ(ShowBox(xov2, 0), err::kIoPending);  // the retry now opens
  ui.pending(0);

  // Shown and hidden once per box.
  uint32_t id = Alloc(4), param = Alloc(4);
  std::vector<uint32_t> params;
  while (uint32_t(env.Call(XNotifyGetNext, listener, kNotifySystemUi, id, param))) params.push_back(env.Read32(param));
  // 1 is shown and 0 is hidden. The two refused calls add nothing, so two opened boxes give four
  // entries.
  EXPECT_EQ(params, (std::vector<uint32_t>{1, 0, 1, 0}));
  // The UI object is local to the test, so it is detached before it goes out of scope.
  xam->SetSystemUi(nullptr);
  rex::kernel::Handles().Close(listener);
}

TEST_F(DialogTest, DeviceSelectorAnswersOnALaterFrame) {
  uint32_t xov = Alloc(sizeof(X_XOVERLAPPED)), device = Alloc(4);
  EXPECT_EQ(uint32_t(env.Call(XShowDeviceSelectorUI, 0u, 1u, 0x200u, uint64_t(6400000), device, xov)), err::kIoPending);
  EXPECT_EQ(Status(xov), err::kIoPending);
  // The device word must stay untouched until the selector completes.
  EXPECT_EQ(env.Read32(device), 0u);
  xam->scheduler().RunAllNow();  // the frame on which the player closes it
  EXPECT_EQ(Status(xov), 0u);
  EXPECT_EQ(env.Read32(device), rex::xapi::ContentManager::kDeviceId);
}

TEST_F(DialogTest, DeviceSelectorCompletesOnItsOwn) {
  // The delay is set before StartXam so that the system it starts uses it.
  selector_delay_ms = 20;
  StartXam();
  auto event = std::make_shared<rex::kernel::Event>(true, false);
  uint32_t ev = rex::kernel::Handles().Add(event);
  uint32_t xov = Alloc(sizeof(X_XOVERLAPPED)), device = Alloc(4);
  rex::GuestRef<X_XOVERLAPPED>(base, xov).event = ev;
  EXPECT_EQ(uint32_t(env.Call(XShowDeviceSelectorUI, 0u, 1u, 0x200u, uint64_t(1), device, xov)), err::kIoPending);
  EXPECT_EQ(uint32_t(env.Call(XGetOverlappedResult, xov, 0u, 1u)), 0u);
  // The event must still be signalled after the blocking call above has returned, so that call may
  // not use the signal up.
  EXPECT_TRUE(event->Wait(5000));
  EXPECT_EQ(env.Read32(device), rex::xapi::ContentManager::kDeviceId);
  rex::kernel::Handles().Close(ev);
}

TEST_F(DialogTest, DiscErrorEndsTheTitle) {
  // The call does not return to the guest: it leaves by an exception that unwinds the guest
  // thread, after asking once for the program to quit.
  EXPECT_THROW(env.Call(XShowDirtyDiscErrorUI, 0u), rex::GuestThreadAbort);
  EXPECT_EQ(quit_requests, 1);
}

}  // namespace
}  // namespace quarn::test
