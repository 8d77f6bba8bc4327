// The USB-TMC and GPIB ports. Until their links are built, neither device
// opens, so start-up starts neither thread.
#pragma once

struct ScpiLink;

struct Zrusb {
    int fd;  // -1 when not open
    int activity;
    unsigned char connected;
};
typedef Zrusb Zrgpib;

extern Zrusb zrusb;
extern Zrgpib zrgpib;

// -1: the device cannot be opened.
int zrusb_open(Zrusb* port, const char* path);
int zrusb_handle(Zrusb* port, ScpiLink* link);
int zrusb_check_connection(Zrusb* port, ScpiLink* link, int active);

int zrgpib_open(Zrgpib* port, const char* path);
int zrgpib_handle(Zrgpib* port, ScpiLink* link);
int zrgpib_check_connection(Zrgpib* port, ScpiLink* link, int active);
int zrgpib_sendStb(Zrgpib* port, int statusByte);
