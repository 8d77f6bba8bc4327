#include "remote/scpi/scpi_context.h"

#include "device/device_table.h"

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
