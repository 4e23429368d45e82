// The data objects of an X file as a tree, independent of the encoding.
//
// Implements: parsing of the token stream into data objects (type name,
// optional name and GUID, the object's values in file order, nested objects
// and references to named objects), template declarations read and skipped,
// and the lookup of named objects for references.
// Leaves out: checking values against the templates (the mesh builder knows
// the layouts of the objects it reads and checks counts itself).
#pragma once

#include "platform/d3dx9/xfile/xfile_tokens.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace rb::xfile {

// Objects nested (or references followed) deeper than this are refused.
constexpr unsigned kMaxDepth = 128;

struct Value {
    enum Kind : uint8_t { Integer, Float, String };
    Kind kind;
    uint32_t where;  // line or byte offset of the value
    double number;   // Integer and Float
    uint32_t string; // String: index into Object::strings
};

struct Child {
    bool isReference;
    uint32_t object;     // nested object: index into Document::objects
    std::string refName; // reference: the name referred to (may be empty with a GUID)
    uint32_t where;
};

struct Object {
    std::string type;
    std::string name;
    uint32_t where = 0;
    std::vector<Value> values;
    std::vector<std::string> strings;
    std::vector<Child> children;
};

struct Document {
    Header header;
    std::vector<Object> objects; // every object, nested ones included
    std::vector<uint32_t> topLevel;
    std::unordered_map<std::string, uint32_t> named; // first object of each name

    // "line 12" for text files, "byte 345" for binary ones.
    std::string Place(uint32_t where) const {
        return (header.encoding == Encoding::Text ? "line " : "byte ") + std::to_string(where);
    }
    // The object a reference names, or nullptr.
    const Object* Resolve(const Child& ref) const;
};

// Parses a whole file (header included; compressed forms are decoded
// first). Returns false with a message that names the place.
bool ParseDocument(const uint8_t* data, size_t size, Document* doc, std::string* error);

} // namespace rb::xfile
