/*
 * Sets the toolkit's default font family and reads back the family a widget draws in, through GTK,
 * GObject and Pango functions looked up by name. Both public functions share one table of
 * pointers, filled on first use, and do nothing or return an empty string when a pointer they need
 * is missing.
 */
#include "controls/ui/ProgramFont.h"

#include "controls/ui/ToolkitCall.h"

#include <wx/window.h>

namespace {

// Reached through the toolkit already loaded; a handful of calls need no
// headers of its own.
struct FontCalls {
    void* (*settings)() = nullptr;
    void (*getProperty)(void*, const char*, ...) = nullptr;
    void (*setProperty)(void*, const char*, ...) = nullptr;
    void (*freeText)(void*) = nullptr;
    void* (*pangoContext)(void*) = nullptr;
    void* (*contextFont)(void*) = nullptr;
    const char* (*fontFamily)(void*) = nullptr;

    static const FontCalls& Get()
    {
        // Lookup results are ignored here, so each caller must test the pointers it uses.
        static const FontCalls calls = [] {
            FontCalls c;
            const auto find = [](auto& slot, const char* name) { return FindToolkitCall(slot, name); };
            find(c.settings, "gtk_settings_get_default");
            find(c.getProperty, "g_object_get");
            find(c.setProperty, "g_object_set");
            find(c.freeText, "g_free");
            find(c.pangoContext, "gtk_widget_get_pango_context");
            find(c.contextFont, "pango_context_get_font_description");
            find(c.fontFamily, "pango_font_description_get_family");
            return c;
        }();
        return calls;
    }
};

// The size at the end of a font name such as "Cantarell 11".
std::string TrailingSize(const std::string& name)
{
    // "Cantarell 11" gives "11"; "Cantarell Bold" gives nothing, as "Bold" is no number, and so
    // does a name without a blank or ending in one.
    const auto blank = name.find_last_of(' ');
    if (blank == std::string::npos || blank + 1 == name.size())
        return {};
    const std::string size = name.substr(blank + 1);
    return size.find_first_not_of("0123456789.") == std::string::npos ? size : std::string();
}

} // namespace

void UseProgramFontFamily(const std::string& family)
{
    const FontCalls& calls = FontCalls::Get();
    if (!calls.settings || !calls.getProperty || !calls.setProperty || !calls.freeText)
        return;
    void* settings = calls.settings();
    if (settings == nullptr)
        return;
    // g_object_get hands out a copy of the string that the caller must free; the size is copied
    // out first, and g_free accepts null.
    char* current = nullptr;
    calls.getProperty(settings, "gtk-font-name", &current, nullptr);
    std::string size = current != nullptr ? TrailingSize(current) : std::string();
    calls.freeText(current);
    // With "Cantarell 11" set, only the family changes and 11 stays; 10 stands in when no size
    // could be read.
    const std::string name = family + " " + (size.empty() ? "10" : size);
    calls.setProperty(settings, "gtk-font-name", name.c_str(), nullptr);
}

std::string NativeFontFamily(wxWindow& window)
{
    const FontCalls& calls = FontCalls::Get();
    if (!calls.pangoContext || !calls.contextFont || !calls.fontFamily || window.GetHandle() == nullptr)
        return {};
    // Context, description and family name stay owned by the toolkit, so nothing is freed.
    void* context = calls.pangoContext(window.GetHandle());
    void* description = context != nullptr ? calls.contextFont(context) : nullptr;
    const char* family = description != nullptr ? calls.fontFamily(description) : nullptr;
    return family != nullptr ? family : "";
}
