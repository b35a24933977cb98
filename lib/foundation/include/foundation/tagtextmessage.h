#pragma once
// The one-line text form of a hospitality message: "?id=TYPE&TAG=VALUE...\r\n" with "&#NN;"
// escapes, and its parser.
#include "foundation/tagmessage.h"

#include <string>

namespace PLUTIL {

// A TagMessage that writes itself as one line of text and reads itself back from one. The
// buffer holds the cached text of the last serialisation and the stored length is its length;
// adding or removing entries does not change the stored length.
class TagTextMessage : public TagMessage {
public:
    explicit TagTextMessage(int32_t messageType = 0);
    // Parses a line (with or without its CR LF); null gives an empty message of type 0. Every
    // value becomes a text (kind 5). Parsing never fails.
    explicit TagTextMessage(const char* line);
    // The same for a text; it is read up to its first zero byte.
    explicit TagTextMessage(const std::string& line);
    // Copies type, stored length and entries; no cached text.
    TagTextMessage(const TagTextMessage& other);
    TagTextMessage& operator=(const TagTextMessage& other) = default;
    using TagMessage::operator=;

    // Slot 5: the length of the text, serialising with an empty tail when nothing is cached.
    virtual int32_t GetTextLength();
    // Slot 6: builds the line (tail appended before the terminator when not empty), keeps it as
    // the cached text, sets the stored length to its length and returns it. The text stays valid
    // until the next serialisation, a change that drops it, Clear, assignment or destruction.
    // Null when the copy cannot be allocated.
    virtual const char* SerializeText(const std::string& tail = std::string());
    // Slot 7: a plain TagMessage with copies of the entries, whose length is that of its binary form.
    virtual TagMessage ToTagMessage() const;
    // Slots 8 to 12.
    virtual char Separator() const;
    virtual const char* Terminator() const;
    virtual std::string Escape(const std::string& text) const;
    virtual const char* Prefix() const;
    virtual std::string Unescape(const std::string& text) const;

protected:
    // Slots 3 and 4: a value with bytes changes the text, so the cached text is dropped.
    void OnTagAdded(const TagValue& value) override;
    void OnTagRemoved(const TagValue& value) override;
    void InvalidateText(const TagValue& value);

private:
    void Parse(const char* line);
    void AppendValue(std::string& line, const TagValue& value) const;
};

}  // namespace PLUTIL
