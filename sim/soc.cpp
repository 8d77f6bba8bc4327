/*
 * Simulates the SoC registers that drive the board bus: three PIO ports, two SPI controllers, a
 * timer channel and the peripheral clock switches. soc_read and soc_write pass through access to
 * the block that owns the address; pin and chip-select changes reach the bus through pushLines,
 * data words through transmit. Timer and transmit DMA stand still until soc_step or soc_pdcStep
 * moves them. All state is in soc under socMutex, which the public functions take and the helpers
 * expect to be held. The mutex is not recursive, so it is released while an interrupt is raised.
 */
#include "sim/soc.h"

#include <cstdio>
#include <mutex>

#include "platform/kernel_sim.h"
#include "sim/bus.h"

namespace {
constexpr uint32_t SR_RDRF = SPI_SR_RDRF, SR_TDRE = SPI_SR_TDRE, SR_TXEMPTY = SPI_SR_TXEMPTY, SR_SPIENS = 1u << 16;
constexpr uint32_t CR_SPIEN = 1u << 0, CR_SPIDIS = 1u << 1, CR_SWRST = 1u << 7, CR_LASTXFER = 1u << 24;
constexpr uint32_t MR_PS = 1u << 1, MR_PCSDEC = 1u << 2;
constexpr uint32_t CSR_CPOL = 1u << 0, CSR_NCPHA = 1u << 1, CSR_BITS_SHIFT = 4;
constexpr uint32_t TC_CLKEN = 1u << 0, TC_CLKDIS = 1u << 1, TC_SWTRG = 1u << 2, TC_CPCS = 1u << 4,
                   TC_CLKSTA = 1u << 16, TC_WAVSEL_UP_RC = 2u << 13, TC_WAVSEL_MASK = 3u << 13;
constexpr uint32_t PTCR_TXTEN = 1u << 8, PTCR_TXTDIS = 1u << 9;
constexpr int kTc1PeripheralId = 18;
// All four chip-select lines high: no chip is selected.
constexpr int kNone = 15;
constexpr size_t kTraceLimit = 1u << 20;

struct Pio {
    uint32_t psr, osr, odsr, inputs, absr;
};

struct Spi {
    const char* name;
    int peripheralId;
    bool enabled;
    uint32_t mr, rdr, sr, imr;
    uint32_t csr[4];
    uint32_t pdc[10];  // peripheral DMA registers 0x100-0x124 (transmit side modelled)
    bool pdcOn;        // transmitter enabled
    bool endTx;        // the transmit counter ran out; cleared by a write of either counter
    int npcsOut;       // the controller's chip-select outputs
    uint32_t stuck;    // status bits held clear (an injected fault)
    bool stuckSeen;    // the fault was read at least once
};

// A pin level asked for at the moment it is needed. The callback runs with socMutex held, so
// calling a soc_ function from it would deadlock.
struct InputSource {
    SocInputSource level;
    void* user;
};

struct Tc1 {
    bool clock;
    uint32_t cmr, cv, ra, rb, rc, sr, imr, bmr;
    uint64_t remainder;  // master-clock cycles short of the next count
};

struct Soc {
    Pio pio[3];  // A, B, C
    Tc1 tc1;
    InputSource sources[3][32];
    Spi spi0, spi1;
    uint32_t pmcPcsr;
    // Port B levels after the last write to that port, for finding edges in pioWrite.
    uint32_t lastPiobLevels;
    bool traceOn = false;
    std::vector<SocTraceEntry> trace;
    std::vector<std::string> anomalies;
};

std::mutex socMutex;
Soc soc;

uint32_t bit(int pin)
{
    return 1u << pin;
}

// The inputs, with the levels of the pins a board drives itself.
uint32_t inputs(const Pio& p)
{
    uint32_t in = p.inputs;
    // The port number comes from the position of p in soc.pio, so p must be an element of that
    // array, not a copy.
    const InputSource* sources = soc.sources[&p - soc.pio];
    for (int pin = 0; pin < 32; ++pin) {
        if (sources[pin].level)
            in = sources[pin].level(sources[pin].user) ? in | bit(pin) : in & ~bit(pin);
    }
    return in;
}

// A pin enabled as output shows its output bit, any other its input: with odsr 01, osr 01 and
// inputs 10 the result is 11.
uint32_t levels(const Pio& p)
{
    return (p.odsr & p.osr) | (inputs(p) & ~p.osr);
}

Pio& pioA()
{
    return soc.pio[0];
}
Pio& pioB()
{
    return soc.pio[1];
}
Pio& pioC()
{
    return soc.pio[2];
}

Spi initialSpi(const char* name, int id)
{
    Spi s{};
    s.name = name;
    s.peripheralId = id;
    s.sr = SR_TDRE | SR_TXEMPTY;
    s.npcsOut = kNone;
    return s;
}

// A decoder input: the PIO output while the pin is under PIO control, else
// the controller's chip-select output.
int decoderBit(const Pio& p, int pin, int npcsOut, int npcsBit)
{
    if (p.psr & bit(pin))
        return (p.odsr >> pin) & 1;
    return (npcsOut >> npcsBit) & 1;
}

// The four lines are taken one by one, so some may be under PIO while others follow the
// controller. PB3 is bit 0, PC5 bit 1, PC4 bit 2 and PC3 bit 3: with PB3 and PC4 high the value is
// 5.
int spi1Decoder()
{
    int npcs = soc.spi1.npcsOut;
    return decoderBit(pioB(), 3, npcs, 0) | decoderBit(pioC(), 5, npcs, 1) << 1 |
           decoderBit(pioC(), 4, npcs, 2) << 2 | decoderBit(pioC(), 3, npcs, 3) << 3;
}

// The value latched on the decoder under PIO control, -1 when the
// chip-select lines belong to the controller.
int manualLatch()
{
    // One line still with the controller is enough for -1, as the value would then change with
    // each transfer.
    if (!(pioB().psr & bit(3)) || (pioC().psr & (bit(3) | bit(4) | bit(5))) != (bit(3) | bit(4) | bit(5)))
        return -1;
    return spi1Decoder();
}

// PB23, PB24, PB26 and PB27 form bits 0 to 3, so PB24 and PB27 high give 10. PB25 is left out
// because it is the IO update line.
int spi1Route()
{
    uint32_t b = pioB().odsr;
    return int((b >> 23) & 1) | int((b >> 24) & 1) << 1 | int((b >> 26) & 1) << 2 | int((b >> 27) & 1) << 3;
}

void pushLines()
{
    bus_spi1Lines(spi1Decoder(), spi1Route());
    // SPI0 has its chip only while PA3 is handed to the controller and chip-select output 0 is
    // low.
    bool spi0Selected = !(pioA().psr & bit(3)) && (soc.spi0.npcsOut & 1) == 0;
    bus_spi0Select(spi0Selected);
}

// The name is the first argument after the format, so a text that shows it later has to number its
// arguments. Texts are cut at 159 characters.
void anomaly(const char* format, const char* name, unsigned a = 0, unsigned b = 0)
{
    char text[160];
    snprintf(text, sizeof text, format, name, a, b);
    soc.anomalies.push_back(text);
}

// Picks the chip-select register for a transfer. With an external decoder each register serves
// four selects, so 6 uses register 1. Without one the lowest zero bit counts: binary 1101 also
// gives 1, and 15, with no zero bit, falls to 3.
int csrIndex(const Spi& s, int pcs)
{
    if (s.mr & MR_PCSDEC)
        return pcs >> 2;
    for (int i = 0; i < 4; i++)
        if (!(pcs & (1 << i)))
            return i;
    return 3;
}

// Carries out a whole transfer inside the register write that starts it: selects the chip,
// exchanges one or two bytes with the bus, stores the answer and deselects.
void transmit(Spi& s, uint32_t word)
{
    // Set before the check below, so a caller polling for completion does not wait forever on a
    // word that is dropped.
    s.sr |= SR_TDRE | SR_TXEMPTY | SR_RDRF;
    if (!s.enabled || !(soc.pmcPcsr & bit(s.peripheralId))) {
        anomaly("byte 0x%2$02x clocked on %1$s while the controller or its clock is off", s.name, word & 0xFF);
        s.rdr = 0;
        return;
    }
    // In variable select mode the word names its own chip in bits 16 to 19, so 0x00050012 sends
    // 0x12 with select 5; otherwise the same bits of the mode register count.
    int pcs = int((s.mr & MR_PS) ? (word >> 16) & 0xF : (s.mr >> 16) & 0xF);
    bool isSpi1 = &s == &soc.spi1;
    if (isSpi1) {
        int manual = manualLatch();
        // Neither -1 (the controller has the lines) nor 15 (nothing latched) can contradict the
        // word. A mismatch is only noted; the byte still goes out, to the latched chip.
        if (manual >= 0 && manual != kNone && pcs != manual)
            anomaly("%s transmit word with chip select %u while %u is latched", s.name, unsigned(pcs),
                    unsigned(manual));
    }
    s.npcsOut = pcs;
    pushLines();
    uint32_t csr = s.csr[csrIndex(s, pcs)];
    // The bus gets the SPI mode as one number: 1 for clock idle low plus 8 for NCPHA set, so 0, 1,
    // 8 or 9.
    int modeDigit = ((csr & CSR_CPOL) ? 0 : 1) | ((csr & CSR_NCPHA) ? 8 : 0);
    // 16 bits per transfer: the high byte first.
    const bool wide = ((csr >> CSR_BITS_SHIFT) & 0xF) == 8;
    uint32_t received = 0;
    // 0x1234 goes out as 0x12 then 0x34 in a 16-bit transfer, and as 0x34 alone otherwise. The
    // answers are put together in the same order.
    for (int shift = wide ? 8 : 0; shift >= 0; shift -= 8) {
        uint8_t mosi = uint8_t(word >> shift);
        uint8_t miso;
        if (isSpi1) {
            // PB4 low marks a read. The pin level decides, so it must be set before the word is
            // written.
            bool read = ((levels(pioB()) >> 4) & 1) == 0;
            miso = bus_spi1Byte(mosi, read, modeDigit);
        } else {
            miso = bus_spi0Byte(mosi, modeDigit);
        }
        received = received << 8 | miso;
    }
    s.rdr = received;
    // The controller's outputs read 15 whenever it is idle; within one
    // request the next word sets them again before anything looks.
    s.npcsOut = kNone;
    pushLines();
}

bool spiRead(Spi& s, uint32_t offset, uint32_t* value)
{
    switch (offset) {
    case SPI_CR:
    case SPI_TDR:
    case SPI_IER:
    case SPI_IDR:
        *value = 0;
        return true;
    case SPI_MR:
        *value = s.mr;
        return true;
    case SPI_RDR:
        *value = s.rdr;
        // Taking the received word clears its flag, which is why soc_peek does not come through
        // here for this register.
        s.sr &= ~SR_RDRF;
        return true;
    // Put together at each read: the enable state, the end-of-transmit flag, and buffer empty
    // while both transmit counters are 0.
    case SPI_SR:
        *value = s.sr | (s.enabled ? SR_SPIENS : 0) | (s.endTx ? SPI_SR_ENDTX : 0) |
                 (s.pdc[(SPI_TCR - 0x100) / 4] == 0 && s.pdc[(SPI_TNCR - 0x100) / 4] == 0 ? SPI_SR_TXBUFE : 0);
        // Noted only when a held bit would have read as 1, and once per injected fault, so a
        // polling loop does not flood the list.
        if (*value & s.stuck) {
            if (!s.stuckSeen)
                anomaly("%s status bits 0x%03x read while held clear", s.name, *value & s.stuck);
            s.stuckSeen = true;
            *value &= ~s.stuck;
        }
        return true;
    case SPI_IMR:
        *value = s.imr;
        return true;
    }
    if (offset >= SPI_CSR0 && offset < SPI_CSR0 + 16 && offset % 4 == 0) {
        *value = s.csr[(offset - SPI_CSR0) / 4];
        return true;
    }
    if (offset == SPI_PTSR) {
        *value = s.pdcOn ? PTCR_TXTEN : 0;
        return true;
    }
    if (offset >= 0x100 && offset <= 0x124 && offset % 4 == 0) {
        *value = s.pdc[(offset - 0x100) / 4];
        return true;
    }
    return false;
}

bool spiWrite(Spi& s, uint32_t offset, uint32_t value)
{
    switch (offset) {
    case SPI_CR:
        // The reset comes first, so a write with both reset and enable bits leaves the controller
        // enabled. It also clears the mode, chip-select and DMA registers.
        if (value & CR_SWRST) {
            // A software reset does not mend a stuck flag.
            uint32_t stuck = s.stuck;
            bool seen = s.stuckSeen;
            s = initialSpi(s.name, s.peripheralId);
            s.stuck = stuck;
            s.stuckSeen = seen;
            pushLines();
        }
        if (value & CR_SPIEN)
            s.enabled = true;
        if (value & CR_SPIDIS)
            s.enabled = false;
        if (value & CR_LASTXFER) {
            s.npcsOut = kNone;
            pushLines();
        }
        return true;
    case SPI_MR:
        s.mr = value;
        return true;
    case SPI_TDR:
        // The transfer is finished when this returns, so the answer can be read at once.
        transmit(s, value);
        return true;
    case SPI_IER:
        s.imr |= value;
        return true;
    case SPI_IDR:
        s.imr &= ~value;
        return true;
    }
    if (offset >= SPI_CSR0 && offset < SPI_CSR0 + 16 && offset % 4 == 0) {
        s.csr[(offset - SPI_CSR0) / 4] = value;
        return true;
    }
    if (offset == SPI_PTCR) {
        if (value & PTCR_TXTEN)
            s.pdcOn = true;
        // Tested last, so disable wins when both bits are written.
        if (value & PTCR_TXTDIS)
            s.pdcOn = false;
        return true;
    }
    if (offset >= 0x100 && offset <= 0x124 && offset % 4 == 0) {
        s.pdc[(offset - 0x100) / 4] = value;
        if (offset == SPI_TCR || offset == SPI_TNCR)
            s.endTx = false;
        return true;
    }
    return false;
}

// ---- timer channel 1

bool tcAccess(uint32_t offset, uint32_t* value, bool write)
{
    Tc1& t = soc.tc1;
    switch (offset) {
    case TC1_CCR:
        if (!write)
            return false;
        if (*value & TC_CLKEN)
            t.clock = true;
        if (*value & TC_CLKDIS)
            t.clock = false;
        // Restarts the count from 0 and drops the part count; the clock switch stays as it is.
        if (*value & TC_SWTRG)
            t.cv = 0, t.remainder = 0;
        return true;
    case TC1_CMR:
        write ? void(t.cmr = *value) : void(*value = t.cmr);
        return true;
    case TC1_CV:
        if (write)
            return false;
        *value = t.cv;
        return true;
    // The compare registers keep 16 bits, like the counter: 0x12345 is stored as 0x2345.
    case TC1_RA:
        write ? void(t.ra = *value & 0xFFFF) : void(*value = t.ra);
        return true;
    case TC1_RB:
        write ? void(t.rb = *value & 0xFFFF) : void(*value = t.rb);
        return true;
    case TC1_RC:
        write ? void(t.rc = *value & 0xFFFF) : void(*value = t.rc);
        return true;
    case TC1_SR:
        if (write)
            return false;
        // Reading clears the flags.
        *value = t.sr | (t.clock ? TC_CLKSTA : 0);
        // Only the event flags are cleared; the clock state is added afresh at each read.
        t.sr = 0;
        return true;
    case TC1_IER:
        if (write)
            t.imr |= *value;
        else
            *value = 0;
        return true;
    case TC1_IDR:
        if (write)
            t.imr &= ~*value;
        else
            *value = 0;
        return true;
    case TC1_IMR:
        if (write)
            return false;
        *value = t.imr;
        return true;
    case TC_BCR:
        if (!write)
            *value = 0;
        return true;
    case TC_BMR:
        write ? void(t.bmr = *value) : void(*value = t.bmr);
        return true;
    }
    return false;
}

// Master-clock cycles per count of the channel's clock selection; 0 for the
// slow clock and the external clocks, which the model does not run.
uint64_t tcDivisor(uint32_t cmr)
{
    static constexpr uint64_t divisors[8] = {2, 8, 32, 128, 0, 0, 0, 0};
    return divisors[cmr & 7];
}

bool pioRead(const Pio& p, uint32_t offset, uint32_t* value)
{
    switch (offset) {
    case PIO_PSR:
        *value = p.psr;
        return true;
    case PIO_OSR:
        *value = p.osr;
        return true;
    case PIO_ODSR:
        *value = p.odsr;
        return true;
    // The real pin levels, so input sources are asked now, while PIO_ODSR gives just what was
    // written.
    case PIO_PDSR:
        *value = levels(p);
        return true;
    case PIO_ABSR:
        *value = p.absr;
        return true;
    case PIO_PER:
    case PIO_PDR:
    case PIO_OER:
    case PIO_ODR:
    case PIO_SODR:
    case PIO_CODR:
    case PIO_ASR:
    case PIO_BSR:
        *value = 0;
        return true;
    }
    return false;
}

bool pioWrite(Pio& p, uint32_t offset, uint32_t value)
{
    switch (offset) {
    case PIO_PER:
        p.psr |= value;
        break;
    case PIO_PDR:
        p.psr &= ~value;
        break;
    case PIO_OER:
        p.osr |= value;
        break;
    case PIO_ODR:
        p.osr &= ~value;
        break;
    case PIO_SODR:
        p.odsr |= value;
        break;
    case PIO_CODR:
        p.odsr &= ~value;
        break;
    case PIO_ODSR:
        p.odsr = value;
        break;
    case PIO_ASR:
        p.absr &= ~value;
        break;
    case PIO_BSR:
        p.absr |= value;
        break;
    case 0x44:  // interrupt disable
    case 0x54:  // multi-driver disable
    case 0x60:  // pull-up disable
    case 0x64:  // pull-up enable
        return true;
    default:
        return false;
    }
    // The decoder and route lines go out before the edges below, so an update or trigger finds the
    // bus with its new lines.
    pushLines();
    if (&p == &pioB()) {
        uint32_t now = levels(p);
        uint32_t was = soc.lastPiobLevels;
        soc.lastPiobLevels = now;
        // The IO update acts on the rising edge of PB25, the trigger on both edges of PB22. Edges
        // are looked for at port B writes alone, so an input set by soc_setInput counts at the
        // next one.
        if ((now & bit(25)) && !(was & bit(25)))
            bus_ioUpdate();
        if ((now ^ was) & bit(22))
            bus_trigger(int((now >> 22) & 1));
    }
    return true;
}

// Finds the block that owns a physical address. False means that no modelled register takes the
// access; such accesses are not traced.
bool access(uint32_t phys, uint32_t* value, bool write)
{
    if (phys >= SOC_SPI1 && phys < SOC_SPI1 + 0x4000)
        return write ? spiWrite(soc.spi1, phys - SOC_SPI1, *value) : spiRead(soc.spi1, phys - SOC_SPI1, value);
    if (phys >= SOC_SPI0 && phys < SOC_SPI0 + 0x4000)
        return write ? spiWrite(soc.spi0, phys - SOC_SPI0, *value) : spiRead(soc.spi0, phys - SOC_SPI0, value);
    for (int i = 0; i < 3; i++) {
        uint32_t base = SOC_PIOA + uint32_t(i) * 0x200;
        if (phys >= base && phys < base + 0x200)
            return write ? pioWrite(soc.pio[i], phys - base, *value) : pioRead(soc.pio[i], phys - base, value);
    }
    if (phys >= SOC_TC0 && phys < SOC_TC0 + 0x100)
        return tcAccess(phys - SOC_TC0, value, write);
    if (phys >= SOC_PMC && phys < SOC_PMC + 0x100) {
        switch (phys - SOC_PMC) {
        case PMC_PCER:
            if (write)
                soc.pmcPcsr |= *value;
            else
                *value = 0;
            return true;
        case PMC_PCDR:
            if (write)
                soc.pmcPcsr &= ~*value;
            else
                *value = 0;
            return true;
        case PMC_PCSR:
            if (!write)
                *value = soc.pmcPcsr;
            // The clock status is read-only: it changes through the enable and disable registers.
            return !write;
        }
    }
    return false;
}

void traced(uint32_t phys, uint32_t value, bool write)
{
    // Entries past the limit of 1048576 are dropped, so the trace keeps the start of a run. Each
    // entry holds the port B outputs as they are after the access.
    if (soc.traceOn && soc.trace.size() < kTraceLimit)
        soc.trace.push_back({phys, value, write, pioB().odsr});
}
}  // namespace

