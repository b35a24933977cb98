/*
 * Speaks text into 8 kHz mono mu-law WAV files with espeak-ng when built with
 * ROOMSEED_HAVE_ESPEAK, and uses that to post spoken test messages. SpeakToFile locks the Engine
 * singleton, lets Ready start or restart it, selects a voice and gathers samples through the
 * Collect callback. After releasing the lock it resamples with libsamplerate, encodes each sample
 * with MuLaw, wraps the bytes with WaveFile and writes them. Without espeak, ListVoices is empty
 * and SpeakToFile fails, so PostTestVoiceMessage logs and stops. PostTestVoiceMessage reserves a
 * unique file, speaks into it with the first listed voice and hands it on with DeliverMessageFile.
 */
#include "speech.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/msgserver.h"
#include "module_id.h"
#include "platform/paths.h"
#include "platform/settings.h"

#if defined(ROOMSEED_HAVE_ESPEAK)
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <samplerate.h>
#endif

namespace {

using ROOMSEED::kRoomseedModule;
// Defined outside the espeak block because SpeechText trims to it whether or not the engine is
// built in.
constexpr std::size_t kMaxSpokenBytes = 4095;

#if defined(ROOMSEED_HAVE_ESPEAK)

// The file format: mu-law (format tag 7), mono, 8000 samples a second, one byte each.
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kChannels = 1;
constexpr uint32_t kSampleRate = 8000;
constexpr uint16_t kBitsPerSample = 8;
constexpr uint16_t kBlockAlign = 1;
constexpr uint32_t kFormatChunkSize = 18;  // the format with its (zero) extra-bytes count

// Little-endian, low byte first: 0x1234 gives 0x34 then 0x12.
void PutLE16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

void PutLE32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// The whole file: RIFF header, format chunk, data chunk (padded to an even size).
std::string WaveFile(const std::vector<uint8_t>& data) {
    const uint32_t dataSize = static_cast<uint32_t>(data.size());
    // pad is 1 for an odd size: RIFF chunks must end on an even byte.
    const uint32_t pad = dataSize & 1u;
    std::string out;
    // 46 header bytes: 12 for RIFF/size/WAVE, 26 for the format chunk (8 + 18), 8 for the data
    // chunk header.
    out.reserve(46 + data.size() + pad);
    out += "RIFF";
    // The RIFF size counts everything after its first 8 bytes. With 3 data bytes: 4 + 26 + (8 + 3
    // + 1) = 42, in a 50-byte file.
    PutLE32(out, 4 + (8 + kFormatChunkSize) + (8 + dataSize + pad));
    out += "WAVE";
    out += "fmt ";
    PutLE32(out, kFormatChunkSize);
    PutLE16(out, kFormatMuLaw);
    PutLE16(out, kChannels);
    PutLE32(out, kSampleRate);
    // Byte rate: 8000 × 1 = 8000 bytes a second, since each frame is one byte.
    PutLE32(out, kSampleRate * kBlockAlign);
    PutLE16(out, kBlockAlign);
    PutLE16(out, kBitsPerSample);
    PutLE16(out, 0);
    out += "data";
    // The data size excludes the pad byte, which is written but not counted.
    PutLE32(out, dataSize);
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    if (pad != 0) out += '\0';
    return out;
}

// A failure to open, write or close falls through to the log line, and removal of the partial file
// is then attempted with its own error ignored.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    const std::string native = PLATFORM::NativePath(path);
    {
        std::ofstream out(native, std::ios::binary | std::ios::trunc);
        if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (out) out.close();
        // Checked after close, so an error while flushing also counts as failure.
        if (out) return true;
    }
    TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Unable to write %s.", PL_FUNC, __LINE__, native.c_str());
    std::error_code ec;
    std::filesystem::remove(native, ec);
    return false;
}

// The engine's default voice, used whenever no name selects another.
constexpr char kDefaultVoice[] = "en";

// description is built in Ready and matched by name; identifier is what espeak_SetVoiceByName
// receives.
struct EngineVoice {
    std::string description;
    std::string identifier;
};

// The process's espeak-ng engine. espeak-ng keeps global state, so every call into it happens
// under mutex.
class Engine {
public:
    // A function-local static: built on first use and shared by every caller for the whole
    // process.
    static Engine& Instance() {
        static Engine engine;
        return engine;
    }

    std::mutex mutex;

