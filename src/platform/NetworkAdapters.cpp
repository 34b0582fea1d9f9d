/*
 * Lists the hardware addresses of the machine's physical network adapters. The system source
 * gathers candidates from getifaddrs, or from sysfs when that call fails, and passes both kinds
 * through the same filter, IsRealAdapter. The source in use sits in a shared slot that starts with
 * the system source and can be replaced at run time.
 */
#include "platform/NetworkAdapters.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/SharedSlot.h"

namespace {

bool HasDevice(const std::string& name)
{
    // The name becomes one path component, so a slash or a dot name, which would lead to another
    // directory, is refused.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "device", error);
}

std::vector<AdapterCandidate> CandidatesFromIfaddrs(bool& ok)
{
    std::vector<AdapterCandidate> candidates;
    ifaddrs* list = nullptr;
    ok = getifaddrs(&list) == 0;
    if (!ok)
        return candidates;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs also returns entries for IP addresses; the AF_PACKET ones carry the hardware
        // address. An entry may have no address at all.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        AdapterCandidate candidate;
        candidate.name = entry->ifa_name;
        candidate.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        candidate.addressLength = link->sll_halen;
        // At most 6 bytes fit the array, but addressLength keeps the reported length, so
        // IsRealAdapter can refuse a longer address that was cut here.
        std::copy_n(link->sll_addr, std::min<std::size_t>(link->sll_halen, 6), candidate.address.begin());
        candidate.hasDevice = HasDevice(candidate.name);
        candidates.push_back(std::move(candidate));
    }
    freeifaddrs(list);
    return candidates;
}

// Reads up to six pairs of hex digits separated by colons: "1a" gives 1 * 16 + 10 = 26. After the
// sixth pair the text must end, so a longer address fails. Empty text succeeds with length 0 and
// is left for IsRealAdapter to refuse.
bool ParseMac(const std::string& text, MacAddress& address, std::size_t& length)
{
    length = 0;
    std::size_t pos = 0;
    while (pos < text.size() && length < address.size()) {
        if (pos + 2 > text.size())
            return false;
        unsigned value = 0;
        for (int i = 0; i < 2; ++i) {
            const char c = text[pos + i];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        address[length++] = std::uint8_t(value);
        pos += 2;
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        else
            break;
    }
    return pos >= text.size() || text[pos] == '\n';
}

// Used when getifaddrs is unavailable: the same facts from sysfs, in the
// order of the interface index.
std::vector<AdapterCandidate> CandidatesFromSysfs()
{
    std::vector<std::pair<long, AdapterCandidate>> indexed;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        AdapterCandidate candidate;
        candidate.name = entry.path().filename().string();
        std::ifstream addressFile(entry.path() / "address");
        std::string text;
        if (!std::getline(addressFile, text) || !ParseMac(text, candidate.address, candidate.addressLength))
            continue;
        long flags = 0;
        // The file holds hex text such as "0x9", which includes IFF_LOOPBACK (8). If it cannot be
        // read, flags stays 0 and the interface does not count as loopback.
        std::ifstream(entry.path() / "flags") >> std::hex >> flags;
        candidate.loopback = (flags & IFF_LOOPBACK) != 0;
        long index = 0;
        std::ifstream(entry.path() / "ifindex") >> index;
        candidate.hasDevice = HasDevice(candidate.name);
        indexed.emplace_back(index, std::move(candidate));
    }
    // Directory order is arbitrary, so the interface index restores a steady order; the sort is
    // stable for entries whose index could not be read and is 0.
    std::stable_sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AdapterCandidate> candidates;
    for (auto& item : indexed)
        candidates.push_back(std::move(item.second));
    return candidates;
}

class CSystemNodeSource final : public INodeSource {
public:
    std::vector<MacAddress> AdapterAddresses() const override
    {
        bool ok = false;
        std::vector<AdapterCandidate> candidates = CandidatesFromIfaddrs(ok);
        // Only a failed call leads to sysfs; a successful call that finds no candidates is taken
        // as the answer.
        if (!ok)
            candidates = CandidatesFromSysfs();
        std::vector<MacAddress> addresses;
        for (const AdapterCandidate& candidate : candidates) {
            if (IsRealAdapter(candidate))
                addresses.push_back(candidate.address);
        }
        return addresses;
    }
};

CSharedSlot<INodeSource>& NodeSourceSlot()
{
    // Built at first use, so the slot does not depend on the initialization order of other files'
    // globals.
    static CSharedSlot<INodeSource> slot(MakeSystemNodeSource());
    return slot;
}

} // namespace

// Of the address bits only the group bit is tested, so a locally administered address, whose first
// byte is for example 0x02, passes (0x02 & 0x01 is 0), while 0x33 is refused.
bool IsRealAdapter(const AdapterCandidate& candidate)
{
    if (candidate.loopback || !candidate.hasDevice || candidate.addressLength != 6)
        return false;
    if (std::all_of(candidate.address.begin(), candidate.address.end(), [](std::uint8_t b) { return b == 0; }))
        return false;
    // The group bit marks broadcast and multicast addresses, never a card's own.
    return (candidate.address[0] & 0x01) == 0;
}

std::shared_ptr<INodeSource> MakeSystemNodeSource()
{
    return std::make_shared<CSystemNodeSource>();
}

std::shared_ptr<INodeSource> GetNodeSource()
{
    return NodeSourceSlot().Get();
}

void SetNodeSource(std::shared_ptr<INodeSource> source)
{
    // A null source is replaced before it reaches the slot.
    NodeSourceSlot().Set(source ? std::move(source) : MakeSystemNodeSource());
}
