// Register model of the SoC blocks the kernel driver touches: SPI0, SPI1,
// PIOA/B/C and the PMC's peripheral clocks. A write to a transmit data
// register clocks one byte at once (the status bits are set at once, so the
// driver's polls end) onto the board bus, with the decoder value, route
// lines, direction line and clock mode of that moment.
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

// Register offsets
constexpr uint32_t SPI_CR = 0x00, SPI_MR = 0x04, SPI_RDR = 0x08, SPI_TDR = 0x0C, SPI_SR = 0x10,
                   SPI_IER = 0x14, SPI_IDR = 0x18, SPI_IMR = 0x1C, SPI_CSR0 = 0x30;
constexpr uint32_t PIO_PER = 0x00, PIO_PDR = 0x04, PIO_PSR = 0x08, PIO_OER = 0x10, PIO_ODR = 0x14,
                   PIO_OSR = 0x18, PIO_SODR = 0x30, PIO_CODR = 0x34, PIO_ODSR = 0x38, PIO_PDSR = 0x3C,
                   PIO_ASR = 0x70, PIO_BSR = 0x74, PIO_ABSR = 0x78;
constexpr uint32_t PMC_PCER = 0x10, PMC_PCDR = 0x14, PMC_PCSR = 0x18;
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
