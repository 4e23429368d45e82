// The preprocessor: directives, conditional compilation and macro expansion.
//
// Sections:
//   1. Hide sets (which macros a token may no longer expand)
//   2. The token stack (input with expansions spliced in front)
//   3. Macro expansion (object-like, function-like, #, ##)
//   4. #if expressions
//   5. Directives (#define ... #include ... #pragma)
//   6. Entry point
//
// Expansion follows the classic hide-set algorithm: every token carries the
// set of macros it came from, and a macro never expands inside its own
// expansion, so recursive definitions terminate. Expansion output is capped
// so that exponential definitions fail with an error rather than exhaust
// memory.
#include "platform/d3dx9/effect/preprocess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace rbfx {

// ---------------------------------------------------------------------------
// 1. Hide sets
// ---------------------------------------------------------------------------

struct Macro;

// A hide set names macros by the address of their Macro object, not by name. A name that is
// defined again gets a new object, so a token that hides the old definition may still expand the
// new one. The list must stay sorted by address and free of duplicates, because hidden() and the
// merges in HideSets search it on that assumption.
struct HideSet {
    std::vector<const Macro*> macros; // sorted
};

// For a variadic macro "params" lists the named parameters alone; the variable part is the
// argument at index params.size(). With F(a, ...) there is one entry in params, and __VA_ARGS__ is
// argument 1. The functionLike flag is needed because "#define F() x" and "#define F x" both leave
// params empty.
struct Macro {
    std::string name;
    bool functionLike = false;
    bool variadic = false;
    std::vector<std::string> params;
    std::vector<Token> body;
};

namespace {

// A null set means that the token hides nothing, so a token fresh from a source file may expand
// any macro.
bool hidden(const HideSet* hs, const Macro* m) {
    return hs && std::binary_search(hs->macros.begin(), hs->macros.end(), m);
}

// Owns the hide sets and hands out plain pointers that stay valid as long as this object lives. A
// stored set is never modified, since many tokens may share it; each operation returns an existing
// set or stores a new one. Null stands for the empty set. Equal sets may sit at different
// addresses, so test membership rather than comparing pointers.
class HideSets {
public:
    // Results are cached: tokens of one expansion share their hide sets, so
    // repeated expansions allocate nothing.
    const HideSet* add(const HideSet* hs, const Macro* m) {
        // The pair of addresses is a sound key only because stored sets never change and replaced
        // macros are kept in retired_: a freed macro's address could be reused and make an old
        // entry answer for a different macro.
        auto key = std::make_pair(hs, m);
        auto it = added_.find(key);
        if (it != added_.end())
            return it->second;
        const HideSet* r = addUncached(hs, m);
        added_[key] = r;
        return r;
    }
    const HideSet* addUncached(const HideSet* hs, const Macro* m) {
        HideSet n;
        if (hs)
            n = *hs;
        // One search serves both as the membership test and as the insertion point that keeps the
        // list sorted. If the macro is already present, the old set is returned and nothing is
        // stored.
        auto it = std::lower_bound(n.macros.begin(), n.macros.end(), m);
        if (it != n.macros.end() && *it == m)
            return hs;
        n.macros.insert(it, m);
        return keep(std::move(n));
    }
    const HideSet* unite(const HideSet* a, const HideSet* b) {
        // The common case ends here: a token copied straight from a macro body has a null set and
        // simply takes the set of the expansion. Only two different non-null sets need a merge,
        // for example {A} with {B} giving {A, B}.
        if (!a || a == b)
            return b;
        if (!b)
            return a;
        HideSet n;
        std::set_union(a->macros.begin(), a->macros.end(), b->macros.begin(), b->macros.end(),
                       std::back_inserter(n.macros));
        return keep(std::move(n));
    }
    const HideSet* intersect(const HideSet* a, const HideSet* b) {
        if (!a || !b)
            return nullptr;
        if (a == b)
            return a;
        HideSet n;
        std::set_intersection(a->macros.begin(), a->macros.end(), b->macros.begin(),
                              b->macros.end(), std::back_inserter(n.macros));
        // An empty result becomes null, so the empty set keeps a single representation and the
        // null shortcuts above apply to it.
        return n.macros.empty() ? nullptr : keep(std::move(n));
    }

private:
    const HideSet* keep(HideSet&& n) {
        // A deque does not move its elements when it grows at the end, so the pointers already
        // held by tokens stay valid. A vector would break them when it reallocates.
        sets_.push_back(std::move(n));
        return &sets_.back();
    }
    std::deque<HideSet> sets_;
    std::map<std::pair<const HideSet*, const Macro*>, const HideSet*> added_;
};

// A conditional block being read (#if ... #endif).
struct Conditional {
    Loc loc;
    bool taken = false;  // some branch of this block was included
    bool inElse = false; // #else seen
    size_t includeDepth; // file the block was opened in
};

struct IncludeFrame {
    std::string name;
    size_t conditionals; // open conditional blocks when the file was entered
};

// Drives one translation: run() takes tokens off stack_, hands "#" lines to directive() and names
// to expand(), and collects what is left. Both helpers work by changing the stack, so included
// files and expansions are read by the same loop as ordinary text. An object serves a single run,
// since the macros, the once-files, the token budget and stop_ are not reset. The reader, store
// and diagnostics are held by reference and must outlive it.
class Preprocessor {
public:
    Preprocessor(const IncludeReader& reader, SourceStore& store, Diagnostics& diag)
        : reader_(reader), store_(store), diag_(diag) {}

