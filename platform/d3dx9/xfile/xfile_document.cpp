// Parsing the token stream into data objects.
//
//   file      := { template | object }
//   template  := "template" name "{" ... balanced ... "}"
//   object    := type [ name ] [ guid ] "{" { value | "," | ";" | object | reference } "}"
//   reference := "{" [ name ] [ guid ] "}"
#include "platform/d3dx9/xfile/xfile_document.h"

#include "platform/d3dx9/xfile/xfile_mszip.h"

#include <memory>

namespace rb::xfile {

// Turns the bytes of an X file into a flat vector of objects that refer to each other by index.
// ParseDocument reads the header, unpacks a compressed body, picks the text or binary token reader
// and runs Parser, a recursive-descent parser that holds one current token. Its parse methods
// start on the first token of their construct and, on success, leave the current token just after
// it. References are stored by name and looked up later through Resolve, so they may name objects
// further on in the file; an unknown name gives null. The pointer returned leads into the objects
// vector and lasts only until that vector changes.
const Object* Document::Resolve(const Child& ref) const {
    auto it = named.find(ref.refName);
    return it == named.end() ? nullptr : &objects[it->second];
}

namespace {

// Borrows the reader, document and error string, which must outlive it. A false result ends the
// parse at once: callers hand it straight up, and the document may then hold the objects read so
// far.
class Parser {
public:
    Parser(TokenReader* reader, Document* doc, std::string* error)
        : reader_(reader), doc_(doc), error_(error) {}

    // Data without any tokens is accepted and gives no objects.
    bool ParseFile() {
        if (!Advance())
            return false;
        while (tok_.kind != TokenKind::End) {
            if (tok_.kind == TokenKind::Template) {
                if (!SkipTemplate())
                    return false;
            } else if (tok_.kind == TokenKind::Name) {
                uint32_t index;
                if (!ParseObject(0, &index))
                    return false;
                // Only outermost objects are listed here; nested ones are reached through their
                // parent's children.
                doc_->topLevel.push_back(index);
            } else if (tok_.kind == TokenKind::Comma || tok_.kind == TokenKind::Semicolon) {
                // Stray separators between top-level objects are tolerated.
                if (!Advance())
                    return false;
            } else {
                return Fail("expected a template or a data object");
            }
        }
        return true;
    }

private:
    bool Advance() { return reader_->Next(&tok_, error_); }

    // Describes the current token, so it must be called before advancing past the offending one.
    // It returns false so that callers can report and leave in one statement.
    bool Fail(const std::string& what) {
        *error_ = what + " at " + reader_->Place(tok_.where) + Found();
        return false;
    }

    std::string Found() const {
        switch (tok_.kind) {
        case TokenKind::End:
            return " (found the end of the data)";
        case TokenKind::Name:
            return " (found '" + std::string(tok_.text) + "')";
        case TokenKind::Integer:
        case TokenKind::Float:
            return " (found a number)";
        case TokenKind::String:
            return " (found a string)";
        // Braces, separators and GUIDs get no description; the message then ends with the place.
        default:
            return "";
        }
    }

    // template := "template" name "{" ... "}"; the body is skipped.
    bool SkipTemplate() {
        if (!Advance())
            return false;
        if (tok_.kind != TokenKind::Name)
            return Fail("expected a template name");
        if (!Advance())
            return false;
        if (tok_.kind != TokenKind::OBrace)
            return Fail("expected '{' after the template name");
        // Counts the brace just read. A body such as "{ a { b } c }" takes the depth through 1, 2,
        // 1 and 0.
        unsigned depth = 1;
        while (depth > 0) {
            if (!Advance())
                return false;
            // The end of the data never lowers the depth, so an unclosed body needs its own way
            // out of the loop.
            if (tok_.kind == TokenKind::End)
                return Fail("template not closed");
            // The depth grows only when the token is an opening brace, because && skips the
            // increment otherwise. With a limit of 128, the 129th open brace fails.
            if (tok_.kind == TokenKind::OBrace && ++depth > kMaxDepth)
                return Fail("template nested too deeply");
            if (tok_.kind == TokenKind::CBrace)
                --depth;
        }
        return Advance();
    }

