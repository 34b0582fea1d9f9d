#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "items/Uid.h"
#include "platform/NetworkAdapters.h"

// Makes new identifiers: this machine's node number, a counter that starts
// at a random value and local seconds since 1904, each big-endian. Two
// identifiers of one generator differ in their counter until it has gone
// round 65536 times. Thread-safe.
class CUidGenerator {
public:
    void Generate(UID& uid);

private:
    std::mutex m_mutex;
    bool m_started = false;
    std::int64_t m_startNanoseconds = 0;
    std::uint16_t m_node = 0; // 0 until known; computed again while it comes out 0
    std::uint16_t m_counter = 0;
};

// The process-wide generator.
void GenerateUid(UID& uid);
UID GenerateUid();

// This machine's node number: the CRC of the first network adapter's status
// record (its hardware address at the start of a cleared 600-byte record),
// or a random number when no adapter gives a non-zero value.
std::uint16_t GetNodeId();
// The first non-zero CRC over the adapters' status records, 0 when none.
// The machine identifier uses it with its own start value.
std::uint16_t NodeNumberFromAdapters(const std::vector<MacAddress>& adapters, std::uint16_t crcStart);
inline constexpr std::uint16_t kNodeCrcStart = 0x0DE5;
// The machine identifier the preferences' device code is made from: the node
// number's computation with the identifier's own CRC start value.
std::uint16_t ComputeMachineId();
inline constexpr std::uint16_t kMachineIdCrcStart = 0x0DE5;
inline constexpr std::size_t kAdapterStatusSize = 600;

// CRC-16 with polynomial 0x1021, most significant bit first, no final XOR
// (CRC-16/XMODEM when the start value is 0).
std::uint16_t CalcCrc16(const std::uint8_t* data, std::uint16_t count, std::uint16_t start);

// Local wall-clock seconds since 1904-01-01 00:00, low 32 bits (the count
// passes 32 bits on 2040-02-06 06:28:16 local time and starts again at 0).
std::uint32_t GetLocalMacSeconds();
// The wall clock in nanoseconds since 1970.
std::int64_t GetTimeNanoseconds();
