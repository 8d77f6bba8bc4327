// The digitiser's sample-data device, an outside real-time device that the
// firmware opens by name: its name and device-control requests.
#pragma once

constexpr const char* TOLV_SSC_DEVICE_NAME = "zr_ssc_adc_driver";

// Writes the valid byte count of the ended transfer into a u32 given by pointer.
constexpr unsigned int TOLV_SSC_IOC_VALID_BYTES = 0xE001;
// Cancels a pending read (argument 0).
constexpr unsigned int TOLV_SSC_IOC_CANCEL = 0xE004;
// Read time-out in microseconds, passed by value; 0 for none.
constexpr unsigned int TOLV_SSC_IOC_TIMEOUT = 0xE005;
