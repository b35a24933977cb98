#pragma once
// A small XML element tree with counted handles and a two-pass writer (measure, then fill).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Copies text into dest with the five XML entities escaped and ends it with a NUL; returns the
// number of characters written before the NUL. With dest nullptr only that number is computed.
// A well-formed UTF-8 sequence is copied whole; a lead byte whose continuation bytes are missing or
// not continuation bytes stands alone, so markup characters after it are still escaped.
std::size_t XmlEscape(char* dest, const char* text);

// One element: name, attributes, and child elements and texts in one content order.
// A node is shared through handles (XmlNode*): each handle is a holder, and so is the parent of a
// child. Release removes one holder; the last one frees the node and releases its children.
class XmlNode {
public:
    using Handle = XmlNode*;

    // A new element held by the returned handle. With a parent it is also appended as its child.
    static Handle Create(const char* name, Handle parent = nullptr);
    // Appends a new child element; nullptr (and nothing added) for a missing name or parent.
    static Handle AddChild(Handle parent, const char* name);
    // Makes child the last child of parent, taking over the caller's handle (it is emptied) and
    // returning a new one. A child that sits under another parent is moved. A child that is the
    // parent itself or one of its ancestors is left where it is.
    static Handle AddChildNode(Handle parent, Handle& child);
    static void AddAttribute(Handle node, const char* name, const char* value);
    static void AddText(Handle node, const char* text);
    // Writes node and its subtree at the indent level into buffer (no NUL added), or with buffer
    // nullptr only measures; returns the number of characters either way.
    static std::size_t Write(const XmlNode* node, char* buffer, int indent);
    static std::string ToString(const XmlNode* node);
    static void Release(Handle& handle);

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

private:
    friend struct XmlNodeWriter;
    enum : int { kElement = 0, kText = 2 };

    explicit XmlNode(const char* name);
    ~XmlNode() = default;
    void detachChild_(XmlNode* child);
    void appendChild_(XmlNode* child);
    bool isSelfOrAncestorOf_(const XmlNode* node) const;

    std::string name_;
    XmlNode* parent_ = nullptr;
    std::vector<XmlNode*> children_;
    std::vector<std::string> texts_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<int> order_;  // position * 4 + kind
    int holders_ = 1;
};

// RAII holder of one handle, for callers that build a tree in a scope.
class XmlRef {
public:
    explicit XmlRef(XmlNode::Handle h = nullptr) : h_(h) {}
    ~XmlRef() { XmlNode::Release(h_); }
    XmlRef(const XmlRef&) = delete;
    XmlRef& operator=(const XmlRef&) = delete;
    XmlNode::Handle get() const { return h_; }
    XmlNode::Handle& handle() { return h_; }

private:
    XmlNode::Handle h_;
};
