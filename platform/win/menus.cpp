// Menus and keyboard accelerators.
//
// Implements: LoadMenuA, CreateMenu, CreatePopupMenu, AppendMenuA, GetMenu,
// SetMenu, DestroyMenu, GetMenuItemCount, GetSubMenu, GetMenuItemID,
// EnableMenuItem, DrawMenuBar; LoadAcceleratorsA, CreateAcceleratorTableA,
// TranslateAcceleratorA, DestroyAcceleratorTable.
// Leaves out: see menus.h.
//
// Sections: menu objects - the menu bar of a window - menu API -
// accelerators.
//
// A window's menu bar is a QMenuBar built from the menu objects; it is
// rebuilt whenever the menu changes. Opening one of its menus is the menu
// loop: WM_ENTERMENULOOP and WM_INITMENU when it opens, WM_EXITMENULOOP when
// it closes, then the chosen item's WM_COMMAND (posted).
#include "platform/win/menus.h"

#include "platform/win/input.h"
#include "platform/win/internal/application.h"
#include "platform/win/internal/queue.h"
#include "platform/win/internal/resources.h"
#include "platform/win/internal/window_impl.h"
#include "platform/win/message_queue.h"

#include <QMenu>
#include <QMenuBar>

#include <memory>
#include <string>
#include <vector>

