/*
 * Brings the record and the fakes to a known state and searches the recorded calls. start()
 * resets, stores the code, creates and initialises the record, then drops the log; settle() puts a
 * fixed measurement state on the d that start() set. TearDown() resets again and stores NO_CODE.
 */
#include "tests/device_model/model_fixture.h"

#include <algorithm>
#include <cstring>

#include "device/device_config.h"
#include "device/device_ident.h"
#include "device/device_table.h"
#include "measure/meas_records.h"

void model_useCode(const char* code)
{
    // Laid down first, so behind the terminator of a shorter code stand bytes of NO_CODE and not
    // of the code used before.
    strcpy(device_config_sn, NO_CODE);
    memcpy(device_config_sn, code, strlen(code) + 1);
}

std::string model_codeWith(const char* code, int position, char c)
{
    std::string s = code;
    s[size_t(position)] = c;
    return s;
}

std::vector<std::string> model_callsOf(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return out;
}

bool model_inOrder(const std::vector<std::string>& calls, const std::vector<std::string>& wanted)
{
    auto at = calls.begin();
    for (const std::string& w : wanted) {
        at = std::find(at, calls.end(), w);
        if (at == calls.end())
            return false;
        // Steps past the match, so an entry listed twice needs two separate calls.
        ++at;
    }
    return true;
}

void DeviceModel::start(const char* code)
{
    device_table_reset();
    fake_reset();
    boardFake_reset();
    strcpy(name, "DEVICE");
    // Has to come before Device_init, which chooses the boards by this code.
    model_useCode(code);
    d = Device_create();
    Device_init(d);
    fake_takeCalls();
}

void DeviceModel::settle()
{
    Device_disableRf(d);
    Device_selectPhaseNoiseAlgBoardA(d);
    d->pathType = 3;
    configPNPtr = &configPN;
    configPN.pulse = 0;
    configPN.frequency = 1e9;
    meas_data.counterDivider = 16;
    boardFake_counter = BoardFakeCounter{};
    fake_takeCalls();
}

void DeviceModel::TearDown()
{
    device_table_reset();
    fake_reset();
    boardFake_reset();
    model_useCode(NO_CODE);
}
