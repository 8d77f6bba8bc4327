// The firmware package check and installation on a fresh root, with the
// recording shell runner, the executor's 250 ms tick on the fake clock and
// start-up's end step with a counting process end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zrstuff.h"
#include "device/device.h"
#include "device/device_firmware.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "platform/shell.h"
#include "remote/scpi/scpi_execute.h"
#include "startup/startup.h"
#include "tests/firmware/package_kit.h"
#include "tests/support/op_fakes.h"
#include "tests/support/temp_root.h"

namespace {

const char* const PACKAGE = "/root/krummeltaschen.tar";
const char* const KEY_FILE = "/velmora/dev/fw_package_key.pem";
const std::string MODELS = "package_device,MODEL 4470,MODEL 4500,end";
const std::string REFUSED =
    "installFirmware(): firmware is not compatible\n"
    "    -> abort installation and delete firmware package file\n";
const std::string DELETED = "/bin/write_root /bin/write_zr /bin/protect_zr /bin/protect_root";
const std::string JANITOR = "(/root/janitor.sh & )";

int processEnds = 0;
void countProcessEnd(void)
{
    processEnds++;
}

void busy(void*) {}

struct Firmware : ::testing::Test {
    // One pair for the whole program: P-256 keys are cheap, but not free
    // under emulation.
    static KeyPair& key()
    {
        static KeyPair k("EC", "P-256");
        return k;
    }
    TempRoot root;
    std::string p = package_bytes(MODELS);
    std::string out;  // what the last install, check or ticks printed

    void SetUp() override
    {
        platform_shell_setMode(ShellMode::Recording);
        platform_shell_recordReset();
        device_table_reset();
        fake_reset();
        fake_bind(Device_getName, "MODEL 4500");
        firmware_forgetPackage();
        deferredCalls[0] = deferredCalls[1] = DeferredCall{};
        platform_clock_setFake(true);
        scpi_execute_reset();
        startup_resolveFixedPaths();
        startup_processEnd = countProcessEnd;
        firmware_setEndStep(startup_endProgram);
        processEnds = 0;
        root.write(KEY_FILE, key().publicPem());
    }
    void TearDown() override
    {
        firmware_setEndStep(nullptr);
        startup_processEnd = exit_ZR;
        deferredCalls[0] = deferredCalls[1] = DeferredCall{};
        platform_clock_setFake(false);
        platform_shell_setMode(ShellMode::Host);
        device_table_reset();
        fake_reset();
    }

