/*
 * Finds the mount that holds a file in the kernel's mount table and waits on a thread until that
 * mount has left the table. The constructor reads the table once, picks the mount, and starts the
 * thread only when the table, the mount and the wake pipe are all there. The thread then sleeps in
 * poll on the table and the pipe, and parses the table afresh after each change. The destructor
 * ends it through the pipe.
 */
#include "platform/MountWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/FileLog.h"

namespace {

// The table escapes blank, tab, newline and backslash as three octal digits.
std::string Unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
        // blank; a backslash without three octal digits stays as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                text += char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const auto end = std::min(line.find(' ', start), line.size());
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Whether `path` lies under the mount point (component by component).
bool IsUnder(const std::string& path, const std::string& mountPoint)
{
    // The root already ends in a slash, so the general test below would look for a second one and
    // refuse "/usr".
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    // The character after the prefix decides: "/media/usb" holds "/media/usb/app" but not
    // "/media/usb2/app".
    return path.starts_with(mountPoint) && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::optional<std::string> ReadAll(int fd)
{
    // The same descriptor is read again after each change, so reading has to go back to the start
    // first.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, std::size_t(got));
    }
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> table;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto fields = Fields(text.substr(start, end - start));
        start = end + 1;
        MountEntry entry;
        // The id is field 0 and the mount point field 4, so a shorter line cannot be used.
        if (fields.size() < 5)
            continue;
        const auto [ptr, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), entry.id);
        if (ec != std::errc() || ptr != fields[0].data() + fields[0].size() || !fields[4].starts_with('/'))
            continue;
        entry.mountPoint = Unescaped(fields[4]);
        table.push_back(std::move(entry));
    }
    return table;
}

std::optional<MountEntry> FindMountOf(const std::filesystem::path& path, const std::vector<MountEntry>& table)
{
    const std::string text = path.lexically_normal().string();
    std::optional<MountEntry> found;
    for (const auto& entry : table) {
        // A later mount on the same place hides the earlier one.
        if (IsUnder(text, entry.mountPoint) && (!found || entry.mountPoint.size() >= found->mountPoint.size()))
            found = entry;
    }
    return found;
}

bool IsMountGone(const MountEntry& mount, const std::vector<MountEntry>& table)
{
    // Id and mount point must both match: another mount on the same place under a new id does not
    // count as the old one.
    for (const auto& entry : table)
        if (entry == mount)
            return false;
    return true;
}

CMountWatch::CMountWatch(const std::filesystem::path& file, std::function<void()> onGone,
                         std::filesystem::path mountTable)
    : m_onGone(std::move(onGone))
{
    m_table.Reset(::open(mountTable.c_str(), O_RDONLY | O_CLOEXEC));
    if (!m_table)
        return;
    const auto text = ReadAll(m_table.Get());
    if (text)
        m_mount = FindMountOf(file, ParseMountInfo(*text));
    int pipeFds[2];
    if (!m_mount || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        LogPrintf("Mount watch: the mount of the program file is not known");
        return;
    }
    m_wake[0].Reset(pipeFds[0]);
    m_wake[1].Reset(pipeFds[1]);
    // Started last, because Run uses the table, the pipe and the mount without checking them.
    m_thread = std::thread([this] { Run(); });
}

CMountWatch::~CMountWatch()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_wake[1].Get(), &stop, 1);
        // The thread uses this object's members, so it must have ended before they are destroyed.
        m_thread.join();
    }
}

void CMountWatch::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_table.Get(), POLLPRI, 0}, {m_wake[0].Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The pipe is checked before the table, so a stop wins over a table change reported by the
        // same poll.
        if (ready < 0 || fds[1].revents != 0)
            return;
        if ((fds[0].revents & (POLLPRI | POLLERR)) == 0)
            continue;
        const auto text = ReadAll(m_table.Get());
        // A failed read ends the watch without calling m_onGone, as it does not show that the
        // mount is gone.
        if (!text)
            return;
        if (IsMountGone(*m_mount, ParseMountInfo(*text))) {
            LogPrintf("The drive that holds the program was removed");
            // Runs on the watch's own thread, so the callback must not destroy the watch: the
            // destructor would join the thread from within itself.
            m_onGone();
            return;
        }
    }
}
