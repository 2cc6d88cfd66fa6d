/*
 * Holds the two PowerShell commands that count and remove left-over adapters, starts PowerShell
 * with such a command, and turns the printed count into a number. runPowerShell hands over the raw
 * run; parseCount reads the output separately.
 */
#include "platform/windows/native/stale_adapters.h"

#include <cctype>
#include <charconv>

namespace win_native {

const std::wstring kStaleAdapterCountCommand =
    L"(Get-PnpDevice | Where-Object { $_.Name -match \"sing-tun Tunnel\" -and $_.Status -eq \"Unknown\"}).Count";
// -Wait keeps PowerShell running until the current pnputil ends; one still running when PowerShell
// ends would be ended with the job.
const std::wstring kStaleAdapterRemoveCommand =
    L"foreach ($dev in (Get-PnpDevice | Where-Object { $_.Name -match \"sing-tun Tunnel\" -and $_.Status -eq "
    L"\"Unknown\" })) { Start-Process pnputil -ArgumentList \"/remove-device\", \"$($dev.InstanceId)\" "
    L"-NoNewWindow -Wait}";

std::expected<ProcessRun, std::wstring> runPowerShell(const std::wstring &command, std::chrono::milliseconds limit)
{
    return runToCompletion(systemProgram(L"WindowsPowerShell\\v1.0\\powershell.exe"), {command}, limit);
}

std::optional<int> parseCount(const std::string &output)
{
    std::size_t begin = 0, end = output.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(output[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(output[end - 1])))
        --end;
    int count = 0;
    // from_chars accepts no leading space and stops at the first non-digit, so "3\r\n" gives 3
    // after trimming while "3 x" gives nothing.
    const auto [at, error] = std::from_chars(output.data() + begin, output.data() + end, count);
    if (begin == end || error != std::errc() || at != output.data() + end || count < 0)
        return std::nullopt;
    return count;
}

} // namespace win_native