void soc_reset(void)
{
    std::lock_guard<std::mutex> lock(socMutex);
    // The trace switch outlives the reset; the entries, the anomalies, the input sources and any
    // held status bits do not.
    bool traceOn = soc.traceOn;
    soc = Soc{};
    soc.traceOn = traceOn;
    // All pins start under PIO control, as inputs reading 0.
    for (Pio& p : soc.pio)
        p = Pio{0xFFFFFFFFu, 0, 0, 0, 0};
    // PB22, the trigger line, starts as an output driven low.
    pioB().osr = bit(22);
    soc.spi0 = initialSpi("SPI0", 12);
    soc.spi1 = initialSpi("SPI1", 13);
    // Taken after the ports are set up, so that the first port B write does not see an edge that
    // never happened.
    soc.lastPiobLevels = levels(pioB());
    pushLines();
}

bool soc_read(uint32_t phys, uint32_t* value)
{
    std::lock_guard<std::mutex> lock(socMutex);
    *value = 0;
    bool ok = access(phys, value, false);
    if (ok)
        traced(phys, *value, false);
    return ok;
}

bool soc_write(uint32_t phys, uint32_t value)
{
    std::lock_guard<std::mutex> lock(socMutex);
    bool ok = access(phys, &value, true);
    if (ok)
        traced(phys, value, true);
    return ok;
}

