// placeholder: replaced by the speech engine
#include "speech.h"
namespace PELMORA {
TTSToWav::~TTSToWav() = default;
std::set<std::string> TTSToWav::ListVoices() { return {}; }
bool TTSToWav::SpeakToFile(const std::string&, const std::string&, const std::string&) { return false; }
}  // namespace PELMORA
namespace ROOMSEED {
void PostTestVoiceMessage(const std::string&, const std::string&) {}
}  // namespace ROOMSEED
