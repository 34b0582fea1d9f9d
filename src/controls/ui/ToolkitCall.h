#pragma once

#include <dlfcn.h>

// A function of the toolkit the program already links, looked up at run
// time because wx does not wrap it; `slot` stays null where it is missing.
template <typename Function> bool FindToolkitCall(Function& slot, const char* name)
{
    slot = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    return slot != nullptr;
}
