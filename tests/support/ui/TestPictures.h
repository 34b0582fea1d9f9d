#pragma once

#include <filesystem>
#include <string_view>

// Where window tests write the pictures they take for people to look at:
// "test-pictures" in the build folder, whatever folder the test runs in, so
// a test run from the source tree leaves no picture there to be committed.
// The folder is made on first use.
std::filesystem::path TestPicturePath(std::string_view name);
