// The device's IO update: plain functions (no table slot, no device
// argument) that chip drivers and boards call after buffered writes, so
// they sit below them, with the configuration. They forward to the
// controller board's IO update, which the device model registers at
// start-up (the board is above the chips that call it). Without a
// registration (the loader, a program without the controller board) they do
// nothing and return 0.
#pragma once

struct DeviceIoupdateOps {
    int (*ioupdate)(void);
    int (*ioupdateTrigger)(int withTrigger);
};

// NULL takes the registration back.
void Device_setIoupdateOps(const DeviceIoupdateOps* ops);

// The IO-update strobe: the registered ioupdate's result, 0 without one.
int Device_ioupdate(void);
// The strobe with the trigger-output pulse when withTrigger is non-zero.
int Device_ioupdateTrigger(int withTrigger);
