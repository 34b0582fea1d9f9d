#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "app/ui/WindowDump.h"
#include "controls/ModalStack.h"
#include "support/ui/EventPump.h"
#include "support/ui/UserInput.h"

namespace {

// A message box of the toolkit runs outside our windows; the picture still
// tells it from the modal stack, its buttons as a person reads them.
TEST(WindowDumpTest, AnOpenMessageBoxShowsWithItsMessageAndButtons)
{
    wxMessageDialog box(nullptr, "Would you like to save your changes?", "Tarnwick Vault",
                        wxYES_NO | wxCANCEL | wxICON_QUESTION);
    const std::string question = "wxMessageDialog title=\"Tarnwick Vault\" message=\"Would you like to save your "
                                 "changes?\" buttons=\"Yes|No|Cancel\" modal";
    EXPECT_EQ(DescribeShownWindows().find("wxMessageDialog"), std::string::npos);
    ASSERT_TRUE(CModalStack::Get().Enter(static_cast<wxWindow*>(&box)));
    EXPECT_NE(DescribeShownWindows().find(question), std::string::npos) << DescribeShownWindows();
    CModalStack::Get().Exit(static_cast<wxWindow*>(&box));
    EXPECT_EQ(DescribeShownWindows().find("wxMessageDialog"), std::string::npos);
}

// The open popup menu shows with its entries and the highlighted one, a
// submenu after it, and nothing once it closed.
TEST(WindowDumpTest, TheOpenMenuShowsItsEntriesAndHighlight)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "tw-window-dump-test.txt";
    setenv("TW_TEST_WINDOW_DUMP", file.c_str(), 1);
    InstallWindowDumpOnSignal();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Menus");
    wxMenu menu;
    auto* sub = new wxMenu;
    sub->Append(wxID_ANY, "CSV");
    menu.AppendSubMenu(sub, "Import");
    menu.AppendSeparator();
    const int exitId = menu.Append(wxID_ANY, "E&xit")->GetId();
    const auto send = [frame](wxEventType type, int id, wxMenu* which) {
        wxMenuEvent event(type, id, which);
        frame->HandleWindowEvent(event);
    };
    send(wxEVT_MENU_OPEN, -1, &menu);
    send(wxEVT_MENU_HIGHLIGHT, exitId, &menu);
    EXPECT_NE(DescribeShownWindows().find("menu entries=\"Import|Exit\" highlighted=\"Exit\""), std::string::npos)
        << DescribeShownWindows();
    send(wxEVT_MENU_OPEN, -1, sub);
    EXPECT_NE(DescribeShownWindows().find("menu entries=\"CSV\""), std::string::npos);
    send(wxEVT_MENU_CLOSE, -1, &menu);
    EXPECT_EQ(DescribeShownWindows().find("menu entries"), std::string::npos);
    StopWindowDump();
    unsetenv("TW_TEST_WINDOW_DUMP");
    std::filesystem::remove(file.string() + ".ready");
    frame->Destroy();
}

// "focused" names the control its window gives the keys even while another
// window holds the keyboard; "active" tells which window that is, so a test
// types only once its keys will arrive.
TEST(WindowDumpTest, OnlyTheWindowHoldingTheKeyboardShowsActive)
{
    auto* first = new wxFrame(nullptr, wxID_ANY, "First");
    auto* second = new wxFrame(nullptr, wxID_ANY, "Second");
    ASSERT_TRUE(ShowAtCorner(first));
    ASSERT_TRUE(ShowAtCorner(second));
    const auto holds = [](const char* title, const char* other) {
        const std::string picture = DescribeShownWindows();
        return picture.find("title=\"" + std::string(title) + "\" active") != std::string::npos &&
               picture.find("title=\"" + std::string(other) + "\" active") == std::string::npos;
    };
    for (const auto& [top, title, other] :
         {std::tuple{first, "First", "Second"}, std::tuple{second, "Second", "First"}}) {
        top->Raise();
        const char* const mine = title;
        const char* const theirs = other;
        EXPECT_TRUE(PumpUntil([&] { return holds(mine, theirs); })) << DescribeShownWindows();
    }
    first->Destroy();
    second->Destroy();
}

} // namespace
