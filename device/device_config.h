// Device configuration: what the factory writes into the instrument and what
// the firmware asks about the fitted hardware. The serial and hardware code
// with its per-channel sub-codes, the model-name extension, the firmware
// version, the options list, the reset counter, the VCO sensitivities, small
// factory files, the hardware-variant predicates (device_config.cpp); the
// network settings, the socket port with its multi-session flag, the GPIB
// address and the boot delay (device_config_lan.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- the codes: "000-000000000-0000" form, at most 32 characters each.
// Raw buffers as read (a shorter code is copied over the default, so the
// positions behind its NUL keep the default's characters); the predicates
// read them. In fallback mode only the reported code carries "RECO".
constexpr size_t DEVICE_CONFIG_SN_SIZE = 33;
constexpr int DEVICE_CONFIG_CHANNELS = 8;
extern char device_config_sn[DEVICE_CONFIG_SN_SIZE];
extern char device_config_channel[DEVICE_CONFIG_CHANNELS][DEVICE_CONFIG_SN_SIZE];
extern const char device_config_fwversion[8];
// -1 at program load; 0 once start-up found no loader log.
extern std::atomic<int> device_config_fwStatus;
// 0 during start-up; start-up sets 2 once every link has started. Read by
// other threads.
extern std::atomic<int> device_config_reset_cause;
// 1 in fallback mode (tolvmain -f): the reported code carries "RECO", the
// fallback device runs and the saved settings are not loaded. Set by
// start-up before anything reads it.
extern int fallbackEnabled;

// Reads the codes and the extension and tests for the loader log: 0 when
// the log exists, -1 when not.
int device_config_init(void);
void device_config_readSN(void);
// The main code as reported (the fallback marker applied); reads the code
// files first while the main code is empty.
const char* device_config_getSN(void);
// Sub-code i for exactly "SNCH<i>" (0 to 7), else the reported main code.
const char* device_config_getSubSN(const char* name);
// Factory rewrite of one code: old must equal the reported main code; new
// is a main code or "SNCH<i>-<sub-code>". 0, or -113 (done = 0).
int device_config_setSN(const char* old, const char* newCode, int* done);
// Writes both code files and reads them back; 0 or -1.
int device_config_writeSN(void);

const char* device_config_getFWVersion(void);
// The installed-options list, sorted; dst holds at least 53 bytes.
int device_config_getOptionsString(char* dst);

// ---- model-name extension, stored with its brackets ("[OCXO]")
constexpr size_t DEVICE_CONFIG_EXT_SIZE = 16;
// Both getters build their form from the stored text without changing it;
// the result is the calling thread's own copy (valid until its next call).
const char* device_config_getModelNameExt_bracketed(void);
const char* device_config_getModelNameExt(void);
int device_config_setModelNameExt(const char* text);  // the store's result
int device_config_loadModelNameExt(void);
int device_config_storeModelNameExt(void);

// ---- reset counter
int device_config_initResetCounter(void);
int device_config_loadResetCounter(void);
int device_config_incrementResetCounter(void);

// ---- VCO sensitivity of synthesiser board 0 (A) or any other (B)
int device_config_getVcoSensitivity(double* value, int board);
int device_config_setVcoSensitivity(double value, int board);

// ---- file routines (paths as the program uses them); 0 or -200
int device_config_loadString(const char* path, char* buf, size_t len);
int device_config_loadBinary(const char* path, void* buf, size_t len);
int device_config_storeString(const char* path, const char* text);
int device_config_storeBinary(const char* path, const void* data, size_t len);

// ---- calibration text of the noise-source line. *len: the buffer's room
// on entry, the file's size on return; a file that does not fit (with its
// NUL) gives -200.
int device_config_loadZRNSCalibration(char* buf, size_t* len);
int device_config_storeZRNSCalibration(const char* text);

// ---- tuning values by index (file: base path and the decimal index)
int device_config_loadRefDat(uint32_t* value);
int device_config_storeRefDat(uint32_t value);
#define DEVICE_CONFIG_TUNING(name, type, path, baseAtZero) \
    int device_config_load##name(type* value, int index);  \
    int device_config_store##name(type value, int index);
#include "device/device_config_tuning.def"
#undef DEVICE_CONFIG_TUNING

// ---- hardware-variant predicates (1 or 0): the analyser's own
#define CODE_PREDICATE(name, pos, test, chars) int device_config_##name(void);
#include "device/device_config_predicates.def"
#undef CODE_PREDICATE
// '2' ... '7' at position 8 give that many sources, '8' eight, else 1.
int device_config_getSourcesCount(void);

