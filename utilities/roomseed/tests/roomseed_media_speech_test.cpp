// Speech into mu-law WAV files and test voice messages: the file format, the voice names and
// their selection, the text rules, and the delivery to the message server on the hotel test bed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "libhostel/msgserver.h"
#include "platform/wintime.h"
#include "speech.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

using PELMORA::TTSToWav;
using TESTSUPPORT::HotelTestbed;
using TESTSUPPORT::TempDir;
using TESTSUPPORT::TempRegistry;

// Tests speech synthesis into mu-law WAV files, voice naming and selection, the text rules, and
// test voice messages posted to the message server on the hotel test bed. ReadFile loads a whole
// file, LE decodes its little-endian fields, and CheckedWaveData checks every header field before
// returning only the audio bytes. Both fixtures skip when ListVoices finds no voice, so their
// tests can assume an engine. RoomseedTestMessage keeps only the deliver-file requests the test
// server received, in arrival order. Its TearDown clears the test clock that one test fixes.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads width bytes from at, highest byte first, so bytes 40 1F 00 00 give 0x1F40 = 8000. at +
// width must lie within bytes; CheckedWaveData makes sure of this by checking for 46 bytes first.
uint32_t LE(const std::string& bytes, std::size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The data bytes of a file written by SpeakToFile, after checking every header field.
std::string CheckedWaveData(const std::string& path) {
    const std::string file = ReadFile(path);
    // 46 bytes is the smallest file: 12 for RIFF and WAVE, 8 for the fmt chunk head, 18 for its
    // body, and 8 for the data chunk head.
    EXPECT_GE(file.size(), 46u) << path;
    // Returning here keeps the LE reads below from running past a short file.
    if (file.size() < 46) return std::string();
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size counts every byte after its own 8-byte head.
    EXPECT_EQ(LE(file, 4, 4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 4), "WAVE");
    EXPECT_EQ(file.substr(12, 4), "fmt ");
    EXPECT_EQ(LE(file, 16, 4), 18u);    // the format without extra bytes
    EXPECT_EQ(LE(file, 20, 2), 7u);     // mu-law
    EXPECT_EQ(LE(file, 22, 2), 1u);     // mono
    EXPECT_EQ(LE(file, 24, 4), 8000u);  // samples a second
    EXPECT_EQ(LE(file, 28, 4), 8000u);  // bytes a second
    EXPECT_EQ(LE(file, 32, 2), 1u);     // block alignment
    EXPECT_EQ(LE(file, 34, 2), 8u);     // bits a sample
    EXPECT_EQ(LE(file, 36, 2), 0u);     // extra format bytes
    EXPECT_EQ(file.substr(38, 4), "data");
    const uint32_t dataSize = LE(file, 42, 4);
    // An odd data size is followed by one pad byte; for example, dataSize 8001 needs a file of 46
    // + 8001 + 1 = 8048 bytes.
    EXPECT_EQ(46u + dataSize + (dataSize & 1u), file.size());
    return file.substr(46, dataSize);
}

TEST(RoomseedSpeechText, VoiceNamesAndMatching) {
    struct Case {
        const char* description;
        const char* name;      // listed as
        const char* selector;  // a name given to the selection
        bool selects;
    };
    // The Annabel case shows a selector must equal the whole listed name, not a prefix of it; the
    // Afrikaans case shows the code after the dash does not select.
    const Case cases[] = {
        {"Microsoft Anna - English (United States)", "Anna", "Anna", true},
        {"Solo", "Solo", "Solo", true},                  // no blank: whole, matched by equality
        {"First Anna", "Anna", "Anna", false},           // one blank: listed, but no blank after it
        {"Microsoft Annabel - English", "Annabel", "Anna", false},
        {"eSpeak English_(America) - en-us", "English_(America)", "English_(America)", true},
        {"eSpeak Afrikaans - af", "Afrikaans", "af", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TTSToWav::VoiceNameOf(c.description), c.name) << c.description;
        EXPECT_EQ(TTSToWav::DescriptionMatches(c.description, c.selector), c.selects) << c.description;
    }
}

TEST(RoomseedSpeechText, SpokenText) {
    struct Case {
        std::string text;
        std::string spoken;
    };
    // 4094 + 3 bytes would pass the 4095-byte limit, so the whole sign is dropped rather than
    // split partway through its UTF-8 sequence.
    const std::string euro = "\xE2\x82\xAC";  // three UTF-8 bytes
    // Each CR LF pair becomes one blank, so two pairs give two blanks; a lone CR or LF stays as it
    // is.
    const Case cases[] = {
        {"Room\r\nservice", "Room service"},
        {"a\r\n\r\nb", "a  b"},
        {"a\n\rb\r", "a\n\rb\r"},  // only CR LF pairs
        {std::string(5000, 'x'), std::string(4095, 'x')},
        {std::string(4094, 'x') + euro, std::string(4094, 'x')},  // the euro sign would be cut
    };
    for (const Case& c : cases) EXPECT_EQ(TTSToWav::SpeechText(c.text), c.spoken) << c.text.substr(0, 12);
}

TEST(RoomseedSpeechText, MuLawOfKnownSamples) {
    // 0 and -1 differ only in the top bit of their codes; 32767 and 32635 share 0x80, so samples
    // above 32635 give the same code as 32635.
    const std::pair<int16_t, uint8_t> cases[] = {
        {0, 0xFF}, {-1, 0x7F}, {1000, 0xCE}, {-1000, 0x4E}, {32767, 0x80}, {-32768, 0x00}, {32635, 0x80},
    };
    for (const auto& [sample, code] : cases) EXPECT_EQ(TTSToWav::MuLaw(sample), code) << sample;
}

class RoomseedSpeech : public ::testing::Test {
protected:
    void SetUp() override {
        voices_ = TTSToWav::ListVoices();
        // A machine without an engine skips these tests rather than failing them.
        if (voices_.empty()) GTEST_SKIP() << "no speech engine on this machine";
    }

    // Writes into the temporary folder and returns the checked audio bytes; an empty voice, like
    // an unknown one, still yields audio.
    std::string Speak(const std::string& text, const std::string& voice, const std::string& name) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(TTSToWav::SpeakToFile(text, path, voice));
        return CheckedWaveData(path);
    }

    TempDir dir_{"speech"};
    std::set<std::string> voices_;
};