    // Runs f and keeps what it printed, with the root's prefix taken out.
    template <typename F>
    void printing(F f)
    {
        testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        out = logical(testing::internal::GetCapturedStdout());
    }
    int install()
    {
        int result = -1;
        printing([&] { result = installFirmware(&device); });
        return result;
    }
    int authentic()
    {
        int result = -1;
        printing([&] { result = isFirmwareAuthentic(&device); });
        return result;
    }
    std::string logical(std::string text) const
    {
        for (size_t at; (at = text.find(root.path)) != std::string::npos;)
            text.erase(at, root.path.size());
        return text;
    }
    // The shell commands since the last look, joined by ' ', with logical paths.
    std::string commands()
    {
        std::string all;
        for (const std::string& c : platform_shell_record().commands)
            all += (all.empty() ? "" : " ") + logical(c);
        platform_shell_recordReset();
        return all;
    }
    void ticks(int n)
    {
        printing([&] {
            for (int i = 0; i < n; i++)
                scpi_execute(nullptr, &device, 250);
        });
    }
    void upload(const std::string& bytes) { root.write(PACKAGE, bytes); }
    std::string signedPackage(const std::string& bytes) { return package_signed(bytes, key().sign(bytes)); }
};

TEST_F(Firmware, SignedPackageIsInstalledOnTheNinthTick)
{
    upload(signedPackage(p));
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(out,
              "isFirmwareAuthentic(): signature of /root/krummeltaschen.tar verified\n"
              "isFirmwareCompatible(): firmware supports models:\n"
              "    MODEL 4470,MODEL 4500\n"
              "    -> model MODEL 4500 is supported\n"
              "installFirmware(): firmware is compatible\n"
              "    -> installation starts after current firmware sent update confirmation\n");
    // The trailer is cut off between the root file system's scripts.
    EXPECT_EQ(root.read(PACKAGE), p);
    EXPECT_EQ(commands(), "/bin/write_root /bin/protect_root");

    ticks(8);
    EXPECT_EQ(commands(), "");
    EXPECT_EQ(processEnds, 0);
    EXPECT_FALSE(root.exists("/media/ram/zr_framework_status"));
    ticks(1);
    // Checked again, then the file systems stay write-enabled for the script.
    EXPECT_EQ(commands(), "/bin/write_root /bin/write_zr " + JANITOR);
    EXPECT_EQ(root.read("/media/ram/zr_framework_status"), "exit_success\n");
    EXPECT_EQ(processEnds, 1);
    EXPECT_EQ(root.read(PACKAGE), p);
}

TEST_F(Firmware, RefusedPackagesAreDeletedAndNothingRuns)
{
    KeyPair other("EC", "P-256");
    KeyPair rsa("RSA");
    KeyPair p384("EC", "P-384");
    std::string s = key().sign(p);
    std::string changed = package_signed(p, s);
    changed[100] ^= 1;
    const std::string notSigned = "isFirmwareAuthentic(): package /root/krummeltaschen.tar is not signed\n";
    const std::string noVerify = "isFirmwareAuthentic(): signature of /root/krummeltaschen.tar does not verify\n";
    const std::string noKey = "isFirmwareAuthentic(): no usable package key in /velmora/dev/fw_package_key.pem\n";
    struct Case {
        const char* name;
        std::string file;
        std::string keyFile;  // "-": none
        std::string line;
    } cases[] = {
        {"unsigned", p, key().publicPem(), notSigned},
        {"another key", package_signed(p, other.sign(p)), key().publicPem(), noVerify},
        {"one byte changed", changed, key().publicPem(), noVerify},
        // A signature of 72 bytes (the longest) stated as 73 is no footer at all.
        {"length one more", package_signed(p, s, +1), key().publicPem(), s.size() < 72 ? noVerify : notSigned},
        {"length one less", package_signed(p, s, -1), key().publicPem(), noVerify},
        {"no key file", package_signed(p, s), "-", noKey},
        {"RSA key", package_signed(p, s), rsa.publicPem(), noKey},
        {"P-384 key", package_signed(p, s), p384.publicPem(), noKey},
        {"garbled key file", package_signed(p, s), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         noKey},
        {"private half as key", package_signed(p, s), "-----BEGIN PRIVATE KEY-----\n", noKey},
        {"footer not decimal", p + s + "FWSIG-P256:00x2\n", key().publicPem(), notSigned},
        {"footer too long a signature", p + std::string(73, 's') + "FWSIG-P256:0073\n", key().publicPem(),
         notSigned},
        {"trailer without a package", package_signed("", s), key().publicPem(), notSigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        upload(c.file);
        if (c.keyFile == "-")
            unlink(root.at(KEY_FILE).c_str());
        else
            root.write(KEY_FILE, c.keyFile);
        EXPECT_EQ(install(), 0);
        EXPECT_EQ(out, c.line + REFUSED);
        EXPECT_FALSE(root.exists(PACKAGE));
        EXPECT_EQ(commands(), DELETED);
        ticks(9);
        EXPECT_EQ(commands(), "");
        EXPECT_EQ(processEnds, 0);
    }
}

TEST_F(Firmware, ModelListDecides)
{
    struct Case {
        const char* modelLine;
        const char* name;  // nullptr: Device_getName unbound; "": bound, answering NULL
        int result;
        std::string tail;
    } cases[] = {
        {"package_device,MODEL 4470,end", "MODEL 4500", 0,
         "    MODEL 4470\n    -> model MODEL 4500 is not supported\n" + REFUSED},
        {"package_device,MODEL 4470,MODEL 4500,end", "MODEL 45", 1, "    -> model MODEL 45 is supported\n"},
        {"package_device,undefined,end", nullptr, 1, "    undefined\n    -> model undefined is supported\n"},
        {"package_device,undefined,end", "", 1, "    -> model undefined is supported\n"},
        {"package_device,MODEL 4500,end,end", "MODEL 4500", 1, "    MODEL 4500\n    -> model MODEL 4500 is supported\n"},
        {"", "MODEL 4500", 0, "isFirmwareCompatible(): can not read from /root/krummeltaschen.tar\n" + REFUSED},
        {"package_device,MODEL 4500", "MODEL 4500", 0,
         "isFirmwareCompatible(): can not read from /root/krummeltaschen.tar\n" + REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelLine);
        TearDown();
        SetUp();
        if (!c.name)
            device_table_reset();
        else if (!*c.name)
            fake_setResult(Device_getName, nullptr);
        else
            fake_bind(Device_getName, c.name);
        std::string bytes = package_bytes(c.modelLine);
        upload(signedPackage(bytes));
        EXPECT_EQ(install(), c.result);
        EXPECT_NE(out.find(c.tail), std::string::npos) << out;
        EXPECT_EQ(root.exists(PACKAGE), c.result == 1);
        commands();
        ticks(9);
        EXPECT_EQ(commands().find(JANITOR) != std::string::npos, c.result == 1);
        EXPECT_EQ(processEnds, c.result);
    }
}

TEST_F(Firmware, MissingPackageIsRefused)
{
    EXPECT_EQ(install(), 0);
    EXPECT_EQ(out, "isFirmwareCompatible(): can not open /root/krummeltaschen.tar\n" + REFUSED);
    EXPECT_EQ(commands(), DELETED);
}

TEST_F(Firmware, BusySlotsKeepThePackageForARepeatedQuery)
{
    int a = 0, b = 0;
    ASSERT_EQ(zrstuff_deferredCall(busy, &a, 60000000), 0);
    ASSERT_EQ(zrstuff_deferredCall(busy, &b, 60000000), 0);
    upload(signedPackage(p));
    EXPECT_EQ(install(), 0);
    EXPECT_NE(out.find("installFirmware(): firmware is compatible\n"
                       "installFirmware(): no free deferred-call slot, installation not scheduled\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(root.read(PACKAGE), p);
    commands();
    ticks(9);
    EXPECT_EQ(commands(), "");
    EXPECT_EQ(processEnds, 0);

    deferredCalls[1] = DeferredCall{};
    EXPECT_EQ(install(), 1);
    ticks(9);
    EXPECT_EQ(commands(), "/bin/write_root /bin/write_zr " + JANITOR);
    EXPECT_EQ(processEnds, 1);
}

TEST_F(Firmware, UnsignedPackageReceivedBeforeTheStepIsNotInstalled)
{
    upload(signedPackage(p));
    ASSERT_EQ(install(), 1);
    ticks(4);
    upload(package_bytes(MODELS, 'y'));
    commands();
    ticks(5);
    EXPECT_EQ(out,
              "isFirmwareAuthentic(): package /root/krummeltaschen.tar is not signed\n"
              "installFirmware_deferred(): package changed since its check, installation cancelled\n");
    EXPECT_EQ(commands(), DELETED);
    EXPECT_FALSE(root.exists(PACKAGE));
    EXPECT_EQ(processEnds, 0);
    EXPECT_FALSE(root.exists("/media/ram/zr_framework_status"));
    // The program runs on: a new signed upload is checked afresh.
    upload(signedPackage(p));
    EXPECT_EQ(install(), 1);
}

TEST_F(Firmware, SignedPackageReceivedBeforeTheStepIsTheOneInstalled)
{
    upload(signedPackage(p));
    ASSERT_EQ(install(), 1);
    ticks(4);
    std::string newer = package_bytes(MODELS, 'z');
    upload(signedPackage(newer));
    commands();
    ticks(5);
    EXPECT_EQ(commands(), "/bin/write_root /bin/protect_root /bin/write_root /bin/write_zr " + JANITOR);
    EXPECT_EQ(root.read(PACKAGE), newer);
    EXPECT_EQ(processEnds, 1);
}

TEST_F(Firmware, RepeatedQueryAnswersAgainAndInstallsOnce)
{
    upload(signedPackage(p));
    ASSERT_EQ(install(), 1);
    ticks(4);
    // The package on disk is P now: it is known by its digest.
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(out.rfind("isFirmwareCompatible(): firmware supports models:\n", 0), 0u);
    ticks(4);
    EXPECT_EQ(processEnds, 0);
    ticks(1);
    EXPECT_EQ(processEnds, 1);
    ticks(20);
    EXPECT_EQ(processEnds, 1);
    std::string all = commands();
    EXPECT_EQ(all.find(JANITOR), all.rfind(JANITOR));
}

TEST_F(Firmware, RefusalForgetsTheVerifiedPackage)
{
    const std::string notSigned = "isFirmwareAuthentic(): package /root/krummeltaschen.tar is not signed\n";
    upload(signedPackage(p));
    ASSERT_EQ(authentic(), 1);
    EXPECT_EQ(out, "isFirmwareAuthentic(): signature of /root/krummeltaschen.tar verified\n");
    EXPECT_EQ(authentic(), 1);  // P, known by its digest
    EXPECT_EQ(out, "");
    upload(p + "x");
    EXPECT_EQ(authentic(), 0);
    EXPECT_EQ(out, notSigned);
    upload(p);
    EXPECT_EQ(authentic(), 0);
    EXPECT_EQ(out, notSigned);
}

TEST_F(Firmware, EndStepWithoutStartUpRunsOn)
{
    firmware_setEndStep(nullptr);
    printing(firmware_endProgram);
    EXPECT_EQ(out, "firmware_endProgram(): no end step registered, the program runs on\n");
    EXPECT_EQ(processEnds, 0);
}

}  // namespace
