#include "platform/SecureMemory.h"

#include <string.h>

void SecureZero(void* data, std::size_t length)
{
    if (data != nullptr && length > 0)
        explicit_bzero(data, length);
}
