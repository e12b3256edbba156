#include "xml_depth.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// A position in the text, or nothing where the parser stops: at the end of the text or at an error. Where the
// parser stops early (an end tag that names another element, an attribute given twice) the scan may go on: it
// then counts levels the parser never reaches, never fewer than it reaches.
using Pos = std::optional<size_t>;

enum class Node { Declaration, Comment, CData, Element, Unknown };

// One pass of the parser's reading. The parser steps through text by characters, and a character is longer than
// one byte only in UTF-8 documents; a document without a byte-order mark says its encoding in its first
// declaration, so each scan assumes one answer to it.
class DepthScan {
public:
    DepthScan(std::string_view text, bool utf8Declared, size_t limit)
        : text_(text.substr(0, text.find('\0'))), utf8Declared_(utf8Declared), limit_(limit) {}

    // The deepest element level the parser reaches; above the limit as soon as it gets there.
    size_t Deepest();

private:
    unsigned char At(size_t p) const { return p < text_.size() ? static_cast<unsigned char>(text_[p]) : 0; }
    static bool IsSpace(unsigned char c) { return std::isspace(c) != 0 || c == '\n' || c == '\r'; }
    static bool IsNameStart(unsigned char c) { return c >= 127 || std::isalpha(c) != 0 || c == '_'; }
    static bool IsNameChar(unsigned char c) {
        return c >= 127 || std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
    }

    static bool IsDigit(unsigned char c, bool hex) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    }

    bool StartsWith(size_t p, std::string_view literal, bool ignoreCase = false) const;
    size_t SkipSpace(size_t p) const;
    Pos Name(size_t p) const;
    Pos CharStep(size_t p) const;
    Pos EntityStep(size_t p) const;
    // Past `end`, reading characters (text and quoted values) or bytes (comments and character data).
    Pos TextThrough(size_t p, char end, bool trim) const;
    Pos BytesThrough(size_t p, std::string_view end) const;
    Pos Attribute(size_t p) const;
    Pos Declaration(size_t p) const;
    // Past the start tag; `open` tells whether content and an end tag follow.
    Pos StartTag(size_t p, bool& open) const;
    Node Identify(size_t p) const;
    Pos Skip(size_t p, Node node, bool& open) const;

    std::string_view text_;
    bool utf8Declared_;
    size_t limit_;
    bool utf8_ = false;
    bool encodingKnown_ = false;
};

bool DepthScan::StartsWith(size_t p, std::string_view literal, bool ignoreCase) const {
    for (size_t i = 0; i < literal.size(); ++i) {
        unsigned char c = At(p + i), l = static_cast<unsigned char>(literal[i]);
        if (c == 0) return false;
        if (ignoreCase ? std::tolower(c) != std::tolower(l) : c != l) return false;
    }
    return true;
}

size_t DepthScan::SkipSpace(size_t p) const {
    for (;;) {
        // UTF-8 documents skip the byte-order mark and two non-characters like white space.
        if (utf8_ && At(p) == 0xEF &&
            ((At(p + 1) == 0xBB && At(p + 2) == 0xBF) || (At(p + 1) == 0xBF && At(p + 2) == 0xBE) ||
             (At(p + 1) == 0xBF && At(p + 2) == 0xBF)))
            p += 3;
        else if (IsSpace(At(p)))
            ++p;
        else
            return p;
    }
}

Pos DepthScan::Name(size_t p) const {
    if (!IsNameStart(At(p))) return std::nullopt;
    while (At(p) != 0 && IsNameChar(At(p))) ++p;
    return p;
}

Pos DepthScan::CharStep(size_t p) const {
    const unsigned char c = At(p);
    if (utf8_ && c >= 0xC2 && c <= 0xF4) return p + (c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4);  // whatever the next bytes are
    return c == '&' ? EntityStep(p) : Pos(p + 1);
}

