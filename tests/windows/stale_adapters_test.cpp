// The stale adapters' PowerShell: its count read back, and a real run where the system has PowerShell.

#include "platform/windows/native/stale_adapters.h"
#include "platform/windows/native/win_text.h"
#include "windows_test_support.h"

namespace {

using namespace windows_test;

TEST(StaleAdapters, TheCountIsTheNumberPowerShellPrinted)
{
    struct Case {
        const char *output;
        std::optional<int> count;
    };
    const Case cases[] = {
        {"3\r\n", 3},
        {"0", 0},
        {"  12 \n", 12},
        {"", std::nullopt},
        {"\r\n", std::nullopt},
        {"-1", std::nullopt},
        {"3 adapters", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(win_native::parseCount(c.output), c.count) << '"' << c.output << '"';
}

// Wine has no PowerShell (only a stub that runs nothing), no Get-PnpDevice and no pnputil: detected by
// a command any PowerShell answers, and skipped, never passed.
TEST(StaleAdapters, PowerShellCountsTheStaleAdapters)
{
    const auto probe = win_native::runPowerShell(L"$PSVersionTable.PSVersion.Major", std::chrono::seconds(60));
    if (!probe || probe->timedOut || !win_native::parseCount(probe->output))
        GTEST_SKIP() << "no working PowerShell on this system ("
                     << (underWine() ? "Wine " + wineVersion() : std::string("Windows"))
                     << "): " << (probe ? "it answered \"" + probe->output + "\"" : win_native::narrow(probe.error()))
                     << ", so stale adapters are neither counted nor removed here";
    const auto run = win_native::runPowerShell(win_native::kStaleAdapterCountCommand, std::chrono::seconds(60));
    ASSERT_TRUE(run) << win_native::narrow(run.error());
    EXPECT_FALSE(run->timedOut);
    EXPECT_TRUE(win_native::parseCount(run->output)) << run->output;
}

} // namespace
