/*
 * Implements the XmlNode tree and its serializer. Nodes are heap objects counted by holders_.
 * Create starts the count at one, attaching to a parent adds one, and Release frees a node at zero
 * and releases each of its children in turn. Child elements and texts live in separate vectors,
 * and order_ records how they interleave as position * 4 + kind. XmlNodeWriter walks that order
 * twice through Out: first with no buffer to count characters, then into a buffer of that size.
 * Both passes escape through EscapeInto, so the two counts agree.
 */
#include "xml_node.h"

#include <algorithm>
#include <cstring>

namespace {

// Length of the UTF-8 sequence announced by a lead byte; 1 for every other byte.
std::size_t SequenceLength(unsigned char c)
{
    // 0xC0, 0xC1 and 0xF5 and above are never UTF-8 lead bytes, so they fall through to 1, as do
    // ASCII and continuation bytes.
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

const char* Entity(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
    }
}

// Escapes text[0..len) into dest (no NUL); with dest nullptr only counts.
std::size_t EscapeInto(char* dest, const char* text, std::size_t len)
{
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < len) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t seq = SequenceLength(c);
        // A sequence counts only if it fits before len and every following byte matches 10xxxxxx.
        // Otherwise the lead byte goes out alone and scanning resumes at the next byte. For
        // example, "\xC3<" gives the lead byte then "&lt;", 5 characters.
        if (seq > 1) {
            bool whole = i + seq <= len;
            for (std::size_t k = 1; whole && k < seq; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (!whole)
                seq = 1;
        }
        // Entities are looked up only for single bytes, because bytes inside a valid sequence are
        // never ASCII markup characters.
        const char* entity = seq == 1 ? Entity(text[i]) : nullptr;
        if (entity != nullptr) {
            const std::size_t n = std::strlen(entity);
            if (dest != nullptr)
                std::memcpy(dest + out, entity, n);
            out += n;
        } else {
            if (dest != nullptr)
                std::memcpy(dest + out, text + i, seq);
            out += seq;
        }
        i += seq;
    }
    return out;
}

// One output pass: counts always, copies when a buffer is given.
struct Out {
    // With a null buffer, every put only counts. A non-null buffer must hold at least the count
    // from an earlier measuring pass.
    char* buffer;
    std::size_t count = 0;

    void put(char c)
    {
        if (buffer != nullptr)
            buffer[count] = c;
        ++count;
    }
    void put(const std::string& s)
    {
        if (buffer != nullptr)
            std::memcpy(buffer + count, s.data(), s.size());
        count += s.size();
    }
    void tabs(int n)
    {
        for (int i = 0; i < n; ++i)
            put('\t');
    }
    void escaped(const std::string& s)
    {
        // Passes the current write position, so the escaped text lands right after what was
        // already put.
        count += EscapeInto(buffer != nullptr ? buffer + count : nullptr, s.data(), s.size());
    }
};

std::size_t EscapedLength(const std::string& s) { return EscapeInto(nullptr, s.data(), s.size()); }

}  // namespace

// A null text gives an empty string when dest is given, and returns 0.
std::size_t XmlEscape(char* dest, const char* text)
{
    if (text == nullptr) {
        if (dest != nullptr)
            *dest = '\0';
        return 0;
    }
    const std::size_t n = EscapeInto(dest, text, std::strlen(text));
    if (dest != nullptr)
        dest[n] = '\0';
    return n;
}

// A null name becomes an empty element name.
XmlNode::XmlNode(const char* name) : name_(name != nullptr ? name : "") {}

// The new node starts with one holder, the returned handle. appendChild_ adds the parent as a
// second holder.
XmlNode::Handle XmlNode::Create(const char* name, Handle parent)
{
    XmlNode* node = new XmlNode(name);
    if (parent != nullptr)
        parent->appendChild_(node);
    return node;
}

XmlNode::Handle XmlNode::AddChild(Handle parent, const char* name)
{
    if (parent == nullptr || name == nullptr)
        return nullptr;
    return Create(name, parent);
}

// The entry is the child's index in children_ times 4 plus kElement. For example, the third child
// element gets 2*4+0 = 8. Texts use kText (2), so the two kinds never collide.
void XmlNode::appendChild_(XmlNode* child)
{
    child->parent_ = this;
    ++child->holders_;
    order_.push_back(static_cast<int>(children_.size()) * 4 + kElement);
    children_.push_back(child);
}

// Removing the child at pos shifts later children down one slot. Their order_ entries are lowered
// by 4, so 8 becomes 4, to keep pointing at the same nodes. Text entries are left untouched.
void XmlNode::detachChild_(XmlNode* child)
{
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return;
    const int pos = static_cast<int>(it - children_.begin());
    children_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), pos * 4 + kElement), order_.end());
    for (int& entry : order_) {
        if (entry % 4 == kElement && entry / 4 > pos)
            entry -= 4;
    }
    child->parent_ = nullptr;
    --child->holders_;  // the caller still holds a handle, so it never reaches 0 here
}

