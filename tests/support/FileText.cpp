/*
 * Reads files whole for tests and picks the Python interpreter they start.
 */
#include "support/FileText.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Python3()
{
    // The bare name leaves the search to PATH.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}