void soc_busyWait(unsigned long us)
{
    std::lock_guard<std::mutex> lock(socMutex);
    bus_busyWait(us);
}

void soc_requestDone(void)
{
    std::lock_guard<std::mutex> lock(socMutex);
    bus_settle();
}

uint32_t soc_peek(uint32_t phys)
{
    std::lock_guard<std::mutex> lock(socMutex);
    uint32_t value = 0;
    // Read directly, because a normal read would clear the received flag and change what the
    // driver sees next. A peek is not traced either.
    if (phys == SOC_SPI1 + SPI_RDR || phys == SOC_SPI0 + SPI_RDR)
        return (phys == SOC_SPI1 + SPI_RDR ? soc.spi1 : soc.spi0).rdr;
    access(phys, &value, false);
    return value;
}

// Sets the level an input pin reads while no source is attached to it. The port must be 'A' to 'C'
// and the pin 0 to 31, as both are used unchecked.
void soc_setInput(char port, int pin, int level)
{
    std::lock_guard<std::mutex> lock(socMutex);
    Pio& p = soc.pio[port - 'A'];
    if (level)
        p.inputs |= bit(pin);
    else
        p.inputs &= ~bit(pin);
}

void soc_setInputSource(char port, int pin, SocInputSource source, void* user)
{
    std::lock_guard<std::mutex> lock(socMutex);
    // A null source gives the pin back to the level from soc_setInput.
    soc.sources[port - 'A'][pin] = {source, user};
}