// ... and those of the other product lines and older boards; the channel
// forms take the channel index a (0 to 7; any other index is false).
#define VARIANT(name, ...) int device_config_##name(void);
#define VARIANT_CH(name, ...) int device_config_##name(int a);
#include "device/device_config_variants.def"
#undef VARIANT
#undef VARIANT_CH
// 1,953,125 Hz for the FENNO family (position 0, of sub-code 0 when
// position 1 holds 'Z', is 'C' or '8'), else 1,562,500 Hz.
int64_t device_config_getSysrefFrequencyHz(void);

enum class CodeTest : uint8_t { None, AnyOf, Set, Above, Below, Range, AllBut, FamilyOf };
struct CodePredicate {
    const char* name;
    uint8_t position;
    CodeTest test;
    const char* chars;
    // A second test joined by "and" (None: there is none).
    uint8_t position2 = 0;
    CodeTest test2 = CodeTest::None;
    const char* chars2 = nullptr;
    // Where a 'Z' in the main code sends the first test to the channel's
    // sub-code; -1: the tested position itself.
    int8_t zPosition = -1;
};
// The character a predicate reads: the main code's, or, when the main code
// holds 'Z' at zPosition (-1: at the position itself) and channel is 0 to
// 7, that channel's sub-code's.
char device_config_codeAt(int position, int channel, int zPosition = -1);
// One predicate on the code (channel -1: main code only).
int device_config_testCode(const CodePredicate& predicate, int channel);

// Every predicate by name with its function: plain (no argument) or the
// channel form. For listings and tests.
struct PredicateEntry {
    const char* name;
    int (*plain)(void);
    int (*channel)(int a);
};
extern const PredicateEntry device_config_predicates[];
extern const size_t device_config_predicateCount;

// ---- network: the LanConfig record, guarded inside the module
enum LanMode { LAN_MODE_DHCP = 0, LAN_MODE_MAN = 1, LAN_MODE_AUTO = 2 };
constexpr size_t LAN_TEXT_SIZE = 16;
struct LanConfig {
    char ip[LAN_TEXT_SIZE];
    char subnetMask[LAN_TEXT_SIZE];
    char gateway[LAN_TEXT_SIZE];
    int lanMode;
    char configuredIp[LAN_TEXT_SIZE];
    int port;
    int mses;
};
// A copy of the record as it is now.
LanConfig device_config_getLanRecord(void);
// Back to the initial values (tests; the firmware starts with them).
void device_config_resetLanRecord(void);

// Text getters return the calling thread's own copy.
const char* device_config_getIP(void);
const char* device_config_getSubn(void);
const char* device_config_getGW(void);
int device_config_getPort(void);
int device_config_getMinPort(void);
int device_config_getMaxPort(void);
int device_config_getMses(void);
int device_config_getMinMses(void);
int device_config_getMaxMses(void);
int device_config_isLanConfigDhcp(void);
int device_config_isLanConfigMan(void);
int device_config_isLanConfigAuto(void);
int device_config_setLanConfigDhcp(void);
int device_config_setLanConfigMan(void);
int device_config_setLanConfigAuto(void);

int device_config_setIP(const char* text);
int device_config_setGW(const char* text);
int device_config_setSubn(const char* text);
// Writes the configuration files of the mode and restarts the interface
// manager; 0, or -200 when a file could not be written (no restart).
int device_config_setLanConfig(void);
int device_config_setDefaultLanConfig(void);
// Moves the listening socket; -224 out of range, -200 when the new port
// cannot be opened (the old one is restored).
int device_config_setPort(int port);
// The socket server's side of a port change, which the server registers at
// start-up (the configuration sits below the transports): listen on port
// instead, after a pause that lets the old port go; when that fails, listen
// on previous again and return false. Without one only the record and the
// file change.
using DeviceConfigListenerMove = bool (*)(int port, int previous);
void device_config_setListenerMove(DeviceConfigListenerMove move);
int device_config_setMses(int value);
int device_config_writePort(int port);
int device_config_writeMses(int value);
int device_config_readPort(void);
int device_config_readMses(void);
// Refreshes the record from the live interface and the files; 0.
int device_config_getLanConfig(void);
const char* device_config_getConfiguredIP(void);
int device_config_getMacAddr(char* buf, size_t size);

// ---- GPIB address and boot delay
int device_config_getGPIBaddr(char* buf, size_t size);
int device_config_setGPIBaddr(const char* text);
int device_config_loadBootDelay(double* seconds);
int device_config_storeBootDelay(double seconds);
