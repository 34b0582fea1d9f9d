#pragma once

#include <filesystem>
#include <string>

// The bytes of a file as they are; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// The python3 the tests run their independent checks with.
std::string Python3();
