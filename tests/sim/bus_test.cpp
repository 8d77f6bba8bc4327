// Framing rules of the board bus and the anomalies of the SoC model.
#include <gtest/gtest.h>

#include "kmod/zrko_ioctl.h"
#include "sim/scripted_chip.h"
#include "tests/sim/sim_fixture.h"

namespace {
// The select request carries the address itself in the pointer argument of the ioctl, not a
// pointer to it.
void* byValue(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Sends raw requests through the loaded driver's device node and reads back what the bus model
// logged.
class Bus : public SimFixture {
protected:
    int fd = -1;
    void SetUp() override
    {
        SimFixture::SetUp();
        fd = openDevice();
        // Comes after the device is opened, so traffic from loading and opening stays out of the
        // expected log.
        bus_logClear();
    }
    void TearDown() override
    {
        // The descriptor is closed while the simulation still stands; the base class takes that
        // down next.
        rt_dev_close(fd);
        SimFixture::TearDown();
    }
    int send(uint32_t address, int len, uint32_t mode, const uint8_t* data)
    {
        // The transfer struct has one buffer field for both directions, hence the cast on the
        // sending side.
        ZrkoTransfer t = {address, len, mode, 0, const_cast<uint8_t*>(data)};
        return rt_dev_ioctl(fd, ZRKO_IOC_SPI1SEND_C, &t);
    }
    int recv(uint32_t address, int len, uint32_t mode, uint8_t* buf)
    {
        ZrkoTransfer t = {address, len, mode, 0, buf};
        return rt_dev_ioctl(fd, ZRKO_IOC_SPI1RECV_C, &t);
    }
};

class SocAlone : public SimFixture {
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp runs, which is where the flag takes effect. These
        // tests then write the registers themselves.
        loadDriver = false;
        SimFixture::SetUp();
    }
};
}  // namespace

TEST_F(Bus, EachRequestIsAFrameAndUnclaimedReadsGiveZero)
{
    const uint8_t a[] = {0x01, 0x02};
    // Starts at 0xFF, so the zeros checked below must have been written by the read.
    uint8_t buf[2] = {0xFF, 0xFF};
    send(0x25, 2, 0, a);
    send(0x25, 2, 0, a);
    recv(0x33, 2, 1, buf);
    EXPECT_EQ(buf[0] | buf[1], 0);
    // Two equal sends stay two frames. The bytes go out last first: the array 01 02 is logged as
    // 02 01.
    EXPECT_EQ(bus_logText(), "F 25 m0 > 02 01\nF 25 m0 > 02 01\nF 33 m1 < 00 00\n");
    auto entries = bus_logEntries();
    EXPECT_EQ(entries[0].thread, entries[2].thread);
    EXPECT_GT(entries[0].thread, 0);
}

TEST_F(Bus, GlitchesWhileThePinsChangeDoNotEndABracket)
{
    // From decoder 14 to 1 the lines pass 15 while they change one by one.
    ScriptedChip chip;
    // The chip answers at both addresses, so the write at 0x1E and the read at 0x11 belong to one
    // exchange. Their low four bits are 1110 and 0001; if bit 0 rises before the others fall, the
    // lines read 1111.
    scripted_attach(&chip, {0x1E, 0x11});
    scripted_queue(&chip, {0x77});
    const uint8_t command[] = {0x0B};
    uint8_t reply[1] = {};
    rt_dev_ioctl(fd, ZRKO_IOC_SPI1SELECT, byValue(0x1E));
    send(0x1E, 1, ZRKO_MODE_MANUAL, command);
    rt_dev_ioctl(fd, ZRKO_IOC_SPI1SELECT, byValue(0x11));
    recv(0x11, 1, ZRKO_MODE_MANUAL, reply);
    rt_dev_ioctl(fd, ZRKO_IOC_SPI1DESELECT, nullptr);
    // One entry under the address that opened the bracket, with the command and the reply
    // together.
    EXPECT_EQ(bus_logText(), "F 1e m0 > 0b < 77\n");
    EXPECT_EQ(reply[0], 0x77);
    ASSERT_EQ(scripted_frames(&chip).size(), 1u);
    // A select and deselect with no byte and no busy wait is no strobe.
    rt_dev_ioctl(fd, ZRKO_IOC_SPI1SELECT, byValue(0x1E));
    rt_dev_ioctl(fd, ZRKO_IOC_SPI1DESELECT, nullptr);
    // Still the single entry from before: the empty bracket added none.
    EXPECT_EQ(bus_logEntries().size(), 1u);
}

