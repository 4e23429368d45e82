// The built-in resources and the parser of their notation: the shipped
// resources parse to what the program expects, malformed ones are refused
// with a message naming the place.
#include "platform/win/internal/resources.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <string>

using namespace rbwin;

namespace {

// The root item stands for the whole menu and its children are the entries of the menu bar, so the
// File popup is children[0] and its commands lie one level deeper. The ASSERT lines on the sizes
// end the test before an index could run past a vector.
TEST(ResourcesTest, ShippedMenuAndAcceleratorsHoldTheProgramsCommands) {
    MenuTemplateItem menu;
    ASSERT_TRUE(LoadMenuTemplate(141, &menu));
    ASSERT_EQ(menu.children.size(), 1u);
    const MenuTemplateItem& file = menu.children[0];
    EXPECT_TRUE(file.popup);
    EXPECT_EQ(file.text, "&File");
    ASSERT_EQ(file.children.size(), 3u);
    // The text keeps its ampersand and a real tab character. The tab separates the caption from
    // the key name, which is plain text here; the key itself works through accelerator table 113.
    EXPECT_EQ(file.children[0].text, "Config &display...\tF2");
    EXPECT_EQ(file.children[0].id, 40002u);
    EXPECT_TRUE(file.children[1].separator);
    EXPECT_EQ(file.children[2].text, "E&xit\tESC");
    EXPECT_EQ(file.children[2].id, 40006u);

    std::vector<ACCEL> table;
    ASSERT_TRUE(LoadAcceleratorTemplate(113, &table));
    ASSERT_EQ(table.size(), 4u);
    // Entries are compared by position, so the order of the table counts. Escape and Alt+X both
    // map to 40006, the id of the Exit item, and F2 maps to 40002, the id of the display item.
    struct Entry {
        BYTE flags;
        WORD key, cmd;
    } expected[] = {{FVIRTKEY | FNOINVERT, VK_ESCAPE, 40006},
                    {FVIRTKEY | FNOINVERT, VK_F2, 40002},
                    {FVIRTKEY | FALT | FNOINVERT, VK_RETURN, 40003},
                    {FVIRTKEY | FALT | FNOINVERT, 'X', 40006}};
    for (size_t i = 0; i < 4; ++i) {
        // The flags are compared whole, so a stray or missing FALT or FNOINVERT fails.
        EXPECT_EQ(table[i].fVirt, expected[i].flags) << i;
        EXPECT_EQ(table[i].key, expected[i].key) << i;
        EXPECT_EQ(table[i].cmd, expected[i].cmd) << i;
    }
    EXPECT_NE(FindResource(ResourceType::Icon, 101), nullptr);
}

TEST(ResourcesTest, ShippedDialogHasItsControlsInTemplateOrder) {
    DialogTemplate d;
    ASSERT_TRUE(LoadDialogTemplate(144, &d));
    EXPECT_EQ(d.caption, "Direct3D Settings");
    EXPECT_EQ(d.fontPoints, 8);
    EXPECT_EQ(d.fontFace, "MS Shell Dlg");
    EXPECT_EQ(d.cx, 289);
    EXPECT_EQ(d.cy, 302);
    // The mask limits the check to the listed styles; further bits in the template do not fail it.
    EXPECT_EQ(d.style &
                  (DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU),
              (DWORD)(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    ASSERT_EQ(d.controls.size(), 29u);
    // Controls are addressed by their position in the template, so inserting one ahead of these
    // shifts both indexes, 6 and 27.
    const DialogControlTemplate& windowed = d.controls[6];
    EXPECT_EQ(windowed.id, 1016);
    // The low bits of a button style hold one type number and not separate flags, hence the
    // comparison under BS_TYPEMASK.
    EXPECT_EQ(windowed.style & BS_TYPEMASK, (DWORD)BS_AUTORADIOBUTTON);
    // WS_GROUP on the first radio button marks where its group begins for keyboard navigation.
    EXPECT_TRUE(windowed.style & WS_GROUP);
    const DialogControlTemplate& ok = d.controls[27];
    EXPECT_EQ(ok.id, IDOK);
    EXPECT_EQ(ok.style & BS_TYPEMASK, (DWORD)BS_DEFPUSHBUTTON);
    int combos = 0;
    for (const DialogControlTemplate& c : d.controls)
        if (c.className == "COMBOBOX") {
            ++combos;
            // CBS_DROPDOWNLIST is 3 and CBS_DROPDOWN is 2, so the two low bits must be compared as
            // a number; testing for a nonzero result would accept both.
            EXPECT_EQ(c.style & 3, (DWORD)CBS_DROPDOWNLIST) << c.id;
        }
    EXPECT_EQ(combos, 11);
}

TEST(ResourcesTest, MalformedResourcesAreRefusedWithTheirLine) {
    struct Case {
        const char* what;
        int kind; // 0 menu, 1 accelerators, 2 dialog
        const char* text;
        const char* line;
    } cases[] = {
        {"missing END", 0, "1 MENU\nBEGIN\n POPUP \"a\"\n BEGIN\n MENUITEM \"b\", 2\n END\n",
         "(6)"},
        {"unterminated string", 0, "1 MENU\nBEGIN\n MENUITEM \"b, 2\nEND\n", "(3)"},
        {"item without id", 0, "1 MENU\nBEGIN\n MENUITEM \"b\"\nEND\n", "(3)"},
        {"wrong keyword", 0, "1 DIALOG\nBEGIN\nEND\n", "(1)"},
        {"empty", 0, "", "(1)"},
        {"long key string", 1, "1 ACCELERATORS\nBEGIN\n \"XY\", 5, VIRTKEY\nEND\n", "(3)"},
        {"unknown option", 1, "1 ACCELERATORS\nBEGIN\n VK_F2, 5, SUPER\nEND\n", "(3)"},
        {"unknown symbol", 1, "1 ACCELERATORS\nBEGIN\n VK_NOPE, 5\nEND\n", "(3)"},
        {"bad number", 2, "1 DIALOG 0, 0, 12x, 10\nBEGIN\nEND\n", "(1)"},
        {"zero size", 2, "1 DIALOG 0, 0, 0, 10\nBEGIN\nEND\n", "(1)"},
        {"unknown control", 2, "1 DIALOG 0, 0, 10, 10\nBEGIN\n SLIDER 3, 1, 1, 1, 1\nEND\n", "(3)"},
        {"short control", 2, "1 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"a\", 3, 1, 1\nEND\n", "(3)"},
        {"negative size", 2, "1 DIALOG 0, 0, 10, 10\nBEGIN\n COMBOBOX 3, 1, 1, -4, 1\nEND\n",
         "(3)"},
        {"junk after", 2, "1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\nEND\n", "(4)"},
        {"stray character", 2, "1 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP & WS_CAPTION\nBEGIN\nEND\n",
         "(2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Starts as true so that the check below passes just when a parser has returned false.
        bool ok = true;
        if (c.kind == 0) {
            MenuTemplateItem m;
            ok = ParseMenuTemplate(c.text, "bad.rc", &m, &error);
        } else if (c.kind == 1) {
            std::vector<ACCEL> a;
            ok = ParseAcceleratorTemplate(c.text, "bad.rc", &a, &error);
        } else {
            DialogTemplate d;
            ok = ParseDialogTemplate(c.text, "bad.rc", &d, &error);
        }
        EXPECT_FALSE(ok);
        // rfind with position 0 matches at the very start, so the message has to begin with
        // something like "bad.rc(3)" while its wording after that stays free.
        EXPECT_EQ(error.rfind(std::string("bad.rc") + c.line, 0), 0u) << error;
    }
}

TEST(ResourcesTest, NotationDetails) {
    DialogTemplate d;
    std::string error;
    // One text gathers the finer points: a line comment, a style removed with NOT, a hexadecimal
    // number, doubled quotes, an escaped tab and a negative control id. The doubled backslash in
    // the C++ literal leaves a backslash and a t for the parser to convert.
    ASSERT_TRUE(ParseDialogTemplate("// comment\n7 DIALOGEX 1, 2, 30, 40\n"
                                    "STYLE WS_POPUP | WS_CAPTION | NOT WS_CAPTION | 0x40\n"
                                    "CAPTION \"say \"\"hi\"\"\\t\"\n"
                                    "BEGIN\n CTEXT \"x\", -1, 1, 2, 3, 4, NOT WS_GROUP\nEND\n",
                                    "ok.rc", &d, &error))
        << error;
    // The style is worked out from left to right: popup and caption are set, NOT takes the caption
    // away again, and 0x40 is added.
    EXPECT_EQ(d.style, (DWORD)(WS_POPUP | 0x40));
    EXPECT_EQ(d.caption, "say \"hi\"\t");
    ASSERT_EQ(d.controls.size(), 1u);
    // The text names none of these styles: they follow from the CTEXT keyword, and NOT WS_GROUP
    // must leave the group bit clear.
    EXPECT_EQ(d.controls[0].style, (DWORD)(SS_CENTER | WS_CHILD | WS_VISIBLE));
}

TEST(ResourcesTest, UnknownResourcesLoadNothing) {
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(7)), nullptr);
    // MAKEINTRESOURCEA packs a number into the pointer value itself, so a real string is refused
    // even when it spells the number of an existing menu.
    EXPECT_EQ(LoadMenuA(nullptr, "141"), nullptr) << "resources are addressed by number";
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(7)), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(7)), nullptr);
}

} // namespace
