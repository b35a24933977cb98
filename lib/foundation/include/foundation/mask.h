#pragma once
// Masking of secrets before a text is logged, shown or pushed: trace files and the activity
// stream can be read by whoever listens, so passwords, API keys, tokens and webhook URLs never
// go there in the clear.
#include <string>

namespace PLUTIL {

// What every masked value becomes.
extern const char* const kSecretMask;   // "****"

// A secret value on its own: "****", or "" for an empty value (so "no password" stays visible).
std::string MaskSecret(const std::string& value);

// True when a key names a secret (the keys MaskSecrets masks the value of; any case).
bool IsSecretKey(const std::string& key);

// A copy of text with the secrets inside replaced by "****":
// - the value after a key that names a secret (password, passwd, pwd, pass, pin, secret, token,
//   api key, auth, authorization, credential, signature, webhook ...; any case), in the forms
//   key=value, key: value, "key":"value", 'key': 'value' and <key>value</key>;
// - the credential after "Bearer " or "Basic ";
// - the password of a URL's user information (scheme://user:password@host);
// - everything after the host of a webhook URL (one whose text holds "hook").
std::string MaskSecrets(const std::string& text);

}  // namespace PLUTIL
