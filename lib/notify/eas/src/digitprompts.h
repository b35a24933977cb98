#pragma once
// The voice prompts that speak a number: one per digit, 8800 + the digit.
#include <string>
#include <vector>

namespace PELMORA {
namespace LIBEAS {

// Appends the prompt of each digit of text to prompts, in order; other characters add none.
inline void AppendDigitPrompts(std::vector<std::string>& prompts, const std::string& text) {
    for (char c : text)
        if (c >= '0' && c <= '9') prompts.push_back(std::to_string(8800 + (c - '0')));
}

}  // namespace LIBEAS
}  // namespace PELMORA
