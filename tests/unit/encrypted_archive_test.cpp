// Encrypted archives built byte by byte, with keys from the shared key derivation and the
// forward cipher, extracted in-process: both key-derivation variants for entries and for
// headers, per-header salts, a wrong password for two files, and the zero-tail end block.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/block_decryptor.h"
#include "fsys/crc32.h"
#include "crypto/aes_encrypt.h"
#include "pack/header_builder.h"
#include "pack/pack_cipher_aes.h"
#include "tests/support/extract_in_folder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"

namespace {

// Long enough (more than 64 bytes of hash input) that the two key-derivation variants give
// different keys.
const std::string kPassword = "a passphrase of forty and more characters, for both variants";
const std::string kContent = "encrypted content that is not a multiple of sixteen bytes";

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Salt(uint8_t seed) {
  Bytes salt(8);
  for (int k = 0; k < 8; k++) salt[k] = uint8_t(seed * 37 + k);
  return salt;
}

// CBC with the key and IV of (password, salt, variant), over data padded with zeros.
Bytes Encrypt(const Bytes& data, const Bytes& salt, bool newFormat,
              const std::string& password = kPassword) {
  uint8 key[16], iv[16], roundKeys[11][16];
  EXPECT_TRUE(ObtainKey(password.c_str(), salt.data(), newFormat, key, iv));
  AesExpandKey(key, roundKeys);
  Bytes out = data;
  out.resize((data.size() + 15) / 16 * 16, 0);
  AesEncryptCbc(roundKeys, iv, out.data(), out.size() / 16);
  return out;
}

// A file entry whose data is encrypted with its own salt under the given UnpackVersion.
// `keyNewFormat` is the variant the data is really encrypted with (normally the one the
// version asks for).
Bytes EncryptedEntry(const std::string& name, const std::string& content, uint8_t version,
                     uint8_t saltSeed, bool keyNewFormat) {
  EntrySpec spec = EntrySpec::File(name);
  spec.Attributes = 0x20;
  spec.ModTime = MakeDosTime(2022, 3, 4, 5, 6, 8);
  spec.Flags |= FILE_ENCRYPTED | FILE_SALT;
  spec.UnpackVersion = version;
  Bytes salt = Salt(saltSeed);
  memcpy(spec.Salt, salt.data(), 8);
  Bytes sealed = Encrypt(B(content), salt, keyNewFormat);
  spec.UnpackedSize = content.size();
  spec.PackedSize = sealed.size();
  spec.DataCrc = ~CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(content.data()),
                            content.size());
  Bytes block = spec.Build();
  PutBytes(block, sealed);
  return block;
}

// With encrypted headers: the header's salt, the encrypted padded header, its data.
Bytes SealHeader(const Bytes& header, const Bytes& data, const Bytes& salt, bool newFormat) {
  Bytes block = salt;
  PutBytes(block, Encrypt(header, salt, newFormat));
  PutBytes(block, data);
  return block;
}

// Splits a block built by EncryptedEntry into its header and data.
void SplitBlock(const Bytes& block, Bytes& header, Bytes& data) {
  size_t size = block[5] | block[6] << 8;
  header.assign(block.begin(), block.begin() + size);
  data.assign(block.begin() + size, block.end());
}

Bytes MainHeader(uint8_t encryptVersion) {
  MainHeaderSpec main;
  if (encryptVersion != 0) {
    main.Flags = MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
    main.EncryptVersion = encryptVersion;
  }
  Bytes image = ArchiveSignature();
  PutBytes(image, main.Build());
  return image;
}

class EncryptedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BlockDecryptor tables;  // AES tables for the forward cipher's S-box
    (void)tables;
    WipeKeyCache();
  }
  void TearDown() override { WipeKeyCache(); }

  // Extracts `image` (or tests it) into a fresh folder; returns the exit code.
  int Run(const Bytes& image, StubShell& shell, bool testOnly = false) {
    (void)shell;
    std::string archive = dir_ / "archive.zop";
    EXPECT_TRUE(WriteFileBytes(archive, std::string(image.begin(), image.end())));
    RemoveTree(dir_ / "dest");
    return ExtractInFolder(archive, dir_ / "dest", testOnly);
  }
  std::string Read(const std::string& rel) {
    std::string bytes;
    return ReadFileBytes(dir_ / ("dest/" + rel), bytes) ? bytes : "<missing>";
  }
  std::string ArchivePath() { return dir_ / "archive.zop"; }

  TempDir dir_;
};

