#pragma once
// Text spoken into mu-law WAV files, and test voice messages delivered through the message server.
#include <set>
#include <string>

namespace PELMORA {

class TTSToWav {
public:
    virtual ~TTSToWav();
    // The installed voices' names, ascending; empty without a speech engine.
    static std::set<std::string> ListVoices();
    // True when the text was spoken into the file (mu-law, 8000 Hz, mono, 8 bits).
    static bool SpeakToFile(const std::string& text, const std::string& path, const std::string& voiceName);
};

}  // namespace PELMORA

namespace ROOMSEED {

// Speaks text (a default text when empty) into a new message file under the data folder and
// hands it to the message server for the mailbox. Nothing without a voice.
void PostTestVoiceMessage(const std::string& mailbox, const std::string& text);

}  // namespace ROOMSEED