TEST_F(Bus, LatchDeliversTheBytesOfItsRoute)
{
    ScriptedChip shiftRegister;
    scripted_attach(&shiftRegister, {0xA8});
    const uint8_t word[] = {0x34, 0x12};
    send(0xA8, 2, ZRKO_MODE_LOAD_AFTER, word);
    ASSERT_EQ(shiftRegister.latches.size(), 1u);
    // The latch receives the bytes in wire order, the reverse of the array, and they do not count
    // as a frame.
    EXPECT_EQ(shiftRegister.latches[0], (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_TRUE(scripted_frames(&shiftRegister).empty());
    EXPECT_EQ(bus_logText(), "L a8 > 12 34\n");
}

TEST_F(Bus, LogOffKeepsNothing)
{
    bus_logEnable(false);
    const uint8_t a[] = {0x01};
    send(0x25, 1, 0, a);
    rt_dev_ioctl(fd, ZRKO_IOC_IOUPDATE, nullptr);
    EXPECT_TRUE(bus_logEntries().empty());
    // Turned on again so that a later test does not start with a silent log.
    bus_logEnable(true);
}

TEST_F(SocAlone, BytesWithTheControllerOffAreAnomalies)
{
    // Three stages: clock and controller off for 0x55, only the clock on for 0x56, both on for
    // 0x57. The first two are reported, which makes the count of two below.
    soc_write(SOC_SPI1 + SPI_TDR, 0x55);
    soc_write(SOC_PMC + PMC_PCER, 1u << 13);  // clock on, controller still off
    soc_write(SOC_SPI1 + SPI_TDR, 0x56);
    soc_write(SOC_SPI1 + SPI_CR, 1);
    soc_write(SOC_SPI1 + SPI_MR, 0x06000017);
    soc_write(SOC_SPI1 + SPI_TDR, 0x57);  // fine now
    auto anomalies = soc_takeAnomalies();
    ASSERT_EQ(anomalies.size(), 2u);
    EXPECT_EQ(anomalies[0], "byte 0x55 clocked on SPI1 while the controller or its clock is off");
    // The status bits are set anyway, so a driver's poll ends.
    uint32_t sr = 0;
    soc_read(SOC_SPI1 + SPI_SR, &sr);
    // Bits 1 and 9 must both be set, even though two of the bytes were anomalies.
    EXPECT_EQ(sr & 0x202u, 0x202u);
    uint32_t nothing;
    EXPECT_FALSE(soc_read(SOC_SPI1 + 0x44, &nothing));  // no register there
}

TEST_F(SocAlone, AWordForAnotherChipWhileOneIsLatched)
{
    soc_write(SOC_PMC + PMC_PCER, 1u << 13);
    soc_write(SOC_SPI1 + SPI_CR, 1);
    soc_write(SOC_SPI1 + SPI_MR, 0x06000017);
    // Decoder lines under PIO control showing 0xA.
    soc_write(SOC_PIOB + PIO_CODR, 1u << 3);
    soc_write(SOC_PIOC + PIO_SODR, (1u << 5) | (1u << 3));
    soc_write(SOC_PIOC + PIO_CODR, 1u << 4);
    // Bits 16 to 19 of a transmit word name the chip: 0x000A0001 addresses 10, which matches the
    // latched lines, and 0x00070001 addresses 7, which does not.
    soc_write(SOC_SPI1 + SPI_TDR, 0x000A0001);  // the latched chip: fine
    soc_write(SOC_SPI1 + SPI_TDR, 0x00070001);
    auto anomalies = soc_takeAnomalies();
    ASSERT_EQ(anomalies.size(), 1u);
    EXPECT_EQ(anomalies[0], "SPI1 transmit word with chip select 7 while 10 is latched");
}
