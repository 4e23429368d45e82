// The thread's message queue.
//
// Implements: PeekMessageA, GetMessageA, WaitMessage, TranslateMessage,
// DispatchMessageA, SendMessageA, CallWindowProcA, PostMessageA (any
// thread), PostQuitMessage, SetTimer/KillTimer, GetMessageTime.
// Leaves out: inter-thread sent messages, message hooks, QS_* masks.
//
// Sections: queue state - retrieval - posting and sending - timers.
//
// Qt's own event processing runs inside retrieval: every PeekMessageA first
// lets Qt handle what is ready (painting, window-system events, input),
// which turns user actions into queued input messages and notifications.
// Then, in the documented order: notifications are delivered (the messages
// the system sends, such as WM_SIZE or WM_CLOSE), posted and input messages
// are returned in order, WM_QUIT once nothing is posted, WM_PAINT for a
// visible window that needs painting, and WM_TIMER. GetMessageA blocks in
// Qt's event dispatcher between attempts, so a waiting program uses no
// processor time; posting wakes the dispatcher.
//
// The queue knows windows by their handles only: whether one exists, its
// parent, which need painting, and delivery to its procedure come from the
// window layer through MessageTargets (internal/queue.h).
#include "platform/win/message_queue.h"

#include "platform/win/internal/application.h"
#include "platform/win/internal/key_state.h"
#include "platform/win/internal/queue.h"

#include <QCoreApplication>
#include <QCursor>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace rbwin {
namespace {

// ---- queue state ----------------------------------------------------------

struct Notification {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    TIMERPROC proc;
    // Owned here, so erasing a Timer also destroys its QTimer and with it the connection whose
    // lambda points back to this Timer.
    std::unique_ptr<QTimer> qtimer;
    // A single flag, not a count: several timeouts that pass before the next retrieval yield one
    // WM_TIMER.
    bool due = false;
};

struct Queue {
    std::mutex mutex; // guards `posted`, `quit` and `quitCode`
    std::deque<MSG> posted;
    // Kept as a flag instead of an entry in `posted`, so that messages posted after
    // PostQuitMessage can still be retrieved ahead of WM_QUIT.
    bool quit = false;
    int quitCode = 0;

    // Not covered by the mutex, and neither are the timers: both belong to the thread that
    // retrieves messages.
    std::deque<Notification> notifications;
    // Held by pointer so that a Timer keeps its address when the vector grows; the timeout lambda
    // stores that address.
    std::vector<std::unique_ptr<Timer>> timers;
    UINT_PTR nextTimerId = 0x7F00;
    // The window whose WM_PAINT is being dispatched right now, or null.
    HWND painting = nullptr;
    DWORD lastMessageTime = 0;
    MessageTargets* windows = nullptr; // null: no window made yet
};

// Created on first use and not destroyed, so the queue and its QTimers are not torn down among the
// static objects at exit.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

// Milliseconds since the first call, which itself gives about 0. The steady clock ignores changes
// to the system time. The 32-bit result wraps after about 49.7 days, so compare times by unsigned
// subtraction.
DWORD now() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return (DWORD)duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// A message stamped with the time, without the pointer position.
MSG timedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = now();
    return m;
}

// A message stamped with the time and the pointer position.
MSG makeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m = timedMessage(hwnd, message, wParam, lParam);
    // The pointer position needs a running Qt application; without one, `pt` stays (0, 0).
    if (QCoreApplication::instance()) {
        QPoint p = QCursor::pos();
        m.pt = {p.x(), p.y()};
    }
    return m;
}

bool isMouseMessage(UINT m) {
    return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
}

bool windowExists(HWND window) {
    MessageTargets* windows = queue().windows;
    return windows && windows->Exists(window);
}

// Window procedures are reached through here, apart from CallWindowProcA. A window that no longer
// exists yields 0 instead of a call.
LRESULT deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return windowExists(window) ? queue().windows->Deliver(window, message, wParam, lParam) : 0;
}

// ---- retrieval -----------------------------------------------------------

bool isSameOrChild(HWND candidate, HWND filter) {
    // Climbs from the candidate through its parents until the filter is met or a handle is not a
    // window. A candidate that has been destroyed therefore matches no window filter.
    for (HWND h = candidate; windowExists(h); h = queue().windows->ParentOf(h))
        if (h == filter)
            return true;
    return false;
}

// A filter of -1 accepts only messages without a window, null accepts messages of any window, and
// another handle accepts that window and its descendants. The range includes both ends, and 0, 0
// means no range: 0x200 to 0x20A accepts both WM_MOUSEMOVE and WM_MOUSEWHEEL.
bool matches(const MSG& m, HWND filter, UINT min, UINT max) {
    if (filter == (HWND)(intptr_t)-1) {
        if (m.hwnd != nullptr)
            return false;
    } else if (filter != nullptr && !isSameOrChild(m.hwnd, filter)) {
        return false;
    }
    if (min == 0 && max == 0)
        return true;
    return m.message >= min && m.message <= max;
}

