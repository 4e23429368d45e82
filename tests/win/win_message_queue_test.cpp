// The message queue: sent versus posted messages, ordering, filters, quit,
// timers, and waiting without using the processor.
#include "tests/win/win_test_support.h"

#include <thread>
#include <time.h>

using namespace wintest;

namespace {

// Checks the order in which messages are sent, posted, filtered and taken from the queue, how quit
// and timers are delivered, and that a blocked wait costs little processor time. Tests either let
// PumpUntil run the loop and look at the log or a handler's record, or call PeekMessageA and
// GetMessageA themselves to see each message. Most first pump the window's start-up messages away,
// so that what follows comes from the test's own posts.
class MessageQueueTest : public WindowTest {};

TEST_F(MessageQueueTest, SentRunsAtOncePostedAfterTheCurrentHandlerInPostingOrder) {
    HWND w = CreateRecordingWindow();
    ASSERT_NE(w, nullptr);
    PumpReady();
    std::vector<UINT> order;
    SetHandler([&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m < WM_USER || m > WM_USER + 10)
            return false;
        order.push_back(m);
        if (m == WM_USER) {
            // The two posts only queue up, while the send runs this same handler nested before it
            // returns. The record thus reads 0, 3, 9, 1, 2 as offsets from WM_USER.
            PostMessageA(h, WM_USER + 1, 0, 0);
            PostMessageA(h, WM_USER + 2, 0, 0);
            SendMessageA(h, WM_USER + 3, 0, 0);
            order.push_back(WM_USER + 9); // the handler goes on after the sent one returned
        }
        return true;
    });
    PostMessageA(w, WM_USER, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return order.size() >= 5; }));
    EXPECT_EQ(order,
              (std::vector<UINT>{WM_USER, WM_USER + 3, WM_USER + 9, WM_USER + 1, WM_USER + 2}));
    DestroyWindow(w);
}

TEST_F(MessageQueueTest, PeekLeavesOrTakesAndNeverWaits) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 100, PM_REMOVE));
    PostMessageA(w, WM_USER + 5, 11, 22);
    PostMessageA(w, WM_USER + 6, 0, 0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 100, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 5u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 100, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 5u) << "PM_NOREMOVE must leave the message queued";
    // A range filter skips earlier messages outside it.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 6, WM_USER + 6, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 6u);
    // The filter above skipped this older message without dropping it, so it is still queued, now
    // fetched by window as well as by range.
    ASSERT_TRUE(PeekMessageA(&m, w, WM_USER, WM_USER + 100, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 5u);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 11u);
    EXPECT_EQ(m.lParam, 22);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 100, PM_REMOVE));
    DestroyWindow(w);
}

TEST_F(MessageQueueTest, QuitComesAfterWhatWasPostedBeforeIt) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    PostMessageA(w, WM_USER + 1, 0, 0);
    PostQuitMessage(7);
    // Posted after the quit request, yet still delivered first: WM_QUIT is handed out only once no
    // posted messages are left.
    PostMessageA(w, WM_USER + 2, 0, 0);
    MSG m;
    std::vector<UINT> got;
    // GetMessageA returns 0 for WM_QUIT, which ends the loop and leaves that message in m for the
    // checks below.
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message >= WM_USER)
            got.push_back(m.message);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "quit is taken once";
    DestroyWindow(w);
}

TEST_F(MessageQueueTest, InvalidWindowsAreRefused) {
    HWND w = CreateRecordingWindow();
    DestroyWindow(w);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 0);
    MSG m;
    // The error result is -1, not 0, so a loop that tests only for nonzero would go on after it.
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), -1);
    EXPECT_FALSE(IsWindow((HWND)(uintptr_t)0x1234));
}

TEST_F(MessageQueueTest, TimersDeliverToTheProcedureUntilKilled) {
    HWND w = CreateRecordingWindow();
    // With no callback given, each tick arrives as WM_TIMER at the window procedure, with the
    // timer id 42 in wParam.
    ASSERT_NE(SetTimer(w, 42, 20, nullptr), 0u);
    ASSERT_TRUE(PumpUntil([] { return Count(WM_TIMER) >= 2; }));
    EXPECT_EQ(Log()[(size_t)IndexOf(WM_TIMER)].wParam, 42u);
    EXPECT_TRUE(KillTimer(w, 42));
    EXPECT_FALSE(KillTimer(w, 42));
    DestroyWindow(w);
}

// Counts processor time of all threads in the process, so the posting thread is included; its
// sleep adds next to nothing.
double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// The monotonic clock is not moved by changes to the system time, so differences between two
// readings hold.
double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// A program that waits in GetMessageA must not spin: over a blocked wait the
// process uses a small part of the elapsed time. (A resource check: it does
// not depend on how fast anything runs.)
TEST_F(MessageQueueTest, GetMessageWaitsWithoutUsingTheProcessor) {
    HWND w = CreateRecordingWindow();
    PumpReady();
    struct Case {
        const char* what;
        bool fromThread;
    } cases[] = {{"woken by a timer", false}, {"woken by a post from another thread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread poster;
        if (c.fromThread)
            poster = std::thread([w] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                PostMessageA(w, WM_USER + 1, 0, 0);
            });
        else
            SetTimer(w, 1, 400, nullptr);
        double cpu0 = processCpuSeconds(), wall0 = wallSeconds();
        MSG m;
        // Other messages may wake the wait first; they are dispatched and the wait goes on until
        // the expected one comes.
        do {
            ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
            DispatchMessageA(&m);
        } while (m.message != (c.fromThread ? (UINT)WM_USER + 1 : (UINT)WM_TIMER));
        double cpu = processCpuSeconds() - cpu0, wall = wallSeconds() - wall0;
        if (poster.joinable())
            poster.join();
        KillTimer(w, 1);
        // The wake-up is set for 400 ms but was started before the clocks were read, so the
        // measured wait can be a little shorter; 0.2 s leaves room for that.
        EXPECT_GT(wall, 0.2);
        // For a wait of 0.4 s the limit is 0.2 s of processor time, while a spinning loop would
        // use close to the full 0.4 s.
        EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s over a wait of " << wall << " s";
    }
    DestroyWindow(w);
}

} // namespace
