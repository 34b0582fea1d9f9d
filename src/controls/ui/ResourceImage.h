#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

class wxDC;
class wxGraphicsContext;
class wxImage;
class wxImageList;

// Installs wxWidgets' PNG reader and writer once; loads and the screens
// tool call it themselves.
void EnsurePngHandler();

// One picture, from a compiled-in "PNG" resource or a PNG file, resampled once
// to size x size with its alpha kept. A loaded image is never reloaded until
// it is freed.
class CResourceImage {
public:
    // A load into a loaded image returns true and keeps the first picture.
    [[nodiscard]] bool LoadFromResource(int resourceId, int imageId, int size);
    [[nodiscard]] bool LoadFromFile(const std::filesystem::path& path, int imageId, int size);
    // The id stays as it was.
    void Free();

    // False, drawing nothing, when empty. The picture is shrunk only when it
    // is larger than the rectangle both ways (PlaceImage).
    bool Draw(wxDC& dc, const wxRect& rect) const;
    bool Draw(wxGraphicsContext& gc, const wxRect& rect) const;

    int GetId() const { return m_id; }
    bool IsLoaded() const { return m_bitmap.IsOk(); }
    const wxBitmap* GetBitmap() const { return IsLoaded() ? &m_bitmap : nullptr; }
    int GetWidth() const { return IsLoaded() ? m_bitmap.GetWidth() : 0; }
    int GetHeight() const { return IsLoaded() ? m_bitmap.GetHeight() : 0; }

private:
    bool LoadFromBytes(const std::string& bytes, int imageId, int size);

    int m_id = 0;
    wxBitmap m_bitmap;
};

// An ordered list of images with ids; position = order of adding.
class CResourceImageList {
public:
    explicit CResourceImageList(int size);
    ~CResourceImageList();
    CResourceImageList(const CResourceImageList&) = delete;
    CResourceImageList& operator=(const CResourceImageList&) = delete;

    // Each appends only when the load succeeded.
    bool AddFromResource(int resourceId, int imageId);
    // The id is the number the file's name starts with (ParseImageId).
    bool AddFromFile(const std::filesystem::path& path);
    // The folder's PNG files in the order of ListImageFolder.
    void LoadFolder(const std::filesystem::path& folder, bool clearFirst);

    const CResourceImage* FindById(int id) const;
    // Null past the end.
    const CResourceImage* GetAt(std::size_t position) const;
    // -1 for an image not in this list.
    int IndexOf(const CResourceImage* image) const;
    void Clear();
    std::size_t GetCount() const { return m_images.size(); }
    int GetSize() const { return m_size; }

    // The images for wx controls that take an image list, built on first use
    // and when asked to rebuild; images added since are in it only after a
    // rebuild.
    wxImageList* GetImageList(bool rebuild);

private:
    bool Append(std::unique_ptr<CResourceImage> image, bool loaded);

    int m_size;
    std::vector<std::unique_ptr<CResourceImage>> m_images;
    std::unique_ptr<wxImageList> m_imageList;
};
