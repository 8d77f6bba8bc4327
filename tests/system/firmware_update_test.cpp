// Firmware update over the raw socket: tolvmain (the fresh root's code names
// a TOLV20G, so the model name is "MODEL 4500") on a fresh root
// with a package key, packages signed by tools/fw-sign with a key pair made
// here by the README's openssl steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/firmware/package_kit.h"
#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

const char* const KEY_FILE = "/velmora/dev/fw_package_key.pem";

// The maker's side: a private key outside the instrument root, a package
// and its signed form.
struct Maker {
    std::string dir;
    std::string package = package_bytes("package_device,MODEL 4500,undefined,end");
    Maker()
    {
        char tmpl[] = "/tmp/tolv-maker-XXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
        write("/package.tar", package);
        run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir + "/key.pem");
        run(std::string(TOLV_SOURCE_DIR) + "/tools/fw-sign " + dir + "/key.pem " + dir + "/package.tar " + dir +
            "/signed.bin");
    }
    ~Maker() { run("rm -rf " + dir); }
    void run(const std::string& command) const
    {
        ASSERT_EQ(system((command + " 2>/dev/null").c_str()), 0) << command;
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        FILE* f = fopen((dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string read(const std::string& name) const
    {
        std::string bytes;
        if (FILE* f = fopen((dir + name).c_str(), "rb")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
                bytes.append(buffer, n);
            fclose(f);
        }
        return bytes;
    }
    // The public half becomes the instrument's package key.
    void installKey(const Firmware& fw) const
    {
        run("openssl pkey -in " + dir + "/key.pem -pubout -out " + fw.root.at(KEY_FILE));
    }
};

void start(Firmware& fw, TcpClient& client)
{
    fw.start();
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor("0,\"No error\"\n"));
    ASSERT_TRUE(fw.waitForSocket());
    ASSERT_TRUE(client.connectServed(fw.port, 5000));
}

std::string ask(TcpClient& c, const std::string& text)
{
    c.send(text);
    return c.readLine(10000);
}

// Uploads bytes as the package file and asks for the update.
std::string update(TcpClient& c, const std::string& bytes)
{
    std::string length = std::to_string(bytes.size());
    c.send("SYST:FIRM:DATA #" + std::to_string(length.size()) + length + bytes + "\n");
    // The receive has ended once the link answers again.
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), "0,\"No error\"\n");
    return ask(c, "SYST:FIRM:UPD?\n");
}

bool logHoldsLine(const Firmware& fw, const std::string& line)
{
    return ("\n" + fw.root.toolsLog()).find("\n" + line + "\n") != std::string::npos;
}

TEST(TolvmainFirmware, SignedPackageIsInstalledAndTheProgramEnds)
{
    Maker maker;
    Firmware fw;
    maker.installKey(fw);
    TcpClient c;
    start(fw, c);
    EXPECT_EQ(update(c, maker.read("/signed.bin")), "1\n");
    // The step runs on the ninth tick, 2 s after the answer (the deadline
    // only bounds a failure: under ThreadSanitizer the end takes longer).
    EXPECT_EQ(fw.waitExit(TEST_WAIT_LIMIT_MS), 0);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "exit_success\n");
    // The script runs in the background and outlives the program.
    EXPECT_TRUE(test_waitUntil([&] { return logHoldsLine(fw, "janitor.sh"); }));
    EXPECT_EQ(fw.root.read("/root/krummeltaschen.tar"), maker.package);
    EXPECT_TRUE(fw.waitFor("signature of " + fw.root.at("/root/krummeltaschen.tar") + " verified\n"));
}

TEST(TolvmainFirmware, UnsignedPackageIsRefusedAndTheProgramRunsOn)
{
    Maker maker;
    Firmware fw;
    maker.installKey(fw);
    TcpClient c;
    start(fw, c);
    EXPECT_EQ(update(c, maker.package), "0\n");
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), "-232,\"Invalid format\"\n");
    EXPECT_EQ(ask(c, "*IDN?\n").rfind("Orvanel Corporation,MODEL 4500,", 0), 0u);
    EXPECT_FALSE(fw.root.exists("/root/krummeltaschen.tar"));
    EXPECT_TRUE(fw.waitFor("installFirmware(): firmware is not compatible\n"));
}

TEST(TolvmainFirmware, WithoutAKeyEveryPackageIsRefused)
{
    Maker maker;
    Firmware fw;
    TcpClient c;
    start(fw, c);
    EXPECT_EQ(update(c, maker.read("/signed.bin")), "0\n");
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), "-232,\"Invalid format\"\n");
    EXPECT_FALSE(fw.root.exists("/root/krummeltaschen.tar"));
    EXPECT_TRUE(fw.waitFor("no usable package key in " + fw.root.at(KEY_FILE) + "\n"));
}

}  // namespace

namespace {

// DIAG:FW:UPDate checks a package that is there before the clean-up script
// may install it; without one it ends the program as it always did.
TEST(TolvmainFirmware, DiagnosticUpdateRunsTheScriptForASignedPackage)
{
    Maker maker;
    Firmware fw;
    maker.installKey(fw);
    TcpClient c;
    start(fw, c);
    std::string bytes = maker.read("/signed.bin");
    c.send("DIAG:FW:DATA\n" + std::string("\0\0\0\0", 4));
    std::string words(4, '\0');
    for (int i = 0; i < 4; ++i)
        words[i] = char((bytes.size() >> (8 * i)) & 0xff);
    c.send(words + bytes);
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), "0,\"No error\"\n");
    c.send("DIAG:FW:UPD\n");
    EXPECT_EQ(fw.waitExit(TEST_WAIT_LIMIT_MS), 0);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "exit_success\n");
    EXPECT_TRUE(test_waitUntil([&] { return logHoldsLine(fw, "janitor.sh"); }));
}

TEST(TolvmainFirmware, DiagnosticUpdateRefusesAPackageOfAnotherModel)
{
    Maker maker;
    maker.write("/other.tar", package_bytes("package_device,MODEL 9999,end"));
    maker.run(std::string(TOLV_SOURCE_DIR) + "/tools/fw-sign " + maker.dir + "/key.pem " + maker.dir +
              "/other.tar " + maker.dir + "/other.bin");
    for (const char* name : {"/other.bin", "/package.tar"}) {
        SCOPED_TRACE(name);
        Firmware fw;
        maker.installKey(fw);
        TcpClient c;
        start(fw, c);
        std::string bytes = maker.read(name);
        std::string length = std::to_string(bytes.size());
        c.send("SYST:FIRM:DATA #" + std::to_string(length.size()) + length + bytes + "\n");
        EXPECT_EQ(ask(c, "SYST:ERR?\n"), "0,\"No error\"\n");
        c.send("DIAG:FW:UPD\n");
        EXPECT_EQ(ask(c, "SYST:ERR?\n"), "-232,\"Invalid format\"\n");
        EXPECT_FALSE(fw.root.exists("/root/krummeltaschen.tar"));
        EXPECT_EQ(ask(c, "*IDN?\n").rfind("Orvanel Corporation,MODEL 4500,", 0), 0u);
        EXPECT_FALSE(logHoldsLine(fw, "janitor.sh"));
    }
}

}  // namespace
