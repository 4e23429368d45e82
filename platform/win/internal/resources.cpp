// Parsing of the built-in resources (see resources.h).
//
// The notation, one resource per file:
//   141 MENU
//   BEGIN
//       POPUP "&File"
//       BEGIN
//           MENUITEM "E&xit\tESC", 40006
//           MENUITEM SEPARATOR
//       END
//   END
//
//   113 ACCELERATORS
//   BEGIN
//       VK_ESCAPE, 40006, VIRTKEY, NOINVERT
//       "X", 40006, VIRTKEY, ALT, NOINVERT
//   END
//
//   144 DIALOG 0, 0, 289, 302
//   STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
//   CAPTION "Title"
//   FONT 8, "MS Shell Dlg"
//   BEGIN
//       LTEXT "&Label:", -1, 16, 17, 98, 10
//       COMBOBOX 1002, 124, 15, 149, 100, CBS_DROPDOWNLIST | WS_TABSTOP
//   END
// Strings take \t, \n, \\ and \" escapes and "" for a quote; `//` starts a
// comment. Style expressions combine symbols and numbers with `|` and drop
// bits with NOT. Controls get the usual default styles of their statement.
#include "platform/win/internal/resources.h"

#include "platform/win/dialogs.h"
#include "platform/win/input.h"
#include "platform/win/window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace rbwin {

// Ends with an entry whose data is null; FindResource relies on it to stop.
extern const ResourceData kBuiltInResources[];

namespace {

// ---- tokens -------------------------------------------------------------------

enum class Tok { End, Ident, Number, String, Comma, Bar, Error };

// For an Error token `text` holds the message, and `value` counts only for Number. `line` is the
// line the token starts on.
struct Token {
    Tok kind = Tok::End;
    std::string text; // identifier (upper case) or string contents
    long value = 0;
    int line = 1;
};

// Splits a resource text into tokens on demand. It keeps only a view, so the text has to outlive
// it. Once the text is used up, each further call gives End again. An unexpected character does
// not move the position, so a caller has to stop at an Error token instead of reading on.
class Lexer {
public:
    Lexer(std::string_view text) : s_(text) {}

    Token next() {
        skipSpace();
        Token t;
        t.line = line_;
        if (i_ >= s_.size())
            return t;
        char c = s_[i_];
        if (c == ',') {
            ++i_;
            t.kind = Tok::Comma;
        } else if (c == '|') {
            ++i_;
            t.kind = Tok::Bar;
        } else if (c == '"') {
            readString(t);
        } else if (std::isdigit((unsigned char)c) ||
                   (c == '-' && i_ + 1 < s_.size() && std::isdigit((unsigned char)s_[i_ + 1]))) {
            // A minus sign belongs to a number only directly before a digit: `-1` is a number,
            // while in `- 1` the sign is an unexpected character.
            readNumber(t);
        } else if (std::isalpha((unsigned char)c) || c == '_') {
            t.kind = Tok::Ident;
            // Upper-casing here makes keywords and symbols case-insensitive: `MenuItem` matches
            // MENUITEM.
            while (i_ < s_.size() && (std::isalnum((unsigned char)s_[i_]) || s_[i_] == '_'))
                t.text += (char)std::toupper((unsigned char)s_[i_++]);
        } else {
            t.kind = Tok::Error;
            t.text = std::string("unexpected character '") + c + "'";
        }
        return t;
    }

private:
    void skipSpace() {
        while (i_ < s_.size()) {
            if (s_[i_] == '\n') {
                ++line_;
                ++i_;
            } else if (std::isspace((unsigned char)s_[i_])) {
                ++i_;
            } else if (s_.substr(i_, 2) == "//") {
                // Stops at the newline without taking it, so that the first branch counts it and
                // the line numbers in messages stay right.
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
            } else {
                break;
            }
        }
    }