int soc_pinLevel(char port, int pin)
{
    std::lock_guard<std::mutex> lock(socMutex);
    return int((levels(soc.pio[port - 'A']) >> pin) & 1);
}

void soc_traceEnable(bool on)
{
    std::lock_guard<std::mutex> lock(socMutex);
    soc.traceOn = on;
}

void soc_traceClear(void)
{
    std::lock_guard<std::mutex> lock(socMutex);
    soc.trace.clear();
}

std::vector<SocTraceEntry> soc_trace(void)
{
    std::lock_guard<std::mutex> lock(socMutex);
    return soc.trace;
}

// Makes the given status bits read as 0 until the next soc_reset or until called with 0. Any base
// but SOC_SPI0 means SPI1. Each call allows one new anomaly.
void soc_holdStatusClear(uint32_t base, uint32_t bits)
{
    std::lock_guard<std::mutex> lock(socMutex);
    Spi& s = base == SOC_SPI0 ? soc.spi0 : soc.spi1;
    s.stuck = bits;
    s.stuckSeen = false;
}

std::vector<std::string> soc_takeAnomalies(void)
{
    std::lock_guard<std::mutex> lock(socMutex);
    std::vector<std::string> out;
    // The swap hands the texts over and leaves the list empty, so each anomaly is reported once.
    out.swap(soc.anomalies);
    return out;
}