    // Under mutex: starts the engine for the configured data folder. False when it cannot start.
    bool Ready() {
        // The setting is read on every call, so a changed SpeechDataPath restarts the engine on
        // the next use.
        const std::string path = PLATFORM::StandInSetting("SpeechDataPath", "");
        // Once tried with this path, the cached result returns, a failed start included. There is
        // no retry until the path changes.
        if (tried_ && path == path_) return ready_;
        // The previous engine is shut down before any state is reset and espeak is initialised
        // again.
        if (initialised_) espeak_ng_Terminate();
        tried_ = true;
        initialised_ = false;
        ready_ = false;
        path_ = path;
        voices_.clear();
        rate_ = 0;

        // An empty setting passes nullptr, so espeak-ng uses its own data location.
        espeak_ng_InitializePath(path.empty() ? nullptr : path.c_str());
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (context != nullptr) espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK) {
            LogStatus(status, "start");
            return false;
        }
        // Set as soon as Initialize succeeds, so a later restart terminates the engine even if
        // output setup below fails.
        initialised_ = true;
        // Synchronous output makes espeak_Synth deliver every sample through the callback before
        // it returns. That is why Synthesize can clear collecting_ right afterwards.
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status != ENS_OK) {
            LogStatus(status, "open the output of");
            return false;
        }
        // A non-positive rate leaves ready_ false; later calls with the same path then report the
        // engine as not ready.
        rate_ = espeak_ng_GetSampleRate();
        if (rate_ <= 0) return false;
        espeak_SetSynthCallback(&Engine::Collect);

        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (std::size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
            const espeak_VOICE* voice = list[i];
            if (voice->name == nullptr || voice->identifier == nullptr) continue;
            std::string name = PLUTIL::Trim(voice->name, " ");
            if (name.empty()) continue;
            // Blanks become underscores so VoiceNameOf, which stops at a blank, returns the whole
            // name. "English (America)" with languages "\x05en-us" gives "eSpeak English_(America)
            // - en-us".
            for (char& c : name)
                if (c == ' ') c = '_';
            // languages: a priority byte, then the first language name.
            std::string language;
            // +1 skips the priority byte; reading stops at the first NUL, so only the first
            // language is taken.
            if (voice->languages != nullptr && voice->languages[0] != '\0') language = voice->languages + 1;
            const std::string description = "eSpeak " + name + " - " + language;
            voices_.push_back(EngineVoice{description, voice->identifier});
        }
        ready_ = true;
        return true;
    }

    const std::vector<EngineVoice>& Voices() const { return voices_; }
    int Rate() const { return rate_; }

    // Under mutex: the first voice whose description selects the name; nullptr for none.
    const EngineVoice* Find(const std::string& voiceName) const {
        // An empty name never matches, so SelectVoice keeps the default voice.
        if (voiceName.empty()) return nullptr;
        for (const EngineVoice& voice : voices_)
            if (PELMORA::TTSToWav::DescriptionMatches(voice.description, voiceName)) return &voice;
        return nullptr;
    }

    // Under mutex: the voice of the name, else the default voice.
    void SelectVoice(const std::string& voiceName) {
        // The default is selected first, so a voice chosen by an earlier call never carries over
        // to a name that matches nothing.
        espeak_SetVoiceByName(kDefaultVoice);
        const EngineVoice* voice = Find(voiceName);
        if (voice == nullptr) return;
        if (espeak_SetVoiceByName(voice->identifier.c_str()) != EE_OK) {
            TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Voice %s could not be selected.", PL_FUNC, __LINE__,
                      voice->identifier.c_str());
            espeak_SetVoiceByName(kDefaultVoice);
        }
    }

    // Under mutex: the samples of the text at Rate(); false when synthesis failed.
    bool Synthesize(const std::string& text, std::vector<int16_t>& samples) {
        samples.clear();
        collecting_ = &samples;
        // The length counts the terminating NUL; position 0 with POS_CHARACTER starts at the first
        // character. Collect appends into samples while collecting_ points at it.
        const espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                                 espeakCHARS_AUTO, nullptr, nullptr);
        collecting_ = nullptr;
        if (result != EE_OK) {
            TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Speech synthesis failed (%d).", PL_FUNC, __LINE__,
                      static_cast<int>(result));
            return false;
        }
        return true;
    }

