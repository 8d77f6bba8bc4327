// SPI client: the one place in the firmware and the loader that talks to the
// kernel driver's device "zrko". Chip and board drivers send and receive
// through zrspiSend/zrspiRecv; frames are stored reversed in memory (the
// driver shifts buf[len-1] first and stores the first byte received at
// buf[len-1]).
#pragma once

#include <atomic>
#include <cstdint>

// Descriptor of the open device, -1 while not open. The controller board
// issues its IO-update and trigger-output requests on it directly.
extern std::atomic<int> zrkono;

// ---- opening and closing
int zrspiOpen(void);
void zrspiClose(void);
int zrspiReset(void);

// ---- transfers: 0, or -1 when the transfer failed or was refused
int zrspiSend(uint32_t slave, int len, uint32_t mode, const uint8_t* buf);
int zrspiSend_async(uint32_t slave, int len, uint32_t mode, const uint8_t* buf);
int zrspiRecv(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf);
int zrspiRecv_async(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf);

// A select/deselect bracket holds the SPI lock from select to deselect, so
// no other thread's frame lands in the selected chip. Re-selecting inside
// the bracket (transmit slave, then receive slave) keeps it.
int zrspiSelectChip(uint32_t slave);
int zrspiDeselectChip(void);
// 1 while the calling thread holds an open bracket.
int zrspi_bracketHeld(void);
// 1 while any thread holds an open bracket (test fixtures check it).
int zrspi_bracketOpen(void);

// SPI0 receive (the controller board's battery ADC); the driver serialises it.
int zrspiModule0Recv(int len, uint8_t* buf);
// Pin level (0 or 1) for ZRKO_IOC_RECV_STATUS, _READ_PHSTATUS, _READ_REF_LD
// or _READ_REF_LD_FILT; -1 when not open or when the request failed.
int zrspiReadPinState(unsigned int request);

// SPI1 settings, limited to 1..255 / 0..255 (compared unsigned).
int zrspiSetChipSelectDelay(int delay);
int zrspiSetBitrateDivider(int divider);

// ---- lock control
void zrspiLock(void);
void zrspiUnlock(void);
void zrspiLockForThread(void);
void zrspiUnlockForThread(void);
int zrspiPauseLockForThread(void);
int zrspiResumeLockForThread(void);
int zrspiAccessibleByThread(void);
int zrspiMutexLockFailed(void);

// ---- replacement functions (NULL removes)
typedef int (*ZrspiSendFunction)(uint32_t slave, int len, uint32_t mode, const uint8_t* buf);
typedef int (*ZrspiRecvFunction)(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf);
void zrspiRegisterSendFunction(ZrspiSendFunction function);
void zrspiRegisterRecvFunction(ZrspiRecvFunction function);

// ---- slave names
struct SpiSlaveEntry {
    int slave;  // -1 when free
    char name[32];
};
constexpr int ZRSPI_SLAVE_LIST_SIZE = 32;
extern SpiSlaveEntry zrspi_slave_list[ZRSPI_SLAVE_LIST_SIZE];
void zrspi_addSlave(uint32_t slave, const char* name);
const char* zrspi_getSlaveName(uint32_t slave);

// ---- hooks kept for the chip drivers; they do nothing
typedef void (*ZrspiInvalidationListener)(void);
void zrspi_addInvalidationListener(ZrspiInvalidationListener listener);
void zrspi_notifyInvalidationListener(void);
int zrspi_getCurrentAddressRoute(void);
void zrspi_setCurrentAddressRoute(int route);

// ---- capture: collects transfers into a buffer of ZrkoCaptureRecord
// records, handed to the driver in one request
int zrspi_startCapture(void* buffer, int size, int conf);
// Offers one transfer or pseudo-record (0x101, 0x102, 0x103 with len 0 and
// data NULL); non-zero when the capture took it and the caller must not
// issue it.
int zrspi_doCapture(uint32_t slave, int len, uint32_t mode, const void* data);
int zrspi_breakCapture(void);
int zrspi_resumeCapture(void);
int zrspi_stopCapture(void);
int zrspi_getCaptureSize(void);
int zrspi_sendCapture(void* buffer);

// ---- timer-paced output: 0, or -200 when the request failed
int zrspi_spiTimerInit(void);
int zrspi_spiTimerRelease(void);
int zrspi_spiTimerAllocmem(int size);
int zrspi_spiTimerFreemem(void);
int zrspi_spiTimerWritemem(int count, int start, const uint16_t* values, int nx8);
int zrspi_spiTimerStart(uint32_t slave, int len, int mode, int spare, int count, int rate);
int zrspi_spiTimerStop(void);