// Moves the timer on by master-clock cycles and returns how many compare interrupts it raised. It
// goes from one compare to the next, so the handler runs at the right count and may change the
// timer before the rest is played.
int soc_step(uint64_t cycles)
{
    int raised = 0;
    std::unique_lock<std::mutex> lock(socMutex);
    for (;;) {
        Tc1& t = soc.tc1;
        const uint64_t divisor = tcDivisor(t.cmr);
        // Checked on each round, as the handler may have stopped the timer; the cycles left are
        // then dropped.
        if (!t.clock || divisor == 0 || !(soc.pmcPcsr & bit(kTc1PeripheralId)))
            return raised;
        // Cycles too few for a count are kept for the next call: with divisor 8, remainder 3 and
        // 22 cycles this gives 3 counts and leaves 1.
        uint64_t counts = (t.remainder + cycles) / divisor;
        t.remainder = (t.remainder + cycles) % divisor;
        cycles = 0;
        // Counts up to the next RC compare (the 16-bit counter wraps).
        const uint64_t toCompare = t.rc > t.cv ? t.rc - t.cv : 0x10000 - t.cv + t.rc;
        // From 40 to a compare at 100 it takes 60 counts; from 100 to a compare at 40 the counter
        // wraps and needs 65476. The distance is never 0, so each round makes progress.
        if (counts < toCompare) {
            t.cv = uint32_t((t.cv + counts) & 0xFFFF);
            return raised;
        }
        counts -= toCompare;
        t.cv = t.rc;
        t.sr |= TC_CPCS;
        // In this mode the counter restarts at the compare, so the period is RC counts; in the
        // others it runs on and meets RC again after 65536.
        if ((t.cmr & TC_WAVSEL_MASK) == TC_WAVSEL_UP_RC)
            t.cv = 0;
        // What is left of this step, in cycles, after the interrupt.
        cycles = counts * divisor;
        // The flag above is set even when the interrupt is masked, and stays until the status is
        // read.
        if (t.imr & TC_CPCS) {
            // The driver's handler reaches the registers through soc_read and soc_write, which
            // take this mutex.
            lock.unlock();
            kernel_raiseIrq(SOC_IRQ_TC1);
            bus_settle();
            raised++;
            lock.lock();
        }
    }
}

