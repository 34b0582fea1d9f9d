#pragma once

#include <string_view>

// Whether no object or array of a JSON text lies deeper than `limit`. The
// tree reader recurses once per level, so a reply is checked before it.
inline bool JsonNestingWithin(std::string_view json, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }
    return true;
}
