// The installer's resources on the real modules (i686 and x86_64): the rewritten file keeps
// every byte outside the resources, its headers agree with its sections, its checksum is
// right and objdump reads it; resources read back as set; modules that do not fit and bad
// inputs are refused without touching the module.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "installer/pe_image.h"
#include "installer/pe_installer.h"
#include "installer/pe_resources.h"
#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {

// ZOP_BIN is cut at its last '/', which leaves the folder that holds the zop binary; the modules
// are loaded from that folder.
std::string BuildFolder() {
  std::string bin = ZOP_BIN;
  return bin.substr(0, bin.rfind('/'));
}

// The module next to this build's zop (scripts/build.sh copies them there).
Bytes LoadModule(const char* name) {
  // A file that cannot be read gives empty Bytes, and ModuleTest::SetUp turns that into a fatal
  // failure.
  std::string bytes;
  if (!ReadFileBytes(BuildFolder() + "/" + name, bytes)) return Bytes();
  return Bytes(bytes.begin(), bytes.end());
}

// A .ico file with images of the given sizes (the pixel bytes are only carried along).
Bytes MakeIco(const std::vector<size_t>& imageSizes) {
  Bytes ico;
  // The 6-byte header is a reserved 0, type 1 for an icon (the cursor case later overwrites this
  // byte with 2), and the image count.
  PutU16(ico, 0);
  PutU16(ico, 1);
  PutU16(ico, uint16_t(imageSizes.size()));
  // Image data starts after the header and one 16-byte entry per image. For {1128, 4264, 300} the
  // offsets are 54, 1182 and 5446.
  uint32_t offset = uint32_t(6 + 16 * imageSizes.size());
  for (size_t i = 0; i < imageSizes.size(); i++) {
    // Sides double per image (16, 32, 64). The uint8_t cast truncates to 0 from the fifth image
    // on.
    uint8_t side = uint8_t(16 << i);
    for (uint8_t b : {side, side, uint8_t(0), uint8_t(0)}) PutU8(ico, b);
    PutU16(ico, 1);
    PutU16(ico, 32);
    PutU32(ico, uint32_t(imageSizes[i]));
    PutU32(ico, offset);
    offset += uint32_t(imageSizes[i]);
  }
  // Each image's filler bytes start at i*40, so images of equal length still differ and a swapped
  // image would show in the read-back test.
  for (size_t i = 0; i < imageSizes.size(); i++)
    for (size_t k = 0; k < imageSizes[i]; k++) PutU8(ico, uint8_t(i * 40 + k));
  return ico;
}

InstallerResources FullResources() {
  InstallerResources r;
  r.Icon = MakeIco({1128, 4264, 300});
  r.Version = {{"FileVersion", "1.2.3.4"}, {"ProductName", "Zop Demo \xC3\xA9t\xC3\xA9"},
               {"CompanyName", "Example Ltd"}, {"ProductVersion", "2.0 beta"}};
  r.Admin = true;
  return r;
}

bool Contains(const Bytes& data, const std::u16string& text) {
  Bytes pattern;
  // Each code unit is written with PutU16, so this finds UTF-16 text only in that byte order, the
  // one the version resource is searched in.
  for (char16_t c : text) PutU16(pattern, uint16_t(c));
  return std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) != data.end();
}

bool Contains(const Bytes& data, const std::string& text) {
  return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

ResourceTable ReadResources(const Bytes& file) {
  PeImage image;
  // EXPECT rather than ASSERT: on a parse failure this returns an empty table, and callers then
  // meet a null from Find.
  EXPECT_TRUE(image.Parse(file)) << image.Error();
  EXPECT_TRUE(image.CheckResourceLayout()) << image.Error();
  ResourceTable table;
  EXPECT_TRUE(table.Parse(image.ResourceBytes(), image.ResourceAddress())) << table.Error();
  return table;
}

class ModuleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    module_ = LoadModule(GetParam());
    ASSERT_FALSE(module_.empty()) << "no " << GetParam() << " next to zop: run scripts/build.sh";
  }
  Bytes module_;
};

// The computation is given the field's offset because the PE checksum leaves its own field out of
// the sum.
TEST_P(ModuleTest, LinkerChecksumMatchesOurs) {
  PeImage image;
  ASSERT_TRUE(image.Parse(module_)) << image.Error();
  EXPECT_EQ(Get32(module_, image.ChecksumOffset()), ComputePeChecksum(module_, image.ChecksumOffset()));
}

