// The fuzz target of the SCPI engine and the command tree: a byte string
// reaches a link as a transport gives it, in reads of a size its first
// byte chooses (and, with its top bit, with the END mark on the last byte
// of every read, as GPIB gives it), through the executor and the whole
// tree, with the recording fakes of both operation tables behind it and
// the panel test port in front of the pushes, on a fresh instrument root
// and the recording shell. Between inputs a device clear empties the link
// and the error queue and the fakes' log are emptied.
//
// libFuzzer calls LLVMFuzzerTestOneInput (preset fuzz, tools/fuzz); the
// replay program (replay_main.cpp) feeds it the seeds and the kept inputs
// in every other preset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "remote/panel/zrhc.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/state_reporter.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/scpi_parser.h"
#include "scpi_tree/tree_diagnostic.h"
#include "tests/support/op_fakes.h"
#include "tests/support/panel_port.h"
#include "tests/support/temp_root.h"

namespace {

// What a pass must leave, whatever the text: a broken one ends the run.
void check(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "fuzz: broken after a pass: %s\n", what);
        abort();
    }
}

// The folder tools/fuzz gives the run, else a RAM disk where the host has
// one: the settings store syncs every file.
const char* rootParent()
{
    const char* given = getenv("TOLV_TEST_ROOTS");
    if (given && given[0])
        return given;
    struct stat st;
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

struct Harness {
    TempRoot root{rootParent()};
    ScpiLink* list = nullptr;
    ScpiLink link{};
    ScpiParserContext context{};
    DeviceStatusRegisters block;

    Harness()
    {
        root.write("/velmora/dev/sn", "225-00A316G00-0001");
        root.write("/velmora/dev/sn_all", "225-00A316G00-0001\n");
        platform_clock_setFake(true, 1000000000LL);  // no wait of a row waits
        platform_shell_setMode(ShellMode::Recording);
        tree_raiseFatal = [](int) {};  // DIAG:SEGFault ends no input's run
        tree_sineTest = [] {};         // DIAG:TEST:SINE's timing test takes seconds
        device_config_init();
        device_table_reset();
        op_resetAll(std::span(automeasureOpTable));
        fake_reset();
        fake_bindAll();
        deviceStatusRegistersInit(&block);
        fake_setResult(Device_getStatusRegisters, &block);
        panelport_install();
        panelport_attach(&zrhc, false);
        state_reporter_init();
        scpi_link_initAll(&list);
        scpi_link_init(&list, &link, 1024, 1024, "Fuzz");
        scpi_parser_init(&context);
    }

    void takeAnswers()
    {
        char* src;
        int more = 0;
        const int unread = zrcommPeekAns(&link, &src, &more);
        zrcommClearAns(&link, unread, &more);
    }

    // A pass and the answers taken; true while more is to come.
    bool pass()
    {
        scpi_link_doHandle(&link);
        scpi_execute_link(&link);
        check(link.cmdExecuted == 0, "the executed position is 0 between passes");
        check(link.cmdLength >= 0 && link.cmdLength <= link.cmdSize, "the command text fits its buffer");
        check(link.cmdScanned >= 0 && link.cmdScanned <= link.cmdLength, "the scanned position is in the text");
        check(link.ansLength >= 0 && link.ansLength <= link.ansSize, "the answer fits its buffer");
        check(link.overflowCount >= -1 && link.overflowCount <= link.ansSize + SCPI_ANSWER_SPARE,
              "a cut answer waits in the room behind the buffer");
        const bool more = link.moreToCome != 0;
        takeAnswers();
        return more;
    }

    // Passes until nothing more comes (a bounded number: a sink may wait).
    void drain()
    {
        for (int i = 0; i < 64 && pass(); i++) {
        }
    }

    void run(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        const int piece = 1 + (data[0] & 0x7f);
        const bool endMarks = data[0] & 0x80;
        const char* text = reinterpret_cast<const char*>(data + 1);
        size_t left = size - 1;
        int stalled = 0;
        while (left > 0 && stalled < 8) {
            char* dst;
            const int room = zrcommOpenCmd(&link, &dst);
            const int n = int(std::min({left, size_t(room > 0 ? room : 0), size_t(piece)}));
            if (n > 0) {
                memcpy(dst, text, size_t(n));
                if (endMarks)
                    zrcommEndCmd(&link, n);
            }
            zrcommCloseCmd(&link, n > 0 ? n : 0);
            text += n;
            left -= size_t(n);
            stalled = n > 0 ? 0 : stalled + 1;
            drain();
        }
        drain();
        // The next input starts on an empty link.
        link.clearRequest = SCPI_CLEAR_DEVICE;
        pass();
        pass();
        scpi_initErrorQueue(&context.errorQueue);
        scpiListMode = 0;
        link.flags = 0;
        fake_takeCalls();  // the log; no row scripts a result
        panelport_takeEvents();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    harness.run(data, size);
    return 0;
}
