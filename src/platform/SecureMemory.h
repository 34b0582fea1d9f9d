#pragma once

#include <cstddef>
#include <string>

// Clears memory in a way the optimiser may not drop.
void SecureZero(void* data, std::size_t length);

// Clears a string's characters (its whole capacity) and empties it.
template <typename Char>
void SecureClear(std::basic_string<Char>& text)
{
    text.resize(text.capacity());
    SecureZero(text.data(), text.size() * sizeof(Char));
    text.clear();
}
