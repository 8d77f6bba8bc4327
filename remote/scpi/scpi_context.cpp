/*
 * Passes the results of optional device hooks on to the error queue, and clears that queue
 * together with the device's event registers. Without a parser context nothing is queued, and
 * unbound hooks are skipped.
 */
#include "remote/scpi/scpi_context.h"

#include "device/device_table.h"
#include "remote/scpi/statusregister.h"

ScpiParserContext* parser = nullptr;

void scpi_parser_prepare(void)
{
    if (!parser || !isBound(Device_prepare))
        return;
    scpi_parser_error(Device_prepare(parser->device));
}

void scpi_parser_execute(void)
{
    if (!parser || !isBound(Device_execute))
        return;
    scpi_parser_error(Device_execute(parser->device));
}

void scpi_parser_error(int code)
{
    if (parser && code)
        scpi_pushErrorQueue(code, &parser->errorQueue);
}

void scpi_parser_clearStatus(DeviceRecord* device)
{
    // Clients of SCPI 1999.0 rely on *CLS clearing the queue and the events.
    if (parser)
        scpi_clearWholeErrorQueue(&parser->errorQueue);
    // The queue is cleared before this test, so it is emptied even when the device offers no
    // status registers.
    if (!isBound(Device_getStatusRegisters))
        return;
    if (DeviceStatusRegisters* block = Device_getStatusRegisters(device))
        for (StatusRegister& reg : block->registers)
            statusregister_readAndClearEvent(&reg);
}
