// Checks minisign signatures of files the program is about to unpack or run.
#pragma once

#include <string>

#include "app/result.h"

// Verifies that signature_text (the content of a ".minisig" file) is a valid
// signature of the file at path by the key whose base64 line is public_key.
// Only the hashed form "ED" (Ed25519 over the BLAKE2b-512 digest of the file)
// is accepted, and the trusted comment's global signature must hold too.
Status verify_minisign(const std::string& path, const std::string& signature_text,
                       const std::string& public_key);
