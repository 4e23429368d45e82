// The error trace line and the names of result codes.
#include "platform/d3dx9/d3dx9.h"
#include "platform/win/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks three things: the name DXGetErrorStringA gives for a code, the line DXTraceA writes to
// standard error, and the buffer D3DXCreateBuffer makes. The trace tests capture standard error
// around each call and compare the whole line. The message box test swaps in RecordBox through a
// hook and reads what it stored in the global g_box, so it resets g_box first and removes the hook
// afterwards.
TEST(D3dxTrace, KnowsTheNamesOfTheCodesTheProgramMeets) {
    struct Case {
        HRESULT code;
        const char* name;
    } cases[] = {
        {S_OK, "S_OK"},
        {E_FAIL, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {(HRESULT)0x88760868, "D3DERR_DEVICELOST"},
        {(HRESULT)0x88760869, "D3DERR_DEVICENOTRESET"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
        {(HRESULT)0x82000001, "AppFailRuntime"},
        {(HRESULT)0x8200000C, "AppFailReset"},
        {(HRESULT)0x8200000D, "AppFailNullReference"},
        {(HRESULT)0x82000002, "Unknown"},
        {(HRESULT)0x81234567, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DXGetErrorStringA(c.code), c.name) << std::hex << c.code;
}

TEST(D3dxTrace, WritesOneLineToStandardErrorAndReturnsTheCode) {
    // Capture has to start before the call and end with GetCapturedStderr before the next capture
    // starts, because gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    HRESULT hr = DXTraceA("main", 123, E_FAIL, "Load Model", FALSE);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(line, "main(123): Load Model (hr=E_FAIL (0x80004005))\n");

    testing::internal::CaptureStderr();
    hr = DXTrace("main", 7, D3DERR_INVALIDCALL, "CreateEffectFromFile", FALSE);
    line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    EXPECT_EQ(line, "main(7): CreateEffectFromFile (hr=D3DERR_INVALIDCALL (0x8876086c))\n");
}

// The strings are copies, so the test can still compare them after the trace call has returned and
// its buffers may be gone.
struct BoxCall {
    int calls = 0;
    std::string text, caption;
    UINT type = 0;
} g_box;

// Returns IDOK as if the user had pressed OK, so the test runs without anyone at the screen.
int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    ++g_box.calls;
    g_box.text = text;
    g_box.caption = caption;
    g_box.type = type;
    return IDOK;
}

TEST(D3dxTrace, ShowsTheLineInAMessageBoxOnlyWhenAsked) {
    RbSetMessageBoxHook(RecordBox);
    g_box = {};
    testing::internal::CaptureStderr();
    DXTraceA("main", 9, E_OUTOFMEMORY, "Load Model", FALSE);
    EXPECT_EQ(g_box.calls, 0);
    DXTraceA("main", 9, E_OUTOFMEMORY, "Load Model", TRUE);
    testing::internal::GetCapturedStderr();
    // The hook comes off before the checks, so a later trace call cannot end up in RecordBox.
    RbSetMessageBoxHook(nullptr);
    EXPECT_EQ(g_box.calls, 1);
    EXPECT_EQ(g_box.text, "main(9): Load Model (hr=E_OUTOFMEMORY (0x8007000e))\n");
    EXPECT_EQ(g_box.type, UINT(MB_OK | MB_ICONERROR));
}

TEST(D3dxBuffer, HoldsZeroedBytesAndCountsReferences) {
    LPD3DXBUFFER buffer = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(16, &buffer), S_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), 16u);
    const unsigned char* bytes = (const unsigned char*)buffer->GetBufferPointer();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    // The count starts at 1 on creation, so the second Release reaches 0 and neither buffer nor
    // bytes may be used after it.
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL);
}

} // namespace
