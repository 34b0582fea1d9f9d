#pragma once

#include <chrono>
#include <functional>

// Runs the window thread's events (queued calls, timers, paint and input)
// until `condition` holds. False when it still does not hold after `guard`,
// which only stops a broken test from hanging; no test measures time with it.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard = std::chrono::seconds(20));

// Runs the events that are due now.
void PumpPending();
