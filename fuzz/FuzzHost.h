#pragma once
// What every fuzz target shares: the add-on's host bindings (the XBMC and PVR globals), bound once
// per process to the stand-in host's libraries with the host's log kept off standard error, every
// record handed to the host read whole and none kept, and a fixed time zone so that local times
// read the same on every machine.

#include <cstddef>
#include <cstdint>
#include <string>

#include "StoreHarness.h"

namespace fuzzing {

// Fixes the time zone and binds the host; LLVMFuzzerInitialize, which FuzzHost.cpp defines for
// every target, calls it once.
void Bind();

// The bound host.
standin::HostServices& Host();

// Forgets what the host collected for the last input (its log lines and triggers), so that a long
// run does not grow.
void ForgetHostRecords();

// The input as text, embedded zero bytes included.
std::string Text(const uint8_t* data, size_t size);

}  // namespace fuzzing
