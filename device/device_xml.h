// The capability and settings file that DIAG:CONF? sends: one element per
// feature group, whose attributes say what the device operation table
// offers (bound or not), what is switched on, and the current values and
// limits, all as text. Built from the table alone, so it serves every
// device model.
#pragma once

// Writes the file on the RAM disk anew (platform/instrument_paths.def,
// HW_OPTIONS_XML) from the table as the parser context's device has it:
// 1 when the file was written, 0 when it could not be created or saving
// failed.
int writeXMLFile(void);