// Entries of version 29 take the older key derivation, 36 the newer; headers follow
// EncryptVersion the same way. Every header has its own salt here, as other writers do.
TEST_F(EncryptedArchiveTest, BothKeyDerivationVariants) {
  struct Case {
    const char* what;
    uint8_t entryVersion;
    uint8_t headerVersion;  // 0: plain headers
  } cases[] = {
      {"entry 29, plain headers", 29, 0},
      {"entry 36, plain headers", 36, 0},
      {"entry 29, headers 36", 29, 36},
      {"entry 36, headers 29", 36, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes entry = EncryptedEntry("dir\\secret.txt", kContent, c.entryVersion, 1,
                                 c.entryVersion >= 36);
    Bytes image = MainHeader(c.headerVersion);
    if (c.headerVersion == 0) {
      PutBytes(image, entry);
      PutBytes(image, EndSpec().Build());
    } else {
      bool newFormat = c.headerVersion >= 36;
      Bytes header, data;
      SplitBlock(entry, header, data);
      PutBytes(image, SealHeader(header, data, Salt(2), newFormat));
      PutBytes(image, SealHeader(EndSpec().Build(), {}, Salt(3), newFormat));
    }
    StubShell shell;
    shell.passwords.push_back(kPassword);
    EXPECT_EQ(Run(image, shell), 0) << ::testing::PrintToString(shell.Errors());
    EXPECT_EQ(Read("dir/secret.txt"), kContent);
    EXPECT_EQ(shell.passwordAsked.size(), 1u);
  }
}

// With a long password the variants differ: data encrypted with the other variant than
// its version names fails its CRC, and so does a header.
TEST_F(EncryptedArchiveTest, TheVersionSelectsTheVariant) {
  {
    Bytes image = MainHeader(0);
    PutBytes(image, EncryptedEntry("a.txt", kContent, 29, 1, true));
    PutBytes(image, EndSpec().Build());
    StubShell shell;
    shell.passwords.push_back(kPassword);
    EXPECT_EQ(Run(image, shell), 3);
    EXPECT_TRUE(shell.HasError("CRC failed in the encrypted file a.txt (wrong password ?)"));
    EXPECT_EQ(Read("a.txt"), "<missing>");
  }
  {
    Bytes image = MainHeader(36);
    PutBytes(image, SealHeader(EndSpec().Build(), {}, Salt(3), false));
    StubShell shell;
    shell.passwords.push_back(kPassword);
    EXPECT_EQ(Run(image, shell), 3);
    EXPECT_EQ(shell.Errors(), std::vector<std::string>{"CRC failed in the encrypted file " +
                                                       ArchivePath() + " (wrong password ?)"});
  }
}

// A file header that decrypts but fails its checksum (what a wrong password gives when
// the bytes happen to read as a file header) is reported once, with the archive's name,
// not also as a corrupt header named by its decrypted bytes.
TEST_F(EncryptedArchiveTest, FailingEncryptedFileHeaderIsReportedOnce) {
  EntrySpec spec = EntrySpec::File("name.txt");
  spec.Common.HeaderCrc = 0x1234;
  Bytes image = MainHeader(36);
  PutBytes(image, SealHeader(StoredBlock(spec, B("abc")), {}, Salt(2), true));
  PutBytes(image, SealHeader(EndSpec().Build(), {}, Salt(2), true));
  StubShell shell;
  shell.passwords.push_back(kPassword);
  EXPECT_EQ(Run(image, shell), 3);
  EXPECT_EQ(shell.Errors(), std::vector<std::string>{"CRC failed in the encrypted file " +
                                                     ArchivePath() + " (wrong password ?)"});
  EXPECT_EQ(Read("name.txt"), "<missing>");
}

// A wrong password is asked once: the second encrypted file fails as the first did, and
// neither stays on disk. The plain file between them is extracted.
TEST_F(EncryptedArchiveTest, WrongPasswordForTwoFiles) {
  Bytes image = MainHeader(0);
  PutBytes(image, EncryptedEntry("one.txt", kContent, 29, 1, false));
  EntrySpec plain = EntrySpec::File("plain.txt");
  plain.Attributes = 0x20;
  PutBytes(image, StoredBlock(plain, B("plain")));
  PutBytes(image, EncryptedEntry("two.txt", kContent + "2", 29, 2, false));
  PutBytes(image, EndSpec().Build());
  StubShell shell;
  shell.passwords = {"wrong", kPassword};
  EXPECT_EQ(Run(image, shell), 3);
  EXPECT_EQ(shell.passwordAsked, std::vector<std::string>{"one.txt"});
  EXPECT_EQ(shell.Errors(),
            (std::vector<std::string>{"CRC failed in the encrypted file one.txt (wrong password ?)",
                                      "CRC failed in the encrypted file two.txt (wrong password ?)"}));
  EXPECT_EQ(Read("one.txt"), "<missing>");
  EXPECT_EQ(Read("two.txt"), "<missing>");
  EXPECT_EQ(Read("plain.txt"), "plain");
}

// An encrypted end block with END_ZERO_TAIL whose checksum fails is accepted when the 7
// bytes before the position after it are zero. Built over two cipher blocks: the first
// decrypts to the chosen header start (type, flag, size 23), the second ends in 7 zeros.
TEST_F(EncryptedArchiveTest, ZeroTailEndBlock) {
  const Bytes salt = Salt(9);
  Bytes entry = EncryptedEntry("f.txt", kContent, 29, 1, false);
  Bytes header, data;
  SplitBlock(entry, header, data);
  Bytes first = {0x12, 0x34, BLOCK_END, END_ZERO_TAIL, 0, 23, 0};
  first.resize(16, 0);
  const Bytes firstCipher = Encrypt(first, salt, true);  // fresh chain from the salt's IV
  for (uint8_t lastByte : {0, 1}) {
    SCOPED_TRACE(lastByte);
    Bytes image = MainHeader(36);
    PutBytes(image, SealHeader(header, data, Salt(2), true));
    PutBytes(image, salt);
    PutBytes(image, firstCipher);
    Bytes second(16, 0);
    for (int k = 0; k < 9; k++) second[k] = uint8_t(0xA0 + k);
    second[15] = lastByte;
    PutBytes(image, second);
    StubShell shell;
    shell.passwords.push_back(kPassword);
    int code = Run(image, shell);
    EXPECT_EQ(Read("f.txt"), kContent);
    if (lastByte == 0) {
      EXPECT_EQ(code, 0) << ::testing::PrintToString(shell.Errors());
      EXPECT_TRUE(shell.Errors().empty());
    } else {
      EXPECT_EQ(code, 3);
      EXPECT_EQ(shell.Errors(), std::vector<std::string>{"CRC failed in the encrypted file " +
                                                         ArchivePath() + " (wrong password ?)"});
    }
  }
}

// The writer's cipher, read back by the extractor: data that spans calls in pieces that
// are not whole blocks, an empty entry, and headers, all under one password.
TEST_F(EncryptedArchiveTest, WriterCipherPiecesAndHeaders) {
  std::string content;
  for (int k = 0; k < 1000; k++) content.push_back(char(k * 7 + 3));
  AesPackCipher cipher(kPassword.c_str(), true);
  ASSERT_TRUE(cipher.Ready());
  EntrySpec spec = EntrySpec::File("pieces.bin");
  spec.Attributes = 0x20;
  ASSERT_TRUE(cipher.BeginEntry(spec));
  EXPECT_EQ(spec.UnpackVersion, 29);
  EXPECT_EQ(spec.Flags & (FILE_ENCRYPTED | FILE_SALT), FILE_ENCRYPTED | FILE_SALT);
  Bytes sealed;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(content.data());
  size_t pieces[] = {1, 15, 5, 16, 33, 0, 930};
  size_t done = 0;
  for (size_t n : pieces) {
    cipher.EncryptData(p + done, n, false, sealed);
    done += n;
    EXPECT_EQ(sealed.size() % 16, 0u);
  }
  cipher.EncryptData(nullptr, 0, true, sealed);
  ASSERT_EQ(done, content.size());
  EXPECT_EQ(sealed.size(), 1008u);
  spec.UnpackedSize = content.size();
  spec.PackedSize = sealed.size();
  spec.DataCrc = ~CrcUpdate(0xFFFFFFFFu, p, content.size());

  EntrySpec empty = EntrySpec::File("empty");
  empty.Attributes = 0x20;
  ASSERT_TRUE(cipher.BeginEntry(empty));
  Bytes none;
  cipher.EncryptData(nullptr, 0, true, none);
  EXPECT_TRUE(none.empty());
  EXPECT_NE(memcmp(spec.Salt, empty.Salt, 8), 0);

  Bytes image = ArchiveSignature();
  MainHeaderSpec main;
  main.Flags = MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
  main.EncryptVersion = cipher.EncryptVersion();
  PutBytes(image, main.Build());
  const Bytes fileHeader = cipher.EncryptHeader(spec.Build());
  EXPECT_EQ(fileHeader.size() % 16, 8u);
  PutBytes(image, fileHeader);
  PutBytes(image, sealed);
  PutBytes(image, cipher.EncryptHeader(empty.Build()));
  PutBytes(image, cipher.EncryptHeader(EndSpec().Build()));
  StubShell shell;
  shell.passwords.push_back(kPassword);
  EXPECT_EQ(Run(image, shell), 0) << ::testing::PrintToString(shell.Errors());
  EXPECT_EQ(Read("pieces.bin"), content);
  EXPECT_EQ(Read("empty"), "");

  // The comment sub-block is left plain unless the headers are encrypted.
  AesPackCipher dataOnly(kPassword.c_str(), false);
  EntrySpec comment = EntrySpec::SubBlock("CMT");
  EXPECT_FALSE(dataOnly.BeginEntry(comment));
  EXPECT_TRUE(cipher.BeginEntry(comment));
}

}  // namespace
