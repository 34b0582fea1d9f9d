#include "support/ui/TestPictures.h"

#include <system_error>

std::filesystem::path TestPicturePath(std::string_view name)
{
    const std::filesystem::path folder = TW_TEST_PICTURES_DIR;
    std::error_code ignored; // a failed write names the file
    std::filesystem::create_directories(folder, ignored);
    return folder / name;
}