TEST_P(ModuleTest, DefaultManifestRunsAsInvoker) {
  ResourceTable table = ReadResources(module_);
  ResourceItem* manifest = table.Find(kResManifest);
  ASSERT_NE(manifest, nullptr);
  EXPECT_TRUE(Contains(manifest->Data, std::string("level=\"asInvoker\"")));
}

TEST_P(ModuleTest, RewriteKeepsEverythingOutsideTheResources) {
  Bytes out = module_;
  std::string error;
  ASSERT_TRUE(ApplyInstallerResources(out, FullResources(), error)) << error;
  PeImage before, after;
  ASSERT_TRUE(before.Parse(module_));
  ASSERT_TRUE(after.Parse(out)) << after.Error();
  ASSERT_TRUE(after.CheckResourceLayout()) << after.Error();  // still fits: it can be redone
  ASSERT_EQ(before.Sections().size(), after.Sections().size());

  // Sections are walked in header order, tracking where the previous one ended in memory and in
  // the file.
  uint32_t imageEnd = 0, fileEnd = 0;
  for (size_t i = 0; i < before.Sections().size(); i++) {
    const PeSection& a = before.Sections()[i];
    const PeSection& b = after.Sections()[i];
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(b.VirtualAddress % 0x1000, 0u);
    EXPECT_GE(b.VirtualAddress, imageEnd) << "sections overlap in memory";
    imageEnd = b.VirtualAddress + b.VirtualSize;
    // Sections with no raw data take no file bytes, so they are left out of the file-overlap and
    // file-end checks.
    if (b.RawSize != 0) {
      EXPECT_GE(b.RawOffset, fileEnd) << "sections overlap in the file";
      fileEnd = b.RawOffset + b.RawSize;
    }
    // The resource section may change size and content freely; only its placement is checked
    // above.
    if (a.Name == ".rsrc") continue;
    EXPECT_EQ(a.VirtualSize, b.VirtualSize);
    ASSERT_EQ(a.RawSize, b.RawSize);
    EXPECT_TRUE(std::equal(module_.begin() + a.RawOffset, module_.begin() + a.RawOffset + a.RawSize,
                           out.begin() + b.RawOffset))
        << "section bytes changed";
    // .reloc keeps its bytes and sizes but may move, since it can follow a resource section that
    // grew.
    if (a.Name != ".reloc") {
      EXPECT_EQ(a.VirtualAddress, b.VirtualAddress);
      EXPECT_EQ(a.RawOffset, b.RawOffset);
    }
  }
  // The last section with raw data must end exactly at the end of the file, with nothing appended.
  EXPECT_EQ(fileEnd, out.size());
  // Headers: the image size covers the last section, the directories follow their sections,
  // the checksum is valid.
  size_t optional = after.ChecksumOffset() - 64;
  // Offset 56 of the optional header is the image size, rounded up to a page; an imageEnd of
  // 0x2A345 must give 0x2B000.
  EXPECT_EQ(Get32(out, optional + 56), (imageEnd + 0xFFF) & ~0xFFFu);
  uint32_t rsrcSize = 0, relocSize = 0, oldRelocSize = 0;
  EXPECT_EQ(after.Directory(PeImage::kDirResources, &rsrcSize), after.ResourceAddress());
  uint32_t reloc = after.Directory(PeImage::kDirRelocations, &relocSize);
  uint32_t oldReloc = before.Directory(PeImage::kDirRelocations, &oldRelocSize);
  EXPECT_EQ(relocSize, oldRelocSize);
  for (size_t i = 0; i < after.Sections().size(); i++) {
    if (after.Sections()[i].Name == ".reloc") {
      EXPECT_EQ(reloc - after.Sections()[i].VirtualAddress, oldReloc - before.Sections()[i].VirtualAddress);
    }
  }
  EXPECT_EQ(Get32(out, after.ChecksumOffset()), ComputePeChecksum(out, after.ChecksumOffset()));
  // Everything in front of the resource section is as before, but for the header fields
  // that describe the new resources and the moved relocations.
  std::vector<bool> mayChange(out.size(), false);
  // Each header field that may change is 4 bytes wide; every other byte before the resource data
  // must match.
  auto field = [&](size_t at) { for (size_t k = 0; k < 4; k++) mayChange[at + k] = true; };
  // The data directories start at optional-header offset 96 (PE32) or 112 (PE32+), with 8 bytes
  // (address, size) per entry. Entry 2 is resources and entry 5 is relocations.
  size_t directories = optional + (after.Is64() ? 112 : 96);
  // Only the resource directory's size may change, not its address, while the relocation
  // directory's address may move. Offset 8 is the initialized-data size.
  for (size_t at : {optional + 8, optional + 56, size_t(after.ChecksumOffset()), directories + 8 * 2 + 4,
                    directories + 8 * 5})
    field(at);
  size_t rsrcOffset = 0;
  for (const PeSection& s : after.Sections()) {
    if (s.Name == ".rsrc") {
      // In a section header, +8 is the virtual size and +16 the raw size. For .reloc, +12 and +20
      // are its address and file offset.
      field(s.HeaderOffset + 8);
      field(s.HeaderOffset + 16);
      rsrcOffset = s.RawOffset;
    }
    if (s.Name == ".reloc") {
      field(s.HeaderOffset + 12);
      field(s.HeaderOffset + 20);
    }
  }
  // A zero offset would make the comparison below cover nothing and pass vacuously.
  ASSERT_NE(rsrcOffset, 0u);
  size_t differing = 0;
  for (size_t i = 0; i < rsrcOffset; i++) differing += !mayChange[i] && module_[i] != out[i];
  EXPECT_EQ(differing, 0u) << "bytes changed in front of the resources";
}

