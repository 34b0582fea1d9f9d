#pragma once

#include <memory>
#include <string>

#include "platform/TextConversion.h"

// Values built into the program that installations and peers must agree on.
// They are settings so that tests and deployments can change them; the
// defaults are the values every installation uses.
struct ProgramSettings {
    // Keys the system cipher (texts the program keeps for itself, phone sync,
    // sharing payload, identity fields of cloud requests): 16 printable ASCII
    // characters, the same in every installation and peer.
    std::string systemKey = "Fh7#Tw2!kQ9zR4@m";
    // Enciphered under a password to make its 40-byte check value: 39
    // printable ASCII characters.
    std::string passwordCheckText = "Tarnwick Vault master password check v8";
    // Base address of the cloud service; endpoints follow "sync/".
    std::wstring webClientUrl = L"https://www.fernhollow.com/personal/webclient/";
    // Where a blocked account asks to be unblocked (the end of the blocked-
    // account message).
    std::wstring supportEmail = L"support@fernhollow.com";
    AnsiCodePage ansiCodePage = AnsiCodePage::Windows1252;
};

// Readers get an immutable snapshot; a change swaps the whole object.
std::shared_ptr<const ProgramSettings> GetProgramSettings();
void SetProgramSettings(ProgramSettings settings);
