#include "device/device_firmware.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zrstuff.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"

namespace {

constexpr size_t PIECE_SIZE = 64 * 1024;
constexpr size_t DIGEST_SIZE = 32;
constexpr int LINE_SIZE = 1000;  // a read takes at most 999 characters
constexpr uint32_t INSTALL_DELAY_US = 2000000;
constexpr char MODEL_LIST_START[] = "package_device,";
constexpr char MODEL_LIST_END[] = ",end";

// The one buffer the package streams through, whatever its size.
unsigned char piece[PIECE_SIZE];

// SHA-256 of the package verified last in this run; a package without a
// trailer is authentic only when it has this digest.
unsigned char knownDigest[DIGEST_SIZE];
bool digestKnown = false;

void (*endStep)(void) = nullptr;

void forgetDigest(void)
{
    digestKnown = false;
    memset(knownDigest, 0, sizeof knownDigest);
}

// An encrypted key would make the PEM reader ask for a pass phrase on the
// terminal; the package key is a public key and never has one.
int noPassPhrase(char*, int, int, void*)
{
    return 0;
}

// The factory's package key: one PEM "PUBLIC KEY" block holding an EC key
// on P-256; anything else is no key.
EVP_PKEY* loadPackageKey(const char* path)
{
    FILE* f = fopen(path, "r");
    if (!f)
        return nullptr;
    EVP_PKEY* key = PEM_read_PUBKEY(f, nullptr, noPassPhrase, nullptr);
    fclose(f);
    char group[32] = "";
    size_t length = 0;
    if (key && (!EVP_PKEY_is_a(key, "EC") || EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1 ||
                strcmp(group, "prime256v1") != 0)) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    ERR_clear_error();
    return key;
}

bool readAt(int fd, void* into, size_t n, int64_t at)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, static_cast<char*>(into) + got, n - got, off_t(at + int64_t(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

// The length of S when the file ends with a well-formed footer and is long
// enough to hold S and at least one byte of package; 0 when it has no
// trailer.
int trailerSignatureLength(int fd, int64_t size)
{
    char footer[FIRMWARE_FOOTER_SIZE];
    if (size < FIRMWARE_FOOTER_SIZE || !readAt(fd, footer, sizeof footer, size - FIRMWARE_FOOTER_SIZE))
        return 0;
    const size_t magic = sizeof FIRMWARE_FOOTER_MAGIC - 1;
    if (memcmp(footer, FIRMWARE_FOOTER_MAGIC, magic) != 0 || footer[FIRMWARE_FOOTER_SIZE - 1] != '\n')
        return 0;
    int n = 0;
    for (size_t i = magic; i < magic + 4; i++) {
        if (footer[i] < '0' || footer[i] > '9')
            return 0;
        n = n * 10 + (footer[i] - '0');
    }
    if (n < FIRMWARE_SIGNATURE_MIN || n > FIRMWARE_SIGNATURE_MAX || size < FIRMWARE_FOOTER_SIZE + n + 1)
        return 0;
    return n;
}

// Streams the first `length` bytes of the file through the digest (and
// the signature check when verify is given) in pieces of PIECE_SIZE.
bool streamPackage(int fd, int64_t length, EVP_MD_CTX* digest, EVP_MD_CTX* verify)
{
    for (int64_t at = 0; at < length;) {
        size_t want = size_t(length - at < int64_t(PIECE_SIZE) ? length - at : int64_t(PIECE_SIZE));
        if (!readAt(fd, piece, want, at))
            return false;
        if (EVP_DigestUpdate(digest, piece, want) != 1)
            return false;
        if (verify && EVP_DigestVerifyUpdate(verify, piece, want) != 1)
            return false;
        at += int64_t(want);
    }
    return true;
}

// Verifies S over the package part of the file; on success *out holds
// SHA-256 of that part.
bool verifySignature(int fd, int64_t packageLength, const unsigned char* signature, size_t signatureLength,
                     EVP_PKEY* key, unsigned char* out)
{
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_MD_CTX* verify = EVP_MD_CTX_new();
    bool ok = digest && verify && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              streamPackage(fd, packageLength, digest, verify) &&
              EVP_DigestVerifyFinal(verify, signature, signatureLength) == 1 &&
              EVP_DigestFinal_ex(digest, out, nullptr) == 1;
    EVP_MD_CTX_free(verify);
    EVP_MD_CTX_free(digest);
    ERR_clear_error();
    return ok;
}

bool digestOf(int fd, int64_t length, unsigned char* out)
{
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    bool ok = digest && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1 &&
              streamPackage(fd, length, digest, nullptr) && EVP_DigestFinal_ex(digest, out, nullptr) == 1;
    EVP_MD_CTX_free(digest);
    ERR_clear_error();
    return ok;
}

// The verified file becomes the package alone.
bool cutTrailer(const char* path, int64_t packageLength)
{
    zrstuffWriteRoot();
    int rc = truncate(path, off_t(packageLength));
    zrstuffProtectRoot();
    return rc == 0;
}

// 1 authentic, 0 not; prints the line of its case.
int checkAuthenticity(const char* path, EVP_PKEY* key)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        printf("isFirmwareAuthentic(): can not open %s\n", path);
        return 0;
    }
    const int64_t size = int64_t(st.st_size);
    const int n = trailerSignatureLength(fd, size);
    unsigned char digest[DIGEST_SIZE];
    if (n == 0) {
        // No trailer: the package verified earlier in this run, cut to P.
        bool known = digestKnown && digestOf(fd, size, digest) && memcmp(digest, knownDigest, DIGEST_SIZE) == 0;
        close(fd);
        if (!known) {
            printf("isFirmwareAuthentic(): package %s is not signed\n", path);
            return 0;
        }
        return 1;
    }
    const int64_t packageLength = size - FIRMWARE_FOOTER_SIZE - n;
    unsigned char signature[FIRMWARE_SIGNATURE_MAX];
    bool verified = readAt(fd, signature, size_t(n), packageLength) &&
                    verifySignature(fd, packageLength, signature, size_t(n), key, digest);
    close(fd);
    if (!verified) {
        printf("isFirmwareAuthentic(): signature of %s does not verify\n", path);
        return 0;
    }
    printf("isFirmwareAuthentic(): signature of %s verified\n", path);
    if (!cutTrailer(path, packageLength)) {
        printf("isFirmwareAuthentic(): package %s could not be stored without its signature\n", path);
        return 0;
    }
    memcpy(knownDigest, digest, DIGEST_SIZE);
    digestKnown = true;
    return 1;
}

// One read of the package text: up to a newline (kept), at most 999
// characters. A NUL ends a read as a newline does (and is dropped): the
// model list is text, and in a tar it follows the NUL-padded header of
// its member without a newline between them.
bool readLine(FILE* f, char* line)
{
    int n = 0;
    int c = 0;
    while (n < LINE_SIZE - 1 && (c = getc(f)) != EOF) {
        if (c == 0)
            break;
        line[n++] = char(c);
        if (c == '\n')
            break;
    }
    line[n] = 0;
    return n > 0 || c == 0;
}

// The model list of the first read that holds one, cut at ",end"; NULL
// when the package has none.
const char* findModelList(FILE* f, char* line)
{
    while (readLine(f, line)) {
        char* start = strstr(line, MODEL_LIST_START);
        if (!start)
            continue;
        start += sizeof MODEL_LIST_START - 1;
        char* end = strstr(start, MODEL_LIST_END);
        if (!end)
            continue;
        *end = 0;
        return start;
    }
    return nullptr;
}

// Deletes the package between the file-system scripts, and with it the
// memory of its check.
void deletePackage(void)
{
    forgetDigest();
    zrstuffWriteRoot();
    zrstuffWriteZr();
    unlink(tolv_path(TOLV_PATH_FIRMWARE_PACKAGE));
    zrstuffProtectZr();
    zrstuffProtectRoot();
}

}  // namespace