private:
    // Returning 0 lets synthesis go on. Samples that arrive while collecting_ is null are dropped.
    static int Collect(short* wav, int count, espeak_EVENT*) {
        std::vector<int16_t>* out = Instance().collecting_;
        if (wav != nullptr && count > 0 && out != nullptr) out->insert(out->end(), wav, wav + count);
        return 0;
    }

    void LogStatus(espeak_ng_STATUS status, const char* what) {
        // Zeroed so the text stays terminated even if no message is written into it.
        char text[256] = {0};
        espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Unable to %s the speech engine: %s", PL_FUNC, __LINE__,
                  what, text);
    }

    bool tried_ = false;
    bool initialised_ = false;
    bool ready_ = false;
    std::string path_;
    int rate_ = 0;
    std::vector<EngineVoice> voices_;
    // Non-null only during Synthesize, and always under mutex.
    std::vector<int16_t>* collecting_ = nullptr;
};

// The samples at 8000 Hz.
bool ResampleTo8000(const std::vector<int16_t>& in, int rate, std::vector<int16_t>& out) {
    // Already 8000 Hz, or nothing to convert: copied unchanged.
    if (rate == static_cast<int>(kSampleRate) || in.empty()) {
        out = in;
        return true;
    }
    std::vector<float> input(in.size());
    src_short_to_float_array(in.data(), input.data(), static_cast<int>(in.size()));
    // At 22050 Hz the ratio is 8000 / 22050 ≈ 0.363. 22050 samples expect about 8000 out, and the
    // buffer holds 8064 for rounding slack.
    const double ratio = static_cast<double>(kSampleRate) / rate;
    std::vector<float> output(static_cast<std::size_t>(static_cast<double>(in.size()) * ratio) + 64);
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.data_out = output.data();
    data.output_frames = static_cast<long>(output.size());
    data.src_ratio = ratio;
    // The whole signal goes in one call, as the final block of a one-channel stream.
    data.end_of_input = 1;
    const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
    if (error != 0) {
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Resampling failed: %s", PL_FUNC, __LINE__,
                  src_strerror(error));
        return false;
    }
    // Trimmed to the frames actually generated, which can be fewer than the buffer holds.
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    src_float_to_short_array(output.data(), out.data(), static_cast<int>(out.size()));
    return true;
}

#endif  // ROOMSEED_HAVE_ESPEAK

}  // namespace

