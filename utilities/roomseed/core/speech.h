#pragma once
// Text spoken into mu-law WAV files, and test voice messages delivered through the message server.
//
// The speech engine is espeak-ng, started once per process (again only when the [Stand-in]
// setting "SpeechDataPath" changes: the folder holding "espeak-ng-data", empty for the library's
// own). Each espeak-ng voice gets the description "eSpeak " + its name with blanks as "_" +
// " - " + its first language, so its listed name is that underscored name ("English_(America)").
// Every engine call runs under one process-wide lock, so any thread may speak.
#include <cstdint>
#include <set>
#include <string>

namespace PELMORA {

class TTSToWav {
public:
    virtual ~TTSToWav();
    // The installed voices' names, ascending; empty without a speech engine.
    static std::set<std::string> ListVoices();
    // True when the text was spoken into the file (mu-law, 8000 Hz, mono, 8 bits). A voice name
    // that matches no voice speaks with the engine's default voice.
    static bool SpeakToFile(const std::string& text, const std::string& path, const std::string& voiceName);

    // The name of a voice description: the text after its first blank up to the next blank; the
    // whole description when it has no blank.
    static std::string VoiceNameOf(const std::string& description);
    // A description selects the name when it equals it or holds it with a blank on each side.
    static bool DescriptionMatches(const std::string& description, const std::string& voiceName);
    // The text as spoken: every CR LF pair one blank, at most 4095 bytes (never half a UTF-8
    // character).
    static std::string SpeechText(const std::string& text);
    // The espeak-ng voice (its identifier, "gmw/de") that speaks for the name; empty for the
    // engine's default voice (no name, or no description selects it).
    static std::string VoiceIdentifierFor(const std::string& voiceName);
    // G.711 mu-law of one 16-bit linear sample.
    static uint8_t MuLaw(int16_t sample);
};

}  // namespace PELMORA

namespace ROOMSEED {

// Spoken when PostTestVoiceMessage is given no text.
extern const char* const kDefaultTestMessageText;

// Speaks text (a default text when empty) into a new message file under the data folder
// ("\VMUSER\MESSAGES\msg" + "%m%d%H%M%S" + ".wav"; the folder is made when missing, and a name
// taken in the same second gets "-2", "-3" ... before ".wav") and hands it to the message server
// for the mailbox (request 3, length = bytes / 4000). Nothing without a voice.
void PostTestVoiceMessage(const std::string& mailbox, const std::string& text);

}  // namespace ROOMSEED
