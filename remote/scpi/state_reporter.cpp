#include "remote/scpi/state_reporter.h"

void state_reporter_init(void)
{
}