namespace rbwin {
namespace {

// ---- menu objects ------------------------------------------------------------

struct Menu : Object {
    // Lookup<T> compares this value with the object's own kind before its static_cast, so Kind and
    // the value passed to the Object constructor must agree.
    static constexpr ObjectKind Kind = ObjectKind::Menu;
    Menu() : Object(Kind) {}
    // An item uses either `id` or `submenu`: AppendMenuA fills `submenu` for MF_POPUP and `id`
    // otherwise. Links between menus are handles looked up at each use, so a destroyed submenu
    // turns up as null.
    struct Item {
        std::string text;
        UINT id = 0;
        UINT flags = 0;
        HMENU submenu = nullptr;
    };
    std::vector<Item> items;
    HMENU parent = nullptr;    // the menu that holds this one as a submenu
    HWND attachedTo = nullptr; // the window whose menu bar this is
};

bool AttachMenuBar(Window* w, HMENU menu);

// The windows' view of the menus.
class Menus final : public WindowMenus {
public:
    bool Attach(Window* w, HMENU menu) override { return AttachMenuBar(w, menu); }
    void WindowDestroyed(HWND window, HMENU menu) override {
        // SetMenu with null only takes the menu off the window and leaves it registered, so
        // DestroyMenu still has to free it and its submenus.
        SetMenu(window, nullptr);
        DestroyMenu(menu); // a window's menu goes with it
    }
};

HMENU newMenu() {
    // Both statics are initialised once, on the first call, and `menus` lives until the process
    // ends, so the pointer given to the window layer stays valid.
    static Menus menus;
    static const bool known = (SetWindowMenus(&menus), true); // before any window has a menu
    (void)known;
    return ToHandle<HMENU>(RegisterObject(std::make_unique<Menu>()));
}

// Climbs the parent handles to the outermost menu, the one that can be a window's bar. The result
// is null for a null argument, or when a parent handle no longer names a menu.
Menu* rootOf(Menu* m) {
    while (m && m->parent)
        m = Lookup<Menu>(m->parent);
    return m;
}

// Builds depth first: a child popup is complete before AppendMenuA links it to `h`. The template's
// own text and grayed state are not applied here, because they belong to the item that the caller
// appends. A grayed popup child, for example, is appended with flags 0x10 | 0x01 = 0x11.
HMENU buildFromTemplate(const MenuTemplateItem& t) {
    HMENU h = t.popup || !t.children.empty() ? CreatePopupMenu() : CreateMenu();
    for (const MenuTemplateItem& c : t.children) {
        UINT flags = c.grayed ? MF_GRAYED : 0;
        if (c.separator)
            AppendMenuA(h, MF_SEPARATOR, 0, nullptr);
        else if (c.popup)
            AppendMenuA(h, MF_POPUP | flags, (UINT_PTR)buildFromTemplate(c), c.text.c_str());
        else
            AppendMenuA(h, MF_STRING | flags, c.id, c.text.c_str());
    }
    return h;
}

// ---- the menu bar of a window ---------------------------------------------------

void fillMenu(QMenu* q, Menu* m, HWND window, const std::shared_ptr<bool>& inLoop, bool top);

// Turns menu items into Qt actions and submenus. Each Qt object gets `container` as its parent, so
// deleting the menu bar frees the whole tree.
void addItems(QWidget* container, Menu* m, HWND window, const std::shared_ptr<bool>& inLoop,
              bool top) {
    for (const Menu::Item& item : m->items) {
        QString text = QString::fromLocal8Bit(item.text.c_str());
        if (item.flags & MF_SEPARATOR) {
            if (auto* menu = dynamic_cast<QMenu*>(container))
                menu->addSeparator();
            continue;
        }
        if (item.flags & MF_POPUP) {
            Menu* sub = Lookup<Menu>(item.submenu);
            // A submenu handle that no longer resolves is left out, and the remaining items are
            // still added.
            if (!sub)
                continue;
            QMenu* qsub = new QMenu(text, container);
            fillMenu(qsub, sub, window, inLoop, top);
            qsub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (auto* bar = dynamic_cast<QMenuBar*>(container))
                bar->addMenu(qsub);
            else
                static_cast<QMenu*>(container)->addMenu(qsub);
            continue;
        }
        QAction* a = new QAction(text, container);
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        // The lambda copies the id and the window handle, never a pointer to the Item, because
        // `items` may reallocate or the menu may be destroyed while the action exists. The command
        // is posted while the loop messages go through NotifyWindow, whose messages are delivered
        // before posted ones; that keeps WM_EXITMENULOOP ahead of WM_COMMAND.
        UINT id = item.id;
        QObject::connect(a, &QAction::triggered,
                         [window, id] { PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
        container->addAction(a);
    }
}

// Fills one Qt menu from `m`. With `top` set, as for the menus directly on the bar, it also
// reports the menu loop. Nested submenus are filled with `top` false, so opening one sends no
// further loop messages.
void fillMenu(QMenu* q, Menu* m, HWND window, const std::shared_ptr<bool>& inLoop, bool top) {
    if (top) {
        // WM_INITMENU carries the handle of the root menu, not of the popup being opened. The
        // handle is taken now, so the lambda holds no Menu pointer.
        HMENU root = ToHandle<HMENU>(rootOf(m)->handle);
        // All menus of one bar share `inLoop`, so a second show before a hide sends nothing, and
        // neither does a hide with no loop open. The shared_ptr keeps the flag alive in these
        // lambdas after rebuildBar has returned.
        QObject::connect(q, &QMenu::aboutToShow, [window, inLoop, root] {
            if (*inLoop)
                return;
            *inLoop = true;
            NotifyWindow(window, WM_ENTERMENULOOP, FALSE, 0);
            NotifyWindow(window, WM_INITMENU, (WPARAM)root, 0);
        });
        QObject::connect(q, &QMenu::aboutToHide, [window, inLoop] {
            if (!*inLoop)
                return;
            *inLoop = false;
            NotifyWindow(window, WM_EXITMENULOOP, FALSE, 0);
        });
    }
    addItems(q, m, window, inLoop, false);
}

// Replaces the window's bar with one made afresh from `w->menu`. Callers set `w->menu` first; when
// it names no menu, the old bar just disappears.
void rebuildBar(Window* w) {
    TopLevelWidget* t = w->top;
    delete t->menuBar;
    t->menuBar = nullptr;
    Menu* m = Lookup<Menu>(w->menu);
    if (m) {
        t->menuBar = new QMenuBar(t);
        // Keeps the bar inside the widget on platforms that would otherwise move it to a
        // system-wide menu bar; LayoutChildren needs it there to place it.
        t->menuBar->setNativeMenuBar(false);
        auto inLoop = std::make_shared<bool>(false);
        for (const Menu::Item& item : m->items) {
            if (!(item.flags & MF_POPUP))
                continue;
            Menu* sub = Lookup<Menu>(item.submenu);
            if (!sub)
                continue;
            QMenu* q = new QMenu(QString::fromLocal8Bit(item.text.c_str()), t->menuBar);
            fillMenu(q, sub, w->hwnd(), inLoop, true);
            q->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            t->menuBar->addMenu(q);
        }
        // A child widget added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        t->menuBar->show();
    }
    // Also needed when no bar is left, so that the client area takes over the freed space.
    t->LayoutChildren();
}

// Called after a change to any menu in a tree, however deep. The bar is rebuilt only if the root's
// window still has that root as its menu, so changes to a menu in no window cost no rebuild.
void refreshAttached(Menu* m) {
    Menu* root = rootOf(m);
    if (!root)
        return;
    if (Window* w = WindowOf(root->attachedTo))
        if (w->top && w->menu == ToHandle<HMENU>(root->handle))
            rebuildBar(w);
}

// By position, only the direct items of `m` count. By command, the search goes depth first through
// the submenus and the first match wins. Popups and separators never match by command, so a popup
// can be reached by position only.
Menu::Item* itemAt(Menu* m, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION)
        return item < m->items.size() ? &m->items[item] : nullptr;
    for (Menu::Item& i : m->items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item)
            return &i;
        if (i.flags & MF_POPUP)
            if (Menu* sub = Lookup<Menu>(i.submenu))
                if (Menu::Item* found = itemAt(sub, item, flags))
                    return found;
    }
    return nullptr;
}

// ---- accelerators -------------------------------------------------------------

struct AcceleratorTable : Object {
    static constexpr ObjectKind Kind = ObjectKind::Accelerators;
    AcceleratorTable() : Object(Kind) {}
    std::vector<ACCEL> entries;
};

// Both checks come before any change, so a failed call leaves the current bar alone. A null `menu`
// is valid and removes the bar. The menu that is replaced is detached, not destroyed.
bool AttachMenuBar(Window* w, HMENU menu) {
    if (!w->top)
        return false;
    Menu* m = menu ? Lookup<Menu>(menu) : nullptr;
    if (menu && !m)
        return false;
    // The old link is cleared before the new one is set, so attaching the same menu again still
    // ends with `attachedTo` naming this window.
    if (Menu* old = Lookup<Menu>(w->menu))
        old->attachedTo = nullptr;
    w->menu = menu;
    if (m)
        m->attachedTo = w->hwnd();
    rebuildBar(w);
    return true;
}

} // namespace
} // namespace rbwin

