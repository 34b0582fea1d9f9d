#include <cstdio>

// Until the main window exists the program only says what it holds.
int main()
{
    std::printf("Tarnwick Vault %s\n", TW_VERSION_TEXT);
    std::printf("The window application is not built yet. This build holds the core libraries:\n"
                "  - Blowfish cipher, password check value, UTF-8 and ANSI text conversions\n"
                "Run scripts/test to build and run the test suite.\n");
    return 0;
}