TEST_P(ModuleTest, ResourcesReadBackAsSet) {
  Bytes out = module_;
  std::string error;
  InstallerResources wanted = FullResources();
  ASSERT_TRUE(ApplyInstallerResources(out, wanted, error)) << error;
  ResourceTable oldTable = ReadResources(module_);
  ResourceTable table = ReadResources(out);

  ResourceKey group = ResourceKey::Number(kModuleIconGroup);
  ResourceItem* groupItem = table.Find(kResGroupIcon, &group);
  ASSERT_NE(groupItem, nullptr);
  // The group data is a 6-byte header plus one 14-byte entry per image; three images give 48
  // bytes.
  ASSERT_EQ(groupItem->Data.size(), 6u + 14 * 3);
  for (uint16_t i = 0; i < 3; i++) {
    // Bytes 12–13 of a group entry hold the 16-bit id of the icon resource that carries that
    // image.
    uint16_t id = uint16_t(groupItem->Data[6 + 14 * i + 12] | groupItem->Data[6 + 14 * i + 13] << 8);
    ResourceKey key = ResourceKey::Number(id);
    ResourceItem* icon = table.Find(kResIcon, &key);
    ASSERT_NE(icon, nullptr);
    // Each image's offset is read from its .ico directory entry, so the stored icon must equal
    // that slice of the input file.
    uint32_t offset = Get32(wanted.Icon, 6 + 16 * i + 12);
    EXPECT_EQ(icon->Data, Bytes(wanted.Icon.begin() + offset, wanted.Icon.begin() + offset + icon->Data.size()));
    EXPECT_EQ(Get32(groupItem->Data, 6 + 14 * i + 8), icon->Data.size());
  }

  ResourceItem* version = table.Find(kResVersion);
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(Contains(version->Data, std::u16string(u"Zop Demo \u00e9t\u00e9")));
  EXPECT_TRUE(Contains(version->Data, std::u16string(u"2.0 beta")));
  Bytes fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00010002u, 0x00030004u})
    PutU32(fixed, v);
  EXPECT_NE(std::search(version->Data.begin(), version->Data.end(), fixed.begin(), fixed.end()),
            version->Data.end());

  ResourceItem* manifest = table.Find(kResManifest);
  ASSERT_NE(manifest, nullptr);
  EXPECT_TRUE(Contains(manifest->Data, std::string("level=\"requireAdministrator\"")));
  EXPECT_FALSE(Contains(manifest->Data, std::string("asInvoker")));

  // Dialogs, strings, the bitmap: as they were.
  size_t kept = 0;
  // Icons, icon groups and the manifest are replaced; every other old item must survive with the
  // same type, name, language and data.
  for (const ResourceItem& old : oldTable.Items()) {
    if (old.Type == ResourceKey::Number(kResIcon) || old.Type == ResourceKey::Number(kResGroupIcon) ||
        old.Type == ResourceKey::Number(kResManifest))
      continue;
    bool found = false;
    for (const ResourceItem& now : table.Items())
      found |= now.Type == old.Type && now.Name == old.Name && now.Language == old.Language && now.Data == old.Data;
    EXPECT_TRUE(found);
    kept++;
  }
  // More than five survivors shows the loop actually compared the module's other resources.
  EXPECT_GT(kept, 5u);
}

