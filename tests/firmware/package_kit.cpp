/*
 * Makes key pairs and the packages they sign. A test builds contents with package_bytes, signs
 * them with KeyPair::sign and joins the two with package_signed, while publicPem gives the key to
 * check against. The steps share no state, so bytes or signature can be altered in between.
 */
#include "tests/firmware/package_kit.h"

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

KeyPair::KeyPair(const char* type, const char* curve)
{
    // The arguments after type are variadic, so the RSA size needs its size_t cast: nothing
    // converts a plain int to the width the callee reads.
    key = curve ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, curve)
                // The smallest RSA key libcrypto makes quickly: only its type matters.
                : EVP_PKEY_Q_keygen(nullptr, nullptr, type, size_t(1024));
    if (!key)
        throw std::runtime_error("key generation failed");
}

KeyPair::~KeyPair()
{
    EVP_PKEY_free(key);
}

std::string KeyPair::publicPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(n));
    BIO_free(bio);
    return pem;
}

std::string KeyPair::sign(const std::string& bytes) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 0;
    std::string signature;
    // With a null buffer Final gives only an upper bound; the second call sets the real length,
    // since DER ECDSA signatures vary (at most 72 bytes on P-256).
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSignUpdate(ctx, bytes.data(), bytes.size()) == 1 && EVP_DigestSignFinal(ctx, nullptr, &n) == 1) {
        signature.resize(n);
        if (EVP_DigestSignFinal(ctx, reinterpret_cast<unsigned char*>(signature.data()), &n) == 1)
            signature.resize(n);
        else
            signature.clear();
    }
    EVP_MD_CTX_free(ctx);
    if (signature.empty())
        throw std::runtime_error("signing failed");
    return signature;
}

namespace {
// A 512-byte block: text, then NULs.
std::string block(const std::string& text)
{
    std::string b = text;
    // Rounds up: 22 bytes become 512, 512 stay 512, and an empty text stays empty.
    b.resize((b.size() + 511) / 512 * 512, '\0');
    return b;
}
}  // namespace

std::string package_bytes(const std::string& modelLine, char filler)
{
    // The explicit count keeps the embedded NULs: 10 name bytes, 4 NULs, 7 digits and a NUL make
    // 22.
    std::string p = block(std::string("models.txt\0\0\0\0000000644\0", 22));
    p += block(modelLine.empty() ? std::string("version 2.1\n") : modelLine + "\nversion 2.1\n");
    p += block(std::string("tolvmain\0\0\0\0000000755\0", 20));
    std::string binary;
    for (int i = 0; i < 1500; i++)
        binary += char(i % 7 == 0 ? '\n' : i % 5 == 0 ? '\0' : filler + i % 3);
    p += block(binary);
    p += std::string(1024, '\0');
    return p;
}

std::string package_signed(const std::string& bytes, const std::string& signature, int lengthDelta)
{
    char footer[17];
    // 16 characters and the NUL just fill footer; a 71-byte signature with lengthDelta 1 states
    // 0072.
    snprintf(footer, sizeof footer, "FWSIG-P256:%04d\n", int(signature.size()) + lengthDelta);
    return bytes + signature + footer;
}
