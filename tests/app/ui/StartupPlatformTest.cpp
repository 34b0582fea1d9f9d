#include <gtest/gtest.h>

#include <wx/thread.h>
#include <wx/utils.h>

#include "app/InstanceChannel.h"
#include "app/ui/WxStartupPlatform.h"
#include "support/ui/EventPump.h"

namespace {

// A second process is refused by the lock (the program's own test runs two);
// here the first instance hears the second's request on the window thread.
TEST(StartupPlatformTest, TheInstanceHoldingTheLockIsAskedToComeToTheFront)
{
    int raised = 0;
    CWxStartupPlatform first([&] {
        EXPECT_TRUE(wxThread::IsMain());
        ++raised;
    });
    ASSERT_TRUE(first.HoldSingleInstance());
    ASSERT_TRUE(CInstanceChannel::SendRaise(CInstanceChannel::DefaultPath(wxGetUserId().ToStdString())));
    EXPECT_TRUE(PumpUntil([&] { return raised == 1; }));
    EXPECT_TRUE(first.HasSQLiteLibrary());
    EXPECT_TRUE(first.IsFontInstalled()) << "the \"Open Sans\" font package is missing";
    EXPECT_TRUE(first.CreateAppFonts());
}

} // namespace