    std::vector<Token> run(const SourceFile* main, const std::vector<MacroDefinition>& defines);

private:
    // -- 2. the token stack ------------------------------------------------
    Token next() {
        // The Eof at the bottom is returned again and again but never removed, so back() is valid
        // on every call and loops that look for Eof cannot run past the end.
        Token t = stack_.back();
        if (t.kind != Tok::Eof) // the bottom Eof stays
            stack_.pop_back();
        return t;
    }
    // The reference points into stack_, so it must not be used after a push onto the stack.
    const Token& peek() const { return stack_.back(); }
    // The top of the stack is the back of the vector, hence the reverse order: for tokens a b c, c
    // is pushed first and a last, and next() then returns a.
    void pushFront(const std::vector<Token>& toks) {
        for (size_t i = toks.size(); i-- > 0;)
            stack_.push_back(toks[i]);
    }
    void pushFile(const SourceFile* file);
    std::vector<Token> readLine();
    void skipLine() { readLine(); }

    // -- 3. macros -----------------------------------------------------------
    bool expand(const Token& tok);
    bool builtinMacro(const Token& tok);
    bool readArgs(const Macro& m, const Token& use, std::vector<std::vector<Token>>& args,
                  Token& rparen);
    std::vector<Token> substitute(const Macro& m, const std::vector<std::vector<Token>>& args,
                                  const Token& use);
    std::vector<Token> expandAll(const std::vector<Token>& toks);
    Token stringize(const std::vector<Token>& arg, const Token& use);
    bool paste(Token& left, const Token& right, const Token& use);
    int paramIndex(const Macro& m, const Token& t) const;
    bool budget(size_t n);

    // -- 4. #if --------------------------------------------------------------
    bool evalCondition(const Token& directive, std::vector<Token> line);

    // -- 5. directives -------------------------------------------------------
    void directive(const Token& hash);
    void defineMacro(const std::vector<Token>& line, const Token& at);
    void includeFile(const Token& at, std::vector<Token> line);
    void skipConditional();
    void endOfInclude();

