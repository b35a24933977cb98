#include "foundation/options.h"

namespace {

bool IsOptionStart(char c) { return c == '-' || c == '/'; }

}  // namespace

int32_t ParseOptions(int32_t argc, const char* const* argv, OptionMap* map)
{
    if (map == nullptr)
        return 0;
    for (int32_t i = 1; argv != nullptr && i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr)
            continue;
        std::string key(arg);
        const std::string::size_type pos = key.find_first_of("-/~");
        if (pos == std::string::npos)
            continue;
        const char marker = key[pos];
        key.erase(pos, 1);
        for (char& c : key) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }

        std::string value;
        if (i < argc - 1) {
            const char* next = argv[i + 1];
            if (next == nullptr) {
                ++i;  // a null entry consumed as an empty value
            } else if (marker == '~' || !IsOptionStart(next[0])) {
                value = next;
                ++i;
            }
        }
        map->emplace(std::move(key), std::move(value));  // goes after equal keys
    }
    return static_cast<int32_t>(map->size());
}

const std::string* FindOption(const OptionMap& map, const std::string& key)
{
    auto it = map.lower_bound(key);
    if (it == map.end() || it->first != key)
        return nullptr;
    return &it->second;
}

std::string OptionText(const OptionMap& map, const std::string& key, const std::string& def)
{
    const std::string* value = FindOption(map, key);
    return (value != nullptr && !value->empty()) ? *value : def;
}
