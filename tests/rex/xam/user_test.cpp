// The offline profile, achievements kept across restarts, and notification listeners.
#include <fstream>

#include "rex/xam/records.h"
#include "tests/rex/xam/xam_fixture.h"

// Calls the guest-side user, achievement and notification functions through env.Call, with records
// laid out in guest memory, and checks the results, partly against the host-side object the
// fixture holds in xam. Two helpers read a profile id and award an achievement, so a test can take
// a value, call StartXam to replace the system object over the same user data folder, and compare
// again. Errors come back as the call's own return value.
PPC_EXTERN_FUNC(XUserGetSigninState);
PPC_EXTERN_FUNC(XUserGetSigninInfo);
PPC_EXTERN_FUNC(XUserSetContext);
PPC_EXTERN_FUNC(XUserWriteAchievements);
PPC_EXTERN_FUNC(XNotifyCreateListener);
PPC_EXTERN_FUNC(XNotifyGetNext);
PPC_EXTERN_FUNC(XMPTitleHasPlaybackControl);

namespace quarn::test {
namespace {

using namespace rex::xam;
namespace err = rex::xapi::err;

class UserTest : public XamTest {
 protected:
  // The record holds the id as two 32-bit halves. The high half is widened to 64 bits before the
  // shift, because shifting a 32-bit value by 32 is undefined.
  uint64_t Xuid(uint32_t user) {
    uint32_t info = Alloc(sizeof(X_XUSER_SIGNIN_INFO));
    EXPECT_EQ(uint32_t(env.Call(XUserGetSigninInfo, user, 2u, info)), 0u);
    auto& i = rex::GuestRef<X_XUSER_SIGNIN_INFO>(base, info);
    return (uint64_t(uint32_t(i.xuid_high)) << 32) | uint32_t(i.xuid_low);
  }
  uint32_t Award(uint32_t id) {
    uint32_t rec = Alloc(sizeof(X_XUSER_ACHIEVEMENT));
    auto& a = rex::GuestRef<X_XUSER_ACHIEVEMENT>(base, rec);
    a.user_index = 0;
    a.achievement_id = id;
    return env.Call(XUserWriteAchievements, 1u, rec, 0u);
  }
};

TEST_F(UserTest, OneOfflineProfileStableAcrossRuns) {
  EXPECT_EQ(uint32_t(env.Call(XUserGetSigninState, 0u)), 1u);
  EXPECT_EQ(uint32_t(env.Call(XUserGetSigninState, 3u)), 1u);
  EXPECT_EQ(uint32_t(env.Call(XUserGetSigninState, 4u)), 0u);
  uint64_t id = Xuid(0);
  EXPECT_EQ(id >> 60, 0xEu);
  // Another user index gives the same id, so the slots share one profile.
  EXPECT_EQ(Xuid(2), id);
  uint32_t info = Alloc(sizeof(X_XUSER_SIGNIN_INFO));
  EXPECT_EQ(uint32_t(env.Call(XUserGetSigninInfo, 7u, 2u, info)), err::kNoSuchUser);
  EXPECT_EQ(uint32_t(env.Call(XUserSetContext, 0u, 0x8001u, 3u)), 0u);

  // The old system object is destroyed here, so what matches afterwards doesn't live in that
  // object.
  StartXam();
  EXPECT_EQ(Xuid(0), id);
}

TEST_F(UserTest, AchievementsPersistAndRepeatsChangeNothing) {
  EXPECT_EQ(Award(30), 0u);
  EXPECT_EQ(Award(31), 0u);
  // Held in a local because StartXam destroys the object it came from. Comparing whole lists also
  // catches a repeated award that adds, alters or reorders an entry.
  auto first = xam->achievements().All();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(Award(30), 0u);
  EXPECT_EQ(xam->achievements().All(), first);

  StartXam();
  EXPECT_EQ(xam->achievements().All(), first);
  EXPECT_TRUE(xam->achievements().IsUnlocked(31));
  EXPECT_FALSE(xam->achievements().IsUnlocked(32));

  uint32_t rec = Alloc(sizeof(X_XUSER_ACHIEVEMENT));
  rex::GuestRef<X_XUSER_ACHIEVEMENT>(base, rec).user_index = 9;
  EXPECT_EQ(uint32_t(env.Call(XUserWriteAchievements, 1u, rec, 0u)), err::kNoSuchUser);
}

TEST_F(UserTest, ListenersGetTheirAreasInOrderOneAtATime) {
  uint32_t listener = env.Call(XNotifyCreateListener, uint64_t(kNotifyAreaSystem | kNotifyAreaMusicPlayer));
  uint32_t system_only = env.Call(XNotifyCreateListener, uint64_t(kNotifyAreaSystem));
  ASSERT_NE(listener, 0u);
  uint32_t id = Alloc(4), param = Alloc(4);
  EXPECT_EQ(uint32_t(env.Call(XNotifyGetNext, listener, 0u, id, param)), 0u);

  xam->notifications().Broadcast(kNotifyStorageDevicesChanged, 0);
  xam->notifications().Broadcast(kNotifyMusicPlaybackControl, 1);
  xam->notifications().Broadcast(kNotifySystemUi, 1);
  struct Expect {
    uint32_t id, param;
  };
  for (Expect e :
       {Expect{kNotifyStorageDevicesChanged, 0}, Expect{kNotifyMusicPlaybackControl, 1}, Expect{kNotifySystemUi, 1}}) {
    ASSERT_EQ(uint32_t(env.Call(XNotifyGetNext, listener, 0u, id, param)), 1u);
    EXPECT_EQ(env.Read32(id), e.id);
    EXPECT_EQ(env.Read32(param), e.param);
  }
  EXPECT_EQ(uint32_t(env.Call(XNotifyGetNext, listener, 0u, id, param)), 0u);
  // The system-only listener never sees the music player's notification; a filter takes its id only.
  ASSERT_EQ(uint32_t(env.Call(XNotifyGetNext, system_only, kNotifySystemUi, id, param)), 1u);
  EXPECT_EQ(env.Read32(id), kNotifySystemUi);
  // Taking kNotifySystemUi by id left the earlier storage notification queued, so an unfiltered
  // call returns it now and the next one finds nothing.
  ASSERT_EQ(uint32_t(env.Call(XNotifyGetNext, system_only, 0u, id, param)), 1u);
  EXPECT_EQ(env.Read32(id), kNotifyStorageDevicesChanged);
  EXPECT_EQ(uint32_t(env.Call(XNotifyGetNext, system_only, 0u, id, param)), 0u);

  EXPECT_EQ(uint32_t(env.Call(XMPTitleHasPlaybackControl)), 1u);
  rex::kernel::Handles().Close(listener);
  rex::kernel::Handles().Close(system_only);
}

}  // namespace
}  // namespace quarn::test
