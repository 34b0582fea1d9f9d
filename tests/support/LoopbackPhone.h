#pragma once

#include <cstdint>

#include "phonesync/SyncNet.h"

// Phone sync on loopback for tests: free ports, short pauses.
SyncNetSettings LoopbackSyncNet();

// A phone's bare connection to a desktop listener on loopback; -1 when it
// fails. A receive waits at most 20 s, against a broken test only.
int ConnectLoopbackPhone(std::uint16_t port);

// A desktop-side listener on a free loopback port, for one connection; its
// port in `port`. -1 when it fails.
int ListenOnLoopback(std::uint16_t& port);