    void readString(Token& t) {
        ++i_;
        t.kind = Tok::String;
        while (true) {
            // A forgotten closing quote is caught at the end of its line, not at the next quote
            // further down the text.
            if (i_ >= s_.size() || s_[i_] == '\n') {
                t.kind = Tok::Error;
                t.text = "unterminated string";
                return;
            }
            char c = s_[i_++];
            if (c == '"') {
                // Two quotes in a row stand for one quote character, a single one ends the string:
                // `"a""b"` gives a"b.
                if (i_ < s_.size() && s_[i_] == '"') {
                    t.text += '"';
                    ++i_;
                    continue;
                }
                return;
            }
            if (c == '\\' && i_ < s_.size()) {
                char e = s_[i_++];
                t.text += e == 't' ? '\t' : e == 'n' ? '\n' : e;
                continue;
            }
            t.text += c;
        }
    }

    // Collects everything that could belong to a number and then lets strtol judge it. That way
    // `12AB` is one bad token and not the number 12 followed by an identifier.
    void readNumber(Token& t) {
        size_t start = i_;
        if (s_[i_] == '-')
            ++i_;
        while (i_ < s_.size() && std::isxdigit((unsigned char)s_[i_]))
            ++i_;
        if (i_ < s_.size() && (s_[i_] == 'x' || s_[i_] == 'X')) {
            ++i_;
            while (i_ < s_.size() && std::isxdigit((unsigned char)s_[i_]))
                ++i_;
        }
        while (i_ < s_.size() && (s_[i_] == 'L' || s_[i_] == 'l'))
            ++i_;
        std::string digits(s_.substr(start, i_ - start));
        char* endp = nullptr;
        // Base 0 follows the C prefixes: 0x10 is 16, 10 is 10 and 010 is 8, so a leading zero
        // changes the value.
        t.value = std::strtol(digits.c_str(), &endp, 0);
        // The conversion has to use up the whole token apart from an L suffix: in `0x10L` it stops
        // at the L and passes, in `12AB` it stops at the A and fails.
        t.kind = (endp && (*endp == 0 || *endp == 'L' || *endp == 'l')) ? Tok::Number : Tok::Error;
        if (t.kind == Tok::Error)
            t.text = "bad number '" + digits + "'";
    }

    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
};

// The names accepted wherever a value is due, in upper case to match what the lexer produces. A
// symbol used in a resource text has to be listed here, or Parser::value rejects it as unknown.
// The map is built on the first call and shared afterwards.
const std::map<std::string, long>& symbols() {
    static const std::map<std::string, long> table = {
        {"WS_OVERLAPPED", WS_OVERLAPPED},
        {"WS_POPUP", (long)WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_CENTER", DS_CENTER},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_CHECKBOX", BS_CHECKBOX},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_RADIOBUTTON", BS_RADIOBUTTON},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},
        {"SS_NOPREFIX", SS_NOPREFIX},
        {"CBS_SIMPLE", CBS_SIMPLE},
        {"CBS_DROPDOWN", CBS_DROPDOWN},
        {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_SORT", CBS_SORT},
        {"IDOK", IDOK},
        {"IDCANCEL", IDCANCEL},
        {"IDC_STATIC", -1},
        {"VK_BACK", VK_BACK},
        {"VK_TAB", VK_TAB},
        {"VK_RETURN", VK_RETURN},
        {"VK_ESCAPE", VK_ESCAPE},
        {"VK_SPACE", VK_SPACE},
        {"VK_PRIOR", VK_PRIOR},
        {"VK_NEXT", VK_NEXT},
        {"VK_END", VK_END},
        {"VK_HOME", VK_HOME},
        {"VK_LEFT", VK_LEFT},
        {"VK_UP", VK_UP},
        {"VK_RIGHT", VK_RIGHT},
        {"VK_DOWN", VK_DOWN},
        {"VK_INSERT", VK_INSERT},
        {"VK_DELETE", VK_DELETE},
        {"VK_F1", VK_F1},
        {"VK_F2", VK_F2},
        {"VK_F3", VK_F3},
        {"VK_F4", VK_F4},
        {"VK_F5", VK_F5},
        {"VK_F6", VK_F6},
        {"VK_F7", VK_F7},
        {"VK_F8", VK_F8},
        {"VK_F9", VK_F9},
        {"VK_F10", VK_F10},
        {"VK_F11", VK_F11},
        {"VK_F12", VK_F12},
    };
    return table;
}

// ---- parser -----------------------------------------------------------------

class Parser {
public:
    // The parser looks one token ahead: `tok_` is the next token that has not been accepted yet.
    // The reading methods advance past what they accept; when they return false the error is
    // already recorded, and the caller just returns false as well. A null `name` becomes
    // "resource" in messages, and a null `error` drops them.
    Parser(std::string_view text, const char* name, std::string* error)
        : lex_(text), name_(name ? name : "resource"), error_(error) {
        tok_ = lex_.next();
    }

    bool failed() const { return failed_; }

    // Reports at the current token; a missing piece that was due before a
    // line break is reported on the line it belongs to.
    bool fail(const std::string& what) {
        bool missing = what.rfind("expected", 0) == 0 || what.rfind("missing", 0) == 0;
        bool before = tok_.kind == Tok::End || (missing && tok_.line > prevLine_);
        return report(before && prevLine_ > 0 ? prevLine_ : tok_.line, what);
    }

    // Reports on the line of what was just read.
    bool failPrevious(const std::string& what) {
        // Meant for values that read well but are not acceptable: they are already consumed, and
        // the current token may stand on a later line.
        return report(prevLine_ > 0 ? prevLine_ : tok_.line, what);
    }

    bool atIdent(const char* word) const { return tok_.kind == Tok::Ident && tok_.text == word; }

    bool expectIdent(const char* word) {
        if (!atIdent(word))
            return fail(std::string("expected ") + word);
        advance();
        return true;
    }

    bool comma() {
        if (tok_.kind != Tok::Comma)
            return fail("expected ','");
        advance();
        return true;
    }

    // False is not an error here: the optional part is absent, nothing is consumed and no message
    // is recorded.
    bool optionalComma() {
        if (tok_.kind != Tok::Comma)
            return false;
        advance();
        return true;
    }

    // number | symbol
    bool value(long* out) {
        // Numbers and symbols are interchangeable, so an id may be written as IDCANCEL or as a
        // plain number.
        if (tok_.kind == Tok::Number) {
            *out = tok_.value;
        } else if (tok_.kind == Tok::Ident && symbols().count(tok_.text)) {
            *out = symbols().at(tok_.text);
        } else if (tok_.kind == Tok::Ident) {
            return fail("unknown symbol " + tok_.text);
        } else {
            // A lexer error brings its own message, such as "unterminated string", which is passed
            // on in place of the general one.
            return fail(tok_.kind == Tok::Error ? tok_.text : "expected a number or a symbol");
        }
        advance();
        return true;
    }

    bool integer(int* out) {
        long v;
        if (!value(&v))
            return false;
        *out = (int)v;
        return true;
    }

    // style := ["NOT"] value ("|" ["NOT"] value)*
    bool style(DWORD* set, DWORD* cleared) {
        // Bits are only added to the two masks, so defaults that the caller put in `set` survive.
        // The callers remove `cleared` at the end, so a bit named with NOT is off wherever it
        // stands in the expression.
        do {
            bool invert = false;
            if (atIdent("NOT")) {
                invert = true;
                advance();
            }
            long v = 0;
            if (!value(&v))
                return false;
            (invert ? *cleared : *set) |= (DWORD)v;
        } while (tok_.kind == Tok::Bar && (advance(), true));
        return true;
    }

    bool string(std::string* out) {
        if (tok_.kind != Tok::String)
            return fail(tok_.kind == Tok::Error ? tok_.text : "expected a string");
        *out = tok_.text;
        advance();
        return true;
    }

    // header := id KEYWORD
    bool header(const char* keyword) {
        // The id in the text must be a valid value but is then dropped; FindResource goes by the
        // id in the resource table.
        int id;
        if (!integer(&id))
            return false;
        // DIALOGEX is taken as another spelling of DIALOG, and what follows is read in the DIALOG
        // form.
        if (atIdent("DIALOGEX") && std::string(keyword) == "DIALOG") {
            advance();
            return true;
        }
        return expectIdent(keyword);
    }

    bool atEnd() const { return tok_.kind == Tok::End; }
    const Token& tok() const { return tok_; }
    void advance() {
        // prevLine_ stays 0 until a real token has been passed; fail and failPrevious take 0 to
        // mean that there is no earlier line to name.
        if (tok_.kind != Tok::End || prevLine_ > 0)
            prevLine_ = tok_.line;
        tok_ = lex_.next();
    }

private:
    bool report(int line, const std::string& what) {
        // Later errors do not replace the first one. The result is false in every case, so that
        // callers can write `return fail(...)`.
        if (!failed_ && error_)
            *error_ = name_ + "(" + std::to_string(line) + "): " + what;
        failed_ = true;
        return false;
    }

    int prevLine_ = 0;
    Lexer lex_;
    Token tok_;
    std::string name_;
    std::string* error_;
    bool failed_ = false;
};

// items := (MENUITEM "text", id [, GRAYED] | MENUITEM SEPARATOR |
//           POPUP "text" [, GRAYED] BEGIN items END)*
bool parseMenuItems(Parser& p, std::vector<MenuTemplateItem>* items, int depth) {
    // The outermost list has depth 0, so nine levels pass (0 to 8) and a tenth is refused. This
    // bounds the recursion for nested POPUPs.
    if (depth > 8)
        return p.fail("menus nested too deeply");
    // Each call takes its own BEGIN and its own END, so after a nested list the current token is
    // the one following that list's END.
    if (!p.expectIdent("BEGIN"))
        return false;
    while (!p.atIdent("END")) {
        MenuTemplateItem item;
        if (p.atIdent("MENUITEM")) {
            p.advance();
            if (p.atIdent("SEPARATOR")) {
                p.advance();
                item.separator = true;
            } else {
                int id;
                if (!p.string(&item.text) || !p.comma() || !p.integer(&id))
                    return false;
                item.id = (UINT)id;
            }
        } else if (p.atIdent("POPUP")) {
            p.advance();
            item.popup = true;
            if (!p.string(&item.text))
                return false;
        } else {
            // The end of the text matches neither END nor a keyword, so an unclosed list leaves
            // the loop here instead of running on.
            return p.fail(p.atEnd() ? "missing END" : "expected MENUITEM, POPUP or END");
        }
        while (p.optionalComma()) {
            if (!p.atIdent("GRAYED"))
                return p.fail("expected GRAYED");
            item.grayed = true;
            p.advance();
        }
        // The children have to be read before the item is moved into the list below; afterwards
        // `item` no longer holds them.
        if (item.popup && !parseMenuItems(p, &item.children, depth + 1))
            return false;
        items->push_back(std::move(item));
    }
    p.advance();
    return true;
}

// Maps a control keyword to the window class it creates. `hasText` tells parseControl whether a
// string and a comma come before the id; a COMBOBOX statement starts with the id directly.
struct ControlKind {
    const char* keyword;
    const char* className;
    DWORD defaultStyle;
    bool hasText;
};

// Several keywords share one class and differ only in their default style, as LTEXT, CTEXT and
// RTEXT do.
const ControlKind kControls[] = {
    {"LTEXT", "STATIC", SS_LEFT | WS_GROUP, true},
    {"CTEXT", "STATIC", SS_CENTER | WS_GROUP, true},
    {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP, true},
    {"GROUPBOX", "BUTTON", BS_GROUPBOX, true},
    {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP, true},
    {"AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, true},
    {"RADIOBUTTON", "BUTTON", BS_RADIOBUTTON, true},
    {"AUTORADIOBUTTON", "BUTTON", BS_AUTORADIOBUTTON, true},
    {"COMBOBOX", "COMBOBOX", CBS_SIMPLE | WS_TABSTOP, false},
};

// control := KEYWORD ["text",] id, x, y, cx, cy [, style]
bool parseControl(Parser& p, const ControlKind& k, DialogControlTemplate* c) {
    // Skips the keyword, which the caller has already matched to `k`.
    p.advance();
    c->className = k.className;
    if (k.hasText && (!p.string(&c->text) || !p.comma()))
        return false;
    if (!p.integer(&c->id) || !p.comma() || !p.integer(&c->x) || !p.comma() || !p.integer(&c->y) ||
        !p.comma() || !p.integer(&c->cx) || !p.comma() || !p.integer(&c->cy))
        return false;
    // A written style adds to these defaults, and only NOT takes bits away: an LTEXT with `NOT
    // WS_GROUP` ends up with SS_LEFT | WS_CHILD | WS_VISIBLE.
    DWORD set = k.defaultStyle | WS_CHILD | WS_VISIBLE, cleared = 0;
    if (p.optionalComma() && !p.style(&set, &cleared))
        return false;
    // Zero is allowed here, unlike for the dialog itself. The style has been read by now, so the
    // message names the line of the statement's last token.
    if (c->cx < 0 || c->cy < 0)
        return p.failPrevious("negative control size");
    c->style = set & ~cleared;
    return true;
}

} // namespace

const ResourceData* FindResource(ResourceType type, int id) {
    // The first entry with this type and id wins. A menu and a dialog may share an id, since both
    // fields are compared.
    for (const ResourceData* r = kBuiltInResources; r->data; ++r)
        if (r->type == type && r->id == id)
            return r;
    return nullptr;
}

bool ParseMenuTemplate(std::string_view text, const char* name, MenuTemplateItem* menu,
                       std::string* error) {
    Parser p(text, name, error);
    *menu = MenuTemplateItem{};
    if (!p.header("MENU") || !parseMenuItems(p, &menu->children, 0))
        return false;
    // Succeeds only at the end of the text: a resource text holds exactly one resource, and
    // anything after its END is an error.
    return p.atEnd() || p.fail("text after the menu");
}

bool ParseAcceleratorTemplate(std::string_view text, const char* name, std::vector<ACCEL>* table,
                              std::string* error) {
    Parser p(text, name, error);
    table->clear();
    if (!p.header("ACCELERATORS") || !p.expectIdent("BEGIN"))
        return false;
    while (!p.atIdent("END")) {
        if (p.atEnd())
            return p.fail("missing END");
        ACCEL a{};
        long key = 0;
        // The key is either a one-character string such as "X" or a value such as VK_ESCAPE.
        bool character = p.tok().kind == Tok::String;
        if (character) {
            std::string s;
            // The token kind was checked above, so this cannot fail; it copies the text and moves
            // on.
            p.string(&s);
            if (s.size() != 1)
                return p.failPrevious("an accelerator key string holds one character");
            // Going through unsigned char keeps bytes above 0x7F positive. As a signed char 0xE9
            // would be -23 and fail the range check below.
            key = (unsigned char)s[0];
        } else if (!p.value(&key)) {
            return false;
        }
        int cmd;
        if (!p.comma() || !p.integer(&cmd))
            return false;
        while (p.optionalComma()) {
            // Refers into the parser's current token, so it is valid only until p.advance() below
            // replaces that token.
            const std::string& w = p.tok().text;
            if (p.tok().kind != Tok::Ident)
                return p.fail("expected an accelerator option");
            a.fVirt |= w == "VIRTKEY"    ? FVIRTKEY
                       : w == "ALT"      ? FALT
                       : w == "CONTROL"  ? FCONTROL
                       : w == "SHIFT"    ? FSHIFT
                       : w == "NOINVERT" ? FNOINVERT
                       : w == "ASCII"    ? 0
                                         : 0xFF;
            // 0xFF marks an unknown word. The real options are separate low bits that make 0x1F
            // together, so no combination of them is mistaken for it. ASCII adds no bit.
            if (a.fVirt == 0xFF)
                return p.fail("unknown accelerator option " + w);
            p.advance();
        }
        // ACCEL stores the key in 16 bits: 0x1B passes, while 0, a negative number or 0x10000 is
        // refused instead of being cut off.
        if (key <= 0 || key > 0xFFFF)
            return p.failPrevious("accelerator key out of range");
        a.key = (WORD)key;
        a.cmd = (WORD)cmd;
        table->push_back(a);
    }
    p.advance();
    return p.atEnd() || p.fail("text after the table");
}

bool ParseDialogTemplate(std::string_view text, const char* name, DialogTemplate* dialog,
                         std::string* error) {
    Parser p(text, name, error);
    *dialog = DialogTemplate{};
    if (!p.header("DIALOG") || !p.integer(&dialog->x) || !p.comma() || !p.integer(&dialog->y) ||
        !p.comma() || !p.integer(&dialog->cx) || !p.comma() || !p.integer(&dialog->cy))
        return false;
    if (dialog->cx <= 0 || dialog->cy <= 0)
        return p.failPrevious("dialog size must be positive");
    // Applies only when the text has no STYLE statement. STYLE replaces this value instead of
    // adding to it, so it has to name every bit it wants, and the last STYLE wins.
    dialog->style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    // The statements before BEGIN may come in any order, and each may be left out.
    while (!p.atIdent("BEGIN")) {
        if (p.atIdent("STYLE")) {
            p.advance();
            DWORD set = 0, cleared = 0;
            if (!p.style(&set, &cleared))
                return false;
            dialog->style = set & ~cleared;
        } else if (p.atIdent("CAPTION")) {
            p.advance();
            if (!p.string(&dialog->caption))
                return false;
        } else if (p.atIdent("FONT")) {
            p.advance();
            if (!p.integer(&dialog->fontPoints) || !p.comma() || !p.string(&dialog->fontFace))
                return false;
            if (dialog->fontPoints <= 0 || dialog->fontPoints > 72)
                return p.failPrevious("font size out of range");
        } else {
            return p.fail("expected STYLE, CAPTION, FONT or BEGIN");
        }
    }
    p.advance();
    while (!p.atIdent("END")) {
        if (p.atEnd())
            return p.fail("missing END");
        const ControlKind* kind = nullptr;
        // atIdent compares whole words, so DEFPUSHBUTTON does not match the PUSHBUTTON row and at
        // most one row fits.
        for (const ControlKind& k : kControls)
            if (p.atIdent(k.keyword))
                kind = &k;
        if (!kind)
            return p.fail("unknown control " + p.tok().text);
        DialogControlTemplate c;
        if (!parseControl(p, *kind, &c))
            return false;
        dialog->controls.push_back(std::move(c));
    }
    p.advance();
    return p.atEnd() || p.fail("text after the dialog");
}

namespace {

// Finds a resource and runs its parser. An id that is not in the table gives false without a
// message, while a parse error is printed as `name(line): message`. After a failed parse `out` may
// hold the part read so far, so callers should use it only on true.
template <class T, class F>
bool load(ResourceType type, int id, T* out, F parse) {
    const ResourceData* r = FindResource(type, id);
    if (!r)
        return false;
    std::string error;
    // The text is taken by its size, so the data needs no terminating zero.
    std::string_view text(reinterpret_cast<const char*>(r->data), r->size);
    if (!parse(text, r->fileName, out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

// The three loaders differ only in the resource type and the parse function. The parse functions
// share one parameter order (text, name, result, error) so that load can call each of them.
bool LoadMenuTemplate(int id, MenuTemplateItem* menu) {
    return load(ResourceType::Menu, id, menu, ParseMenuTemplate);
}

bool LoadAcceleratorTemplate(int id, std::vector<ACCEL>* table) {
    return load(ResourceType::Accelerators, id, table, ParseAcceleratorTemplate);
}

bool LoadDialogTemplate(int id, DialogTemplate* dialog) {
    return load(ResourceType::Dialog, id, dialog, ParseDialogTemplate);
}

} // namespace rbwin
