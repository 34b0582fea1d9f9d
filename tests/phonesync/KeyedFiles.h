#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Attachment files made for one attachment key, as the attachment-round tests
// of every phone family write and read them: after a sync each side must hold
// the file its record's key was made for.

// What a file made for the key holds once deciphered.
std::string PlainFor(const std::string& key);

// Writes the record's attachment file into the folder, enciphered with the
// key; `scratch` holds the plain text meanwhile. Without `content`, the file
// holds PlainFor(key).
void WriteKeyedFile(const std::filesystem::path& folder, std::int32_t duid, const std::string& key,
                    const std::filesystem::path& scratch, const std::string& content = {});

// The folder's file of the record deciphered with the key, zero padding cut;
// "-" when there is no file, "empty" for an empty one, "undecipherable" when
// the key does not open it.
std::string DecipheredFile(const std::filesystem::path& folder, std::int32_t duid, const std::string& key,
                           const std::filesystem::path& scratch);
