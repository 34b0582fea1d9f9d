/*
 * Copies the pixels of a window or of a part of the screen into a wxImage and saves pictures as
 * PNG. WindowPicture reads the GDK window of the top-level widget and CaptureScreen the root
 * window; both share the copying in Pixels. If a GDK function cannot be found, captures give an
 * image that is not ok, which SavePicture turns into false.
 */
#include "controls/ui/ScreenCapture.h"

#include <cstddef>
#include <cstring>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include "controls/ui/ToolkitCall.h"

namespace {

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
        const auto find = [](auto& slot, const char* name) { return FindToolkitCall(slot, name); };
        // The chain stops at the first missing function, so the table counts as loaded only when
        // it is complete.
        return find(widgetWindow, "gtk_widget_get_window") && find(rootWindow, "gdk_get_default_root_window") &&
               find(pixbufFromWindow, "gdk_pixbuf_get_from_window") && find(width, "gdk_pixbuf_get_width") &&
               find(height, "gdk_pixbuf_get_height") && find(rowstride, "gdk_pixbuf_get_rowstride") &&
               find(channels, "gdk_pixbuf_get_n_channels") && find(pixels, "gdk_pixbuf_get_pixels") &&
               find(unref, "g_object_unref");
    }
};

const GdkCalls* Gdk()
{
    static GdkCalls calls;
    // Tried once; a failure is remembered as well and not tried again.
    static const bool loaded = calls.Load();
    return loaded ? &calls : nullptr;
}

wxImage Pixels(const GdkCalls& gdk, void* gdkWindow, const wxRect& rect)
{
    void* pixbuf =
        gdkWindow != nullptr ? gdk.pixbufFromWindow(gdkWindow, rect.x, rect.y, rect.width, rect.height) : nullptr;
    if (pixbuf == nullptr)
        return {};
    // Size taken from the pixbuf and not from `rect`: on a scaled display GDK may return more
    // pixels than were asked for.
    const int width = gdk.width(pixbuf);
    const int height = gdk.height(pixbuf);
    const int stride = gdk.rowstride(pixbuf);
    const int channels = gdk.channels(pixbuf);
    const unsigned char* source = gdk.pixels(pixbuf);
    wxImage image(width, height, false);
    unsigned char* target = image.GetData();
    for (int y = 0; y < height; ++y) {
        // Source rows may be padded, while the image's are not: 5 pixels of 3 channels take 15
        // bytes there, but the stride may be 16. Hence each row's start is computed on both sides.
        const unsigned char* row = source + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* out = target + static_cast<std::ptrdiff_t>(y) * width * 3;
        // Rows without alpha are already laid out as the image's.
        if (channels == 3) {
            std::memcpy(out, row, static_cast<std::size_t>(width) * 3);
            continue;
        }
        // With four channels the fourth byte, alpha, is left out.
        for (int x = 0; x < width; ++x, out += 3) {
            const unsigned char* pixel = row + x * channels;
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
        }
    }
    // The pixbuf belongs to the caller and `source` points into it, so it is released only after
    // the copy.
    gdk.unref(pixbuf);
    return image;
}

} // namespace

wxImage WindowPicture(wxTopLevelWindow& window)
{
    const GdkCalls* gdk = Gdk();
    // The rectangle starts at 0, 0 of the window itself. A widget not yet realised has no GDK
    // window, and Pixels answers that null with an empty image.
    return gdk != nullptr ? Pixels(*gdk, gdk->widgetWindow(window.GetHandle()), wxRect(window.GetSize())) : wxImage();
}

bool SaveWindowPicture(wxTopLevelWindow& window, const std::filesystem::path& file)
{
    return SavePicture(WindowPicture(window), file);
}

bool SavePicture(const wxImage& image, const std::filesystem::path& file)
{
    // Saving by type needs a registered PNG handler, and this may be the first use.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return image.IsOk() && image.SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG);
}

wxImage CaptureScreen(const wxRect& rect)
{
    const GdkCalls* gdk = Gdk();
    // Here `rect` counts from the root window's origin.
    return gdk != nullptr ? Pixels(*gdk, gdk->rootWindow(), rect) : wxImage();
}
