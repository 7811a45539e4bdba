// AES-128, SHA-1, key derivation with its cache, and CBC across the decryptor and the
// writer's encryptor. Derivation constants come from tools/keyvectors.py, an independent
// model (hashlib for the standard SHA-1, its own SHA-1 for the in-place form).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/block_decryptor.h"
#include "crypto/sha1.h"
#include "crypto/aes_encrypt.h"
#include "crypto/crypt_encrypt.h"

namespace {

std::vector<uint8> Hex(const char* text) {
  std::vector<uint8> out;
  for (const char* p = text; p[0] && p[1]; p += 2) {
    if (*p == ' ') {
      p--;
      continue;
    }
    out.push_back((uint8)std::stoi(std::string(p, 2), nullptr, 16));
  }
  return out;
}

std::vector<uint8> Bytes(const uint8* p, size_t n) { return std::vector<uint8>(p, p + n); }

// Restores both acceleration switches after a test that forces one path.
struct AccelGuard {
  ~AccelGuard() {
    AesUseHardware(true);
    Sha1UseHardware(true);
  }
};

// Runs body once on the portable code and once on the CPU's instructions if present.
template <typename Body>
void ForEachAesPath(Body body) {
  AccelGuard guard;
  AesUseHardware(false);
  {
    SCOPED_TRACE("table path");
    ASSERT_FALSE(AesHardwareInUse());
    body();
  }
  if (!AesHardwareAvailable()) return;
  AesUseHardware(true);
  SCOPED_TRACE("hardware path");
  ASSERT_TRUE(AesHardwareInUse());
  body();
}

template <typename Body>
void ForEachShaPath(Body body) {
  AccelGuard guard;
  Sha1UseHardware(false);
  {
    SCOPED_TRACE("portable transform");
    body();
  }
  if (!Sha1HardwareAvailable()) return;
  Sha1UseHardware(true);
  SCOPED_TRACE("hardware transform");
  body();
}

// ---------------------------------------------------------------------------------- AES

struct AesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendices B and C.1.
const AesVector kAesVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

TEST(Aes, TablesMatchKnownSboxEntries) {
  AesInitTables();
  const uint8* s = AesSbox();
  const uint8* si = AesInvSbox();
  EXPECT_EQ(s[0x00], 0x63);
  EXPECT_EQ(s[0x01], 0x7c);
  EXPECT_EQ(s[0x53], 0xed);
  EXPECT_EQ(s[0xff], 0x16);
  for (int v = 0; v < 256; v++) ASSERT_EQ(si[s[v]], v);
}

TEST(Aes, KeyExpansionLastRoundKey) {
  uint8 rk[11][16];
  AesExpandKey(Hex("2b7e151628aed2a6abf7158809cf4f3c").data(), rk);
  EXPECT_EQ(Bytes(rk[10], 16), Hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST(Aes, Fips197BlocksBothDirections) {
  ForEachAesPath([] {
    for (const AesVector& v : kAesVectors) {
      SCOPED_TRACE(v.key);
      uint8 enc[11][16], dec[11][16], out[16];
      AesExpandKey(Hex(v.key).data(), enc);
      AesExpandDecryptKey(Hex(v.key).data(), dec);
      AesEncryptBlock(enc, Hex(v.plain).data(), out);
      EXPECT_EQ(Bytes(out, 16), Hex(v.cipher));
      AesDecryptBlock(dec, Hex(v.cipher).data(), out);
      EXPECT_EQ(Bytes(out, 16), Hex(v.plain));
    }
  });
}

// NIST SP 800-38A, F.2.1 / F.2.2 (CBC-AES128).
TEST(Aes, CbcKnownAnswer) {
  const std::vector<uint8> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8> iv = Hex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8> plain = Hex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  const std::vector<uint8> cipher = Hex(
      "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");
  ForEachAesPath([&] {
    uint8 enc[11][16], dec[11][16], chain[16];
    AesExpandKey(key.data(), enc);
    AesExpandDecryptKey(key.data(), dec);
    std::vector<uint8> data = plain;
    memcpy(chain, iv.data(), 16);
    AesEncryptCbc(enc, chain, data.data(), 4);
    EXPECT_EQ(data, cipher);
    EXPECT_EQ(Bytes(chain, 16), Bytes(cipher.data() + 48, 16));
    memcpy(chain, iv.data(), 16);
    AesDecryptCbc(dec, chain, data.data(), 4);
    EXPECT_EQ(data, plain);
    EXPECT_EQ(Bytes(chain, 16), Bytes(cipher.data() + 48, 16));
  });
}

// The hardware path decrypts eight blocks side by side; long buffers, odd block counts and
// calls split at odd places must give what the table path gives.
TEST(Aes, CbcPathsAgreeOnLongBuffers) {
  const std::vector<uint8> key = Hex("000102030405060708090a0b0c0d0e0f");
  uint8 enc[11][16], dec[11][16];
  AesExpandKey(key.data(), enc);
  AesExpandDecryptKey(key.data(), dec);
  std::vector<uint8> plain(16 * 203);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = (uint8)(i * 131 + (i >> 8));
  std::vector<uint8> cipher = plain;
  uint8 chain[16] = {9, 8, 7};
  {
    AccelGuard guard;
    AesUseHardware(false);
    AesEncryptCbc(enc, chain, cipher.data(), 203);
  }
  ForEachAesPath([&] {
    const size_t splits[][3] = {{203, 0, 0}, {1, 7, 195}, {9, 17, 177}, {8, 0, 195}};
    for (const auto& split : splits) {
      std::vector<uint8> data = cipher;
      uint8 c[16] = {9, 8, 7};
      size_t at = 0;
      for (size_t blocks : split) {
        AesDecryptCbc(dec, c, data.data() + at * 16, blocks);
        at += blocks;
      }
      ASSERT_EQ(at, 203u);
      EXPECT_EQ(data, plain);
    }
  });
}

// -------------------------------------------------------------------------------- SHA-1

std::vector<uint8> Digest(const std::string& text) {
  uint8 d[20];
  Sha1Digest((const uint8*)text.data(), text.size(), d);
  return Bytes(d, 20);
}

TEST(Sha1, Fips180Vectors) {
  ForEachShaPath([] {
    EXPECT_EQ(Digest("abc"), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(Digest(""), Hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              Hex("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
    EXPECT_EQ(Digest(std::string(1000000, 'a')),
              Hex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
  });
}

// Updates of every size from 0 to 200 in turn, with intermediate digests, against
// one-shot digests of the same prefixes: covers the buffer and padding boundaries
// (55, 56, 63, 64 bytes) and Final leaving the context usable.
TEST(Sha1, PiecewiseUpdatesMatchOneShot) {
  std::vector<uint8> all;
  for (int i = 0; i < 20200; i++) all.push_back((uint8)(i * 37 + 11));
  ForEachShaPath([&] {
    Sha1Context ctx;
    Sha1Init(ctx);
    size_t at = 0;
    for (size_t size = 0; size <= 200; size++) {
      Sha1Update(ctx, all.data() + at, size);
      at += size;
      uint8 a[20], b[20];
      Sha1Final(ctx, a);
      Sha1Digest(all.data(), at, b);
      ASSERT_EQ(Bytes(a, 20), Bytes(b, 20)) << "after " << at << " bytes";
    }
  });
}

// The in-place form: 10 bytes, then 200 bytes of which the blocks at 54 and 118 are taken
// straight from the caller's bytes and left holding W[64..79]. The digest is still the
// standard one; the changed bytes come from tools/keyvectors.py.
TEST(Sha1, InPlaceTransformLeavesScheduleInInput) {
  const std::vector<uint8> expectDigest =
      Hex("2955d6ca56b70af683afd8b838eda0138115dec0");
  const std::vector<uint8> expectData = Hex(
      "030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dc"
      "e3eaf1f8ff060d141b22293037 3e454c535a61686f76"
      "fa2f974e9997275057f59557bba51bab36b3d7d7f54be2e51c8e0774f6ef97e0"
      "3f9715644dcf7955a729490fe5af0ce8faa0d4fb6c1ab679108000fc3bed7c79"
      "5367160f5e96ed9fd774747ef1ed5f205cdddb7851896c23148aaf92724b9aae"
      "2d97fb76dadc1db7a3afd511e5b3106b10ca0871885ae27d02602af47d6f2a7b"
      "fd040b1219 20272e353c434a51585f666d74");
  ASSERT_EQ(expectData.size(), 200u);
  uint8 head[10];
  for (int i = 0; i < 10; i++) head[i] = (uint8)i;
  std::vector<uint8> original(200);
  for (int i = 0; i < 200; i++) original[i] = (uint8)(i * 7 + 3);
  ForEachShaPath([&] {
    Sha1Context ctx;
    Sha1Init(ctx);
    Sha1Update(ctx, head, 10);
    std::vector<uint8> data = original;
    Sha1UpdateInPlace(ctx, data.data(), data.size());
    uint8 d[20];
    Sha1Final(ctx, d);
    EXPECT_EQ(Bytes(d, 20), expectDigest);
    EXPECT_EQ(data, expectData);

    // The standard update leaves the same bytes alone and gives the same digest.
    Sha1Init(ctx);
    Sha1Update(ctx, head, 10);
    data = original;
    Sha1Update(ctx, data.data(), data.size());
    Sha1Final(ctx, d);
    EXPECT_EQ(Bytes(d, 20), expectDigest);
    EXPECT_EQ(data, original);

    // 127 bytes into an empty context: the first block goes through the context buffer
    // and what remains is less than a block.
    Sha1Init(ctx);
    data = original;
    Sha1UpdateInPlace(ctx, data.data(), 127);
    EXPECT_EQ(data, original);
  });
}

// ------------------------------------------------------------------- key derivation

const uint8 kSalt1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const uint8 kSalt2[8] = {0xf0, 0x0d, 0xba, 0xbe, 0x00, 0x11, 0x22, 0x33};
const char kLong[] = "correct horse battery staple, forty chars";  // 41 characters

struct KeyVector {
  const char* password;
  const uint8* salt;
  bool newFormat;
  uint8 key[16];
  uint8 iv[16];
};

// From tools/keyvectors.py. On posix the ANSI code page is UTF-8.
const KeyVector kKeyVectors[] = {
    {"password", kSalt1, true,
     {0x05, 0x4f, 0xda, 0x07, 0xaa, 0x7d, 0x5a, 0x83, 0xa0, 0x50, 0x84, 0xfe, 0xce, 0x66, 0x0b, 0x8a},
     {0xd8, 0xd2, 0x9f, 0x01, 0x1d, 0x32, 0x1c, 0x70, 0xc5, 0xb3, 0x92, 0x0e, 0x02, 0x23, 0xa4, 0xc8}},
    {"password", nullptr, true,
     {0x9b, 0xde, 0x0a, 0x0b, 0x80, 0x00, 0xe7, 0x32, 0xfe, 0x25, 0xf1, 0xba, 0x7e, 0x77, 0x01, 0x2c},
     {0x35, 0x3b, 0x44, 0x7f, 0x82, 0xc5, 0x86, 0x79, 0x2f, 0xc5, 0x94, 0xe6, 0x4c, 0x4e, 0x67, 0xf9}},
    {"Secret99", kSalt2, true,
     {0x20, 0xf5, 0xb8, 0x1a, 0x8a, 0xff, 0x34, 0x53, 0xf2, 0xd8, 0xa8, 0x5c, 0x10, 0xc7, 0x77, 0xa2},
     {0x3c, 0xfc, 0x65, 0x01, 0x21, 0x9a, 0x0a, 0x9e, 0xb3, 0xa5, 0x79, 0xd2, 0x19, 0xc9, 0x63, 0x84}},
    // 8-character password, older form: no block is ever taken from the input, so the key
    // is the new-format one above.
    {"Secret99", kSalt2, false,
     {0x20, 0xf5, 0xb8, 0x1a, 0x8a, 0xff, 0x34, 0x53, 0xf2, 0xd8, 0xa8, 0x5c, 0x10, 0xc7, 0x77, 0xa2},
     {0x3c, 0xfc, 0x65, 0x01, 0x21, 0x9a, 0x0a, 0x9e, 0xb3, 0xa5, 0x79, 0xd2, 0x19, 0xc9, 0x63, 0x84}},
    // Non-ASCII, with a character outside the BMP (a surrogate pair in UTF-16).
    {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c \xf0\x9f\x98\x80",
     kSalt1, true,
     {0x21, 0x42, 0x9c, 0xb7, 0x7f, 0x4f, 0xb5, 0xec, 0xf1, 0x9b, 0x20, 0x96, 0x0b, 0x32, 0x8c, 0x20},
     {0xf3, 0x41, 0x01, 0x83, 0xf4, 0xa4, 0x9a, 0x80, 0x5b, 0x7c, 0xd8, 0x1e, 0x20, 0x36, 0xb8, 0x3f}},
    {kLong, kSalt1, true,
     {0x74, 0x73, 0xb2, 0x5d, 0x24, 0xfe, 0xa8, 0x6e, 0xd9, 0x8f, 0x37, 0xe7, 0x0f, 0x02, 0xfd, 0xd9},
     {0xb3, 0x68, 0x24, 0x68, 0xcf, 0x0f, 0x02, 0x5e, 0xbb, 0x75, 0xf8, 0x4a, 0x06, 0x98, 0x10, 0x69}},
    // Long password, older form: the in-place transforms change the key.
    {kLong, kSalt1, false,
     {0x3d, 0x6c, 0xd7, 0x14, 0x8c, 0x06, 0xfb, 0x10, 0x3b, 0x65, 0xc3, 0x8a, 0x7e, 0x3c, 0xfb, 0xc0},
     {0xb3, 0x54, 0xda, 0x95, 0xc0, 0xd8, 0xca, 0x56, 0xe9, 0x85, 0x2a, 0x05, 0xaf, 0x65, 0xfc, 0xdb}},
    {kLong, nullptr, false,
     {0x91, 0xad, 0x66, 0x08, 0xaa, 0x10, 0xb0, 0x2c, 0x07, 0x6b, 0x15, 0x1e, 0x69, 0x0c, 0xfb, 0x55},
     {0xf6, 0xdd, 0x6d, 0x25, 0x5d, 0x70, 0xde, 0x36, 0xd8, 0x91, 0xbc, 0x66, 0x25, 0x03, 0x0e, 0x8b}},
};

TEST(KeyDerivation, MatchesIndependentModel) {
  for (const KeyVector& v : kKeyVectors) {
    SCOPED_TRACE(std::string(v.password) + (v.salt ? " salted" : " unsalted") +
                 (v.newFormat ? " new" : " old"));
    uint8 key[16], iv[16];
    DeriveKey(v.password, v.salt, v.newFormat, key, iv);
    EXPECT_EQ(Bytes(key, 16), Bytes(v.key, 16));
    EXPECT_EQ(Bytes(iv, 16), Bytes(v.iv, 16));
  }
}

// The portable SHA-1 transform gives the same keys (one case per form suffices).
TEST(KeyDerivation, PortableTransformAgrees) {
  AccelGuard guard;
  Sha1UseHardware(false);
  for (int index : {0, 6}) {
    const KeyVector& v = kKeyVectors[index];
    uint8 key[16], iv[16];
    DeriveKey(v.password, v.salt, v.newFormat, key, iv);
    EXPECT_EQ(Bytes(key, 16), Bytes(v.key, 16)) << index;
    EXPECT_EQ(Bytes(iv, 16), Bytes(v.iv, 16)) << index;
  }
}

// 127 characters do not fit the conversion with its terminator; such a password is
// taken by its first 126 characters.
TEST(KeyDerivation, Password127CharactersUsesFirst126) {
  const std::string p127(127, 'k'), p126(126, 'k');
  uint8 k1[16], v1[16], k2[16], v2[16];
  DeriveKey(p127.c_str(), kSalt1, true, k1, v1);
  DeriveKey(p126.c_str(), kSalt1, true, k2, v2);
  EXPECT_EQ(Bytes(k1, 16), Bytes(k2, 16));
  EXPECT_EQ(Bytes(v1, 16), Bytes(v2, 16));
  const std::string p125(125, 'k');
  DeriveKey(p125.c_str(), kSalt1, true, k2, v2);
  EXPECT_NE(Bytes(k1, 16), Bytes(k2, 16));
}

// ---------------------------------------------------------------- PrepareKey and cache

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }
};

TEST_F(KeyCacheTest, EmptyPasswordOrOldMethodSetsUpNothing) {
  const KeyCacheCounters before = GetKeyCacheCounters();
  BlockDecryptor d;
  PrepareKey(d, "", kSalt1, true, false);
  PrepareKey(d, "password", kSalt1, true, true);
  const uint8 zero[16] = {0};
  EXPECT_EQ(Bytes(d.Key, 16), Bytes(zero, 16));
  EXPECT_EQ(Bytes(d.Chain, 16), Bytes(zero, 16));
  const KeyCacheCounters after = GetKeyCacheCounters();
  EXPECT_EQ(after.Hits, before.Hits);
  EXPECT_EQ(after.Misses, before.Misses);
  EXPECT_EQ(after.NextSlot, 0);
}

TEST_F(KeyCacheTest, SamePasswordAndSaltHits) {
  const KeyVector& v = kKeyVectors[0];
  BlockDecryptor a, b;
  const KeyCacheCounters c0 = GetKeyCacheCounters();
  PrepareKey(a, v.password, v.salt, true, false);
  EXPECT_EQ(Bytes(a.Key, 16), Bytes(v.key, 16));
  EXPECT_EQ(Bytes(a.InitVector, 16), Bytes(v.iv, 16));
  EXPECT_EQ(Bytes(a.Chain, 16), Bytes(v.iv, 16));
  const KeyCacheCounters c1 = GetKeyCacheCounters();
  EXPECT_EQ(c1.Misses, c0.Misses + 1);
  EXPECT_EQ(c1.NextSlot, 1);

  // A copy of the salt, not the same pointer: matching is by value.
  uint8 salt[8];
  memcpy(salt, v.salt, 8);
  PrepareKey(b, v.password, salt, true, false);
  const KeyCacheCounters c2 = GetKeyCacheCounters();
  EXPECT_EQ(c2.Hits, c1.Hits + 1);
  EXPECT_EQ(c2.Misses, c1.Misses);
  EXPECT_EQ(c2.NextSlot, 1);
  EXPECT_EQ(Bytes(b.Key, 16), Bytes(a.Key, 16));
  EXPECT_EQ(Bytes(b.InitVector, 16), Bytes(a.InitVector, 16));
  EXPECT_EQ(memcmp(a.RoundKeys, b.RoundKeys, sizeof(a.RoundKeys)), 0);

  // Salt absent is a different entry from any salt; so is another password.
  PrepareKey(b, v.password, nullptr, true, false);
  PrepareKey(b, "passwore", v.salt, true, false);
  EXPECT_EQ(GetKeyCacheCounters().Misses, c2.Misses + 2);
  EXPECT_NE(Bytes(b.Key, 16), Bytes(a.Key, 16));
}

TEST_F(KeyCacheTest, FifthSaltReplacesFirstSlot) {
  uint8 salts[5][8];
  for (int s = 0; s < 5; s++) {
    for (int i = 0; i < 8; i++) salts[s][i] = (uint8)(s * 16 + i);
  }
  BlockDecryptor d;
  uint8 keys[5][16];
  const KeyCacheCounters c0 = GetKeyCacheCounters();
  for (int s = 0; s < 5; s++) {
    PrepareKey(d, "pw", salts[s], true, false);
    memcpy(keys[s], d.Key, 16);
    EXPECT_EQ(GetKeyCacheCounters().NextSlot, (s + 1) % 4);
  }
  const KeyCacheCounters c1 = GetKeyCacheCounters();
  EXPECT_EQ(c1.Misses, c0.Misses + 5);
  // Salts 2, 3 and 5 are still cached (slots 1, 2 and 3 hold salts 2 to 4, slot 0 salt 5).
  for (int s : {1, 2, 3, 4}) {
    PrepareKey(d, "pw", salts[s], true, false);
    EXPECT_EQ(Bytes(d.Key, 16), Bytes(keys[s], 16));
  }
  const KeyCacheCounters c2 = GetKeyCacheCounters();
  EXPECT_EQ(c2.Hits, c1.Hits + 4);
  EXPECT_EQ(c2.Misses, c1.Misses);
  // The first salt was evicted: derived again, into slot 1.
  PrepareKey(d, "pw", salts[0], true, false);
  const KeyCacheCounters c3 = GetKeyCacheCounters();
  EXPECT_EQ(c3.Misses, c2.Misses + 1);
  EXPECT_EQ(c3.NextSlot, 2);
  EXPECT_EQ(Bytes(d.Key, 16), Bytes(keys[0], 16));
}

TEST_F(KeyCacheTest, FormatFlagsCachedApart) {
  // Short password: both forms give the same key, but they are still separate entries.
  BlockDecryptor d;
  const KeyCacheCounters c0 = GetKeyCacheCounters();
  PrepareKey(d, "Secret99", kSalt2, true, false);
  PrepareKey(d, "Secret99", kSalt2, false, false);
  EXPECT_EQ(Bytes(d.Key, 16), Bytes(kKeyVectors[2].key, 16));
  const KeyCacheCounters c1 = GetKeyCacheCounters();
  EXPECT_EQ(c1.Misses, c0.Misses + 2);
  // Long password: each flag gets its own key back from the cache.
  PrepareKey(d, kLong, kSalt1, true, false);
  PrepareKey(d, kLong, kSalt1, false, false);
  PrepareKey(d, kLong, kSalt1, true, false);
  EXPECT_EQ(Bytes(d.Key, 16), Bytes(kKeyVectors[5].key, 16));
  PrepareKey(d, kLong, kSalt1, false, false);
  EXPECT_EQ(Bytes(d.Key, 16), Bytes(kKeyVectors[6].key, 16));
  const KeyCacheCounters c2 = GetKeyCacheCounters();
  EXPECT_EQ(c2.Misses, c1.Misses + 2);
  EXPECT_EQ(c2.Hits, c1.Hits + 2);
}

TEST_F(KeyCacheTest, WipeForgetsPasswords) {
  BlockDecryptor d;
  PrepareKey(d, "password", kSalt1, true, false);
  WipeKeyCache();
  EXPECT_EQ(GetKeyCacheCounters().NextSlot, 0);
  const KeyCacheCounters c0 = GetKeyCacheCounters();
  PrepareKey(d, "password", kSalt1, true, false);
  EXPECT_EQ(GetKeyCacheCounters().Misses, c0.Misses + 1);
  EXPECT_EQ(Bytes(d.Key, 16), Bytes(kKeyVectors[0].key, 16));
}

// ----------------------------------------------------------------------------- CBC

TEST_F(KeyCacheTest, EncryptorAndDecryptorRoundTrip) {
  std::vector<uint8> plain(16 * 50 + 5);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = (uint8)(i ^ (i >> 3));
  ForEachAesPath([&] {
    BlockEncryptor e;
    ASSERT_TRUE(PrepareEncryptKey(e, "password", kSalt1, true));
    EXPECT_EQ(Bytes(e.Key, 16), Bytes(kKeyVectors[0].key, 16));
    std::vector<uint8> data = plain;
    // Two calls; the 5-byte tail is left alone.
    EncryptBlocks(e, data.data(), 16 * 3);
    EncryptBlocks(e, data.data() + 48, (int64)data.size() - 48);
    EXPECT_NE(data, plain);
    EXPECT_EQ(Bytes(data.data() + 800, 5), Bytes(plain.data() + 800, 5));

    BlockDecryptor d;
    PrepareKey(d, "password", kSalt1, true, false);
    // Two calls of other sizes, the first not a multiple of 16: 1 block is done, the
    // 7 bytes after it wait for the next call, which starts at the second block.
    DecryptBlocks(d, data.data(), 23);
    DecryptBlocks(d, data.data() + 16, 16 * 49);
    EXPECT_EQ(data, plain);

    // Nothing happens for a missing buffer or a count of 0 or less.
    std::vector<uint8> copy = data;
    DecryptBlocks(d, data.data(), 0);
    DecryptBlocks(d, data.data(), -16);
    DecryptBlocks(d, nullptr, 16);
    EXPECT_EQ(data, copy);
  });
}

TEST(Salt, RandomSaltsDiffer) {
  uint8 a[8], b[8];
  ASSERT_TRUE(GenerateSalt(a));
  ASSERT_TRUE(GenerateSalt(b));
  EXPECT_NE(Bytes(a, 8), Bytes(b, 8));
}

TEST(Salt, EmptyPasswordEncryptsNothing) {
  BlockEncryptor e;
  EXPECT_FALSE(PrepareEncryptKey(e, "", kSalt1, true));
}

}  // namespace
