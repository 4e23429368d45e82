// What the tool makes of the framework's message boxes when it knows nothing
// more precise: the first box's first paragraph as one line, or the failure
// code where the framework's text names no cause.
#include "app/bake/framework_messages.h"

#include "display/app_failure_codes.h"
#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameworkFailure, TheFirstParagraphOfTheFirstBoxOrTheCode) {
    struct Case {
        std::vector<std::string> texts;
        HRESULT hr;
        const char* said;
    } cases[] = {
        {{"Could not find any compatible Direct3D\ndevices.\n\nThis sample will now exit.",
          "Could not reset the Direct3D device."},
         AppFailNoUsableDevice,
         "Could not find any compatible Direct3D devices."},
        {{"Not enough memory."}, E_OUTOFMEMORY, "Not enough memory."},
        {{"Generic application error. Enable\ndebug output for detailed information.\n\nThis "
          "sample will now exit."},
         D3DERR_INVALIDCALL,
         "the graphics device failed (hr=D3DERR_INVALIDCALL (0x8876086C))"},
        {{}, E_FAIL, "the graphics device failed (hr=E_FAIL (0x80004005))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameworkFailure(c.texts, c.hr), c.said);
    }
}

TEST(FrameworkFailure, TheHookRecordsEveryText) {
    const size_t before = CollectedMessages().size();
    EXPECT_EQ(CollectMessageBox(nullptr, "first", "main", MB_ICONERROR), IDOK);
    EXPECT_EQ(CollectMessageBox(nullptr, nullptr, "main", MB_ICONWARNING), IDOK);
    ASSERT_EQ(CollectedMessages().size(), before + 2);
    EXPECT_EQ(CollectedMessages()[before], "first");
    EXPECT_EQ(CollectedMessages()[before + 1], "");
}

} // namespace