// A character reference runs to the next ";" and is valid when only digits stand between it and the nearest
// "#" (decimal) or "x" (hexadecimal) before that ";", wherever that is.
Pos DepthScan::EntityStep(size_t p) const {
    if (At(p + 1) == '#' && At(p + 2) != 0) {
        const bool hex = At(p + 2) == 'x';
        if (hex && At(p + 3) == 0) return std::nullopt;
        const size_t semicolon = text_.find(';', p + (hex ? 3 : 2));
        if (semicolon == std::string_view::npos) return std::nullopt;
        for (size_t q = semicolon - 1; At(q) != (hex ? 'x' : '#'); --q)
            if (!IsDigit(At(q), hex)) return std::nullopt;
        return semicolon + 1;
    }
    for (std::string_view named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (StartsWith(p, named)) return p + named.size();
    return p + 1;
}

Pos DepthScan::TextThrough(size_t p, char end, bool trim) const {
    if (trim) p = SkipSpace(p);
    while (At(p) != 0 && At(p) != static_cast<unsigned char>(end)) {
        Pos next = trim && IsSpace(At(p)) ? Pos(p + 1) : CharStep(p);
        if (!next) return std::nullopt;
        p = *next;
    }
    if (At(p) == 0) return std::nullopt;
    return p + 1;
}

Pos DepthScan::BytesThrough(size_t p, std::string_view end) const {
    while (At(p) != 0 && !StartsWith(p, end)) ++p;
    if (At(p) == 0) return std::nullopt;
    return p + end.size();
}

Pos DepthScan::Attribute(size_t p) const {
    Pos name = Name(SkipSpace(p));
    if (!name) return std::nullopt;
    p = SkipSpace(*name);
    if (At(p) != '=') return std::nullopt;
    p = SkipSpace(p + 1);
    const unsigned char quote = At(p);
    if (quote == '"' || quote == '\'') return TextThrough(p + 1, static_cast<char>(quote), false);
    for (; At(p) != 0 && !IsSpace(At(p)) && At(p) != '/' && At(p) != '>'; ++p)
        if (At(p) == '"' || At(p) == '\'') return std::nullopt;
    return p;
}

Pos DepthScan::Declaration(size_t p) const {
    p += 5;  // "<?xml"
    while (At(p) != 0) {
        if (At(p) == '>') return p + 1;
        p = SkipSpace(p);
        if (At(p) == 0) break;
        if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) || StartsWith(p, "standalone", true)) {
            Pos next = Attribute(p);
            if (!next) return std::nullopt;
            p = *next;
        } else {
            while (At(p) != 0 && At(p) != '>' && !IsSpace(At(p))) ++p;
        }
    }
    return std::nullopt;
}

Pos DepthScan::StartTag(size_t p, bool& open) const {
    Pos name = Name(SkipSpace(p + 1));
    if (!name || At(*name) == 0) return std::nullopt;
    for (p = *name;;) {
        p = SkipSpace(p);
        if (At(p) == 0) return std::nullopt;
        if (At(p) == '/') {
            if (At(p + 1) != '>') return std::nullopt;
            open = false;
            return p + 2;
        }
        if (At(p) == '>') {
            open = true;
            return p + 1;
        }
        Pos next = Attribute(p);
        if (!next || At(*next) == 0) return std::nullopt;
        p = *next;
    }
}

Node DepthScan::Identify(size_t p) const {
    if (StartsWith(p, "<?xml", true)) return Node::Declaration;
    if (StartsWith(p, "<!--")) return Node::Comment;
    if (StartsWith(p, "<![CDATA[")) return Node::CData;
    if (StartsWith(p, "<!")) return Node::Unknown;
    return IsNameStart(At(p + 1)) ? Node::Element : Node::Unknown;
}

Pos DepthScan::Skip(size_t p, Node node, bool& open) const {
    switch (node) {
        case Node::Declaration:
            return Declaration(p);
        case Node::Comment:
            return BytesThrough(p + 4, "-->");
        case Node::CData:
            return BytesThrough(p + 9, "]]>");
        case Node::Element:
            return StartTag(p, open);
        case Node::Unknown:
            break;
    }
    // Anything else that starts with "<", an end tag outside every element among them, runs to the next ">".
    return BytesThrough(p + 1, ">");
}

size_t DepthScan::Deepest() {
    utf8_ = StartsWith(0, "\xEF\xBB\xBF");
    encodingKnown_ = utf8_;
    const bool trim = TiXmlBase::IsWhiteSpaceCondensed();
    size_t depth = 0, deepest = 0;
    for (size_t p = SkipSpace(0); At(p) != 0; p = SkipSpace(p)) {
        Pos next;
        if (At(p) != '<') {
            if (depth == 0) break;  // text outside the elements ends the document
            // The text runs to a "<", which begins the next node.
            next = TextThrough(p, '<', trim);
            if (next && At(*next) == 0) next.reset();
            if (next) --*next;
        } else if (depth > 0 && StartsWith(p, "</")) {
            next = BytesThrough(p + 2, ">");
            --depth;
        } else {
            const Node node = Identify(p);
            bool open = false;
            if (node == Node::Element) {
                deepest = std::max(deepest, depth + 1);
                if (deepest > limit_) return deepest;
            }
            next = Skip(p, node, open);
            if (open) ++depth;
            if (node == Node::Declaration && depth == 0 && !encodingKnown_) {
                encodingKnown_ = true;
                utf8_ = utf8Declared_;
            }
        }
        if (!next) break;
        p = *next;
    }
    return deepest;
}

}  // namespace

bool XmlNestsDeeperThan(std::string_view text, size_t limit) {
    for (bool utf8Declared : {false, true})
        if (DepthScan(text, utf8Declared, limit).Deepest() > limit) return true;
    return false;
}
