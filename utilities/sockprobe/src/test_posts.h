#pragma once
// Room-status (-rsi) and inventory (-isi) test packets, as JSON or XML, posted through Post.
#include "foundation/options.h"
#include "xml_node.h"

#include <string>

// Protocol of a protocol word: json 1, xml 3, anything else (also empty) 0, the jazz form.
int ProtocolOf(const std::string& word);

// Adds one attribute with the value as stream output writes it.
void SetXmlAttribute(XmlNode::Handle node, const char* name, const std::string& value);
void SetXmlAttribute(XmlNode::Handle node, const char* name, int value);

// The packet texts, for the given date ("%Y%m%d") and time ("%H:%M:%S"); empty when building fails.
std::string BuildRoomStatusPacket(const OptionMap& options, int protocol, const std::string& date,
                                  const std::string& time);
std::string BuildInventoryPacket(const OptionMap& options, int protocol, const std::string& date,
                                 const std::string& time);

void PostRSI(const OptionMap& options);
void PostISI(const OptionMap& options);