namespace PELMORA {

TTSToWav::~TTSToWav() = default;

// "eSpeak English_(America) - en-us" gives "English_(America)". "eSpeak X" has no second blank, so
// the rest, "X", is returned.
std::string TTSToWav::VoiceNameOf(const std::string& description) {
    const std::size_t first = description.find(' ');
    if (first == std::string::npos) return description;
    const std::size_t next = description.find(' ', first + 1);
    return description.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
}

bool TTSToWav::DescriptionMatches(const std::string& description, const std::string& voiceName) {
    if (description == voiceName) return true;
    // The blanks on both sides keep "English" from matching "English_(America)". The trailing
    // language has no blank after it, so it matches only as the whole description.
    return description.find(" " + voiceName + " ") != std::string::npos;
}

std::string TTSToWav::SpeechText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only CR LF pairs become one blank; a lone CR or LF is kept as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    if (out.size() > kMaxSpokenBytes) {
        std::size_t cut = kMaxSpokenBytes;
        // Back up over UTF-8 continuation bytes so no character is cut in half.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// Sample 0 becomes 0 + 0x84 = 132, whose highest set bit is bit 7. The loop stops at exponent 0,
// the mantissa is (132 >> 3) & 0x0F = 0, and the inverted result is 0xFF.
uint8_t TTSToWav::MuLaw(int16_t sample) {
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int value = sample;
    const int sign = value < 0 ? 0x80 : 0;
    // value is an int, so negating -32768 does not overflow; the clip below then limits it.
    if (sign != 0) value = -value;
    // Clipping at 32635 keeps value plus the bias within bit 14, the highest bit the exponent loop
    // tests.
    if (value > kClip) value = kClip;
    value += kBias;
    int exponent = 7;
    for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::set<std::string> TTSToWav::ListVoices() {
    std::set<std::string> names;
#if defined(ROOMSEED_HAVE_ESPEAK)
    Engine& engine = Engine::Instance();
    std::lock_guard<std::mutex> lock(engine.mutex);
    if (!engine.Ready()) return names;
    // The set drops duplicate names and keeps them sorted.
    for (const EngineVoice& voice : engine.Voices()) names.insert(VoiceNameOf(voice.description));
#endif
    return names;
}

std::string TTSToWav::VoiceIdentifierFor(const std::string& voiceName) {
#if defined(ROOMSEED_HAVE_ESPEAK)
    Engine& engine = Engine::Instance();
    std::lock_guard<std::mutex> lock(engine.mutex);
    if (!engine.Ready()) return std::string();
    const EngineVoice* voice = engine.Find(voiceName);
    return voice == nullptr ? std::string() : voice->identifier;
#else
    (void)voiceName;
    return std::string();
#endif
}

bool TTSToWav::SpeakToFile(const std::string& text, const std::string& path, const std::string& voiceName) {
#if defined(ROOMSEED_HAVE_ESPEAK)
    std::vector<int16_t> samples;
    int rate = 0;
    {
        Engine& engine = Engine::Instance();
        std::lock_guard<std::mutex> lock(engine.mutex);
        if (!engine.Ready()) return false;
        engine.SelectVoice(voiceName);
        if (!engine.Synthesize(SpeechText(text), samples)) return false;
        // Read under the lock because Ready can change the rate when it restarts the engine.
        rate = engine.Rate();
    }
    std::vector<int16_t> resampled;
    if (!ResampleTo8000(samples, rate, resampled)) return false;
    std::vector<uint8_t> data(resampled.size());
    for (std::size_t i = 0; i < resampled.size(); ++i) data[i] = MuLaw(resampled[i]);
    return WriteWholeFile(path, WaveFile(data));
#else
    (void)text;
    (void)path;
    (void)voiceName;
    return false;
#endif
}

}  // namespace PELMORA

namespace ROOMSEED {

const char* const kDefaultTestMessageText =
    "Hello this is a test message sent by the voicemail system for testing.";

namespace {

// Reserves a new file for the message: "msg" + stamp + ".wav", or with "-2", "-3" ... when
// that name is taken (several messages within one second). Empty when none could be made.
std::string ReserveMessageFile(const std::string& folder, const std::string& stamp) {
    // O_EXCL makes creation atomic, so two posts in the same second never share a file. The empty
    // file stays for SpeakToFile to truncate and fill.
    for (int n = 1; n <= 999; ++n) {
        const std::string path =
            folder + "\\msg" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".wav";
        const int fd = ::open(PLATFORM::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any error other than EEXIST ends the search at once, and the log line reports that
        // errno.
        if (errno != EEXIST) break;
    }
    TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Unable to create a message file in %s: %s", PL_FUNC,
              __LINE__, PLATFORM::NativePath(folder).c_str(), std::strerror(errno));
    return std::string();
}

}  // namespace

void PostTestVoiceMessage(const std::string& mailbox, const std::string& text) {
    const std::string spoken = text.empty() ? std::string(kDefaultTestMessageText) : text;
    // The stamp resolves to seconds, which is why ReserveMessageFile adds "-2", "-3" ... for
    // messages within one second.
    const std::string stamp = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%m%d%H%M%S");
    // Voices are listed before any folder or file is made, so without a speech engine nothing is
    // left on disk.
    const std::set<std::string> voices = PELMORA::TTSToWav::ListVoices();
    if (voices.empty()) {
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) No speech voice installed; no test message for %s.",
                  PL_FUNC, __LINE__, mailbox.c_str());
        return;
    }

    const std::string folder = PLUTIL::GetDataPath("\\VMUSER\\MESSAGES");
    std::error_code ec;
    // Errors are ignored here; a missing folder makes ReserveMessageFile fail and log.
    std::filesystem::create_directories(PLATFORM::NativePath(folder), ec);
    const std::string path = ReserveMessageFile(folder, stamp);
    if (path.empty()) return;
    // The set is sorted, so the alphabetically first voice name speaks.
    if (!PELMORA::TTSToWav::SpeakToFile(spoken, path, *voices.begin())) {
        // The reserved file is removed when speaking fails, so no empty message stays behind.
        std::filesystem::remove(PLATFORM::NativePath(path), ec);
        return;
    }

    const auto size = std::filesystem::file_size(PLATFORM::NativePath(path), ec);
    // The length in seconds is file bytes / 4000, or 0 when the size cannot be read: a 16000-byte
    // file gives 4.
    const int32_t seconds = ec ? 0 : static_cast<int32_t>(size / 4000u);
    DeliverMessageFile(path, seconds, mailbox, std::string(), 0, std::string());
}

}  // namespace ROOMSEED
