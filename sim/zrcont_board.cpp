/*
 * Models two chips of the controller board as bus callbacks: the control shift register and the
 * battery ADC. A register frame starts from a copy of the latched image, shifts bytes through that
 * copy and latches it at the end, so the outputs and PB31 see a new image once per frame. The ADC
 * picks its word at the start of a frame and clocks it out byte by byte. Callbacks and test
 * functions share a model through its mutex, and the release functions delete what the attach
 * functions created.
 */
#include "sim/zrcont_board.h"

#include "sim/bus.h"
#include "sim/instrument.h"
#include "sim/soc.h"

namespace {
constexpr int kPhstatusPin = 31;

using Lock = std::lock_guard<std::mutex>;

uint32_t mask(int bytes)
{
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined; 3
    // gives 0xFFFFFF.
    return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
}

// ---- the control register
void registerFrameBegin(void* m, uint8_t)
{
    auto* model = static_cast<SimZrcont*>(m);
    Lock lock(model->mutex);
    // Starting from the image means that a frame shorter than the register keeps the older bits,
    // moved up.
    model->shifting = model->image;
}

// Each byte pushes the register on by eight bits; the last byte shifted in
// ends up in bits 0..7.
uint8_t registerByte(void* m, uint8_t mosi, bool)
{
    auto* model = static_cast<SimZrcont*>(m);
    Lock lock(model->mutex);
    // The byte leaving is the top one, read before the shift drops it: with 3 bytes and 0x123456
    // held, 0xAB coming in sends out 0x12 and leaves 0x3456AB.
    uint8_t out = uint8_t(model->shifting >> (8 * (model->bytes - 1)));
    model->shifting = (model->shifting << 8 | mosi) & mask(model->bytes);
    return out;
}

void registerFrameEnd(void* m)
{
    auto* model = static_cast<SimZrcont*>(m);
    Lock lock(model->mutex);
    model->image = model->shifting;
    model->writes++;
}

const BusChipOps registerOps = {registerFrameBegin, registerByte, registerFrameEnd,
                                 nullptr,            nullptr,      nullptr};

// PB31: RESET routed to the input while bit 19 is set.
int pb31(void* m)
{
    auto* model = static_cast<SimZrcont*>(m);
    Lock lock(model->mutex);
    return (model->image >> SIM_ZRCONT_RESET_READ & 1) ? model->resetLevel : model->phstatusLevel;
}

template <int Bytes>
void* attachRegister(std::span<const uint8_t> addresses)
{
    auto* model = new SimZrcont();
    model->bytes = Bytes;
    if (bus_attach(addresses, &registerOps, model) != 0) {
        delete model;
        return nullptr;
    }
    soc_setInputSource('B', kPhstatusPin, pb31, model);
    return model;
}

void releaseRegister(void* model)
{
    // Detached before the delete, so that a later read of PB31 cannot reach the freed model.
    soc_setInputSource('B', kPhstatusPin, nullptr, nullptr);
    delete static_cast<SimZrcont*>(model);
}

// ---- the battery ADC
void adcFrameBegin(void* m, uint8_t)
{
    auto* model = static_cast<SimBatteryAdc*>(m);
    Lock lock(model->mutex);
    if (model->words.empty()) {
        model->current = model->idle;
    } else {
        model->current = model->words.front();
        model->words.pop_front();
    }
    model->position = 0;
    model->frames++;
}

uint8_t adcByte(void* m, uint8_t, bool)
{
    auto* model = static_cast<SimBatteryAdc*>(m);
    Lock lock(model->mutex);
    int at = model->position++;
    // 0x1234 goes out as 0x12, then 0x34; further bytes in the same frame read 0xFF.
    return at < 2 ? uint8_t(model->current >> (8 * (1 - at))) : 0xFF;
}

const BusChipOps adcOps = {adcFrameBegin, adcByte, nullptr, nullptr, nullptr, nullptr};

void* attachAdc(std::span<const uint8_t>)
{
    auto* model = new SimBatteryAdc();
    bus_attachSpi0(&adcOps, model);
    return model;
}
}  // namespace

const SimModelKind simZrcontRegister_model = {"controller shift register", attachRegister<3>, releaseRegister};
const SimModelKind simZrcontRegisterFs_model = {"controller shift register (FS)", attachRegister<4>,
                                                releaseRegister};
const SimModelKind simBatteryAdc_model = {"battery ADC", attachAdc,
                                          [](void* model) { delete static_cast<SimBatteryAdc*>(model); }};

SimZrcont* simZrcont_attached(void)
{
    if (auto* model = sim_instrument_chip<SimZrcont>(simZrcontRegister_model))
        return model;
    return sim_instrument_chip<SimZrcont>(simZrcontRegisterFs_model);
}

uint32_t simZrcont_image(SimZrcont* model)
{
    Lock lock(model->mutex);
    return model->image;
}

int simZrcont_output(SimZrcont* model, uint32_t bit)
{
    // No lock here: simZrcont_image() takes the mutex, which is not recursive.
    return int(simZrcont_image(model) >> bit & 1);
}

uint32_t simZrcont_eattLine(SimZrcont* model)
{
    uint32_t image = simZrcont_image(model);
    return (image >> 9 & 1) | (image >> 10 & 1) << 1 | (image >> 11 & 1) << 2 | (image >> 8 & 1) << 3;
}

int simZrcont_writes(SimZrcont* model)
{
    Lock lock(model->mutex);
    return model->writes;
}

void simZrcont_setReset(SimZrcont* model, int level)
{
    Lock lock(model->mutex);
    model->resetLevel = level ? 1 : 0;
}

void simZrcont_setPhstatus(SimZrcont* model, int level)
{
    Lock lock(model->mutex);
    model->phstatusLevel = level ? 1 : 0;
}

SimBatteryAdc* simBatteryAdc_attached(void)
{
    return sim_instrument_chip<SimBatteryAdc>(simBatteryAdc_model);
}

void simBatteryAdc_queue(SimBatteryAdc* model, uint16_t word, int count)
{
    Lock lock(model->mutex);
    for (int i = 0; i < count; ++i)
        model->words.push_back(word);
}

void simBatteryAdc_setIdle(SimBatteryAdc* model, uint16_t word)
{
    Lock lock(model->mutex);
    model->idle = word;
}

int simBatteryAdc_frames(SimBatteryAdc* model)
{
    Lock lock(model->mutex);
    return model->frames;
}