TEST_P(ModuleTest, ObjdumpAcceptsTheRewrittenFile) {
  Bytes out = module_;
  std::string error;
  ASSERT_TRUE(ApplyInstallerResources(out, FullResources(), error)) << error;
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "setup.exe", std::string(out.begin(), out.end())));
  // objdump -p prints the headers and the resource tree; ID 0x10 at type level is the version
  // resource.
  ZopRun run = RunProgram("/usr/bin/x86_64-w64-mingw32-objdump", {"-p", dir / "setup.exe"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Resource Directory"), std::string::npos);
  EXPECT_NE(run.out.find("Entry: ID: 0x000010,"), std::string::npos) << "no version resource listed";
  EXPECT_NE(run.out.find("Resources start at offset"), std::string::npos);
  EXPECT_EQ(run.out.find("corrupt"), std::string::npos);
}

// Layouts that the editor must refuse: the module stays as it was.
TEST_P(ModuleTest, RefusesModulesThatDoNotFit) {
  PeImage image;
  ASSERT_TRUE(image.Parse(module_));
  // The COFF file header is the 20 bytes right before the optional header.
  size_t directories = image.ChecksumOffset() - 64 + (image.Is64() ? 112 : 96);
  size_t coff = image.ChecksumOffset() - 64 - 20;
  // The last section header is the one renamed in the "other section after the resources" case.
  size_t relocHeader = image.Sections().back().HeaderOffset;
  struct Case {
    const char* name;
    void (*change)(Bytes&, size_t directories, size_t coff, size_t relocHeader);
  } cases[] = {
      {"signed", [](Bytes& m, size_t d, size_t, size_t) { Set32(m, d + 8 * 4, 0x1000); Set32(m, d + 8 * 4 + 4, 8); }},
      {"data after the last section", [](Bytes& m, size_t, size_t, size_t) { m.push_back(1); }},
      {"resources not at a section start", [](Bytes& m, size_t d, size_t, size_t) { Set32(m, d + 16, Get32(m, d + 16) + 16); }},
      {"other section after the resources", [](Bytes& m, size_t, size_t, size_t r) { m[r + 1] = 'x'; }},
      {"symbol table", [](Bytes& m, size_t, size_t c, size_t) { Set32(m, c + 8, 0x100); }},
      {"debug data past the resources", [](Bytes& m, size_t d, size_t, size_t) { Set32(m, d + 8 * 6, Get32(m, d + 16) + 4); Set32(m, d + 8 * 6 + 4, 28); }},
      {"no PE header", [](Bytes& m, size_t, size_t, size_t) { m[0x3c] = 0xF0; m[0x3d] = 0xFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes changed = module_;
    c.change(changed, directories, coff, relocHeader);
    // Each case edits its own copy, and refusal must leave that edited copy byte for byte as it
    // was, with an error text set.
    Bytes copy = changed;
    std::string error;
    EXPECT_FALSE(ApplyInstallerResources(copy, FullResources(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(copy, changed);
  }
}

// A module whose manifest names no level takes an icon, but cannot be made to ask for
// elevation.
TEST_P(ModuleTest, ManifestWithoutLevel) {
  PeImage image;
  ASSERT_TRUE(image.Parse(module_) && image.CheckResourceLayout());
  ResourceTable table = ReadResources(module_);
  std::string bare = "<assembly manifestVersion=\"1.0\"/>";
  table.Find(kResManifest)->Data.assign(bare.begin(), bare.end());
  // A manifest with no level attribute is built into a real module by rebuilding the whole
  // resource tree at the same address.
  Bytes noLevel = image.WithResources(table.Build(image.ResourceAddress()));

  InstallerResources iconOnly;
  iconOnly.Icon = MakeIco({200});
  Bytes out = noLevel;
  std::string error;
  // With only an icon to set, the manifest must come back unchanged.
  EXPECT_TRUE(ApplyInstallerResources(out, iconOnly, error)) << error;
  EXPECT_EQ(ReadResources(out).Find(kResManifest)->Data, Bytes(bare.begin(), bare.end()));

  InstallerResources admin;
  admin.Admin = true;
  out = noLevel;
  // Asking for elevation needs a level attribute to switch, so this must fail with an error naming
  // it and leave the module untouched.
  EXPECT_FALSE(ApplyInstallerResources(out, admin, error));
  EXPECT_NE(error.find("execution level"), std::string::npos) << error;
  EXPECT_EQ(out, noLevel);
}

// Every ModuleTest runs once for the 32-bit and once for the 64-bit module.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleTest, ::testing::Values("zopsfx32.exe", "zopsfx64.exe"));

TEST(InstallerInputs, BadIconsAndVersionsAreRefused) {
  Bytes module = LoadModule("zopsfx64.exe");
  ASSERT_FALSE(module.empty());
  Bytes outside = MakeIco({100});
  // Bytes 6+8 are the size field of the first directory entry. 1000 claims far more than the 100
  // image bytes that follow.
  Set32(outside, 6 + 8, 1000);  // the image runs past the file
  Bytes noImages = MakeIco({});
  Bytes cursor = MakeIco({64});
  // Byte 2 is the file type, and 2 marks a cursor file.
  cursor[2] = 2;
  struct Case {
    const char* name;
    InstallerResources r;
  } cases[] = {
      {"image outside the file", {outside, {}, false}},
      {"no images", {noImages, {}, false}},
      {"a cursor file", {cursor, {}, false}},
      {"not an icon", {Bytes{'P', 'N', 'G'}, {}, false}},
      {"unknown key", {{}, {{"Colour", "blue"}}, false}},
      {"file version in words", {{}, {{"FileVersion", "one"}}, false}},
      {"file version too large", {{}, {{"FileVersion", "1.65536"}}, false}},
      {"file version with five parts", {{}, {{"FileVersion", "1.2.3.4.5"}}, false}},
      {"key given twice", {{}, {{"ProductName", "a"}, {"ProductName", "b"}}, false}},
      {"not UTF-8", {{}, {{"ProductName", "\xff"}}, false}},
      {"value too long", {{}, {{"Comments", std::string(1001, 'c')}}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes copy = module;
    std::string error;
    EXPECT_FALSE(ApplyInstallerResources(copy, c.r, error));
    EXPECT_FALSE(error.empty());
    // Even after a refusal, the module must be left exactly as loaded.
    EXPECT_EQ(copy, module);
  }
}

// The tree written for a table reads back as the same items, names and numbers mixed.
TEST(ResourceTable, BuildThenParseKeepsItemsInSearchOrder) {
  ResourceTable table;
  auto item = [](ResourceKey type, ResourceKey name, uint16_t lang, const char* data) {
    ResourceItem i;
    i.Type = type;
    i.Name = name;
    i.Language = lang;
    i.CodePage = 1252;
    i.Data.assign(data, data + strlen(data));
    return i;
  };
  ResourceKey dialog = ResourceKey::Number(5);
  ResourceKey lower, upper;
  lower.Name = u"zeta";
  upper.Name = u"ALPHA";
  // Items are added out of the expected order, so the read-back order comes from Build.
  table.Add(item(ResourceKey::Number(24), ResourceKey::Number(1), 0x409, "manifest"));
  table.Add(item(dialog, lower, 0, "z"));
  table.Add(item(dialog, upper, 0x409, "a-us"));
  table.Add(item(dialog, upper, 0x407, "a-de"));
  table.Add(item(upper, ResourceKey::Number(7), 0, "named type"));
  Bytes built = table.Build(0x5000);
  ResourceTable back;
  ASSERT_TRUE(back.Parse(built, 0x5000)) << back.Error();
  std::vector<std::string> order;
  for (const ResourceItem& i : back.Items()) {
    order.push_back(std::string(i.Data.begin(), i.Data.end()));
    EXPECT_EQ(i.CodePage, 1252u);
  }
  // Named types and names come before numbered ones and sort by text ("ALPHA" before "zeta");
  // languages rise (0x407 before 0x409); types 5 then 24.
  EXPECT_EQ(order, (std::vector<std::string>{"named type", "a-de", "a-us", "z", "manifest"}));
  EXPECT_FALSE(back.Parse(built, 0x6000)) << "data addresses are checked against the section";
  // A root with three type entries alone takes 16 + 3*8 = 40 bytes, so the cut reaches no
  // subdirectory or data.
  Bytes cut(built.begin(), built.begin() + 40);
  EXPECT_FALSE(back.Parse(cut, 0x5000));
}

TEST(ManifestLevel, SwitchesEitherWay) {
  std::string text = "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>";
  Bytes m(text.begin(), text.end());
  // Only the attribute's value is replaced; uiAccess and the rest of the text stay, so switching
  // back restores the input exactly.
  ASSERT_TRUE(SetManifestLevel(m, true));
  EXPECT_EQ(std::string(m.begin(), m.end()),
            "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>");
  ASSERT_TRUE(SetManifestLevel(m, false));
  EXPECT_EQ(std::string(m.begin(), m.end()), text);
  Bytes none{'<', 'a', '/', '>'};
  // Without a level attribute there is nothing to switch, and the call reports false.
  EXPECT_FALSE(SetManifestLevel(none, true));
}

}  // namespace
