// PL_FUNC gives "NAMESPACE::Class::method" for every kind of function that logs.
#include "foundation/plfunc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace PELMORA {
namespace HOSTEL {

struct CommandCheckIn {
    CommandCheckIn() { names.push_back(PL_FUNC); }
    // Writes through sink, which points at the shared names list, so the destructor's name lands
    // there too, last, once the test's block closes.
    ~CommandCheckIn() { sink->push_back(PL_FUNC); }
    int run(const std::map<int, std::string>&, int) const {
        names.push_back(PL_FUNC);
        return 0;
    }
    static std::vector<int> make() {
        names.push_back(PL_FUNC);
        return {};
    }
    bool operator()(int) {
        names.push_back(PL_FUNC);
        return true;
    }
    bool operator<(const CommandCheckIn&) const {
        names.push_back(PL_FUNC);
        return false;
    }
    // Expected as plain "pass": the template argument is not part of the name PL_FUNC gives.
    template <typename T>
    T pass(T value) {
        names.push_back(PL_FUNC);
        return value;
    }
    // PL_FUNC inside the lambda is expected to give the enclosing method's name, not one of the
    // lambda.
    void withLambda() {
        [] { names.push_back(PL_FUNC); }();
    }
    static std::vector<std::string> names;
    std::vector<std::string>* sink = &names;
};
std::vector<std::string> CommandCheckIn::names;

}  // namespace HOSTEL
}  // namespace PELMORA

namespace {
const char* FreeFunction() { return PL_FUNC; }
}  // namespace

// At global scope the name has no namespace prefix and no parameter list.
const char* GlobalFunction(int) { return PL_FUNC; }

TEST(PlFunc, QualifiedNames) {
    using PELMORA::HOSTEL::CommandCheckIn;
    // names is static and keeps entries from earlier runs, so it is emptied before the calls.
    CommandCheckIn::names.clear();
    {
        CommandCheckIn command;
        command.run({}, 1);
        CommandCheckIn::make();
        command(1);
        (void)(command < command);
        command.pass(std::string("x"));
        command.withLambda();
    }
    // Order follows the calls: constructor first, each member call next, and the destructor last
    // because the block above ends before this check.
    const std::vector<std::string> expected = {
        "PELMORA::HOSTEL::CommandCheckIn::CommandCheckIn",
        "PELMORA::HOSTEL::CommandCheckIn::run",
        "PELMORA::HOSTEL::CommandCheckIn::make",
        "PELMORA::HOSTEL::CommandCheckIn::operator()",
        "PELMORA::HOSTEL::CommandCheckIn::operator<",
        "PELMORA::HOSTEL::CommandCheckIn::pass",
        "PELMORA::HOSTEL::CommandCheckIn::withLambda",
        "PELMORA::HOSTEL::CommandCheckIn::~CommandCheckIn",
    };
    EXPECT_EQ(CommandCheckIn::names, expected);
    EXPECT_STREQ(GlobalFunction(0), "GlobalFunction");
    EXPECT_STREQ(FreeFunction(), "{anonymous}::FreeFunction");
}
