#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>

// Window tests: the same private HOME and XDG folders as every test process,
// wxWidgets started on this thread with an active event loop, and the tests
// run from inside it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    std::string pattern = (std::filesystem::temp_directory_path() / "tw-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    const std::filesystem::path root = pattern;
    const auto home = root / "home";
    std::filesystem::create_directories(home / "Documents");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);

    int result = 2;
    {
        wxApp::SetInstance(new wxApp());
        int wxArgc = 1;
        char* wxArgv[] = {argv[0], nullptr};
        wxInitializer init(wxArgc, wxArgv);
        if (!init.IsOk())
            return 2;
        wxInitAllImageHandlers();
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
