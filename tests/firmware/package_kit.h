// Firmware packages for the tests: key pairs made at run time with
// libcrypto, tar-like package bytes and the signed form the instrument
// takes (package, DER signature, 16-byte footer).
#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

struct KeyPair {
    EVP_PKEY* key = nullptr;
    // "EC" with a curve ("P-256", "P-384") or "RSA".
    explicit KeyPair(const char* type, const char* curve = nullptr);
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    // The public half as a PEM "PUBLIC KEY" block.
    std::string publicPem() const;
    // The DER-encoded ECDSA signature over SHA-256 of bytes.
    std::string sign(const std::string& bytes) const;
};

// A few KB of tar-like bytes: a NUL-padded header, then a member whose
// first line is modelLine (empty: no model list), a binary member with
// newlines and NULs, and the two zero blocks of the end.
std::string package_bytes(const std::string& modelLine, char filler = 'x');

// bytes + signature + "FWSIG-P256:" + its length in four digits + "\n";
// lengthDelta moves the length the footer states.
std::string package_signed(const std::string& bytes, const std::string& signature, int lengthDelta = 0);
