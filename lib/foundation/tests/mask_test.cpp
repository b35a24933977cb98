// Secrets never reach a log line in the clear.
#include "foundation/mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MaskCase {
    const char* input;
    const char* expected;
};

TEST(MaskSecrets, Table) {
    const MaskCase cases[] = {
        {"password=4786&user=jo", "password=****&user=jo"},
        {"Password: hunter2 next", "Password: **** next"},
        {"{\"apiKey\":\"abc123\",\"room\":\"101\"}", "{\"apiKey\":\"****\",\"room\":\"101\"}"},
        {"{'auth_token': 'x\\'y', 'n': 1}", "{'auth_token': '****', 'n': 1}"},
        {"<Password>s3cret</Password><Room>12</Room>", "<Password>****</Password><Room>12</Room>"},
        {"Authorization: Bearer eyJhbGciOi.xyz", "Authorization: Bearer ****"},
        {"header Basic dXNlcjpwYXNz end", "header Basic **** end"},
        {"GET https://api.example.test/v1?token=abc&room=5", "GET https://api.example.test/v1?token=****&room=5"},
        {"https://jo:pa55@mail.example.test/inbox", "https://jo:****@mail.example.test/inbox"},
        {"post to https://hooks.example.test/services/T00/B00/XXXX now",
         "post to https://hooks.example.test/**** now"},
        {"\"webhook_url\":\"https://x.test/a\"", "\"webhook_url\":\"****\""},
        {"client_secret = abc; pin=1234", "client_secret = ****; pin=****"},
        // A JSON body carried inside a JSON string.
        {"{\"body\":\"{\\\"password\\\":\\\"hunter2\\\",\\\"pin\\\":1234}\"}",
         "{\"body\":\"{\\\"password\\\":\\\"****\\\",\\\"pin\\\":****}\"}"},
        // An object after a key word keeps its text; its own secret keys are masked.
        {"dup key: { _id: \"joe\" }", "dup key: { _id: \"joe\" }"},
        {"{\"key\" : { \"token\" : \"t1\" }}", "{\"key\" : { \"token\" : \"****\" }}"},
        // Nothing secret: unchanged.
        {"Room 101 checked in (Passed: 3), spin=2", "Room 101 checked in (Passed: 3), spin=2"},
        {"http://127.0.0.1:8080/rooms/101", "http://127.0.0.1:8080/rooms/101"},
        {"", ""},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(PLUTIL::MaskSecrets(c.input), c.expected) << c.input;
        // Masked text passes again unchanged (callers may have masked it already).
        EXPECT_EQ(PLUTIL::MaskSecrets(c.expected), c.expected) << c.expected;
    }
}

TEST(MaskSecrets, SingleValue) {
    EXPECT_EQ(PLUTIL::MaskSecret("4786"), "****");
    EXPECT_EQ(PLUTIL::MaskSecret(""), "");
}

}  // namespace
