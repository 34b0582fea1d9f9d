#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageIds.h"
#include "platform/UIServices.h"

// The program's message texts, keyed by their numbers. These numbers are
// string ids only: command ids are a separate set, and some numbers are used
// by both (32792 is a message and a menu command).
enum class UIIcon { None, Information, Warning, Error, Question };

struct MessageEntry {
    int id;
    std::wstring_view text;
    UIButtons buttons; // the buttons the message is shown with
    UIIcon icon;
};

// Every message, ordered by number.
std::span<const MessageEntry> AllMessages();
// Null for a number the table does not hold.
const MessageEntry* FindMessage(int id);

// The text of message `id`: its `%s` places take `args` in order (missing
// ones stay empty); the blocked-account message ends in the support address.
// Empty for an unknown number.
std::wstring MessageText(int id, const std::vector<std::wstring>& args = {});

// Shows message `id` with the buttons the table gives it.
UIAnswer ShowTableMessage(int id, const std::vector<std::wstring>& args = {});

// The caption of every message box.
inline constexpr std::wstring_view kApplicationTitle = L"Tarnwick Vault";
