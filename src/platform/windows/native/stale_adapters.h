#pragma once

#include "platform/windows/native/process_launch.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

// The virtual adapters earlier runs of the capture program left behind: Plug-and-Play devices named
// "sing-tun Tunnel" in status "Unknown", counted and removed (with pnputil) through PowerShell.
namespace win_native {

extern const std::wstring kStaleAdapterCountCommand;
extern const std::wstring kStaleAdapterRemoveCommand;

// Runs the system's PowerShell with the command as its one argument (runToCompletion: a run that
// outlives `limit` is ended with everything it started).
std::expected<ProcessRun, std::wstring> runPowerShell(const std::wstring &command, std::chrono::milliseconds limit);

// The count PowerShell printed; nothing when it printed no number.
std::optional<int> parseCount(const std::string &output);

} // namespace win_native
