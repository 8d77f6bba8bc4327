/*
 * Gives each test the same known state and puts the process-wide settings back afterwards. The
 * code files are written before device_config_init, because tests use the codes straight after
 * SetUp. The shell records from the start, so no command of the set-up reaches the host.
 */
#include "tests/device_config/config_fixture.h"

#include "device/device_config.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "platform/netif.h"
#include "platform/shell.h"

const char* const fixtureSn = "225-00A316G00-0001";

namespace {
std::string snAll(const std::string& code)
{
    std::string text = code + "\n";
    // Eight channels, 0 to 7; channel 3 gets the line "SNCH3-CH3-CODE".
    for (int i = 0; i < 8; i++)
        text += "SNCH" + std::to_string(i) + "-CH" + std::to_string(i) + "-CODE\n";
    return text;
}
}  // namespace

void ConfigTest::SetUp()
{
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    platform_clock_setFake(true, 1000000000);
    platform_netif_unscript();
    device_table_reset();
    fallbackEnabled = 0;
    device_config_fwStatus = -1;
    device_config_resetLanRecord();
    root.write("/velmora/dev/sn", fixtureSn);
    root.write("/velmora/dev/sn_all", snAll(fixtureSn));
    device_config_init();
    // Drops what the set-up itself recorded, so commands() begins with the test's own.
    platform_shell_recordReset();
}

void ConfigTest::TearDown()
{
    device_table_reset();
    fallbackEnabled = 0;
    platform_netif_unscript();
    platform_clock_setFake(false);
    platform_shell_setMode(ShellMode::Host);
    platform_shell_recordReset();
}

void ConfigTest::useCode(const std::string& code)
{
    root.write("/velmora/dev/sn", code);
    root.write("/velmora/dev/sn_all", snAll(code));
    device_config_readSN();
}

std::vector<std::string> ConfigTest::commands() const
{
    return platform_shell_record().commands;
}