void deliverNotifications() {
    Queue& q = queue();
    while (!q.notifications.empty()) {
        // Copied and removed before delivery, because the window procedure may queue more
        // notifications, retrieve messages itself or destroy its window, each of which changes
        // this deque. Notifications added meanwhile are delivered by the same loop.
        Notification n = q.notifications.front();
        q.notifications.pop_front();
        deliver(n.hwnd, n.message, n.wParam, n.lParam);
    }
}

bool takePosted(LPMSG out, HWND filter, UINT min, UINT max, bool remove) {
    Queue& q = queue();
    // The lock stays held while matches() asks the window layer for parents. The mutex is not
    // recursive, so Exists and ParentOf must not post messages.
    std::lock_guard lock(q.mutex);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, filter, min, max))
            continue;
        *out = *it;
        if (remove)
            q.posted.erase(it);
        return true;
    }
    return false;
}

bool takeQuit(LPMSG out, HWND filter, UINT min, UINT max, bool remove) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    if (!q.quit)
        return false;
    MSG m = makeMessage(nullptr, WM_QUIT, (WPARAM)q.quitCode, 0);
    (void)filter; // WM_QUIT is returned whatever the window filter
    // The message range does apply: a caller asking only for mouse messages gets nothing here, and
    // the flag stays set for a later call.
    if (!(min == 0 && max == 0) && (WM_QUIT < min || WM_QUIT > max))
        return false;
    *out = m;
    if (remove)
        q.quit = false;
    return true;
}

// Takes no `remove` argument because WM_PAINT is never stored: it is derived from the window
// layer's list on each call. The same window is reported again until that list drops it.
bool takePaint(LPMSG out, HWND filter, UINT min, UINT max) {
    MessageTargets* windows = queue().windows;
    if (!windows)
        return false;
    for (HWND window : windows->WindowsToPaint()) {
        MSG m = makeMessage(window, WM_PAINT, 0, 0);
        if (!matches(m, filter, min, max))
            continue;
        *out = m;
        return true;
    }
    return false;
}

bool takeTimer(LPMSG out, HWND filter, UINT min, UINT max, bool remove) {
    for (auto& t : queue().timers) {
        if (!t->due)
            continue;
        // The callback travels in lParam, where DispatchMessageA finds it; null there sends the
        // message to the window procedure.
        MSG m = makeMessage(t->hwnd, WM_TIMER, t->id, (LPARAM)t->proc);
        if (!matches(m, filter, min, max))
            continue;
        *out = m;
        if (remove)
            t->due = false;
        return true;
    }
    return false;
}

// The hit test and cursor messages that precede a mouse message.
void sendCursorMessages(const MSG& m) {
    if (!windowExists(m.hwnd))
        return;
    // The hit code goes into the low word of the WM_SETCURSOR parameter and the mouse message into
    // the high word: HTCLIENT (1) with WM_MOUSEMOVE (0x200) gives 0x02000001.
    LRESULT hit = deliver(m.hwnd, WM_NCHITTEST, 0, MAKELPARAM(m.pt.x, m.pt.y));
    deliver(m.hwnd, WM_SETCURSOR, (WPARAM)m.hwnd, MAKELPARAM(hit, m.message));
}

} // namespace

// ---- internal entry points -----------------------------------------------

void SetMessageTargets(MessageTargets* targets) {
    // The pointer is borrowed, not owned, and must stay valid while it is set.
    queue().windows = targets;
}

void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    queue().notifications.push_back({window, message, wParam, lParam});
    WakeEventLoop();
}

// Only queues, so no window procedure runs, and can change the set of windows, during the
// iteration.
void NotifyTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
    if (MessageTargets* windows = queue().windows)
        for (HWND window : windows->TopLevelWindows())
            NotifyWindow(window, message, wParam, lParam);
}

void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const POINT* screenPoint) {
    Queue& q = queue();
    MSG m = makeMessage(window, message, wParam, lParam);
    if (screenPoint)
        m.pt = *screenPoint;
    {
        std::lock_guard lock(q.mutex);
        // Merges a move only with a move for the same window at the very end of the queue. Two
        // moves in a row become the newer one, but move, button down, move stays three messages,
        // so the click keeps its place in the order.
        if (message == WM_MOUSEMOVE && !q.posted.empty() && q.posted.back().hwnd == window &&
            q.posted.back().message == WM_MOUSEMOVE)
            q.posted.back() = m;
        else
            q.posted.push_back(m);
    }
    WakeEventLoop();
}

// Posted messages are left in the queue; DispatchMessageA drops them because their window no
// longer exists.
void ForgetWindowMessages(HWND window) {
    Queue& q = queue();
    std::erase_if(q.notifications, [&](const Notification& n) { return n.hwnd == window; });
    std::erase_if(q.timers, [&](const std::unique_ptr<Timer>& t) { return t->hwnd == window; });
}

// The null test matters: `painting` is null when nothing is being painted, so a null handle would
// otherwise compare equal.
bool IsPainting(HWND window) {
    return window && queue().painting == window;
}

} // namespace rbwin

