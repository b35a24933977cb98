#pragma once
// Command-line options of the console programs: every argument holding a marker ('-', '/' or '~')
// becomes an entry keyed by its upper-cased name, valued by the argument that follows it.
#include <cstdint>
#include <map>
#include <string>

// Upper-case key -> value. Equal keys keep the order of the command line; keys compare bytewise.
using OptionMap = std::multimap<std::string, std::string>;

// Parses argv[1..argc-1] into map (entries are only added) and returns the map's size afterwards.
// Without a map nothing is parsed and 0 is returned.
//  - The first '-', '/' or '~' anywhere in an argument is removed; what is left, with a-z
//    upper-cased, is the key. Arguments without a marker are skipped.
//  - After '~' the next argument is always the value. After '-' or '/' it is the value unless it
//    begins with '-' or '/', in which case the value is empty and that argument is read next.
//  - The last argument gets an empty value.
int32_t ParseOptions(int32_t argc, const char* const* argv, OptionMap* map);

// The first entry of key (the first occurrence on the command line), or nullptr.
const std::string* FindOption(const OptionMap& map, const std::string& key);

// The value of key when it is present and not empty, otherwise def.
std::string OptionText(const OptionMap& map, const std::string& key, const std::string& def);
