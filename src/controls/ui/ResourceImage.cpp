/*
 * Loads PNG pictures from compiled-in resources or files, scales them to a square and draws them,
 * singly or from an ordered list. Both sources end in LoadFromBytes, which checks the dimensions
 * before decoding and changes the object only once the new bitmap is ready. A list owns its images
 * and takes in only those that loaded; the wxImageList it hands out is a separate copy built on
 * demand.
 */
#include "controls/ui/ResourceImage.h"

#include <fstream>
#include <iterator>

#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "controls/ImageFolder.h"
#include "controls/ImagePlacement.h"
#include "controls/PngHeader.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/Resources.h"

namespace fs = std::filesystem;

void EnsurePngHandler()
{
    // The lookup makes repeated calls harmless; wxImage takes ownership of the handler.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
}

bool CResourceImage::LoadFromResource(int resourceId, int imageId, int size)
{
    // The id and size of this call are ignored too when a picture is already there.
    if (IsLoaded())
        return true;
    return LoadFromBytes(LoadResourceData(resourceId, "PNG"), imageId, size);
}

bool CResourceImage::LoadFromFile(const fs::path& path, int imageId, int size)
{
    if (IsLoaded())
        return true;
    // Custom icons come from outside: bounded before they are read whole.
    std::error_code ec;
    // With an error code the call does not throw, so a missing file is just a failed load.
    const auto length = fs::file_size(path, ec);
    if (ec || length > kMaxImageFileBytes) {
        LogPrintf("Image file skipped: unreadable or larger than %zu bytes", kMaxImageFileBytes);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened has its fail bit set without end of file, and is turned away
    // here.
    if (!in && !in.eof())
        return false;
    return LoadFromBytes(bytes, imageId, size);
}

bool CResourceImage::LoadFromBytes(const std::string& bytes, int imageId, int size)
{
    int width = 0, height = 0;
    // The sides come from the header alone, so a small file that declares a huge picture is
    // refused before memory is spent on decoding it.
    if (size <= 0 || !ReadPngSize(bytes, width, height) || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    EnsurePngHandler();
    wxLogNull quiet; // a damaged file is a failed load, not a message box
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk())
        return false;
    if (!image.HasAlpha())
        image.InitAlpha(); // turns a mask colour into transparency
    // Square pictures: the aspect is not kept.
    image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    // A 64 x 32 picture loaded at size 16 is 16 x 16 by now; 32 bits leave room for its alpha
    // channel.
    wxBitmap bitmap(image, 32);
    if (!bitmap.IsOk())
        return false;
    // Set last, so a failed load leaves the object empty with its old id.
    m_bitmap = bitmap;
    m_id = imageId;
    return true;
}

void CResourceImage::Free()
{
    // An empty bitmap makes IsLoaded false, which lets the next load go ahead.
    m_bitmap = wxBitmap();
}

namespace {

// The bitmap at the placement's size; the picture itself when no scaling is
// needed.
wxBitmap AtSize(const wxBitmap& bitmap, const ImagePlacement& p)
{
    if (p.width == bitmap.GetWidth() && p.height == bitmap.GetHeight())
        return bitmap;
    // Scaled afresh at each draw from the stored bitmap; the result is not kept, so repeated draws
    // do not add up their losses.
    wxImage image = bitmap.ConvertToImage();
    image.Rescale(p.width, p.height, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image, 32);
}

} // namespace

bool CResourceImage::Draw(wxDC& dc, const wxRect& rect) const
{
    if (!IsLoaded())
        return false;
    const ImagePlacement p = PlaceImage(rect.x, rect.y, rect.width, rect.height, GetWidth(), GetHeight());
    // An empty placement draws nothing yet still returns true: false means only that there is no
    // picture.
    if (p.width > 0 && p.height > 0)
        dc.DrawBitmap(AtSize(m_bitmap, p), p.x, p.y, true);
    return true;
}

bool CResourceImage::Draw(wxGraphicsContext& gc, const wxRect& rect) const
{
    if (!IsLoaded())
        return false;
    const ImagePlacement p = PlaceImage(rect.x, rect.y, rect.width, rect.height, GetWidth(), GetHeight());
    // The bitmap already has the placement's size, so the context has nothing left to scale.
    if (p.width > 0 && p.height > 0)
        gc.DrawBitmap(AtSize(m_bitmap, p), p.x, p.y, p.width, p.height);
    return true;
}

CResourceImageList::CResourceImageList(int size) : m_size(size) {}

CResourceImageList::~CResourceImageList() = default;

bool CResourceImageList::Append(std::unique_ptr<CResourceImage> image, bool loaded)
{
    // A failed image is destroyed with its pointer, so positions count loaded images only.
    if (!loaded)
        return false;
    m_images.push_back(std::move(image));
    return true;
}

bool CResourceImageList::AddFromResource(int resourceId, int imageId)
{
    auto image = std::make_unique<CResourceImage>();
    const bool loaded = image->LoadFromResource(resourceId, imageId, m_size);
    return Append(std::move(image), loaded);
}

bool CResourceImageList::AddFromFile(const fs::path& path)
{
    auto image = std::make_unique<CResourceImage>();
    const bool loaded = image->LoadFromFile(path, ParseImageId(PathToWide(path)), m_size);
    return Append(std::move(image), loaded);
}

void CResourceImageList::LoadFolder(const fs::path& folder, bool clearFirst)
{
    if (clearFirst)
        Clear();
    // A file that does not load is passed over and the rest still follow.
    for (const ImageFile& file : ListImageFolder(folder))
        (void)AddFromFile(file.path);
}

const CResourceImage* CResourceImageList::FindById(int id) const
{
    // Ids need not be unique; the image added first wins.
    for (const auto& image : m_images)
        if (image->GetId() == id)
            return image.get();
    return nullptr;
}

const CResourceImage* CResourceImageList::GetAt(std::size_t position) const
{
    return position < m_images.size() ? m_images[position].get() : nullptr;
}

int CResourceImageList::IndexOf(const CResourceImage* image) const
{
    // Compares addresses, not ids, so a different image with the same id is not found.
    for (std::size_t i = 0; i < m_images.size(); ++i)
        if (m_images[i].get() == image)
            return static_cast<int>(i);
    return -1;
}

void CResourceImageList::Clear()
{
    // Pointers given out earlier by FindById, GetAt and GetImageList are invalid after this.
    m_images.clear();
    m_imageList.reset();
}

wxImageList* CResourceImageList::GetImageList(bool rebuild)
{
    if (rebuild || !m_imageList) {
        // Images go in by position, so an index from IndexOf also fits a freshly built list. A
        // rebuild destroys the previous wxImageList, so a control still using it must be given the
        // new one.
        m_imageList = std::make_unique<wxImageList>(m_size, m_size, false, static_cast<int>(m_images.size()));
        for (const auto& image : m_images)
            m_imageList->Add(*image->GetBitmap());
    }
    return m_imageList.get();
}
