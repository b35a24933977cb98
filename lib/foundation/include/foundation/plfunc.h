#pragma once
// PL_FUNC: the qualified name "NAMESPACE::Class::method" of the enclosing function, as a
// NUL-terminated constant text. Log lines open with it ("%s(%d) ", PL_FUNC, __LINE__).
// g++'s __func__ gives only "method"; the name is cut out of __PRETTY_FUNCTION__ at compile time.
#include <cstddef>

namespace PLUTIL {
namespace plfunc_detail {

struct Span {
    std::size_t start;
    std::size_t length;
};

constexpr std::size_t Length(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

constexpr bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool Matches(const char* s, std::size_t at, std::size_t end, const char* word) {
    std::size_t n = Length(word);
    if (at + n > end) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (s[at + i] != word[i]) return false;
    return true;
}

// First position of word in [0, end), or end when absent.
constexpr std::size_t Find(const char* s, std::size_t end, const char* word) {
    std::size_t n = Length(word);
    for (std::size_t i = 0; i + n <= end; ++i)
        if (Matches(s, i, end, word)) return i;
    return end;
}

// The qualified name inside s[0, end): "ret NS::Class::method(params) const" -> "NS::Class::method".
constexpr Span Parse(const char* s, std::size_t end) {
    // Template functions: "... [with T = int]".
    std::size_t with = Find(s, end, " [with ");
    if (with < end) end = with;
    // Lambdas: "NS::Class::method(int)::<lambda()>" names the enclosing function.
    std::size_t lambda = Find(s, end, "::<lambda");      // g++
    if (lambda < end) end = lambda;
    lambda = Find(s, end, "::(anonymous class)");         // clang
    if (lambda < end) end = lambda;
    lambda = Find(s, end, "::(lambda");
    if (lambda < end) end = lambda;
    // The parameter list is the last parenthesised group.
    std::size_t close = end;
    for (std::size_t i = end; i > 0; --i) {
        if (s[i - 1] == ')') { close = i - 1; break; }
    }
    if (close == end) return Span{0, end};  // no parameter list: take the text as it is
    std::size_t open = close;
    int depth = 0;
    for (std::size_t i = close + 1; i > 0; --i) {
        char c = s[i - 1];
        if (c == ')') ++depth;
        else if (c == '(' && --depth == 0) { open = i - 1; break; }
    }
    // An operator's symbols ("operator()", "operator<<") and conversion types belong to the name.
    std::size_t stop = open;
    for (std::size_t i = open; i >= 8; --i) {
        std::size_t at = i - 8;
        if (Matches(s, at, open, "operator") && (at == 0 || !IsNameChar(s[at - 1])) &&
            (at + 8 == open || !IsNameChar(s[at + 8]))) {
            stop = at;
            break;
        }
    }
    // Walk back to the blank that separates the name from the return type; blanks inside
    // template arguments or "(anonymous namespace)" do not count.
    std::size_t begin = 0;
    depth = 0;
    for (std::size_t i = stop; i > 0; --i) {
        char c = s[i - 1];
        if (c == '>' || c == ')') ++depth;
        else if (c == '<' || c == '(') --depth;
        else if (c == ' ' && depth == 0) { begin = i; break; }
    }
    return Span{begin, open - begin};
}

constexpr Span Parse(const char* s) { return Parse(s, Length(s)); }

template <std::size_t N>
struct Name {
    char text[N + 1];
};

template <std::size_t N>
constexpr Name<N> Copy(const char* s, std::size_t start) {
    Name<N> name{};
    for (std::size_t i = 0; i < N; ++i) name.text[i] = s[start + i];
    name.text[N] = '\0';
    return name;
}

}  // namespace plfunc_detail
}  // namespace PLUTIL

// A GNU statement expression keeps __PRETTY_FUNCTION__ bound to the enclosing function.
#define PL_FUNC                                                                                     \
    (__extension__({                                                                                \
        static constexpr ::PLUTIL::plfunc_detail::Span pl_func_span_ =                              \
            ::PLUTIL::plfunc_detail::Parse(__PRETTY_FUNCTION__);                                    \
        static constexpr auto pl_func_name_ =                                                       \
            ::PLUTIL::plfunc_detail::Copy<pl_func_span_.length>(__PRETTY_FUNCTION__,                \
                                                                pl_func_span_.start);               \
        static_cast<const char*>(pl_func_name_.text);                                               \
    }))
