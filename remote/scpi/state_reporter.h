// The changed-settings journal. Only its start-up call exists yet.
#pragma once

void state_reporter_init(void);
