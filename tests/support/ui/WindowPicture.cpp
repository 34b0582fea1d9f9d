/*
 * Copies pixels from a GDK window into a wxImage and saves that as PNG. Both public functions
 * first make sure the GDK calls were found, then differ only in the window they read: the
 * top-level's own or the root window. The calls are found at run time in the toolkit the process
 * has loaded.
 */
#include "support/ui/WindowPicture.h"

#include <dlfcn.h>

#include <type_traits>

#include <wx/image.h>
#include <wx/toplevel.h>

#include "app/ui/ResourceImage.h"

namespace {

// GDK's calls, from the toolkit already loaded.
struct GdkCalls {
    void* (*widgetWindow)(void*) = nullptr;
    void* (*rootWindow)() = nullptr;
    void* (*pixbufFromWindow)(void*, int, int, int, int) = nullptr;
    int (*width)(const void*) = nullptr;
    int (*height)(const void*) = nullptr;
    int (*rowstride)(const void*) = nullptr;
    int (*channels)(const void*) = nullptr;
    unsigned char* (*pixels)(const void*) = nullptr;
    void (*unref)(void*) = nullptr;

    bool Load()
    {
        // Casts each symbol to the type of the slot it fills, so the declarations above must match
        // the C signatures; nothing checks them.
        const auto find = [](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(RTLD_DEFAULT, name));
            return slot != nullptr;
        };
        // Stops at the first missing name, leaving later slots null; hence no slot may be used
        // unless Loaded() is true.
        return find(widgetWindow, "gtk_widget_get_window") && find(rootWindow, "gdk_get_default_root_window") &&
               find(pixbufFromWindow, "gdk_pixbuf_get_from_window") && find(width, "gdk_pixbuf_get_width") &&
               find(height, "gdk_pixbuf_get_height") && find(rowstride, "gdk_pixbuf_get_rowstride") &&
               find(channels, "gdk_pixbuf_get_n_channels") && find(pixels, "gdk_pixbuf_get_pixels") &&
               find(unref, "g_object_unref");
    }
};

GdkCalls gdk;

bool Loaded()
{
    static const bool loaded = gdk.Load();
    return loaded;
}

bool SavePixels(void* gdkWindow, const wxRect& rect, const std::filesystem::path& file)
{
    void* pixbuf = gdkWindow ? gdk.pixbufFromWindow(gdkWindow, rect.x, rect.y, rect.width, rect.height) : nullptr;
    if (pixbuf == nullptr)
        return false;
    const int width = gdk.width(pixbuf);
    const int height = gdk.height(pixbuf);
    const int stride = gdk.rowstride(pixbuf);
    const int channels = gdk.channels(pixbuf);
    const unsigned char* source = gdk.pixels(pixbuf);
    // The image is not cleared first, as the loop sets every pixel.
    wxImage image(width, height, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may be padded: 5 pixels of 3 channels take 15 bytes, yet the next row can start
            // at byte 16. A fourth channel, alpha, is skipped.
            const unsigned char* pixel = source + y * stride + x * channels;
            image.SetRGB(x, y, pixel[0], pixel[1], pixel[2]);
        }
    }
    // The pixbuf belongs to this function, and source points into it, so it is released only after
    // the copy.
    gdk.unref(pixbuf);
    EnsurePngHandler();
    return image.SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG);
}

} // namespace

bool SaveWindowPng(wxTopLevelWindow& window, const std::filesystem::path& file)
{
    // A rectangle made from a size alone starts at 0,0, which here is the window's own corner and
    // not the screen's.
    return Loaded() && SavePixels(gdk.widgetWindow(window.GetHandle()), wxRect(window.GetSize()), file);
}

bool SaveScreenPng(const wxRect& rect, const std::filesystem::path& file)
{
    return Loaded() && SavePixels(gdk.rootWindow(), rect, file);
}