    // object := type [ name ] [ guid ] "{" body "}"
    bool ParseObject(unsigned depth, uint32_t* index) {
        // Top-level objects have depth 0, so depths 0 to 127 pass and 128 is refused. This also
        // bounds the recursion, and with it the use of the call stack.
        if (depth >= kMaxDepth)
            return Fail("data objects nested deeper than " + std::to_string(kMaxDepth));
        // Built locally because the word may turn out not to open an object; nothing enters the
        // document until '{' has been seen.
        Object obj;
        obj.type = std::string(tok_.text);
        obj.where = tok_.where;
        if (!Advance())
            return false;
        if (tok_.kind == TokenKind::Name) {
            obj.name = std::string(tok_.text);
            if (!Advance())
                return false;
        }
        // The GUID is skipped and not stored.
        if (tok_.kind == TokenKind::Guid && !Advance())
            return false;
        if (tok_.kind != TokenKind::OBrace)
            return NotAnObject(obj, depth);
        if (!Advance())
            return false;

        *index = (uint32_t)doc_->objects.size();
        // Stored before the body is parsed, so a parent has a lower index than the objects nested
        // in it.
        doc_->objects.push_back(std::move(obj));
        // Reads the name from the stored copy because obj has been moved from. emplace leaves an
        // existing entry alone, so the first object with a name keeps it; unnamed objects are not
        // entered at all.
        if (!doc_->objects[*index].name.empty())
            doc_->named.emplace(doc_->objects[*index].name, *index);

        // Values and children may be mixed in the body but go to separate lists. Each list keeps
        // file order; the order between the two survives only in their where fields.
        for (;;) {
            // Re-fetched each time: nested objects may grow the vector.
            Object* self = &doc_->objects[*index];
            switch (tok_.kind) {
            case TokenKind::CBrace:
                return Advance();
            case TokenKind::End:
                return Fail(self->type + " not closed");
            case TokenKind::Comma:
            case TokenKind::Semicolon:
                if (!Advance())
                    return false;
                break;
            case TokenKind::Integer:
            case TokenKind::Float:
                self->values.push_back(
                    {tok_.kind == TokenKind::Integer ? Value::Integer : Value::Float, tok_.where,
                     tok_.number, 0});
                if (!Advance())
                    return false;
                break;
            case TokenKind::String:
                // The index is taken before the string is appended: the first string gets 0, the
                // second 1.
                self->values.push_back(
                    {Value::String, tok_.where, 0, (uint32_t)self->strings.size()});
                self->strings.emplace_back(tok_.text);
                if (!Advance())
                    return false;
                break;
            case TokenKind::Guid:
                // A class id among the members (some writers put it here).
                if (!Advance())
                    return false;
                break;
            case TokenKind::OBrace:
                // A nested object starts with its type name, so a brace standing alone here can
                // only open a reference.
                if (!ParseReference(self))
                    return false;
                break;
            case TokenKind::Name: {
                uint32_t child;
                if (!ParseObject(depth + 1, &child))
                    return false;
                // Goes through the index and not through self, because parsing the child appends
                // to the objects vector and may have moved its elements.
                doc_->objects[*index].children.push_back(
                    {false, child, {}, doc_->objects[child].where});
                break;
            }
            default:
                return Fail("unexpected token inside " + self->type);
            }
        }
    }

    // A word that opens no object. Inside an object, where values stand, a
    // word followed by a separator was meant as a value: a number that is not
    // finite ("nan", "inf") or a misspelt one.
    bool NotAnObject(const Object& obj, unsigned depth) {
        // Uses the stored word because the current token is already past it.
        const std::string found = " (found '" + obj.type + "')";
        // Tested before the separator case, so "nan" gets the more exact message whatever follows
        // it. Both cases report the place of the word itself.
        if (depth > 0 && IsNonFiniteWord(obj.type)) {
            *error_ = "expected a finite number at " + reader_->Place(obj.where) + found;
            return false;
        }
        // In "Mesh { 3; abc; }" the word abc is first taken for a type; the ';' after it shows
        // that a value was meant.
        if (depth > 0 && (tok_.kind == TokenKind::Comma || tok_.kind == TokenKind::Semicolon ||
                          tok_.kind == TokenKind::CBrace)) {
            *error_ = "expected a number or a string at " + reader_->Place(obj.where) + found;
            return false;
        }
        return Fail("expected '{' to open " + obj.type);
    }

    // reference := "{" [ name ] [ guid ] "}"
    bool ParseReference(Object* self) {
        // Records the place of the opening brace.
        Child ref{true, 0, {}, tok_.where};
        if (!Advance())
            return false;
        if (tok_.kind == TokenKind::Name) {
            ref.refName = std::string(tok_.text);
            if (!Advance())
                return false;
        }
        // The GUID is dropped, so a reference by GUID alone keeps an empty name. Resolve gives
        // null for it, as unnamed objects are never in the map.
        if (tok_.kind == TokenKind::Guid && !Advance())
            return false;
        if (tok_.kind != TokenKind::CBrace)
            return Fail("expected '}' to close the reference");
        // self is still valid here because reading a reference adds no objects.
        self->children.push_back(std::move(ref));
        return Advance();
    }

    TokenReader* reader_;
    Document* doc_;
    std::string* error_;
    Token tok_;
};

} // namespace

// Clears the document first, so nothing from an earlier parse remains even when the header is
// refused.
bool ParseDocument(const uint8_t* data, size_t size, Document* doc, std::string* error) {
    *doc = Document{};
    if (!ParseHeader(data, size, &doc->header, error))
        return false;
    const uint8_t* body = data + kHeaderSize;
    // Must follow a successful ParseHeader, since the subtraction holds only if the data is at
    // least kHeaderSize long.
    size_t bodySize = size - kHeaderSize;
    // Declared outside the branch because body is pointed at its storage, which the reader uses
    // until ParseFile returns.
    std::vector<uint8_t> decoded;
    if (doc->header.compressed) {
        if (!DecompressMszip(body, bodySize, &decoded, error))
            return false;
        body = decoded.data();
        bodySize = decoded.size();
    }
    std::unique_ptr<TokenReader> reader;
    if (doc->header.encoding == Encoding::Text)
        reader = MakeTextReader(body, bodySize);
    else // offsets in messages count from the start of the (decoded) file
        reader = MakeBinaryReader(body, bodySize, doc->header.floatBits, (uint32_t)kHeaderSize);
    Parser parser(reader.get(), doc, error);
    return parser.ParseFile();
}

} // namespace rb::xfile
