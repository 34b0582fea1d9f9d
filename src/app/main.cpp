/*
 * Prints the version text and a fixed summary of the core library, then returns 0; it takes no
 * arguments and opens no vault, so a run has no effect beyond its output.
 */
#include <cstdio>

// Until the main window exists the program only says what it holds.
int main()
{
    std::printf("Tarnwick Vault %s\n", TW_VERSION_TEXT);
    std::printf("The window application is not built yet. This build holds the core library:\n"
                "  - the cipher, enciphered item texts, records, types, categories and their lists\n"
                "  - the vault file: loading and saving under a lock shared with other processes\n"
                "  - preferences, data folders, dates, identifiers, password generator, hashes,\n"
                "    attachment files, the log, and the reader of previous-generation vaults\n"
                "Run scripts/test to build and run the test suite.\n");
    return 0;
}