using namespace rbwin;

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg)
        return FALSE;
    // Pumping comes first because it is what turns Qt events into notifications and queued input.
    // Notifications are then delivered whatever the filter, and even with PM_NOREMOVE, so any
    // window procedure may run inside a mere peek.
    PumpEvents(false);
    deliverNotifications();
    bool remove = (removeFlags & PM_REMOVE) != 0;
    MSG m{};
    bool found = takePosted(&m, window, filterMin, filterMax, remove) ||
                 takeQuit(&m, window, filterMin, filterMax, remove) ||
                 takePaint(&m, window, filterMin, filterMax) ||
                 takeTimer(&m, window, filterMin, filterMax, remove);
    if (!found)
        return FALSE;
    // Done only on removal, so that peeking at a mouse message and then taking it does not send
    // the hit test twice.
    if (remove && isMouseMessage(m.message))
        sendCursorMessages(m);
    *msg = m;
    queue().lastMessageTime = m.time;
    return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg)
        return -1;
    if (window && window != (HWND)(intptr_t)-1 && !windowExists(window))
        return -1;
    for (;;) {
        if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // A wake-up does not promise a matching message, since the event may be Qt's own or be
        // filtered out; hence the loop tries again.
        PumpEvents(true);
    }
}

// Blocks at most once and may return with nothing to retrieve, so callers have to look at the
// queue again.
BOOL WINAPI WaitMessage() {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE))
        PumpEvents(true);
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    int vk = (int)msg->wParam;
    char c = 0;
    bool shift = KeyStateIsDown(0x10);
    // Letter key codes equal the capital letters: 'A' is 65, so without Shift it becomes 65 - 65 +
    // 97 = 97, 'a'.
    if (vk >= 'A' && vk <= 'Z')
        c = shift ? (char)vk : (char)(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x0D || vk == 0x1B || vk == 0x08 ||
             vk == 0x09)
        c = (char)vk;
    if (!c)
        return FALSE;
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // The character comes next, before anything posted later.
        q.posted.push_front(
            makeMessage(msg->hwnd, charMessage, (WPARAM)(unsigned char)c, msg->lParam));
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg)
        return 0;
    // Tested before the window check, because a timer made without a window has a null handle and
    // still needs its callback.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = (TIMERPROC)msg->lParam;
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!windowExists(msg->hwnd))
        return 0;
    if (msg->message == WM_PAINT) {
        Queue& q = queue();
        // Saved and restored because painting can nest: a procedure that runs its own message loop
        // during WM_PAINT may dispatch another window's WM_PAINT, after which the outer window
        // must count as painting again.
        HWND previous = q.painting;
        q.painting = msg->hwnd;
        LRESULT r = deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
        q.painting = previous;
        return r;
    }
    return deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Bypasses the queue, so the message overtakes everything already posted.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return deliver(window, message, wParam, lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam,
                               LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !windowExists(window))
        return FALSE;
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // Stamped without the pointer position, since this may run on any thread while QCursor
        // belongs to the GUI thread; `pt` is therefore (0, 0).
        q.posted.push_back(timedMessage(window, message, wParam, lParam));
    }
    WakeEventLoop();
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // A second call before retrieval replaces the exit code and does not add a second WM_QUIT.
        q.quit = true;
        q.quitCode = exitCode;
    }
    WakeEventLoop();
}

DWORD WINAPI GetMessageTime() {
    return queue().lastMessageTime;
}

// ---- timers -----------------------------------------------------------------

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    if (window && !windowExists(window))
        return 0;
    EnsureApplication();
    Queue& q = queue();
    // Without a window the caller's id is ignored and a fresh one is handed out, so such a call
    // always starts a new timer. The returned id is the one to give KillTimer.
    if (!window)
        id = q.nextTimerId++;
    Timer* timer = nullptr;
    // A timer with the same window and id is reused: its callback and interval are replaced
    // instead of a second timer being added.
    for (auto& t : q.timers)
        if (t->hwnd == window && t->id == id)
            timer = t.get();
    if (!timer) {
        q.timers.push_back(std::make_unique<Timer>());
        timer = q.timers.back().get();
        timer->hwnd = window;
        timer->id = id;
        timer->qtimer = std::make_unique<QTimer>();
        QObject::connect(timer->qtimer.get(), &QTimer::timeout, [timer] { timer->due = true; });
    }
    timer->proc = timerProc;
    // Discards a timeout of the earlier setting that was not yet retrieved, so the new interval
    // counts from now.
    timer->due = false;
    // Intervals below 10 ms are raised to 10: 0 and 1 both become 10, while 50 stays 50.
    timer->qtimer->start((int)std::max<UINT>(elapse, 10));
    return id == 0 ? 1 : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    Queue& q = queue();
    auto it = std::find_if(q.timers.begin(), q.timers.end(), [&](const std::unique_ptr<Timer>& t) {
        return t->hwnd == window && t->id == id;
    });
    if (it == q.timers.end())
        return FALSE;
    // Also discards a pending timeout. A timer's own callback may call this, as DispatchMessageA
    // works from the copied function pointer and not from the Timer.
    q.timers.erase(it);
    return TRUE;
}
