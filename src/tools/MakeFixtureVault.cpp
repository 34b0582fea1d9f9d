// Makes the fictional fixture vault under the HOME it is given, for window
// tests and for trying the program: `tw-make-fixture <home folder>`.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture/FixtureVault.h"
#include "storage/CurrentDatabase.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <home folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = std::filesystem::absolute(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(home, error);
    // Every folder of the program follows HOME; the XDG ones must not point elsewhere.
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    std::string reason;
    if (!MakeFixtureVault(reason)) {
        std::fprintf(stderr, "the fixture vault could not be made: %s\n", reason.c_str());
        return 1;
    }
    std::printf("%s\n", GetCurrentDatabasePath().c_str());
    return 0;
}