TEST_F(RoomseedSpeech, VoicesAreListedByName) {
    // Dereferencing begin() is fine here because SetUp skipped the test when the set was empty.
    EXPECT_TRUE(voices_.count("English_(Great_Britain)")) << *voices_.begin();
    for (const std::string& name : voices_) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
    }
}

TEST_F(RoomseedSpeech, TextIntoMuLawWave) {
    const std::string data = Speak("Hello, this is room twelve oh two.", "", "hello.wav");
    // Spoken audio is a good second long; silence would be a run of 0xFF.
    EXPECT_GT(data.size(), 4000u);
    // At 8000 bytes a second, 4000 bytes is half a second and the upper bound is ten seconds.
    EXPECT_LT(data.size(), 8000u * 10);
    EXPECT_NE(data.find_first_not_of('\xFF'), std::string::npos);
}

TEST_F(RoomseedSpeech, VoiceSelectedByName) {
    const std::pair<const char*, const char*> cases[] = {
        {"German", "gmw/de"}, {"English_(Great_Britain)", "gmw/en"}, {"Germ", ""}, {"No_Such_Voice", ""}, {"", ""},
    };
    // Partial names, unknown names and the empty name all give an empty identifier.
    for (const auto& [name, identifier] : cases) EXPECT_EQ(TTSToWav::VoiceIdentifierFor(name), identifier) << name;
    // Every listed name selects its own voice.
    std::set<std::string> identifiers;
    // Non-empty and as many identifiers as names means no two listed names share a voice.
    for (const std::string& name : voices_) identifiers.insert(TTSToWav::VoiceIdentifierFor(name));
    EXPECT_EQ(identifiers.count(""), 0u);
    EXPECT_EQ(identifiers.size(), voices_.size());

    EXPECT_GT(Speak("Guten Tag, Zimmer zwölf", "German", "german.wav").size(), 4000u);
    EXPECT_GT(Speak("Guten Tag, Zimmer zwölf", "No_Such_Voice", "default.wav").size(), 4000u);
}

TEST_F(RoomseedSpeech, UnwritablePathFails) {
    // The failure also creates none of the missing folders.
    EXPECT_FALSE(TTSToWav::SpeakToFile("Hello", dir_.file("missing/folder/x.wav"), ""));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
}

TEST(RoomseedSpeechNoVoices, NoFileAndNoDelivery) {
    HotelTestbed bed;
    if (TTSToWav::ListVoices().empty()) GTEST_SKIP() << "no speech engine on this machine";
    TempDir empty("no-voices");
    // With the data path pointed at an empty folder, the engine lists no voices.
    bed.registry().setStandIn("SpeechDataPath", empty.path());

    EXPECT_TRUE(TTSToWav::ListVoices().empty());
    EXPECT_FALSE(TTSToWav::SpeakToFile("Hello", empty.file("x.wav"), ""));
    EXPECT_FALSE(std::filesystem::exists(empty.file("x.wav")));

    // Without voices, posting creates no message folder and sends no request.
    ROOMSEED::PostTestVoiceMessage("1202", "");
    EXPECT_FALSE(std::filesystem::exists(bed.dataFile("VMUSER/MESSAGES")));
    EXPECT_TRUE(bed.msgServer().requests().empty());

    // With the setting gone the engine's own voices come back.
    bed.registry().setStandIn("SpeechDataPath", "");
    EXPECT_FALSE(TTSToWav::ListVoices().empty());
}

