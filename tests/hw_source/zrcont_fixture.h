// The controller board on the simulated instrument: the code set in the
// configuration and on the instrument (its rows attached), the driver
// loaded, the client open, the fake clock; frames compared as the bus log's
// lines ("F f0 m0 > 00 50 80").
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"
#include "hw/source/zrcont.h"
#include "sim/zrcont_board.h"
#include "tests/sim/sim_fixture.h"

// A board older than 1E, without FS, QATT or PE.
constexpr const char* kPlainCode = "000-000000000-0000";

// The plain code with characters at positions ({5, 'A'}: the FS option).
std::string zrcont_code(std::initializer_list<std::pair<int, char>> positions);

// The 23 slots of the pulse trains.
extern const char* const zrcont_trainSlots[23];

// How many of the named device slots are bound (each name must exist).
int zrcont_boundOf(std::span<const char* const> names);

// The bus log as lines, then emptied.
std::vector<std::string> zrcont_takeFrames();

class ZrcontTest : public SimFixture {
protected:
    DeviceRecord* dev = nullptr;
    ZrcontBoard* board = &zrcont_instance;
    SimZrcont* reg = nullptr;

    void TearDown() override;
    // The code in the configuration and the instrument powered up with its
    // rows, the client open, no operation bound, reset cause 0.
    void powerUp(const std::string& code = kPlainCode);
    // powerUp, then the device's start-up of the board (init, RF on,
    // Device_getZrcontPtr bound) and an empty log.
    void start(const std::string& code = kPlainCode);
    // The low bytes of the record's image (3, or 4 with the FS option).
    uint32_t recordImage();
};
