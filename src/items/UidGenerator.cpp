/*
 * Makes an identifier from a node number, a counter and the local time. A generator's first call
 * seeds the random numbers and draws the counter's start; later calls step the counter. The node
 * number is a CRC over adapter data but may fall back to a random number, so seeding has to come
 * first. One lock covers the whole call.
 */
#include "items/UidGenerator.h"

#include <array>

#include "items/MersenneTwister.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

namespace {

// Entry n is what eight shifts make of n in the register's high byte. For n = 1, seven shifts give
// 0x8000 and the eighth drops that bit and applies the polynomial, so the entry is 0x1021.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        std::uint16_t crc = std::uint16_t(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
        table[n] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

void PutBigEndian16(UID& uid, std::size_t at, std::uint16_t value)
{
    uid.bytes[at] = std::uint8_t(value >> 8);
    uid.bytes[at + 1] = std::uint8_t(value);
}

} // namespace

std::uint16_t CalcCrc16(const std::uint8_t* data, std::uint16_t count, std::uint16_t start)
{
    std::uint16_t crc = start;
    // The high byte mixed with the data byte picks the entry, and the low byte moves up: start 0
    // and byte 1 give 0x1021. With no data the start value comes back.
    for (std::uint16_t i = 0; i < count; ++i)
        crc = std::uint16_t(kCrcTable[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

std::uint16_t NodeNumberFromAdapters(const std::vector<MacAddress>& adapters, std::uint16_t crcStart)
{
    for (const MacAddress& address : adapters) {
        // The adapter's status record begins with its unit address; the
        // rest of the cleared buffer stays zero.
        std::array<std::uint8_t, kAdapterStatusSize> status{};
        std::copy(address.begin(), address.end(), status.begin());
        // The zeros after the address count too, so another record size would change the node
        // number.
        const std::uint16_t crc = CalcCrc16(status.data(), std::uint16_t(status.size()), crcStart);
        if (crc != 0)
            return crc;
    }
    return 0;
}

namespace {

// The adapters' number, or a random one when no adapter gives a non-zero value.
std::uint16_t NodeNumberOrRandom(std::uint16_t crcStart)
{
    const std::uint16_t node = NodeNumberFromAdapters(GetNodeSource()->AdapterAddresses(), crcStart);
    if (node != 0)
        return node;
    // Gives 0 to 65534, so 0 can still come out; Generate then asks again on its next call.
    return std::uint16_t(MtNext() % 65535);
}

} // namespace

std::uint16_t GetNodeId()
{
    return NodeNumberOrRandom(kNodeCrcStart);
}

std::uint16_t ComputeMachineId()
{
    return NodeNumberOrRandom(kMachineIdCrcStart);
}

std::int64_t GetTimeNanoseconds()
{
    return NowNanoseconds();
}

std::uint32_t GetLocalMacSeconds()
{
    const LocalDateTime local = NowLocal();
    SYSTEMTIME time;
    time.wYear = std::uint16_t(local.year);
    time.wMonth = std::uint16_t(local.month);
    time.wDayOfWeek = std::uint16_t(local.dayOfWeek);
    time.wDay = std::uint16_t(local.day);
    time.wHour = std::uint16_t(local.hour);
    time.wMinute = std::uint16_t(local.minute);
    time.wSecond = std::uint16_t(local.second);
    return std::uint32_t(SystemTimeToMacSeconds(time));
}

void CUidGenerator::Generate(UID& uid)
{
    std::lock_guard lock(m_mutex);
    if (!m_started) {
        m_startNanoseconds = GetTimeNanoseconds();
        m_started = true;
        MtSeed(std::uint32_t(m_startNanoseconds));
        m_counter = std::uint16_t(MtNext() % 65535);
    }
    if (m_node == 0)
        m_node = GetNodeId();
    // Stepped before it is written: a start of 41 makes the first identifier carry 42.
    ++m_counter; // wraps from 65535 to 0
    PutBigEndian16(uid, 0, m_node);
    PutBigEndian16(uid, 2, m_counter);
    const std::uint32_t seconds = GetLocalMacSeconds();
    uid.bytes[4] = std::uint8_t(seconds >> 24);
    uid.bytes[5] = std::uint8_t(seconds >> 16);
    uid.bytes[6] = std::uint8_t(seconds >> 8);
    uid.bytes[7] = std::uint8_t(seconds);
}

void GenerateUid(UID& uid)
{
    // Built once, on the first call, so all callers of this function share one counter and one
    // lock.
    static CUidGenerator generator;
    generator.Generate(uid);
}

UID GenerateUid()
{
    UID uid;
    GenerateUid(uid);
    return uid;
}