int isFirmwareAuthentic(DeviceRecord*)
{
    const char* keyPath = tolv_path(TOLV_PATH_FIRMWARE_PACKAGE_KEY);
    EVP_PKEY* key = loadPackageKey(keyPath);
    int authentic = 0;
    if (!key)
        printf("isFirmwareAuthentic(): no usable package key in %s\n", keyPath);
    else
        authentic = checkAuthenticity(tolv_path(TOLV_PATH_FIRMWARE_PACKAGE), key);
    EVP_PKEY_free(key);
    if (!authentic)
        forgetDigest();
    return authentic;
}

int isFirmwareCompatible(DeviceRecord* device)
{
    const char* path = tolv_path(TOLV_PATH_FIRMWARE_PACKAGE);
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("isFirmwareCompatible(): can not open %s\n", path);
        return 0;
    }
    // Nothing has been read through f yet, so after a verified package was
    // cut to P the reads below see P alone.
    if (!isFirmwareAuthentic(device)) {
        fclose(f);
        return 0;
    }
    char line[LINE_SIZE];
    const char* list = findModelList(f, line);
    fclose(f);
    if (!list) {
        printf("isFirmwareCompatible(): can not read from %s\n", path);
        return 0;
    }
    printf("isFirmwareCompatible(): firmware supports models:\n");
    printf("    %s\n", list);
    const char* model = isBound(Device_getName) ? Device_getName(device) : nullptr;
    if (!model)
        model = "undefined";
    if (!strstr(list, model)) {
        printf("    -> model %s is not supported\n", model);
        return 0;
    }
    printf("    -> model %s is supported\n", model);
    return 1;
}

int installFirmware(DeviceRecord* device)
{
    if (!isFirmwareCompatible(device)) {
        printf("installFirmware(): firmware is not compatible\n");
        printf("    -> abort installation and delete firmware package file\n");
        deletePackage();
        return 0;
    }
    printf("installFirmware(): firmware is compatible\n");
    // The step runs on the ninth tick, after the answer went out. Queued
    // again in that time, it stays queued once.
    if (zrstuff_deferredCall(installFirmware_deferred, device, INSTALL_DELAY_US) != 0) {
        printf("installFirmware(): no free deferred-call slot, installation not scheduled\n");
        return 0;
    }
    printf("    -> installation starts after current firmware sent update confirmation\n");
    return 1;
}

void installFirmware_deferred(void* argument)
{
    // The firmware ran on for 2 s since the check: a package received in
    // that time is what the clean-up script would install.
    if (!isFirmwareCompatible(static_cast<DeviceRecord*>(argument))) {
        printf("installFirmware_deferred(): package changed since its check, installation cancelled\n");
        deletePackage();
        return;
    }
    firmware_cleanUpAndEnd();
}

void firmware_cleanUpAndEnd(void)
{
    // The file systems stay write-enabled for the script.
    zrstuffWriteRoot();
    zrstuffWriteZr();
    char command[512];
    snprintf(command, sizeof command, "(%s & )", tolv_path(TOLV_PATH_JANITOR_SCRIPT));
    zrstuffSystem(command);
    firmware_endProgram();
}

void firmware_setEndStep(void (*step)(void))
{
    endStep = step;
}

void firmware_endProgram(void)
{
    if (!endStep) {
        printf("firmware_endProgram(): no end step registered, the program runs on\n");
        return;
    }
    endStep();
}

void firmware_deletePackage(void)
{
    deletePackage();
}

void firmware_forgetPackage(void)
{
    forgetDigest();
}
