// The firmware package check and installation.
//
// A package arrives as the file /root/krummeltaschen.tar, whatever route
// moved it (SYSTem:FIRMware:DATA, DIAGnostic:FW:DATA, a file copy): the
// package P exactly as the system image's tools build it, followed by the
// trailer of its signature:
//   S       the DER-encoded ECDSA P-256 signature over SHA-256(P), 8 to 72
//           bytes;
//   footer  "FWSIG-P256:", the length of S as four decimal digits, "\n"
//           (16 bytes).
// The signature is checked with the factory's public key
// (/velmora/dev/fw_package_key.pem, read at every check); without a usable
// key every package is refused. Once verified, the file is cut back to P,
// so the clean-up script and any tar reader see the package as built.
// Only the executor thread calls these.
#pragma once

struct DeviceRecord;

inline constexpr char FIRMWARE_FOOTER_MAGIC[] = "FWSIG-P256:";
inline constexpr int FIRMWARE_FOOTER_SIZE = 16;
inline constexpr int FIRMWARE_SIGNATURE_MIN = 8;
inline constexpr int FIRMWARE_SIGNATURE_MAX = 72;
static_assert(sizeof FIRMWARE_FOOTER_MAGIC - 1 + 4 + 1 == FIRMWARE_FOOTER_SIZE, "magic, four digits, newline");

// 1 when the package is authentic: it carries a trailer whose signature
// verifies (the file is then cut to P and the digest of P remembered), or
// it carries none and its digest is the one remembered, the package
// verified earlier in this run. 0 otherwise, and the digest is forgotten.
int isFirmwareAuthentic(DeviceRecord* device);

// 1 when the package is authentic and its model list (the text between
// "package_device," and the first ",end" after it, on one line) holds the
// model name of Device_getName ("undefined" while unbound), else 0.
int isFirmwareCompatible(DeviceRecord* device);

// The firmware-update query: 1 when the installation is scheduled (its
// step runs 2 s later, after the answer went out); 0 when the package was
// refused and deleted, or when no deferred-call slot was free (the package
// is kept, so the query can be repeated).
int installFirmware(DeviceRecord* device);

// The deferred step (argument: the device record). Checks the package as
// it is now: a package changed since the check is deleted and the program
// runs on. Otherwise starts the clean-up script, which installs it, and
// ends the program through the end step.
void installFirmware_deferred(void* argument);

// The end step of an update, which the rows that end the program reuse:
// "exit_success\n" into the status file, standard output flushed, the
// process ended with status 0. Start-up owns the status file and the
// process end, so it registers the step at start; with none registered
// nothing ends.
void firmware_setEndStep(void (*step)(void));
void firmware_endProgram(void);

// The installation's last step, which the firmware update rows share: the
// file systems write-enabled for the clean-up script, the script started
// in the background, then the end step.
void firmware_cleanUpAndEnd(void);

// Deletes the package as a refused installation does (the file systems
// write-enabled around it, the remembered digest forgotten).
void firmware_deletePackage(void);

// Forgets the digest of the package verified last (a fresh start).
void firmware_forgetPackage(void);