using namespace rbwin;

// ---- menu API -----------------------------------------------------------------

HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR name) {
    // Resources are found by number only; a name given as a string yields null.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    MenuTemplateItem t;
    if (!LoadMenuTemplate((int)(uintptr_t)name, &t))
        return nullptr;
    t.popup = false;
    HMENU root = CreateMenu();
    for (const MenuTemplateItem& c : t.children) {
        UINT flags = c.grayed ? MF_GRAYED : 0;
        if (c.separator)
            AppendMenuA(root, MF_SEPARATOR, 0, nullptr);
        else if (c.popup)
            AppendMenuA(root, MF_POPUP | flags, (UINT_PTR)buildFromTemplate(c), c.text.c_str());
        else
            AppendMenuA(root, MF_STRING | flags, c.id, c.text.c_str());
    }
    return root;
}

HMENU WINAPI CreateMenu() {
    return newMenu();
}

HMENU WINAPI CreatePopupMenu() {
    return newMenu();
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
    Menu* m = Lookup<Menu>(menu);
    if (!m)
        return FALSE;
    Menu::Item item;
    item.flags = flags;
    if (flags & MF_POPUP) {
        Menu* sub = Lookup<Menu>((HMENU)idOrSubmenu);
        // A submenu has one parent at most, since DestroyMenu destroys submenus along with their
        // parent. On refusal neither menu has been changed.
        if (!sub || sub->parent || sub == m)
            return FALSE;
        sub->parent = menu;
        item.submenu = (HMENU)idOrSubmenu;
    } else {
        item.id = (UINT)idOrSubmenu;
    }
    if (text && !(flags & MF_SEPARATOR))
        item.text = text;
    m->items.push_back(std::move(item));
    // Each append to a menu shown in a window rebuilds the whole bar, so it is cheaper to fill a
    // menu before SetMenu.
    refreshAttached(m);
    return TRUE;
}

HMENU WINAPI GetMenu(HWND window) {
    Window* w = WindowOf(window);
    return w && w->top ? w->menu : nullptr;
}

BOOL WINAPI SetMenu(HWND window, HMENU menu) {
    Window* w = WindowOf(window);
    if (!w || !w->top)
        return FALSE;
    // AttachMenuBar sends no WM_SIZE itself. UpdateSizeState, not deferred here, calls the window
    // procedure before SetMenu returns if the size has changed.
    if (!AttachMenuBar(w, menu))
        return FALSE;
    // The window keeps its rectangle; the client area changes by the bar.
    UpdateSizeState(w, false);
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU menu) {
    Menu* m = Lookup<Menu>(menu);
    if (!m)
        return FALSE;
    if (Window* w = WindowOf(m->attachedTo)) {
        if (w->menu == menu && w->top) {
            // Cleared before rebuildBar, which would otherwise find the menu still registered and
            // build its bar again.
            w->menu = nullptr;
            rebuildBar(w);
            UpdateSizeState(w, false);
        }
    }
    // Removes the item from the parent, so that no item keeps the handle of a destroyed menu.
    if (Menu* parent = Lookup<Menu>(m->parent))
        std::erase_if(parent->items, [&](const Menu::Item& i) { return i.submenu == menu; });
    // The handles are copied because UnregisterObject returns the owning pointer, which is dropped
    // at once: `m` and its items are gone after that call.
    std::vector<HMENU> subs;
    for (const Menu::Item& i : m->items)
        if (i.flags & MF_POPUP)
            subs.push_back(i.submenu);
    UnregisterObject(menu);
    for (HMENU s : subs) {
        if (Menu* sm = Lookup<Menu>(s))
            sm->parent = nullptr;
        DestroyMenu(s);
    }
    return TRUE;
}

