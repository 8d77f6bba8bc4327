// Register model of the SoC blocks the kernel driver touches: SPI0, SPI1
// with its peripheral DMA, PIOA/B/C, the PMC's peripheral clocks and
// channel 1 of the first timer block. A write to a transmit data register
// clocks one byte (two, most significant first, when the chip-select
// register it selects says 16 bits) at once (the status bits are set at
// once, so the driver's polls end) onto the board bus, with the decoder
// value, route lines, direction line and clock mode of that moment.
//
// Time for the timer and the DMA passes only when a test steps it: the
// timer in master-clock cycles (an enabled RC compare calls the handler of
// interrupt 18 at once, in the stepping thread), the DMA word by word (it
// reads memory as the peripheral sees it, as of the last cache clean,
// plays each word as a transmit-register write, loads the next buffer when
// the counter runs out and then calls the handler of interrupt 13 when the
// end-of-transmit interrupt is enabled). Each stepped word or interrupt
// ends the frames it clocked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SOC_SPI0 = 0xFFFC8000u;
constexpr uint32_t SOC_SPI1 = 0xFFFCC000u;
constexpr uint32_t SOC_PIOA = 0xFFFFF400u;
constexpr uint32_t SOC_PIOB = 0xFFFFF600u;
constexpr uint32_t SOC_PIOC = 0xFFFFF800u;
constexpr uint32_t SOC_PMC = 0xFFFFFC00u;
constexpr uint32_t SOC_TC0 = 0xFFFA0000u;  // timer block 0; channel n at 0x40 * n

// Register offsets
constexpr uint32_t SPI_CR = 0x00, SPI_MR = 0x04, SPI_RDR = 0x08, SPI_TDR = 0x0C, SPI_SR = 0x10,
                   SPI_IER = 0x14, SPI_IDR = 0x18, SPI_IMR = 0x1C, SPI_CSR0 = 0x30;
constexpr uint32_t PIO_PER = 0x00, PIO_PDR = 0x04, PIO_PSR = 0x08, PIO_OER = 0x10, PIO_ODR = 0x14,
                   PIO_OSR = 0x18, PIO_SODR = 0x30, PIO_CODR = 0x34, PIO_ODSR = 0x38, PIO_PDSR = 0x3C,
                   PIO_ASR = 0x70, PIO_BSR = 0x74, PIO_ABSR = 0x78;
constexpr uint32_t PMC_PCER = 0x10, PMC_PCDR = 0x14, PMC_PCSR = 0x18;
// Timer channel 1 and the block mode register, from the block's base.
constexpr uint32_t TC1_CCR = 0x40, TC1_CMR = 0x44, TC1_CV = 0x50, TC1_RA = 0x54, TC1_RB = 0x58, TC1_RC = 0x5C,
                   TC1_SR = 0x60, TC1_IER = 0x64, TC1_IDR = 0x68, TC1_IMR = 0x6C, TC_BCR = 0xC0, TC_BMR = 0xC4;
// SPI peripheral DMA (transmit side) and its interrupt lines.
constexpr uint32_t SPI_TPR = 0x108, SPI_TCR = 0x10C, SPI_TNPR = 0x118, SPI_TNCR = 0x11C, SPI_PTCR = 0x120,
                   SPI_PTSR = 0x124;
constexpr uint32_t SPI_SR_ENDTX = 1u << 5, SPI_SR_TXBUFE = 1u << 7;
constexpr unsigned SOC_IRQ_SPI1 = 13, SOC_IRQ_TC1 = 18;
// SPI status bits
constexpr uint32_t SPI_SR_RDRF = 1u << 0, SPI_SR_TDRE = 1u << 1, SPI_SR_TXEMPTY = 1u << 9;

// Power-up state: everything at reset, PB22 an output (the board's boot
// leaves it so), inputs low; the register trace and anomalies cleared.
void soc_reset(void);

// Register access by physical address; false when no register is there.
bool soc_read(uint32_t phys, uint32_t* value);
bool soc_write(uint32_t phys, uint32_t value);
// The driver busy-waits (passed on to the bus).
void soc_busyWait(unsigned long us);
// A driver request ended: the pins have settled.
void soc_requestDone(void);

// Timer and DMA time (see above). Step returns the interrupts it raised;
// pdcStep the words it played (fewer when the DMA stops or runs dry).
int soc_step(uint64_t masterClockCycles);
int soc_pdcStep(int words);

// Current register value without tracing (write-only registers read 0).
uint32_t soc_peek(uint32_t phys);
// Inputs driven by the board: port 'A', 'B' or 'C'.
void soc_setInput(char port, int pin, int level);
// Level of a pin (output when driven, else the input).
int soc_pinLevel(char port, int pin);
// An input a board model drives itself: its level is asked for whenever
// the pin is read, under the SoC's lock (the source must not call the SoC).
// It stands in place of soc_setInput's level for that pin; NULL gives the
// pin back. soc_reset removes every source.
typedef int (*SocInputSource)(void* user);
void soc_setInputSource(char port, int pin, SocInputSource source, void* user);

// The register trace: every access, in order.
struct SocTraceEntry {
    uint32_t phys;
    uint32_t value;
    bool write;
    uint32_t piobLevels;  // PIOB output levels after the access
};
void soc_traceEnable(bool on);
void soc_traceClear(void);
std::vector<SocTraceEntry> soc_trace(void);

// A stuck status flag: bits of a controller's status register (base
// SOC_SPI0 or SOC_SPI1; SPI_SR_TDRE, SPI_SR_TXEMPTY ...) read clear whatever the
// controller does, a software reset included, until held again with 0.
void soc_holdStatusClear(uint32_t base, uint32_t bits);

// Anomalies (bytes clocked with the controller or its clock off; a
// transmit word whose chip-select field differs from a manually latched
// decoder value; the first read of a status flag held clear). Tests fail
// on any they do not expect.
std::vector<std::string> soc_takeAnomalies(void);