class RoomseedTestMessage : public ::testing::Test {
protected:
    void SetUp() override {
        if (TTSToWav::ListVoices().empty()) GTEST_SKIP() << "no speech engine on this machine";
    }
    // Clearing the clock keeps a fixed time from reaching later tests.
    void TearDown() override { PLATFORM::SetTestClock(nullptr); }

    // The requests 3 the message server received.
    std::vector<TESTSUPPORT::MsgServerRequest> Deliveries() {
        // Only deliver-file requests count; other requests to the server are ignored.
        std::vector<TESTSUPPORT::MsgServerRequest> out;
        for (const auto& r : bed.msgServer().requests())
            if (r.Code() == MSGSERVER::kDeliverMessageFile) out.push_back(r);
        return out;
    }
    // The second text field carries the message file's path in the programs' backslash form.
    static std::string PathOf(const TESTSUPPORT::MsgServerRequest& r) {
        return r.TextAt(MSGSERVER::kText2Offset, MSGSERVER::kTextSize);
    }

    HotelTestbed bed;
};

TEST_F(RoomseedTestMessage, SpokenFileDeliveredToMailbox) {
    ASSERT_FALSE(std::filesystem::exists(bed.dataFile("VMUSER/MESSAGES")));
    ROOMSEED::PostTestVoiceMessage("1202", "");

    const auto requests = Deliveries();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    const std::string path = PathOf(r);
    // The data folder's path as the programs write it, with the month-to-second stamp.
    const std::regex name(std::regex_replace(bed.dataPath(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          R"(\\VMUSER\\MESSAGES\\msg[0-9]{10}\.wav)");
    // The data path is escaped first so its dots and backslashes match literally; regex_match
    // needs the whole path to fit.
    EXPECT_TRUE(std::regex_match(path, name)) << path;

    // The name after the last backslash is looked up in the test bed's native data folder.
    const std::string native = bed.dataFile("VMUSER/MESSAGES/" + path.substr(path.rfind('\\') + 1));
    const std::string data = CheckedWaveData(native);
    const auto size = std::filesystem::file_size(native);
    EXPECT_GE(size, 8000u);  // the default text takes seconds to say
    // The field holds the whole file size in 4000-byte units, half-seconds at 8000 bytes a second;
    // a 20046-byte file gives 5.
    EXPECT_EQ(r.Int32At(32), static_cast<int32_t>(size / 4000));
    EXPECT_EQ(r.TextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize), "1202");
    // The short text and the third text are left zero-filled, and the field at 40 is zero.
    EXPECT_TRUE(r.ZeroAt(MSGSERVER::kShortTextOffset, MSGSERVER::kShortTextSize));
    EXPECT_EQ(r.Int32At(40), 0);
    EXPECT_TRUE(r.ZeroAt(MSGSERVER::kText3Offset, MSGSERVER::kTextSize));
}

TEST_F(RoomseedTestMessage, OwnTextIsSpoken) {
    ROOMSEED::PostTestVoiceMessage("1201", "Hi");
    ROOMSEED::PostTestVoiceMessage("1202", "");
    const auto requests = Deliveries();
    ASSERT_EQ(requests.size(), 2u);
    // "Hi" is far shorter than the default sentence.
    EXPECT_LT(requests[0].Int32At(32), requests[1].Int32At(32));
    EXPECT_EQ(requests[0].TextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize), "1201");
}

TEST_F(RoomseedTestMessage, MessagesOfOneSecondKeepTheirOwnFiles) {
    // Every call sees the same millisecond, so all three messages get the same stamp.
    PLATFORM::SetTestClock([] { return int64_t(1765656690000); });  // one fixed second
    for (const char* mailbox : {"1201", "1202", "1203"}) ROOMSEED::PostTestVoiceMessage(mailbox, mailbox);

    const auto requests = Deliveries();
    ASSERT_EQ(requests.size(), 3u);
    std::set<std::string> paths;
    for (const auto& r : requests) paths.insert(PathOf(r));
    ASSERT_EQ(paths.size(), 3u);
    const std::string first = PathOf(requests[0]);
    // Files named in the same second get -2 and -3 before the extension; dropping the last 4
    // characters removes ".wav".
    EXPECT_EQ(PathOf(requests[1]), first.substr(0, first.size() - 4) + "-2.wav");
    EXPECT_EQ(PathOf(requests[2]), first.substr(0, first.size() - 4) + "-3.wav");
    for (const std::string& path : paths)
        EXPECT_TRUE(std::filesystem::exists(bed.dataFile("VMUSER/MESSAGES/" + path.substr(path.rfind('\\') + 1))));
}

TEST_F(RoomseedTestMessage, UnreachableServerKeepsTheFile) {
    // With no listener, delivery fails, but the spoken file must remain.
    bed.msgServer().stopListening();
    ROOMSEED::PostTestVoiceMessage("1202", "");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bed.dataFile("VMUSER/MESSAGES"))) {
        // More than the 46 header bytes means audio was written before delivery failed.
        EXPECT_GT(entry.file_size(), 46u);
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

}  // namespace
