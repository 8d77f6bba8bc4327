// The controller board's decoder on the simulated instrument (route 0xF):
// the control shift register at 0xF0 (3 bytes, 4 with the FS option),
// which keeps the image its outputs show and drives PB31 (RESET while the
// RESET-read bit is set, PHSTATUS otherwise), and the battery ADC on SPI0,
// a source of scripted 16-bit words. Its TC77 (0xF6) and AD7680 (0xF3) are
// the read-back chip models of their own rows.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

#include "sim/sim_model.h"

// Outputs of the control register, named for tests.
enum : uint32_t {
    SIM_ZRCONT_RF = 7,
    SIM_ZRCONT_EATT_FIRST = 8,  // 8..11: line bits 3, 0, 1, 2
    SIM_ZRCONT_DCDC = 12,
    SIM_ZRCONT_UMODAM_LFG = 14,
    SIM_ZRCONT_LED_READY = 16,
    SIM_ZRCONT_LED_REMOTE = 17,
    SIM_ZRCONT_LED_ERROR = 18,
    SIM_ZRCONT_RESET_READ = 19,
    SIM_ZRCONT_FAN = 20,
    SIM_ZRCONT_LED_READY_FS = 26,
};

struct SimZrcont {
    std::mutex mutex;
    int bytes = 3;           // length of the register
    uint32_t image = 0;      // bit n = output n, latched when the chip is deselected
    uint32_t shifting = 0;   // the register's contents while a frame shifts in
    int writes = 0;          // frames latched
    int resetLevel = 0;      // the RESET line (a test sets it)
    int phstatusLevel = 0;   // the PHSTATUS line
};

// The record attached at 0xF0 (either length); NULL when none is.
SimZrcont* simZrcont_attached(void);
uint32_t simZrcont_image(SimZrcont* model);
int simZrcont_output(SimZrcont* model, uint32_t bit);
// The EATT line 0..15 the outputs 8..11 show.
uint32_t simZrcont_eattLine(SimZrcont* model);
int simZrcont_writes(SimZrcont* model);
void simZrcont_setReset(SimZrcont* model, int level);
void simZrcont_setPhstatus(SimZrcont* model, int level);

// The register of boards without and with the FS option.
extern const SimModelKind simZrcontRegister_model;
extern const SimModelKind simZrcontRegisterFs_model;

// The battery ADC: each SPI0 frame clocks out the next queued word, most
// significant byte first, or the idle word (0xFFFF: the line pulled up)
// once the queue is empty.
struct SimBatteryAdc {
    std::mutex mutex;
    std::deque<uint16_t> words;
    uint16_t idle = 0xFFFF;
    uint16_t current = 0;
    int position = 0;
    int frames = 0;
};

SimBatteryAdc* simBatteryAdc_attached(void);
void simBatteryAdc_queue(SimBatteryAdc* model, uint16_t word, int count = 1);
void simBatteryAdc_setIdle(SimBatteryAdc* model, uint16_t word);
int simBatteryAdc_frames(SimBatteryAdc* model);

// Attached to SPI0 (its row has no bus addresses).
extern const SimModelKind simBatteryAdc_model;
