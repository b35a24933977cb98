#pragma once
// Hospitality message: a message type and an ordered collection of numbered, typed values,
// with its binary form.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace PLUTIL {

// Kind of a TagValue, also written into the binary form. All integer kinds are 32 bits wide.
enum TagValueKind : int32_t {
    TVK_INT = 1,     // signed 32-bit
    TVK_UINT = 2,    // unsigned 32-bit
    TVK_LONG = 3,    // signed 32-bit
    TVK_ULONG = 4,   // unsigned 32-bit
    TVK_STRING = 5,  // characters, a zero byte and a spare zero byte; empty text: no bytes
    TVK_BINARY = 6,  // raw bytes; also the kind of an absent tag
};

// One typed value of a message; owns a copy of its bytes.
class TagValue {
public:
    // Kind 6, tag 0, no bytes.
    TagValue();
    // Copies size bytes from bytes. When the copy cannot be allocated (or bytes is null) the value
    // holds no bytes and its size is 0: a size is never kept without the bytes behind it.
    TagValue(int32_t kind, int32_t tag, uint32_t size, const void* bytes);
    TagValue(const TagValue& other);
    TagValue(TagValue&& other) noexcept;
    TagValue& operator=(const TagValue& other);
    TagValue& operator=(TagValue&& other) noexcept;
    ~TagValue() = default;

    int32_t GetKind() const { return m_kind; }
    int32_t GetTag() const { return m_tag; }
    uint32_t GetSize() const { return m_size; }
    // Null when the value holds no bytes.
    const uint8_t* GetData() const { return m_size == 0 ? nullptr : (m_data ? m_data.get() : m_inline); }

    // Kinds 1-4: the stored value; kind 5: the text read by atoi; other kinds: def.
    int32_t AsUInt(int32_t def) const;
    // Kinds 1-4: the stored value; kind 5: the text read by atoi; other kinds: 0.
    uint32_t AsInt() const;
    // Kinds 1-4: the stored value; kind 5: the text read by atol; other kinds: 0.
    int32_t AsLong() const;
    // Kinds 1-4: the stored value; kind 5: the text read by atol; other kinds: def.
    uint32_t AsULong(uint32_t def) const;
    // No bytes: def. Kinds 1, 3 signed decimal; 2, 4 unsigned decimal; 5 the text; others def.
    std::string AsString(const std::string& def) const;
    // Kinds 1-4: value != 0. Kind 5: false without bytes; "Y", "YES", "T", "TRUE" in any case,
    // else atoi != 0. Other kinds: def.
    bool AsBool(bool def) const;

    // The 32-bit value of kinds 1-4, little-endian; a value shorter than 4 bytes is read only as
    // far as its bytes go (missing high bytes are 0).
    uint32_t RawValue() const;
    // The text of kind 5: the bytes up to the first zero byte, never past the end.
    std::string RawText() const;

private:
    friend class TagMessage;
    // Room for size bytes: the inline bytes when they fit, else a new block; null when the block
    // cannot be allocated. m_size is left to the caller.
    uint8_t* Reserve(size_t size);
    void TakeBytes(TagValue& other) noexcept;

    // Short values (most texts and every integer) live in the value itself, longer ones in a block.
    static constexpr size_t kInlineBytes = 24;

    int32_t m_kind;
    int32_t m_tag;
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
    uint8_t m_inline[kInlineBytes];
};

// A message type and its tags, ordered by tag number; equal tags keep the order they were added.
class TagMessage {
public:
    using TagMap = std::multimap<int32_t, TagValue>;

    explicit TagMessage(int32_t messageType = 0);
    // Copies type and entries; the copy keeps no buffer and its length is that of its entries.
    TagMessage(const TagMessage& other);
    // Copies the message type, the stored length and all entries, then frees the buffer. A plain
    // TagMessage target takes the length of its entries (12 + sum of 20 + size), so a text
    // message assigned to it keeps the binary length rule.
    TagMessage& operator=(const TagMessage& other);
    virtual ~TagMessage();

    // Slot 1: the stored length.
    virtual int32_t GetLength() const;
    // Slot 2: writes the binary form into a buffer owned by the message and returns it; the buffer
    // lives until the next Serialize, Clear, assignment or destruction. Null when it cannot be
    // allocated (the message then keeps no buffer). Its size is 12 + sum over entries of (20 + size).
    virtual const uint8_t* Serialize();

    int32_t GetMessageType() const { return m_messageType; }
    void SetMessageType(int32_t messageType) { m_messageType = messageType; }
    const TagMap& GetTags() const { return m_tags; }

    // Frees the buffer, removes every entry, stored length 12; the message type stays.
    void Clear();
    // Adds a copy of value after the entries already held for its tag. A copy whose bytes cannot
    // be allocated is not added (the message is left unchanged) and false is returned.
    bool AddTag(const TagValue& value);
    // A copy of the first-added entry for tag; kind 6, size 0 when absent.
    TagValue GetTag(int32_t tag) const;
    // Removes every entry for tag, first-added first.
    void RemoveTag(int32_t tag);

    // Setters always add an entry (never replace one).
    void SetString(int32_t tag, const std::string& text);  // kind 5; empty text: size 0
    void SetInt(int32_t tag, int32_t value);              // kind 1
    void SetByte(int32_t tag, uint8_t value);             // kind 1, widened with zeros
    void SetUInt(int32_t tag, uint32_t value);            // kind 2
    void SetUnsigned(int32_t tag, uint32_t value) { SetUInt(tag, value); }
    void SetLong(int32_t tag, int32_t value);             // kind 3
    void SetULong(int32_t tag, uint32_t value);           // kind 4

protected:
    // Slots 3 and 4: keep the stored length of the binary form.
    virtual void OnTagAdded(const TagValue& value);
    virtual void OnTagRemoved(const TagValue& value);

    // 12 + sum over the entries of (20 + size).
    int64_t EntriesLength() const;
    void FreeBuffer();
    // Replaces the buffer by a new block of size bytes; null (and no buffer) when it fails.
    uint8_t* NewBuffer(size_t size);
    // Adds a text of length characters (as SetString does) without an intermediate copy.
    void AddText(int32_t tag, const char* text, size_t length);

    int32_t m_messageType;
    TagMap m_tags;
    int32_t m_length;
    std::unique_ptr<uint8_t[]> m_buffer;

private:
    // Adds a value the message takes over; as AddTag, without the copy.
    void AddOwned(TagValue&& value);
    void AddInteger(int32_t kind, int32_t tag, uint32_t value);
    void CopyEntries(const TagMessage& other);
};

}  // namespace PLUTIL