// Walks up from node through the parent_ links. Returns true when this node is met, that is, when
// node lies in this node's subtree.
bool XmlNode::isSelfOrAncestorOf_(const XmlNode* node) const
{
    for (const XmlNode* p = node; p != nullptr; p = p->parent_) {
        if (p == this)
            return true;
    }
    return false;
}

// The caller's handle is cleared on every path. When the move is rejected, the same node comes
// back with its count unchanged. When moving, the detach drops the old parent's holder and the
// append adds the new one. The ancestor check stops a node from being put under its own
// descendant.
XmlNode::Handle XmlNode::AddChildNode(Handle parent, Handle& child)
{
    Handle taken = child;
    child = nullptr;
    if (parent == nullptr || taken == nullptr || taken->isSelfOrAncestorOf_(parent))
        return taken;
    if (taken->parent_ != nullptr)
        taken->parent_->detachChild_(taken);
    parent->appendChild_(taken);
    return taken;
}

void XmlNode::AddAttribute(Handle node, const char* name, const char* value)
{
    if (node == nullptr || name == nullptr)
        return;
    // A null value is stored as empty text, so the attribute is still written as name="".
    node->attributes_.emplace_back(name, value != nullptr ? value : "");
}

void XmlNode::AddText(Handle node, const char* text)
{
    if (node == nullptr || text == nullptr)
        return;
    // The text is placed after every earlier element or text in content order.
    node->order_.push_back(static_cast<int>(node->texts_.size()) * 4 + kText);
    node->texts_.emplace_back(text);
}

// The writer; one pass measures (no buffer), the other fills.
struct XmlNodeWriter {
    static void write(const XmlNode* n, Out& out, int indent)
    {
        if (indent < 0)
            indent = 0;
        const std::size_t m = n->order_.size();
        // An element whose only content is one text is written on one line, as <a>text</a>. Any
        // other content gets one line per item, one tab deeper.
        const bool inline_ = m == 1 && n->order_[0] % 4 == XmlNode::kText;

        out.tabs(indent);
        out.put('<');
        out.put(n->name_);
        for (const auto& attr : n->attributes_) {
            // Attributes with an empty name are dropped. An empty value is kept.
            if (attr.first.empty())
                continue;
            out.put(' ');
            out.put(attr.first);
            out.put('=');
            out.put('"');
            out.escaped(attr.second);
            out.put('"');
        }
        if (m == 0) {
            out.put("/>\n");
            return;
        }
        out.put('>');
        if (!inline_)
            out.put('\n');

        for (int entry : n->order_) {
            const std::size_t pos = static_cast<std::size_t>(entry / 4);
            if (entry % 4 == XmlNode::kElement) {
                write(n->children_[pos], out, indent + 1);
                continue;
            }
            const std::string& text = n->texts_[pos];
            // Empty texts are skipped. An element holding only an empty text has m == 1, so it is
            // written as <a></a> rather than self-closed.
            if (EscapedLength(text) == 0)
                continue;
            if (inline_) {
                out.escaped(text);
            } else {
                out.tabs(indent + 1);
                out.escaped(text);
                out.put('\n');
            }
        }

        if (!inline_)
            out.tabs(indent);
        out.put("</");
        out.put(n->name_);
        out.put(">\n");
    }
};

// indent is the number of tabs before the start tag. The writer treats negative values as 0.
std::size_t XmlNode::Write(const XmlNode* node, char* buffer, int indent)
{
    if (node == nullptr)
        return 0;
    Out out{buffer};
    XmlNodeWriter::write(node, out, indent);
    return out.count;
}

std::string XmlNode::ToString(const XmlNode* node)
{
    if (node == nullptr)
        return std::string();
    // The first pass measures. The second fills a string sized from that count plus one spare
    // character, which resize trims away.
    const std::size_t n = Write(node, nullptr, 0);
    std::string text(n + 1, '\0');
    const std::size_t written = Write(node, &text[0], 0);
    text.resize(written);
    return text;
}

// Each child is released once for this parent. A child still held elsewhere, for example by an
// XmlRef, survives with parent_ cleared. The others are deleted recursively.
void XmlNode::Release(Handle& handle)
{
    XmlNode* node = handle;
    handle = nullptr;
    if (node == nullptr || --node->holders_ > 0)
        return;
    for (XmlNode* child : node->children_) {
        child->parent_ = nullptr;
        Release(child);
    }
    delete node;
}
