// Header builder: byte layouts checked against headers written out by hand, the header
// checksum rule, extended times and whole archive images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/header_builder.h"
#include "tests/support/test_data.h"

namespace {

using testdata::BitCrc;

// The hand-written header with its checksum filled in over bytes 2 .. covered.
Bytes WithCrc(Bytes header, size_t covered = 0) {
  // A coverage of 0 stands for the whole header. The CRC is taken from byte 2 up to the covered
  // end, and its low 16 bits go into bytes 0 and 1, low byte first.
  if (covered == 0) covered = header.size();
  uint16_t crc = (uint16_t)BitCrc(header.data() + 2, covered - 2);
  header[0] = (uint8_t)crc;
  header[1] = (uint8_t)(crc >> 8);
  return header;
}

TEST(HeaderChecksum, Rule) {
  const std::string check = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for "123456789", so BitCrc is the complemented
  // CRC-32.
  EXPECT_EQ(BitCrc((const uint8_t*)check.data(), check.size()), 0xCBF43926u);
  // Bytes 0 and 1 take no part; the result is the low 16 bits of the complemented CRC.
  Bytes header = {0xAA, 0xBB, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(HeaderChecksum(header.data(), header.size()), 0x3926);
  header[0] = 0x00;
  EXPECT_EQ(HeaderChecksum(header.data(), header.size()), 0x3926);
  // With only the two checksum bytes nothing is covered; the complemented CRC of no data is 0.
  EXPECT_EQ(HeaderChecksum(header.data(), 2), 0);
}

TEST(HeaderBuilder, MainHeaders) {
  MainHeaderSpec plain;
  // Type 0x73, flags 0, size 13 (0x0D 0x00) = 7 common bytes + 2 + 4 reserved bytes, all zero.
  EXPECT_EQ(plain.Build(), WithCrc({0, 0, 0x73, 0x00, 0x00, 0x0D, 0x00, 0, 0, 0, 0, 0, 0}));

  MainHeaderSpec full;
  full.Flags = MAIN_SOLID | MAIN_NEW_NUMBERING | MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
  full.Reserved16 = 0x1234;
  full.Reserved32 = 0xA1B2C3D4;
  full.EncryptVersion = 36;
  // The four flags together give 0x0298 (bytes 0x98 0x02); the encrypt-version byte grows the size
  // to 14, and the reserved fields are written little-endian.
  EXPECT_EQ(full.Build(), WithCrc({0, 0, 0x73, 0x98, 0x02, 0x0E, 0x00, 0x34, 0x12, 0xD4, 0xC3,
                                   0xB2, 0xA1, 36}));

  // An embedded old comment after the fixed part; the checksum covers the 13 bytes only.
  MainHeaderSpec old;
  old.Flags = MAIN_OLD_COMMENT;
  old.Extra = {0xEE, 0xEE, 0x75, 0x00, 0x00, 0x0D, 0x00, 1, 2, 3, 4, 5, 6};
  old.Common.CrcCoverage = 13;
  // The size 0x1A = 26 counts the 13 extra bytes, but the checksum covers only the first 13.
  EXPECT_EQ(old.Build(), WithCrc({0, 0, 0x73, 0x02, 0x00, 0x1A, 0x00, 0, 0, 0, 0, 0, 0,
                                  0xEE, 0xEE, 0x75, 0x00, 0x00, 0x0D, 0x00, 1, 2, 3, 4, 5, 6},
                                 13));
}

TEST(HeaderBuilder, FileHeaderWithEveryOptionalField) {
  EntrySpec spec = EntrySpec::File("a.txt");
  spec.Flags |= FILE_LARGE | FILE_SALT | FILE_EXT_TIME | FILE_SOLID;
  spec.PackedSize = 0x0000000123456789ull;
  spec.UnpackedSize = 0x00000002FFFFFFFFull;
  spec.HostSystem = 2;
  spec.DataCrc = 0xDEADBEEF;
  spec.ModTime = MakeDosTime(2021, 3, 4, 5, 6, 7);
  spec.UnpackVersion = 29;
  spec.Method = 0x33;
  for (int k = 0; k < 8; k++) spec.Salt[k] = (uint8_t)(0xA0 + k);
  ExtTimeField times[4];
  times[0].Present = true;
  times[0].AddSecond = true;
  times[0].Remainder = 0x123456;
  spec.ExtTime = EncodeExtTime(times);
  // 2021-03-04 05:06:07: date (41 << 9 | 3 << 5 | 4) = 0x5264, time (5 << 11 | 6 << 5 | 3) = 0x28C3.
  EXPECT_EQ(spec.ModTime, 0x526428C3u);
  // Flags 0x1510 (bytes 0x10 0x15); size 58 = 32 fixed bytes + 8 for the two high size words + 5
  // name bytes + 8 salt bytes + 5 extended-time bytes. The 64-bit sizes split into low and high
  // words: 0x123456789 gives 0x23456789 and 1, 0x2FFFFFFFF gives 0xFFFFFFFF and 2.
  Bytes expected = {0, 0, 0x74, 0x10, 0x15, 58, 0,
                    0x89, 0x67, 0x45, 0x23,        // PackedSize low
                    0xFF, 0xFF, 0xFF, 0xFF,        // UnpackedSize low
                    0x02,                          // HostSystem
                    0xEF, 0xBE, 0xAD, 0xDE,        // DataCrc
                    0xC3, 0x28, 0x64, 0x52,        // ModTime
                    29, 0x33,                      // UnpackVersion, Method
                    5, 0,                          // NameLength
                    0x20, 0, 0, 0,                 // Attributes
                    0x01, 0, 0, 0,                 // PackedSizeHigh
                    0x02, 0, 0, 0,                 // UnpackedSizeHigh
                    'a', '.', 't', 'x', 't',
                    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  // Salt
                    0x00, 0xF0, 0x56, 0x34, 0x12};                    // ExtTimeFlags, remainder
  EXPECT_EQ(spec.Build(), WithCrc(expected));
}

TEST(HeaderBuilder, NameForms) {
  EntrySpec narrow = EntrySpec::File("x");
  EXPECT_EQ(narrow.NameField, Bytes({'x'}));
  EXPECT_FALSE(narrow.Flags & FILE_UNICODE_NAME);

  EntrySpec utf8 = EntrySpec::File("");
  utf8.SetUtf8Name("\xD0\x96");  // U+0416, no zero byte
  EXPECT_EQ(utf8.NameField, Bytes({0xD0, 0x96}));
  EXPECT_TRUE(utf8.Flags & FILE_UNICODE_NAME);

  EntrySpec packed = EntrySpec::File("");
  packed.SetPackedName("?", u"\u0416");
  // A packed name is the narrow form, a zero byte, then the encoded wide part; the zero byte
  // separates the two.
  EXPECT_EQ(packed.NameField, Bytes({'?', 0, 0x04, 0x40, 0x16}));
  EXPECT_TRUE(packed.Flags & FILE_UNICODE_NAME);
  // Setting a narrow name afterwards clears the unicode-name flag again.
  packed.SetNarrowName("y");
  EXPECT_FALSE(packed.Flags & FILE_UNICODE_NAME);

  EntrySpec versioned = EntrySpec::File("");
  versioned.SetVersionedName("name", 3);
  EXPECT_EQ(versioned.NameField, Bytes({'n', 'a', 'm', 'e', ';', '3'}));
  EXPECT_TRUE(versioned.Flags & FILE_VERSIONED);

  EntrySpec dir = EntrySpec::Directory("d");
  EXPECT_EQ(dir.Flags & FILE_DIRECTORY_MASK, FILE_DIRECTORY);
  // A directory gets the directory value in the masked flag bits and attribute 0x10, where a file
  // gets 0x20.
  EXPECT_EQ(dir.Attributes, 0x10u);
}

TEST(HeaderBuilder, SubBlockEndAndGenericBlocks) {
  EntrySpec sub = EntrySpec::SubBlock("CMT", SUB_TEXT_UTF16);
  sub.PackedSize = sub.UnpackedSize = 4;
  sub.DataCrc = 0x01020304;
  sub.SubData = {0x55, 0x66};
  // Size 37 = 32 fixed bytes + the 3-byte name "CMT" + 2 bytes of SubData, which follow the name.
  EXPECT_EQ(sub.Build(), WithCrc({0, 0, 0x7A, 0x00, 0x00, 37, 0, 4, 0, 0, 0, 4, 0, 0, 0, 2,
                                  0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 20, 0x30, 3, 0, 1, 0, 0, 0,
                                  'C', 'M', 'T', 0x55, 0x66}));

  EndSpec end;
  EXPECT_EQ(end.Build(), WithCrc({0, 0, 0x7B, 0, 0, 7, 0}));
  end.Flags = END_NEXT_VOLUME | END_DATA_CRC | END_VOLUME_NUMBER;
  end.ArchiveDataCrc = 0x11223344;
  end.VolumeNumber = 0x0102;
  // The three end flags give 0x0B; size 13 = 7 + 4 bytes of archive data CRC + 2 bytes of volume
  // number.
  EXPECT_EQ(end.Build(), WithCrc({0, 0, 0x7B, 0x0B, 0, 13, 0, 0x44, 0x33, 0x22, 0x11, 0x02, 0x01}));

  GenericSpec added;
  added.BlockType = 0x79;
  added.Flags = BLOCK_ADDED_SIZE;
  added.AddedSize = 0x10;
  added.Body = {0x77};
  // BLOCK_ADDED_SIZE is flag 0x8000; size 12 = 7 + 4 bytes of added size + 1 body byte. The added
  // size is written but not counted in the header size.
  EXPECT_EQ(added.Build(), WithCrc({0, 0, 0x79, 0x00, 0x80, 12, 0, 0x10, 0, 0, 0, 0x77}));

  GenericSpec old = GenericSpec::OldComment({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(old.Build(), WithCrc({0, 0, 0x75, 0, 0, 13, 0, 1, 2, 3, 4, 5, 6}));
}

TEST(HeaderBuilder, ForcedAndCorruptFields) {
  EndSpec end;
  end.Common.HeaderCrc = 0xBEEF;
  end.Common.HeaderSize = 5;  // below 7: a corrupt header
  // A forced checksum and a size below 7 are written exactly as given, with no checksum computed.
  EXPECT_EQ(end.Build(), Bytes({0xEF, 0xBE, 0x7B, 0, 0, 5, 0}));

  // A forced size alone still gets the checksum of the bytes as built.
  EndSpec sized;
  sized.Common.HeaderSize = 300;
  // A forced size of 300 is written as 0x2C 0x01 although only 7 bytes are built; the checksum is
  // still computed over those 7.
  EXPECT_EQ(sized.Build(), WithCrc({0, 0, 0x7B, 0, 0, 0x2C, 0x01}));

  // FILE_CRC_PARSED_ONLY: trailing bytes left out of the checksum.
  EntrySpec spec = EntrySpec::File("n");
  spec.Flags |= FILE_CRC_PARSED_ONLY;
  spec.Extra = {9, 9, 9};
  spec.Common.CrcCoverage = 33;
  Bytes built = spec.Build();
  // 36 = 33 bytes of a header with a 1-byte name + 3 extra bytes, of which the checksum covers the
  // first 33.
  ASSERT_EQ(built.size(), 36u);
  EXPECT_EQ(built, WithCrc(built, 33));

  // A name length that disagrees with the field; host system 6; a volume label.
  EntrySpec odd = EntrySpec::File("lbl");
  odd.NameLength = 0x0FFF;
  odd.HostSystem = 6;
  odd.Attributes = 0x08;
  Bytes oddBuilt = odd.Build();
  EXPECT_EQ(oddBuilt[15], 6);
  EXPECT_EQ(oddBuilt[26], 0xFF);
  EXPECT_EQ(oddBuilt[27], 0x0F);
  EXPECT_EQ(oddBuilt[28], 0x08);
  // Offsets 15, 26-27 and 28 are host system, name length and the first attribute byte. The forced
  // length 0x0FFF is written, yet the size is 32 + 3 because the real name bytes are used.
  EXPECT_EQ(oddBuilt.size(), 35u);
}

TEST(ExtTime, Encodings) {
  struct Case {
    const char* what;
    ExtTimeField times[4];
    Bytes expected;
  };
  std::vector<Case> cases(5);
  cases[0].what = "modification, nibble 0xF: one second more, 3 remainder bytes";
  // Fields in order: present, MS-DOS time, one second more, 24-bit remainder, forced byte count
  // (-1 leaves the count to the encoder).
  cases[0].times[0] = {true, 0, true, 0x123456, -1};
  cases[0].expected = {0x00, 0xF0, 0x56, 0x34, 0x12};
  cases[1].what = "creation, nibble 0x9: MS-DOS time, then 1 byte for bits 16-23";
  cases[1].times[1] = {true, 0x526428C3, false, 0x120000, -1};
  cases[1].expected = {0x00, 0x09, 0xC3, 0x28, 0x64, 0x52, 0x12};
  cases[2].what = "two bytes: bits 8-15 first, then 16-23";
  cases[2].times[0] = {true, 0, false, 0xABCD00, -1};
  cases[2].expected = {0x00, 0xA0, 0xCD, 0xAB};
  cases[3].what = "all four times, forced counts";
  cases[3].times[0] = {true, 0, false, 0, 0};
  cases[3].times[1] = {true, 0x11111111, false, 0x654321, 1};
  cases[3].times[2] = {true, 0x22222222, true, 0, 0};
  cases[3].times[3] = {true, 0x33333333, false, 0x000042, 3};
  // The 16-bit flags 0x89CB (bytes 0xCB 0x89) hold one nibble per time, modification in the top
  // nibble: bit 3 present, bit 2 one second more, low 2 bits the count of remainder bytes. Every
  // time but modification carries its 4-byte MS-DOS time. With a forced count of n, the top n
  // remainder bytes are written: 0x654321 with 1 gives 0x65, 0x42 with 3 gives 42 00 00.
  cases[3].expected = {0xCB, 0x89, 0x11, 0x11, 0x11, 0x11, 0x65, 0x22, 0x22, 0x22, 0x22,
                       0x33, 0x33, 0x33, 0x33, 0x42, 0x00, 0x00};
  cases[4].what = "nothing present";
  cases[4].expected = {0x00, 0x00};
  // Without a forced count, the low zero bytes of the remainder are dropped: 0x120000 takes 1 byte
  // and 0xABCD00 takes 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeExtTime(c.times), c.expected);
  }
  // zop a stores the modification time's remainder only when MS-DOS form loses something.
  EXPECT_EQ(EncodeModTimeExt(4, 0), Bytes());
  // 5 with no remainder sets only the one-second-more bit (nibble 0xC); 4 needs no field at all.
  EXPECT_EQ(EncodeModTimeExt(5, 0), Bytes({0x00, 0xC0}));
  // 5000000 = 0x4C4B40 needs all three remainder bytes, giving nibble 0xB and bytes 40 4B 4C.
  EXPECT_EQ(EncodeModTimeExt(4, 5000000), Bytes({0x00, 0xB0, 0x40, 0x4B, 0x4C}));
}

TEST(ArchiveImage, PrefixSignatureBlocksAndEnd) {
  ArchiveImage image;
  image.Prefix = {'M', 'Z', 0, 0};
  Bytes data = {'h', 'i'};
  image.Blocks.push_back(StoredBlock(EntrySpec::File("f"), data));
  Bytes built = image.Build();

  Bytes expected = {'M', 'Z', 0, 0, 'Z', 'o', 'p', '!', 0x1A, 0x07, 0x00};
  // The image is laid out as prefix, 7-byte signature, main header, each block's header followed
  // by its data, and then the end block.
  Bytes main = WithCrc({0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0});
  expected.insert(expected.end(), main.begin(), main.end());
  uint32_t crc = BitCrc(data.data(), data.size());
  // A stored file header: both sizes 2, host 2, the data CRC, zero time, version 20, method 0x30,
  // name length 1, attributes 0x20, size 33 = 32 + 1 name byte.
  Bytes file = WithCrc({0, 0, 0x74, 0, 0, 33, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2,
                        (uint8_t)crc, (uint8_t)(crc >> 8), (uint8_t)(crc >> 16), (uint8_t)(crc >> 24),
                        0, 0, 0, 0, 20, 0x30, 1, 0, 0x20, 0, 0, 0, 'f'});
  expected.insert(expected.end(), file.begin(), file.end());
  expected.insert(expected.end(), data.begin(), data.end());
  Bytes end = WithCrc({0, 0, 0x7B, 0, 0, 7, 0});
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_EQ(built, expected);

  ArchiveImage bare;
  bare.WithSignature = false;
  bare.WithEnd = false;
  // Without signature and end block, only the main header is left.
  EXPECT_EQ(bare.Build(), main);
}

}  // namespace