// Plays up to the given number of 32-bit words from the SPI1 transmit DMA and returns how many
// went out. It ends early when the transmitter is off or the counter is 0.
int soc_pdcStep(int words)
{
    int played = 0;
    std::unique_lock<std::mutex> lock(socMutex);
    Spi& s = soc.spi1;
    uint32_t* pdc = s.pdc;
    // References, not copies: the interrupt handler may reload these registers, and the loop must
    // see the new values.
    uint32_t& tpr = pdc[(SPI_TPR - 0x100) / 4];
    uint32_t& tcr = pdc[(SPI_TCR - 0x100) / 4];
    uint32_t& tnpr = pdc[(SPI_TNPR - 0x100) / 4];
    uint32_t& tncr = pdc[(SPI_TNCR - 0x100) / 4];
    while (played < words && s.pdcOn && tcr > 0) {
        uint8_t bytes[4];
        if (!kernel_dmaRead(tpr, bytes, sizeof bytes)) {
            anomaly("%s DMA read at 0x%08x outside the memory it may reach", s.name, tpr);
            // Switching the transmitter off ends the run; the failed word is neither sent nor
            // counted.
            s.pdcOn = false;
            break;
        }
        // Memory holds the low byte first: 12 00 05 00 becomes 0x00050012.
        const uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                              uint32_t(bytes[3]) << 24;
        transmit(s, word);
        lock.unlock();
        bus_settle();
        lock.lock();
        played++;
        tpr += 4;
        if (--tcr > 0)
            continue;
        // Set whenever the current buffer runs out, even if a next one follows.
        s.endTx = true;
        // The next buffer moves up before the interrupt, so the handler finds the next registers
        // free for another one and playing goes on without a gap.
        if (tncr > 0) {
            tpr = tnpr;
            tcr = tncr;
            tncr = 0;
        }
        if (s.imr & SPI_SR_ENDTX) {
            lock.unlock();
            kernel_raiseIrq(SOC_IRQ_SPI1);
            lock.lock();
        }
    }
    return played;
}
