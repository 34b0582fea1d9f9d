#pragma once

#include <string_view>

#include "items/Bytes.h"

// The check value a vault keeps of its master password: the program's
// password check text enciphered with the password. The vault compares it on
// unlock; the application utility offers the same operation.
void MakePasswordCheckValue(std::string_view password, Bytes& checkValue);