// Counts direct items, separators included, but not the contents of submenus. -1 tells an unknown
// handle from an empty menu, which gives 0.
int WINAPI GetMenuItemCount(HMENU menu) {
    Menu* m = Lookup<Menu>(menu);
    return m ? (int)m->items.size() : -1;
}

HMENU WINAPI GetSubMenu(HMENU menu, int position) {
    Menu* m = Lookup<Menu>(menu);
    if (!m || position < 0 || (size_t)position >= m->items.size())
        return nullptr;
    // Null for an item without a submenu, as for a position out of range.
    return m->items[(size_t)position].submenu;
}

// A popup has no id and gives 0xFFFFFFFF, the same as an unknown menu or a bad position.
UINT WINAPI GetMenuItemID(HMENU menu, int position) {
    Menu* m = Lookup<Menu>(menu);
    if (!m || position < 0 || (size_t)position >= m->items.size() ||
        (m->items[(size_t)position].flags & MF_POPUP))
        return (UINT)-1;
    return m->items[(size_t)position].id;
}

UINT WINAPI EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Menu* m = Lookup<Menu>(menu);
    Menu::Item* i = m ? itemAt(m, item, flags) : nullptr;
    if (!i)
        return (UINT)-1;
    UINT previous = i->flags & (MF_GRAYED | MF_DISABLED);
    // Only the two state bits change. With flags MF_BYPOSITION | MF_GRAYED (0x401) and item 2, the
    // third item is found; if it is an enabled popup, its flags go from 0x10 to 0x11 and the call
    // returns 0. MF_ENABLED is 0, so passing neither state bit enables the item.
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    refreshAttached(m);
    return previous;
}

BOOL WINAPI DrawMenuBar(HWND window) {
    Window* w = WindowOf(window);
    if (!w || !w->top)
        return FALSE;
    // Changes made through AppendMenuA and EnableMenuItem already rebuild an attached bar; this
    // forces a rebuild without sending WM_SIZE.
    rebuildBar(w);
    return TRUE;
}

// ---- accelerators ----------------------------------------------------------------

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    std::vector<ACCEL> entries;
    if (!LoadAcceleratorTemplate((int)(uintptr_t)name, &entries))
        return nullptr;
    // A resource with no entries gives null, because CreateAcceleratorTableA refuses a count of 0.
    return CreateAcceleratorTableA(entries.data(), (int)entries.size());
}

HACCEL WINAPI CreateAcceleratorTableA(LPACCEL entries, int count) {
    if (!entries || count <= 0)
        return nullptr;
    auto t = std::make_unique<AcceleratorTable>();
    // The table keeps its own copy, so the caller's array may go once the call returns.
    t->entries.assign(entries, entries + count);
    return ToHandle<HACCEL>(RegisterObject(std::move(t)));
}

// Returns 1 once an entry has matched and its command has been handled, otherwise 0. The first
// matching entry in table order wins.
int WINAPI TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg) {
    AcceleratorTable* t = Lookup<AcceleratorTable>(table);
    if (!t || !msg || !WindowOf(window))
        return 0;
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character)
        return 0;
    // Bit 29 of a key message's lParam is set while Alt is held down.
    bool alt = (msg->lParam & (1 << 29)) != 0;
    bool ctrl = GetKeyState(0x11) < 0;
    bool shift = GetKeyState(0x10) < 0;
    for (const ACCEL& a : t->entries) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        // One test pairs virtual-key entries with key-down messages and character entries with
        // character messages, as nothing else gets this far.
        if (virt != keyDown || a.key != (WORD)msg->wParam)
            continue;
        if (((a.fVirt & FALT) != 0) != alt)
            continue;
        // Ctrl and Shift must match exactly, so an entry for Ctrl alone does not fire with
        // Ctrl+Shift. Character entries skip this test, as the character already reflects those
        // keys, but Alt is compared for both sorts.
        if (virt && (((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FSHIFT) != 0) != shift))
            continue;
        // Sent, not posted, so the command has run before this returns. The 1 in the high word
        // marks an accelerator: command 0x20 gives wParam 0x10020, where a menu choice gives 0x20.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL table) {
    // UnregisterObject accepts handles of any kind, so this check keeps a menu or window handle
    // passed by mistake from being removed.
    if (!Lookup<AcceleratorTable>(table))
        return FALSE;
    UnregisterObject(table);
    return TRUE;
}
