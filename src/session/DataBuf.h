#pragma once

#include <cstddef>
#include <streambuf>

// A read-only stream buffer over bytes the caller owns (a reply text), so a
// JSON reader can take them through an input stream without a copy. The
// bytes must outlive the buffer.
class DataBuf : public std::streambuf {
public:
    DataBuf(const char* data, std::size_t length)
    {
        // The get area never writes through these pointers.
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + length);
    }
};