    const IncludeReader& reader_;
    SourceStore& store_;
    Diagnostics& diag_;
    HideSets hideSets_;
    std::unordered_map<std::string, std::unique_ptr<Macro>> macros_;
    std::deque<std::unique_ptr<Macro>> retired_; // #undef'd macros still named by hide sets
    // Pending input with the next token at the back. expandAll() swaps in a private stack for the
    // time it works on one argument.
    std::vector<Token> stack_;
    // Open #if blocks, innermost last, across all the open files. IncludeFrame::conditionals tells
    // where the blocks of the current file begin.
    std::vector<Conditional> conds_;
    // The chain of open files. Entry 0 is the main file, so the size is 1 while the main file
    // itself is being read.
    std::vector<IncludeFrame> includes_;
    std::set<std::string> onceFiles_;
    // Running total for the whole run, not for one macro, so many medium expansions count together
    // against the cap.
    size_t expanded_ = 0;
    int macroDepth_ = 0;
    // Set when a limit is exceeded. The loops in run(), expandAll() and substitute() test it, so
    // nested work unwinds quickly and the limit is reported once.
    bool stop_ = false;
};

void Preprocessor::pushFile(const SourceFile* file) {
    // The whole file is tokenized at once and put in front of what remains of the including file.
    // Its last token becomes IncludeEnd instead of Eof, since a second Eof would end run() before
    // the including file was finished.
    std::vector<Token> toks = tokenize(file, diag_);
    toks.back().kind = Tok::IncludeEnd; // the file's Eof marks its end
    pushFront(toks);
}

// The rest of the directive's line.
std::vector<Token> Preprocessor::readLine() {
    // Stops in front of the first token of the next line and leaves it on the stack. The end of a
    // file also ends the line, so a directive on the last line of an included file cannot swallow
    // tokens of the file that included it.
    std::vector<Token> line;
    while (!peek().atLineStart && peek().kind != Tok::Eof && peek().kind != Tok::IncludeEnd)
        line.push_back(next());
    return line;
}

// ---------------------------------------------------------------------------
// 3. Macro expansion
// ---------------------------------------------------------------------------

bool Preprocessor::budget(size_t n) {
    // The tokens are charged before they are pushed or copied. When definitions double at each
    // level, as in "#define B A A" and "#define C B B", the total passes the cap after a few dozen
    // levels at most, and stop_ then ends the run.
    expanded_ += n;
    if (expanded_ <= kMaxExpandedTokens)
        return true;
    if (!stop_)
        diag_.error("macro expansion too large (recursive or exponential macros?)");
    stop_ = true;
    return false;
}

int Preprocessor::paramIndex(const Macro& m, const Token& t) const {
    if (t.kind != Tok::Ident)
        return -1;
    for (size_t i = 0; i < m.params.size(); i++)
        if (t.text == m.params[i])
            return int(i);
    // The variable part comes after the named parameters, matching the position at which
    // readArgs() stores it.
    if (m.variadic && t.text == "__VA_ARGS__")
        return int(m.params.size());
    return -1;
}

// __LINE__ and __FILE__ (unless defined otherwise): the line and the name of the file
// where the token stands, which for a macro's expansion is where the macro is used.
bool Preprocessor::builtinMacro(const Token& tok) {
    if (tok.text != "__LINE__" && tok.text != "__FILE__")
        return false;
    Token t = tok;
    // The replacement is a Number or a String, which expand() ignores, so it needs no hide set to
    // keep it from being expanded again.
    t.hide = nullptr;
    if (tok.text == "__LINE__") {
        t.kind = Tok::Number;
        t.text = store_.keep(std::to_string(tok.loc.line));
    } else {
        std::string name = "\"";
        for (char c : tok.loc.file ? tok.loc.file->name : std::string()) {
            // Quotes and backslashes in the name are escaped so that the result is a well-formed
            // string literal: a file named a\b.fx becomes "a\\b.fx". Without a file the literal is
            // empty.
            if (c == '"' || c == '\\')
                name += '\\';
            name += c;
        }
        t.kind = Tok::String;
        t.text = store_.keep(name + "\"");
    }
    pushFront({t});
    return true;
}

// Expands `tok` if it names a macro it may expand; the expansion is put back
// in front of the input so that it is rescanned.
bool Preprocessor::expand(const Token& tok) {
    if (tok.kind != Tok::Ident)
        return false;
    // A user macro is looked up first, so a definition of __LINE__ or __FILE__ takes the place of
    // the built-in one.
    auto it = macros_.find(std::string(tok.text));
    if (it == macros_.end())
        return builtinMacro(tok);
    const Macro& m = *it->second;
    // This check ends recursion. With "#define A A + 1", the use of A yields A + 1 whose tokens
    // hide A; on the rescan the inner A is refused here and goes to the output as a plain name.
    if (hidden(tok.hide, &m))
        return false;
    const HideSet* hs;
    std::vector<Token> body;
    if (!m.functionLike) {
        hs = hideSets_.add(tok.hide, &m);
        body = substitute(m, {}, tok);
    } else {
        // The name of a function-like macro without "(" after it is an ordinary identifier. As the
        // stack already holds the text after the macro use, the "(" may come from the surrounding
        // source and not just from the same expansion.
        if (!peek().is("("))
            return false;
        next();
        std::vector<std::vector<Token>> args;
        Token rparen;
        // A failed call still returns true: the name and the tokens read so far are consumed, and
        // the caller must not output the name.
        if (!readArgs(m, tok, args, rparen))
            return true;
        // The name and the ")" may come from different expansions. Only macros that both of them
        // hide stay hidden, so a call whose name came out of macro A but whose ")" stands in plain
        // source text no longer hides A. The macro itself is then added, which is what stops
        // direct recursion.
        hs = hideSets_.add(hideSets_.intersect(tok.hide, rparen.hide), &m);
        body = substitute(m, args, tok);
    }
    if (!budget(body.size()))
        return true;
    for (size_t i = 0; i < body.size(); i++) {
        // Tokens that came from arguments keep the macros they already hid and gain those of this
        // expansion.
        body[i].hide = hideSets_.unite(body[i].hide, hs);
        // The tokens take the place of the use, so errors point there and a __LINE__ inside the
        // body gives the line where the macro was used.
        body[i].loc = tok.loc;
        // An expansion never begins a line, even when an argument was spread over several lines. A
        // "#" that it produces is therefore not read as a directive.
        body[i].atLineStart = false;
        if (i == 0)
            body[i].spaceBefore = tok.spaceBefore;
    }
    pushFront(body);
    return true;
}

bool Preprocessor::readArgs(const Macro& m, const Token& use, std::vector<std::vector<Token>>& args,
                            Token& rparen) {
    // One argument is open from the start, so a comma closes the current argument and opens the
    // next: "F(a, b)" ends with two. Line starts are not examined, so a call may span lines.
    args.emplace_back();
    int depth = 0;
    for (;;) {
        Token t = next();
        if (t.kind == Tok::Eof || t.kind == Tok::IncludeEnd) {
            // The end mark goes back so that run() still closes this file's frame. Eof needs no
            // such step, because next() does not remove it.
            if (t.kind == Tok::IncludeEnd)
                stack_.push_back(t);
            diag_.error(use.loc,
                        format("unterminated argument list invoking macro '%s'", m.name.c_str()));
            return false;
        }
        if (depth == 0 && t.is(")")) {
            rparen = t;
            break;
        }
        // Commas separate arguments only outside inner parentheses and before the variable part.
        // For F(a, ...) called as F(1, 2, 3), the first comma opens argument 1; at the second
        // there are already two arguments against one named parameter, so the comma stays and
        // __VA_ARGS__ is "2, 3".
        if (depth == 0 && t.is(",") && !(m.variadic && args.size() > m.params.size())) {
            args.emplace_back();
            continue;
        }
        if (t.is("("))
            depth++;
        else if (t.is(")"))
            depth--;
        args.back().push_back(t);
    }
    size_t want = m.params.size() + (m.variadic ? 1 : 0);
    // "F()" passes one empty argument, which is right for a macro of one
    // parameter and for a macro of none.
    if (want == 0 && args.size() == 1 && args[0].empty())
        args.clear();
    // The variable part may be left out altogether: F(1) for F(a, ...) gets an empty argument
    // here. After this step the count must match exactly, which lets substitute() index args
    // without checks.
    if (m.variadic && args.size() == m.params.size())
        args.emplace_back();
    if (args.size() != want) {
        diag_.error(use.loc, format("macro '%s' takes %zu argument%s, %zu given", m.name.c_str(),
                                    want, want == 1 ? "" : "s", args.size()));
        return false;
    }
    return true;
}

// Fully expands a macro argument on its own before substitution.
std::vector<Token> Preprocessor::expandAll(const std::vector<Token>& toks) {
    // Arguments that contain macro calls recurse through expand() and substitute() back to here,
    // so this counter bounds the native call stack.
    if (macroDepth_ >= kMaxMacroDepth) {
        if (!stop_)
            diag_.error(toks.empty() ? Loc{} : toks[0].loc, "macros nested too deeply");
        stop_ = true;
        return {};
    }
    macroDepth_++;
    std::vector<Token> saved;
    // The real input is set aside and the argument gets a stack of its own with its own Eof. A
    // function-like name at the end of the argument thus cannot find its "(" in the text that
    // follows the macro call. The swap at the end must be reached on each path after this point,
    // or the rest of the input is lost.
    saved.swap(stack_);
    Token end;
    end.kind = Tok::Eof;
    end.atLineStart = true;
    stack_.push_back(end);
    pushFront(toks);
    std::vector<Token> out;
    while (peek().kind != Tok::Eof && !stop_) {
        // An expanded token is pushed onto the private stack and read again by this loop, so "out"
        // receives only tokens that expand no further.
        Token t = next();
        if (!expand(t))
            out.push_back(t);
    }
    stack_.swap(saved);
    macroDepth_--;
    return out;
}

Token Preprocessor::stringize(const std::vector<Token>& arg, const Token& use) {
    std::string s = "\"";
    // Any run of white space between tokens becomes one space, and space before the first token is
    // dropped. Only string tokens have their quotes and backslashes escaped: the argument x + "b"
    // gives the literal "x + \"b\"".
    for (size_t i = 0; i < arg.size(); i++) {
        if (i > 0 && arg[i].spaceBefore)
            s += ' ';
        for (char c : arg[i].text) {
            if (arg[i].kind == Tok::String && (c == '"' || c == '\\'))
                s += '\\';
            s += c;
        }
    }
    s += '"';
    Token t = use;
    t.kind = Tok::String;
    t.text = store_.keep(std::move(s));
    t.hide = nullptr;
    return t;
}

// Joins two tokens with ##; the result must be one token.
bool Preprocessor::paste(Token& left, const Token& right, const Token& use) {
    // The texts are joined and tokenized afresh, so x and 1 give the single name x1. Exactly two
    // tokens must come back, the result and its Eof. The tokenizer's own messages go to a scratch
    // object, so that the user sees one error that names both halves.
    std::string joined = std::string(left.text) + std::string(right.text);
    const SourceFile* f = store_.add(use.loc.file ? use.loc.file->name : "<macro>", "", joined);
    Diagnostics scratch;
    std::vector<Token> toks = tokenize(f, scratch);
    if (toks.size() != 2 || scratch.failed()) {
        diag_.error(use.loc, format("pasting '%.*s' and '%.*s' does not give a valid token",
                                    int(left.text.size()), left.text.data(), int(right.text.size()),
                                    right.text.data()));
        return false;
    }
    // The result takes the left token's place, along with its hide set and leading space. It is
    // not expanded here; if it happens to name a macro, the rescan after expand() takes care of
    // that.
    Token t = toks[0];
    t.loc = use.loc;
    t.hide = left.hide;
    t.spaceBefore = left.spaceBefore;
    left = t;
    return true;
}

std::vector<Token> Preprocessor::substitute(const Macro& m,
                                            const std::vector<std::vector<Token>>& args,
                                            const Token& use) {
    // Walks the body once and builds the replacement, leaving the hide sets and locations for
    // expand() to set. An object-like macro passes no arguments; it has no parameters either, so
    // paramIndex() gives -1 and args is not touched.
    std::vector<Token> out;
    const std::vector<Token>& b = m.body;
    for (size_t i = 0; i < b.size() && !stop_; i++) {
        // # param: the argument as a string
        if (m.functionLike && b[i].is("#") && i + 1 < b.size() && paramIndex(m, b[i + 1]) >= 0) {
            out.push_back(stringize(args[paramIndex(m, b[i + 1])], use));
            i++;
            continue;
        }
        // a ## b: paste the last token out with the next (raw) one
        if (b[i].is("##") && i + 1 < b.size()) {
            // The right operand is used as it was written, without expansion. With "#define CAT(a,
            // b) a ## b", CAT(x, N) gives xN even if N is a macro.
            int p = paramIndex(m, b[i + 1]);
            std::vector<Token> rhs = p >= 0 ? args[p] : std::vector<Token>{b[i + 1]};
            i++;
            // Pasting with an empty argument leaves the tokens before it as they are.
            if (rhs.empty())
                continue;
            if (out.empty()) {
                out.insert(out.end(), rhs.begin(), rhs.end());
                continue;
            }
            if (!paste(out.back(), rhs[0], use))
                continue;
            // Only the first token of the argument is joined; the others follow unchanged. Pasting
            // x with the argument "1 + 2" gives x1 + 2.
            out.insert(out.end(), rhs.begin() + 1, rhs.end());
            continue;
        }
        int p = paramIndex(m, b[i]);
        if (p >= 0) {
            // A parameter in front of ## also stays unexpanded, for the same reason as the right
            // operand. Elsewhere the argument is fully expanded first, anew for each place where
            // the parameter occurs.
            bool pasted = i + 1 < b.size() && b[i + 1].is("##");
            std::vector<Token> arg = pasted ? args[p] : expandAll(args[p]);
            // Charged for each occurrence, before the copy, so a body that repeats a large
            // argument many times reaches the cap before it has been built in full.
            if (!budget(arg.size()))
                return {};
            for (size_t k = 0; k < arg.size(); k++) {
                Token t = arg[k];
                // Spacing in front of the argument follows the macro body and not the call, which
                // matters if the result is later turned into a string with #.
                if (k == 0)
                    t.spaceBefore = b[i].spaceBefore;
                out.push_back(t);
            }
            continue;
        }
        out.push_back(b[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// 4. #if expressions
// ---------------------------------------------------------------------------

// A value of an #if expression: an integer, or a floating-point number once a number
// with a fraction or an exponent takes part (2.0 > 1.5); integers then convert.
struct IfValue {
    bool isFloat = false;
    long long i = 0;
    double f = 0;

    static IfValue integer(long long v) { return IfValue{false, v, 0}; }
    static IfValue real(double v) { return IfValue{true, 0, v}; }
    double asFloat() const { return isFloat ? f : double(i); }
    bool truth() const { return isFloat ? f != 0 : i != 0; }
};

// A recursive-descent evaluator that computes the value while it parses, without building a tree.
// The tokens must already be macro-expanded and must outlive the object, which keeps only a
// reference. After the first error failed_ stays set, and the values returned from then on are
// mere placeholders.
class IfExpr {
public:
    IfExpr(const std::vector<Token>& toks, Diagnostics& diag, Loc at)
        : t_(toks), diag_(diag), at_(at) {}

    // "value" is written even on failure and means something only if true is returned. Tokens left
    // over after a complete expression, as in "1 2", are an error.
    bool eval(bool& value) {
        value = ternary(0).truth();
        if (!failed_ && pos_ < t_.size())
            fail(t_[pos_].loc, format("unexpected '%.*s' in #if expression",
                                      int(t_[pos_].text.size()), t_[pos_].text.data()));
        return !failed_;
    }

private:
    void fail(Loc loc, const std::string& msg) {
        // Only the first error is reported; those that follow would mostly be consequences of it.
        if (!failed_)
            diag_.error(loc, msg);
        failed_ = true;
    }
    bool accept(const char* s) {
        if (pos_ < t_.size() && t_[pos_].is(s)) {
            pos_++;
            return true;
        }
        return false;
    }
    // Past the last token there is nothing to point at, so the location of the directive is used.
    Loc loc() const { return pos_ < t_.size() ? t_[pos_].loc : at_; }

    IfValue ternary(int depth) {
        if (depth > kMaxIfExprDepth) {
            fail(loc(), "#if expression nested too deeply");
            return {};
        }
        IfValue c = binary(0, depth);
        if (accept("?")) {
            IfValue a = ternary(depth + 1);
            if (!accept(":"))
                fail(loc(), "expected ':' in #if expression");
            // The third operand is again a whole conditional expression, so "a ? b : c ? d : e"
            // groups as "a ? b : (c ? d : e)". Both operands are always parsed, since pos_ has to
            // move past the one that is not chosen.
            IfValue b = ternary(depth + 1);
            return c.truth() ? a : b;
        }
        return c;
    }

    // Binary operators by precedence level, lowest first.
    IfValue binary(int level, int depth) {
        static const std::vector<std::vector<const char*>> levels = {{"||"},
                                                                     {"&&"},
                                                                     {"|"},
                                                                     {"^"},
                                                                     {"&"},
                                                                     {"==", "!="},
                                                                     {"<", ">", "<=", ">="},
                                                                     {"<<", ">>"},
                                                                     {"+", "-"},
                                                                     {"*", "/", "%"}};
        // Past the last level come the operands. "depth" is passed through unchanged, since the
        // levels add only a fixed number of calls; it grows for unary operators, parentheses and
        // conditional operands.
        if (level == int(levels.size()))
            return unary(depth);
        // Operands are read one level higher, so stronger operators bind first: in "1 + 2 * 3" the
        // "+" level gets 6 as its right operand and gives 7. The loop folds from the left, so "10
        // - 3 - 2" is 7 - 2 = 5.
        IfValue l = binary(level + 1, depth);
        for (;;) {
            const char* op = nullptr;
            for (const char* o : levels[level])
                if (pos_ < t_.size() && t_[pos_].is(o))
                    op = o;
            // Checking failed_ here stops the loop after an error, so no placeholder value is
            // combined any further.
            if (!op || failed_)
                return l;
            Loc at = loc();
            pos_++;
            IfValue r = binary(level + 1, depth);
            l = apply(op, l, r, at);
        }
    }

    IfValue apply(std::string_view op, const IfValue& a, const IfValue& b, Loc at) {
        if (op == "||")
            return IfValue::integer(a.truth() || b.truth());
        if (op == "&&")
            return IfValue::integer(a.truth() && b.truth());
        // One floating-point operand is enough to convert the other: "1 < 1.5" compares 1.0 with
        // 1.5. Comparisons still give the integers 0 or 1. The bitwise operators, the shifts and %
        // have no floating-point form and end in the error below.
        if (a.isFloat || b.isFloat) {
            const double l = a.asFloat(), r = b.asFloat();
            if (op == "==")
                return IfValue::integer(l == r);
            if (op == "!=")
                return IfValue::integer(l != r);
            if (op == "<")
                return IfValue::integer(l < r);
            if (op == ">")
                return IfValue::integer(l > r);
            if (op == "<=")
                return IfValue::integer(l <= r);
            if (op == ">=")
                return IfValue::integer(l >= r);
            if (op == "+")
                return IfValue::real(l + r);
            if (op == "-")
                return IfValue::real(l - r);
            if (op == "*")
                return IfValue::real(l * r);
            if (op == "/") {
                if (r == 0) {
                    fail(at, "division by zero in #if expression");
                    return {};
                }
                return IfValue::real(l / r);
            }
            fail(at, format("operator '%.*s' needs integers in #if expression", int(op.size()),
                            op.data()));
            return {};
        }
        const long long l = a.i, r = b.i;
        // Must come before the operation, because an integer division by zero is undefined and
        // could crash the process.
        if ((op == "/" || op == "%") && r == 0) {
            fail(at, "division by zero in #if expression");
            return {};
        }
        // Add, subtract, multiply and left shift work on unsigned copies, where overflow wraps
        // instead of being undefined. Shift counts use the low six bits, so "1 << 65" gives 2. The
        // smallest integer divided by -1 does not fit the type, so that pair is handled apart: the
        // quotient is the smallest integer itself and the remainder is 0.
        unsigned long long ul = l, ur = r;
        long long v;
        if (op == "|")
            v = l | r;
        else if (op == "^")
            v = l ^ r;
        else if (op == "&")
            v = l & r;
        else if (op == "==")
            v = l == r;
        else if (op == "!=")
            v = l != r;
        else if (op == "<")
            v = l < r;
        else if (op == ">")
            v = l > r;
        else if (op == "<=")
            v = l <= r;
        else if (op == ">=")
            v = l >= r;
        else if (op == "<<")
            v = (long long)(ul << (ur & 63));
        else if (op == ">>")
            v = l >> (ur & 63);
        else if (op == "+")
            v = (long long)(ul + ur);
        else if (op == "-")
            v = (long long)(ul - ur);
        else if (op == "*")
            v = (long long)(ul * ur);
        else if (op == "/")
            v = (l == INT64_MIN && r == -1) ? l : l / r;
        else
            v = (l == INT64_MIN && r == -1) ? 0 : l % r;
        return IfValue::integer(v);
    }

    IfValue unary(int depth) {
        // Each prefix operator and each parenthesis recurses, so "- - - 1" uses three levels. The
        // limit keeps a long chain of them from exhausting the call stack.
        if (depth > kMaxIfExprDepth) {
            fail(loc(), "#if expression nested too deeply");
            return {};
        }
        if (accept("!"))
            return IfValue::integer(!unary(depth + 1).truth());
        if (accept("-")) {
            // Subtracting from an unsigned zero negates the smallest integer without signed
            // overflow.
            IfValue v = unary(depth + 1);
            return v.isFloat ? IfValue::real(-v.f)
                             : IfValue::integer((long long)(0ull - (unsigned long long)v.i));
        }
        if (accept("+"))
            return unary(depth + 1);
        if (accept("~")) {
            IfValue v = unary(depth + 1);
            if (v.isFloat) {
                fail(loc(), "operator '~' needs an integer in #if expression");
                return {};
            }
            return IfValue::integer(~v.i);
        }
        if (accept("(")) {
            IfValue v = ternary(depth + 1);
            if (!accept(")"))
                fail(loc(), "expected ')' in #if expression");
            return v;
        }
        if (pos_ >= t_.size()) {
            fail(at_, "#if expression ends too early");
            return {};
        }
        const Token& t = t_[pos_++];
        if (t.kind == Tok::Ident) // undefined names count as 0; true is 1
            return IfValue::integer(t.text == "true" ? 1 : 0);
        if (t.kind == Tok::Number)
            return number(t);
        fail(t.loc,
             format("unexpected '%.*s' in #if expression", int(t.text.size()), t.text.data()));
        return {};
    }

    IfValue number(const Token& t) {
        std::string s(t.text);
        // In a hex number "e" is a digit, so 0x1E must not be taken for a number with an exponent.
        const bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        if (!hex && s.find_first_of(".eE") != std::string::npos) {
            // One f or h suffix is allowed, so 1.5f reads as 1.5. Whatever else strtod leaves
            // unread makes the number invalid.
            if (!s.empty() && strchr("fFhH", s.back()))
                s.pop_back();
            char* end = nullptr;
            double v = strtod(s.c_str(), &end);
            if (s.empty() || *end) {
                fail(t.loc,
                     format("invalid number '%s' in #if expression", std::string(t.text).c_str()));
                return {};
            }
            return IfValue::real(v);
        }
        while (!s.empty() && strchr("uUlL", s.back()))
            s.pop_back();
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8 and 10 is 10. Suffixes such
        // as UL were removed above, because the whole text must be consumed.
        unsigned long long v = strtoull(s.c_str(), &end, 0);
        if (s.empty() || *end) {
            fail(t.loc,
                 format("invalid integer '%s' in #if expression", std::string(t.text).c_str()));
            return {};
        }
        return IfValue::integer((long long)v);
    }

    const std::vector<Token>& t_;
    Diagnostics& diag_;
    Loc at_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Returns false for an error as well as for a zero value, so a branch with a faulty condition is
// skipped.
bool Preprocessor::evalCondition(const Token& directive, std::vector<Token> line) {
    // defined X and defined(X) are replaced before expansion.
    std::vector<Token> toks;
    // The replacement has to come first, because expansion would replace the very name being asked
    // about: with "#define X 1", "defined(X)" would turn into "defined(1)".
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i].kind == Tok::Ident && line[i].text == "defined") {
            size_t j = i + 1;
            bool paren = j < line.size() && line[j].is("(");
            if (paren)
                j++;
            if (j >= line.size() || line[j].kind != Tok::Ident) {
                diag_.error(line[i].loc, "'defined' needs a macro name");
                return false;
            }
            bool def = macros_.count(std::string(line[j].text)) > 0;
            if (paren && !(j + 1 < line.size() && line[j + 1].is(")"))) {
                diag_.error(line[j].loc, "expected ')' after 'defined(name'");
                return false;
            }
            Token n = line[i];
            n.kind = Tok::Number;
            n.text = def ? "1" : "0";
            toks.push_back(n);
            // Leaves i on the last token used, the ")" or the name, so that the loop's increment
            // moves to the token after it.
            i = paren ? j + 1 : j;
            continue;
        }
        toks.push_back(line[i]);
    }
    toks = expandAll(toks);
    if (toks.empty()) {
        diag_.error(directive.loc, "#if with no expression");
        return false;
    }
    bool v = false;
    IfExpr e(toks, diag_, directive.loc);
    return e.eval(v) && v;
}

// ---------------------------------------------------------------------------
// 5. Directives
// ---------------------------------------------------------------------------

void Preprocessor::defineMacro(const std::vector<Token>& line, const Token& at) {
    // Each error returns before macros_ is touched, so a malformed #define leaves an earlier
    // definition of the name in force.
    if (line.empty() || line[0].kind != Tok::Ident) {
        diag_.error(line.empty() ? at.loc : line[0].loc, "macro name missing after #define");
        return;
    }
    auto m = std::make_unique<Macro>();
    m->name = std::string(line[0].text);
    size_t i = 1;
    // Only a "(" that directly follows the name starts a parameter list. "#define F(x) x" takes
    // one argument, while "#define F (x)" is object-like with the body "(x)".
    if (i < line.size() && line[i].is("(") && !line[i].spaceBefore) {
        m->functionLike = true;
        i++;
        for (;;) {
            if (i >= line.size()) {
                diag_.error(line[0].loc, "unterminated macro parameter list");
                return;
            }
            // An immediate ")" is accepted only for an empty list. After a comma a further
            // parameter is required, so "(a,)" is rejected below.
            if (line[i].is(")") && m->params.empty() && !m->variadic) {
                i++;
                break;
            }
            if (line[i].is("...")) {
                m->variadic = true;
                i++;
            } else if (line[i].kind == Tok::Ident) {
                m->params.push_back(std::string(line[i].text));
                i++;
            } else {
                diag_.error(line[i].loc, "expected a parameter name in macro definition");
                return;
            }
            if (i < line.size() && line[i].is(")")) {
                i++;
                break;
            }
            // After "..." nothing but ")" may follow, which keeps the variable part last, as
            // paramIndex() and readArgs() require.
            if (m->variadic || i >= line.size() || !line[i].is(",")) {
                diag_.error(i < line.size() ? line[i].loc : line[0].loc,
                            "expected ',' or ')' in macro parameter list");
                return;
            }
            i++;
        }
    }
    m->body.assign(line.begin() + i, line.end());
    for (Token& t : m->body)
        t.hide = nullptr;
    auto old = macros_.find(m->name);
    // The old object is kept rather than freed. Hide sets still hold its address, and a new macro
    // allocated at that address would wrongly count as hidden.
    if (old != macros_.end())
        retired_.push_back(std::move(old->second));
    std::string name = m->name;
    macros_[name] = std::move(m);
}

void Preprocessor::includeFile(const Token& at, std::vector<Token> line) {
    // A name given through a macro is expanded first, so "#define H "a.h"" followed by "#include
    // H" works. The quoted and angled forms are taken as written.
    if (!line.empty() && line[0].kind == Tok::Ident)
        line = expandAll(line);
    std::string name;
    bool angled = false;
    if (!line.empty() && line[0].kind == Tok::String && line[0].text.size() >= 2) {
        name = std::string(line[0].text.substr(1, line[0].text.size() - 2));
    } else if (!line.empty() && line[0].is("<")) {
        // The tokenizer has split the name into tokens, so it is put together again up to ">",
        // with one space wherever there was a gap. Without a ">" the name is cleared and the error
        // below is given.
        angled = true;
        size_t i = 1;
        for (; i < line.size() && !line[i].is(">"); i++) {
            if (i > 1 && line[i].spaceBefore)
                name += ' ';
            name += std::string(line[i].text);
        }
        if (i >= line.size())
            name.clear();
    }
    if (name.empty()) {
        diag_.error(at.loc, "#include expects \"file\" or <file>");
        return;
    }
    // The main file counts in includes_.size(), so the test allows exactly kMaxIncludeDepth files
    // nested below it.
    if (includes_.size() > size_t(kMaxIncludeDepth)) {
        diag_.error(at.loc,
                    format("#include nested too deeply (more than %d levels)", kMaxIncludeDepth));
        return;
    }
    IncludedFile f;
    if (!reader_ || !reader_(name, angled, at.loc.file, f)) {
        diag_.error(at.loc, format("cannot open include file '%s'", name.c_str()));
        return;
    }
    if (onceFiles_.count(f.name))
        return;
    for (const IncludeFrame& fr : includes_)
        if (fr.name == f.name) {
            diag_.error(at.loc, format("#include loop: '%s' includes itself", f.name.c_str()));
            return;
        }
    // The frame records how many blocks were open before the file starts, so endOfInclude() can
    // tell the file's own blocks from those of its includer. It is popped when the IncludeEnd
    // pushed by pushFile() reaches run().
    includes_.push_back(IncludeFrame{f.name, conds_.size()});
    pushFile(store_.add(f.name, f.dir, std::move(f.text)));
}

void Preprocessor::endOfInclude() {
    // Blocks above this count belong to the file that is ending. Each is reported at its own #if
    // and dropped, so that it cannot swallow a directive of the including file.
    size_t open = includes_.empty() ? 0 : includes_.back().conditionals;
    // blocks opened in this file must end in it
    while (conds_.size() > open) {
        diag_.error(conds_.back().loc, "unterminated conditional directive");
        conds_.pop_back();
    }
    if (!includes_.empty())
        includes_.pop_back();
}

// Skips a false branch up to the #elif/#else/#endif that ends it; that
// directive is left to `directive()`, which it puts back on the stack.
void Preprocessor::skipConditional() {
    // Counts the blocks opened inside the skipped text. In "#if 0 / #if A / #else / #endif /
    // #endif" the inner #if raises depth to 1, so the inner #else is passed over, the inner #endif
    // brings it back to 0, and the last #endif ends the skip.
    int depth = 0;
    for (;;) {
        Token t = next();
        if (t.kind == Tok::Eof || t.kind == Tok::IncludeEnd) {
            // The file ended inside the branch. With its end mark back on the stack, run() calls
            // endOfInclude(), which reports the open block.
            stack_.push_back(t);
            return;
        }
        // Only a "#" at the start of a line can be a directive; other tokens are dropped without
        // expansion or checks.
        if (!(t.is("#") && t.atLineStart))
            continue;
        const Token& name = peek();
        if (name.atLineStart || name.kind != Tok::Ident)
            continue;
        std::string_view n = name.text;
        if (n == "if" || n == "ifdef" || n == "ifndef") {
            depth++;
        } else if (n == "endif" || n == "elif" || n == "else") {
            if (depth == 0) {
                // The name was only peeked at, so returning the "#" is enough to restore the whole
                // directive for run().
                stack_.push_back(t);
                return;
            }
            if (n == "endif")
                depth--;
        }
        skipLine();
    }
}

void Preprocessor::directive(const Token& hash) {
    if (peek().atLineStart || peek().kind == Tok::Eof || peek().kind == Tok::IncludeEnd)
        return; // null directive
    Token name = next();
    std::string_view n = name.text;
    // The whole line is taken off the stack before the directive acts. An included file is thus
    // pushed in front of the next line, and skipping starts there too.
    std::vector<Token> line = readLine();

    if (n == "define")
        return defineMacro(line, name);
    if (n == "undef") {
        if (line.empty() || line[0].kind != Tok::Ident)
            return diag_.error(name.loc, "macro name missing after #undef");
        auto it = macros_.find(std::string(line[0].text));
        if (it != macros_.end()) {
            // Moved to retired_ for the same reason as a redefined macro: tokens may still refer
            // to it through their hide sets.
            retired_.push_back(std::move(it->second));
            macros_.erase(it);
        }
        return;
    }
    if (n == "include")
        return includeFile(name, line);
    if (n == "if" || n == "ifdef" || n == "ifndef") {
        bool value;
        if (n == "if") {
            value = evalCondition(name, line);
        } else {
            if (line.empty() || line[0].kind != Tok::Ident)
                return diag_.error(
                    name.loc, format("macro name missing after #%.*s", int(n.size()), n.data()));
            value = macros_.count(std::string(line[0].text)) > 0;
            if (n == "ifndef")
                value = !value;
        }
        // Recorded even when the condition is false, because the matching #elif, #else or #endif
        // needs the entry. "taken" starts as the value of the first condition, so a true #if shuts
        // out all later branches.
        conds_.push_back(Conditional{hash.loc, value, false, includes_.size()});
        if (!value)
            skipConditional();
        return;
    }
    if (n == "elif" || n == "else" || n == "endif") {
        // The depth must match as well, so an included file cannot close or continue a block that
        // its includer opened.
        if (conds_.empty() || conds_.back().includeDepth != includes_.size())
            return diag_.error(name.loc, format("#%.*s without #if", int(n.size()), n.data()));
        Conditional& c = conds_.back();
        if (n == "endif") {
            conds_.pop_back();
            return;
        }
        if (c.inElse)
            return diag_.error(name.loc, format("#%.*s after #else", int(n.size()), n.data()));
        bool take;
        if (n == "else") {
            c.inElse = true;
            // #else is chosen only if no earlier branch was. The same test guards #elif: after a
            // true #if the run arrives here at the end of the included text, finds "taken" set and
            // skips on towards #endif.
            take = !c.taken;
        } else {
            take = !c.taken && evalCondition(name, line); // later branches are not evaluated
        }
        if (take) {
            c.taken = true;
            return;
        }
        skipConditional();
        return;
    }
    if (n == "error") {
        std::string msg;
        for (const Token& t : line) {
            if (!msg.empty())
                msg += ' ';
            msg.append(t.text.data(), t.text.size());
        }
        return diag_.error(hash.loc, "#error " + msg);
    }
    if (n == "warning") {
        std::string msg;
        for (const Token& t : line) {
            if (!msg.empty())
                msg += ' ';
            msg.append(t.text.data(), t.text.size());
        }
        return diag_.warning(hash.loc, "#warning " + msg);
    }
    if (n == "pragma") {
        if (!line.empty() && line[0].text == "once") {
            // Remembers the file being read, under the name that includeFile() compares.
            if (!includes_.empty())
                onceFiles_.insert(includes_.back().name);
            return;
        }
        if (line.size() >= 4 && line[0].text == "pack_matrix" && line[1].is("(") &&
            (line[2].text == "row_major" || line[2].text == "column_major")) {
            Token p = line[2];
            p.kind = Tok::Pragma;
            p.atLineStart = true;
            stack_.push_back(p); // the parser sees it as the next token
            return;
        }
        return; // other pragmas (warning, message, ...) do not change the program
    }
    if (n == "line")
        return;
    diag_.error(name.loc, format("invalid preprocessing directive #%.*s", int(n.size()), n.data()));
}

// ---------------------------------------------------------------------------
// 6. Entry point
// ---------------------------------------------------------------------------

std::vector<Token> Preprocessor::run(const SourceFile* main,
                                     const std::vector<MacroDefinition>& defines) {
    for (const MacroDefinition& d : defines) {
        // A predefined macro is treated as the text of a #define line: name FOO with value 1
        // becomes "FOO 1". These macros exist before the first token of the main file is read.
        std::string text = d.name + " " + d.value;
        const SourceFile* f = store_.add("<define " + d.name + ">", "", text);
        std::vector<Token> line = tokenize(f, diag_);
        // Drops the Eof that the tokenizer appends; otherwise it would end up in the macro body.
        line.pop_back();
        Token at;
        defineMacro(line, at);
    }
    Token eof;
    eof.kind = Tok::Eof;
    eof.atLineStart = true;
    // This bottom Eof has to be in place before anything else is read, since next() and peek()
    // rely on a stack that is never empty.
    stack_.push_back(eof);
    includes_.push_back(IncludeFrame{main->name, 0});
    pushFile(main);
    std::vector<Token> out;
    // Ends at the bottom Eof, or early when a limit was exceeded or the diagnostics are saturated.
    while (!stop_ && !diag_.saturated()) {
        Token t = next();
        if (t.kind == Tok::Eof) {
            out.push_back(t);
            break;
        }
        if (t.kind == Tok::IncludeEnd) {
            // Only the main file's frame is left, so this is the end of the main file. Its
            // location is saved for the final Eof, which was created without one.
            if (includes_.size() == 1)
                eof.loc = t.loc;
            endOfInclude();
            continue;
        }
        // The hide set is null only for tokens that did not come out of a macro expansion, so a
        // "#" produced by a macro never starts a directive.
        if (t.is("#") && t.atLineStart && !t.hide) {
            directive(t);
            continue;
        }
        if (expand(t))
            continue;
        if (t.kind == Tok::Invalid) {
            // Printable ASCII is shown as a character and other bytes in hex, so that control
            // bytes do not reach the message. The token is then dropped and reading goes on.
            unsigned char c = t.text.empty() ? 0 : (unsigned char)t.text[0];
            diag_.error(t.loc, c >= 32 && c < 127 ? format("stray '%c' in program", c)
                                                  : format("stray byte 0x%02X in program", c));
            continue;
        }
        // The hide sets belong to this object and are gone once preprocess() returns, so no output
        // token may keep a pointer to one.
        t.hide = nullptr;
        out.push_back(t);
    }
    // An early stop leaves the loop without an Eof, so one is added here: the result always ends
    // in Eof, even after errors.
    if (out.empty() || out.back().kind != Tok::Eof) {
        out.push_back(eof);
    }
    out.back().loc = eof.loc;
    return out;
}

} // namespace

// The preprocessor object lives only for this call, while the store belongs to the caller and
// holds the text made for new tokens. Keep the store for as long as the returned tokens are used.
// Errors are not signalled by the result, so check the diagnostics.
std::vector<Token> preprocess(const SourceFile* main, const std::vector<MacroDefinition>& defines,
                              const IncludeReader& reader, SourceStore& store, Diagnostics& diag) {
    Preprocessor pp(reader, store, diag);
    return pp.run(main, defines);
}

} // namespace rbfx
