#include "macho_image.h"

#include "built_programs.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace launcher {
namespace FILE_LOCAL {

// Mach-O files made byte by byte: a thin image with a filler load command
// and LC_CODE_SIGNATURE, its SuperBlob holding the blobs asked for.
void putU32(std::string& out, size_t at, uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = char(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
}
void appendU32(std::string& out, uint32_t value, bool bigEndian = true) {
  out.append(4, '\0');
  putU32(out, out.size() - 4, value, bigEndian);
}
void appendU64(std::string& out, uint64_t value) {
  appendU32(out, uint32_t(value >> 32));
  appendU32(out, uint32_t(value));
}

struct DirectoryLayout {
  uint8_t hashType = 2;
  uint8_t hashSize = 32;
  uint32_t specialSlots = 2;
  uint32_t codeSlots = 3;
  char fill = 'h'; ///< the hashes' bytes, so that two directories differ
};

std::string codeDirectory(const DirectoryLayout& layout) {
  std::string cd;
  const uint32_t header = 44;
  const std::string identifier = "tiny";
  const uint32_t hashOffset =
      header + uint32_t(identifier.size()) + 1 + layout.specialSlots * layout.hashSize;
  appendU32(cd, 0xfade0c02);
  appendU32(cd, 0); // length, below
  appendU32(cd, 0x20100);
  appendU32(cd, 0x2); // ad hoc
  appendU32(cd, hashOffset);
  appendU32(cd, header); // identifier
  appendU32(cd, layout.specialSlots);
  appendU32(cd, layout.codeSlots);
  appendU32(cd, 0x4000); // code limit
  cd.push_back(char(layout.hashSize));
  cd.push_back(char(layout.hashType));
  cd.push_back('\0');
  cd.push_back('\x0c'); // 4 KiB pages
  appendU32(cd, 0);
  cd += identifier;
  cd.push_back('\0');
  cd.append(size_t(layout.specialSlots + layout.codeSlots) * layout.hashSize, layout.fill);
  putU32(cd, 4, uint32_t(cd.size()), true);
  return cd;
}

struct Blob {
  uint32_t slot;
  std::string bytes;
};

// Each blob is followed by padding inside the SuperBlob: a reader that
// hashed up to the next blob rather than the blob's own length would differ.
std::string superBlob(const std::vector<Blob>& blobs) {
  std::string out;
  appendU32(out, 0xfade0cc0);
  appendU32(out, 0);
  appendU32(out, uint32_t(blobs.size()));
  std::string contents;
  const uint32_t first = 12 + 8 * uint32_t(blobs.size());
  for (const Blob& blob : blobs) {
    appendU32(out, blob.slot);
    appendU32(out, first + uint32_t(contents.size()));
    contents += blob.bytes;
    contents.append(8, 'p');
  }
  out += contents;
  putU32(out, 4, uint32_t(out.size()), true);
  return out;
}

constexpr size_t kSignatureOffset = 0x100;

std::string thinImage(const std::string& signature, bool bigEndian = false) {
  std::string out;
  appendU32(out, 0xfeedfacf, bigEndian);
  appendU32(out, 0x0100000c, bigEndian); // arm64
  appendU32(out, 0, bigEndian);
  appendU32(out, 2, bigEndian);  // MH_EXECUTE
  appendU32(out, 2, bigEndian);  // ncmds
  appendU32(out, 40, bigEndian); // sizeofcmds
  appendU32(out, 0, bigEndian);
  appendU32(out, 0, bigEndian);
  appendU32(out, 0x32, bigEndian); // LC_BUILD_VERSION-sized filler
  appendU32(out, 24, bigEndian);
  out.append(16, '\0');
  appendU32(out, 0x1d, bigEndian); // LC_CODE_SIGNATURE at byte 56
  appendU32(out, 16, bigEndian);
  appendU32(out, kSignatureOffset, bigEndian);
  appendU32(out, uint32_t(signature.size()), bigEndian);
  out.resize(kSignatureOffset, '\0');
  return out + signature;
}

std::string defaultImage() {
  return thinImage(superBlob(
      {{0, codeDirectory({})}, {2, std::string("\xfa\xde\x0c\x01\0\0\0\x0c\0\0\0\0", 12)}}));
}

Cdhash cdhashOf(const std::string& codeDirectoryBytes) {
  const Sha256Digest digest = sha256(codeDirectoryBytes);
  Cdhash cdhash;
  std::copy_n(digest.begin(), cdhash.size(), cdhash.begin());
  return cdhash;
}

std::string hexOf(const Cdhash& cdhash) {
  Sha256Digest padded{};
  std::copy(cdhash.begin(), cdhash.end(), padded.begin());
  return hexDigest(padded).substr(0, 40);
}

std::string universal(const std::vector<std::string>& images, bool wide) {
  std::string out;
  appendU32(out, wide ? 0xcafebabf : 0xcafebabe);
  appendU32(out, uint32_t(images.size()));
  size_t offset = 0x1000;
  std::vector<size_t> offsets;
  for (const std::string& image : images) {
    offsets.push_back(offset);
    offset = (offset + image.size() + 0xfff) & ~size_t(0xfff);
  }
  for (size_t i = 0; i < images.size(); ++i) {
    appendU32(out, i == 0 ? 0x0100000c : 0x01000007);
    appendU32(out, i == 0 ? 0 : 3);
    if (wide) {
      appendU64(out, offsets[i]);
      appendU64(out, images[i].size());
      appendU32(out, 12);
      appendU32(out, 0);
    } else {
      appendU32(out, uint32_t(offsets[i]));
      appendU32(out, uint32_t(images[i].size()));
      appendU32(out, 12);
    }
  }
  for (size_t i = 0; i < images.size(); ++i) {
    out.resize(offsets[i], '\0');
    out += images[i];
  }
  return out;
}

TEST(MachoImageTest, CdhashIsTheSha256OfTheCodeDirectoryByItsLength) {
  const std::string cd = codeDirectory({});
  for (bool bigEndian : {false, true}) {
    Result<Cdhash> cdhash = sliceCdhash(thinImage(superBlob({{0, cd}}), bigEndian));
    ASSERT_TRUE(cdhash.ok()) << cdhash.error().description;
    EXPECT_EQ(hexOf(*cdhash), hexOf(cdhashOf(cd))) << (bigEndian ? "big-endian" : "little-endian");
  }
}

// Which CodeDirectory names the image: the kernel's pick, by hash type.
TEST(MachoImageTest, PicksTheCodeDirectoryTheKernelPicks) {
  const std::string sha1 = codeDirectory({.hashType = 1, .hashSize = 20, .fill = '1'});
  const std::string sha256 = codeDirectory({.fill = '2'});
  const std::string otherSha256 = codeDirectory({.fill = '3'});
  const std::string truncated = codeDirectory({.hashType = 3, .hashSize = 20, .fill = '4'});
  const std::string sha384 = codeDirectory({.hashType = 4, .hashSize = 48, .fill = '5'});
  const std::string requirements("\xfa\xde\x0c\x01\0\0\0\x0c\0\0\0\0", 12);
  struct Case {
    const char* name;
    std::vector<Blob> blobs;
    const std::string* expected; // nullptr: an Error
  } cases[] = {
      {"SHA-256 alone", {{0, sha256}}, &sha256},
      {"SHA-1 first, SHA-256 alternate", {{0, sha1}, {2, requirements}, {0x1000, sha256}}, &sha256},
      {"SHA-256 first, SHA-1 alternate", {{0, sha256}, {0x1000, sha1}}, &sha256},
      {"the last alternate slot", {{0, sha1}, {0x1004, sha256}}, &sha256},
      {"SHA-256/160 ranks below SHA-256", {{0, truncated}, {0x1001, sha256}}, &sha256},
      {"past the alternate slots", {{0, sha1}, {0x1005, sha256}}, nullptr},
      {"a CodeDirectory in the requirements slot", {{0, sha1}, {2, sha256}}, nullptr},
      {"SHA-1 alone", {{0, sha1}}, nullptr},
      {"SHA-384 outranks SHA-256", {{0, sha256}, {0x1000, sha384}}, nullptr},
      {"two SHA-256", {{0, sha256}, {0x1000, otherSha256}}, nullptr},
      {"no CodeDirectory", {{2, requirements}}, nullptr},
      {"no blobs", {}, nullptr},
  };
  for (const Case& c : cases) {
    Result<Cdhash> cdhash = sliceCdhash(thinImage(superBlob(c.blobs)));
    if (c.expected == nullptr) {
      EXPECT_FALSE(cdhash.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(cdhash.ok()) << c.name << ": " << cdhash.error().description;
    EXPECT_EQ(hexOf(*cdhash), hexOf(cdhashOf(*c.expected))) << c.name;
  }
}

// Damaged headers: each an Error, none read outside the buffer (the
// sanitizer builds run this too).
TEST(MachoImageTest, RefusesDamagedSignatures) {
  const std::string good = defaultImage();
  ASSERT_TRUE(sliceCdhash(good).ok());
  const size_t sig = kSignatureOffset;
  const size_t cd = sig + 12 + 16; // the first blob
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"not Mach-O", [](std::string& f) { putU32(f, 0, 0x7f454c46, true); }},
      {"header cut short", [](std::string& f) { f.resize(20); }},
      {"sizeofcmds past the image", [](std::string& f) { putU32(f, 20, 0x10000, false); }},
      {"more commands than sizeofcmds", [](std::string& f) { putU32(f, 16, 3, false); }},
      {"a command of size 0", [](std::string& f) { putU32(f, 36, 0, false); }},
      {"a command past sizeofcmds", [](std::string& f) { putU32(f, 36, 48, false); }},
      {"no LC_CODE_SIGNATURE", [](std::string& f) { putU32(f, 56, 0x1e, false); }},
      {"two LC_CODE_SIGNATURE", [](std::string& f) { putU32(f, 32, 0x1d, false); }},
      {"LC_CODE_SIGNATURE too small",
       [](std::string& f) {
         putU32(f, 16, 1, false); // one command of 8 bytes
         putU32(f, 20, 8, false);
         putU32(f, 32, 0x1d, false);
         putU32(f, 36, 8, false);
       }},
      {"signature past the image",
       [](std::string& f) { putU32(f, 68, uint32_t(f.size()), false); }},
      {"signature offset wraps", [](std::string& f) { putU32(f, 64, 0xffffff00, false); }},
      {"signature size wraps", [](std::string& f) { putU32(f, 68, 0xffffffff, false); }},
      {"SuperBlob magic", [sig](std::string& f) { putU32(f, sig, 0xfade0cc1, true); }},
      {"SuperBlob longer than the signature",
       [sig](std::string& f) { putU32(f, sig + 4, 0x100000, true); }},
      {"SuperBlob length under its header", [sig](std::string& f) { putU32(f, sig + 4, 4, true); }},
      {"more entries than fit", [sig](std::string& f) { putU32(f, sig + 8, 0x20000000, true); }},
      {"blob offset past the SuperBlob",
       [sig](std::string& f) { putU32(f, sig + 16, 0x10000, true); }},
      {"blob offset wraps", [sig](std::string& f) { putU32(f, sig + 16, 0xfffffffc, true); }},
      {"blob longer than the SuperBlob",
       [cd](std::string& f) { putU32(f, cd + 4, 0x10000, true); }},
      {"a second blob past the end", [sig](std::string& f) { putU32(f, sig + 24, 0xffff, true); }},
      {"CodeDirectory magic", [cd](std::string& f) { putU32(f, cd, 0xfade0c03, true); }},
      {"CodeDirectory under its header", [cd](std::string& f) { putU32(f, cd + 4, 40, true); }},
      {"unknown hash type", [cd](std::string& f) { f[cd + 37] = 7; }},
      {"hash size not the type's", [cd](std::string& f) { f[cd + 36] = 20; }},
      {"hash offset past the CodeDirectory",
       [cd](std::string& f) { putU32(f, cd + 16, 0x10000, true); }},
      {"special slots before the start", [cd](std::string& f) { putU32(f, cd + 24, 100, true); }},
      {"code slots past the end", [cd](std::string& f) { putU32(f, cd + 28, 4, true); }},
      {"code slots wrap", [cd](std::string& f) { putU32(f, cd + 28, 0x08000000, true); }},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    c.damage(damaged);
    Result<Cdhash> cdhash = sliceCdhash(damaged);
    EXPECT_FALSE(cdhash.ok()) << c.name;
  }
}

// Every cut of a signed image fails (the signature lies at its end) and
// every one-byte change is read without a fault: the sanitizers watch.
TEST(MachoImageTest, CutsAndFlippedBytesAreReadSafely) {
  const std::string good = defaultImage();
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(sliceCdhash(good.substr(0, size)).ok()) << size << " bytes";
  const Cdhash expected = *sliceCdhash(good);
  for (size_t at = 0; at < good.size(); ++at) {
    std::string flipped = good;
    flipped[at] = char(flipped[at] ^ 0x80);
    Result<Cdhash> cdhash = sliceCdhash(flipped);
    (void)machoSlices(flipped);
    (void)looksLikeMacho(flipped);
    // A change outside the CodeDirectory and the headers leaves the name.
    if (cdhash.ok() && at >= kSignatureOffset + 28 + codeDirectory({}).size()) {
      EXPECT_EQ(hexOf(*cdhash), hexOf(expected)) << "byte " << at;
    }
  }
}

TEST(MachoImageTest, SlicesOfUniversalAndThinFiles) {
  const std::string arm = defaultImage();
  const std::string intel = thinImage(superBlob({{0, codeDirectory({.fill = 'x'})}}));
  for (bool wide : {false, true}) {
    const std::string file = universal({arm, intel}, wide);
    Result<std::vector<MachoSlice>> slices = machoSlices(file);
    ASSERT_TRUE(slices.ok()) << slices.error().description;
    ASSERT_EQ(slices->size(), 2u);
    EXPECT_EQ((*slices)[0].cpuType, 0x0100000cu);
    EXPECT_EQ((*slices)[1].cpuType, 0x01000007u);
    EXPECT_EQ((*slices)[1].cpuSubtype, 3u);
    EXPECT_EQ((*slices)[0].offset, 0x1000u);
    EXPECT_EQ((*slices)[0].size, arm.size());
    EXPECT_EQ((*slices)[1].offset, 0x2000u);
    EXPECT_EQ((*slices)[1].size, intel.size());
    EXPECT_EQ(file.substr((*slices)[1].offset, (*slices)[1].size), intel);
    EXPECT_TRUE(looksLikeMacho(file));
  }
  Result<std::vector<MachoSlice>> thin = machoSlices(arm);
  ASSERT_TRUE(thin.ok());
  ASSERT_EQ(thin->size(), 1u);
  EXPECT_EQ((*thin)[0].offset, 0u);
  EXPECT_EQ((*thin)[0].size, arm.size());
  EXPECT_EQ((*thin)[0].cpuType, 0x0100000cu);
}

TEST(MachoImageTest, RefusesDamagedUniversalHeaders) {
  const std::string narrow = universal({defaultImage(), defaultImage()}, false);
  const std::string wide = universal({defaultImage(), defaultImage()}, true);
  struct Case {
    const char* name;
    const std::string* file;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"no slices", &narrow, [](std::string& f) { putU32(f, 4, 0, true); }},
      {"a class file's count", &narrow, [](std::string& f) { putU32(f, 4, 0x34, true); }},
      {"entries past the file", &narrow, [](std::string& f) { f.resize(30); }},
      {"slice past the end", &narrow,
       [](std::string& f) { putU32(f, 8 + 20 + 12, 0x100000, true); }},
      {"slice offset past the end", &narrow,
       [](std::string& f) { putU32(f, 8 + 8, 0xfffff000, true); }},
      {"wide slice offset wraps", &wide,
       [](std::string& f) {
         putU32(f, 8 + 8, 0xffffffff, true), putU32(f, 8 + 12, 0xffffff00, true);
       }},
      {"wide slice size wraps", &wide, [](std::string& f) { putU32(f, 8 + 16, 0xffffffff, true); }},
      {"cut in the header", &wide, [](std::string& f) { f.resize(6); }},
  };
  for (const Case& c : cases) {
    std::string damaged = *c.file;
    c.damage(damaged);
    EXPECT_FALSE(machoSlices(damaged).ok()) << c.name;
  }
}

TEST(MachoImageTest, LooksLikeMacho) {
  struct Case {
    std::string head;
    bool macho;
  } cases[] = {
      {std::string("\xcf\xfa\xed\xfe", 4), true}, // 64-bit, little-endian
      {std::string("\xfe\xed\xfa\xcf", 4), true}, // 64-bit, big-endian
      {std::string("\xce\xfa\xed\xfe", 4), true}, // 32-bit
      {std::string("\xfe\xed\xfa\xce", 4), true},
      {std::string("\xca\xfe\xba\xbe\0\0\0\x02", 8), true},  // universal, two slices
      {std::string("\xca\xfe\xba\xbf\0\0\0\x01", 8), true},  // universal, 64-bit entries
      {std::string("\xca\xfe\xba\xbe\0\0\0\x34", 8), false}, // a Java class file
      {std::string("\xca\xfe\xba\xbe\0\0\0\0", 8), false},
      {std::string("\xca\xfe\xba\xbe", 4), false},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0",
                   8),
       false},
      {"#!/bin/sh\n", false},
      {"", false},
      {std::string("\xcf\xfa\xed", 3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(looksLikeMacho(c.head), c.macho) << ::testing::PrintToString(c.head);
}

// A universal file linked and signed by the toolchain that builds the
// launcher's slices (tests/data/README.md); the cdhash from Python's
// hashlib, by tools/check_codesign.py.
TEST(MachoImageTest, CrossBuiltFileAsTheIndependentReaderSeesIt) {
  std::ifstream in(std::string(testing::testDataFolder()) + "/tiny-universal.macho",
                   std::ios::binary);
  ASSERT_TRUE(in) << "tests/data/tiny-universal.macho";
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(looksLikeMacho(file));
  Result<std::vector<MachoSlice>> slices = machoSlices(file);
  ASSERT_TRUE(slices.ok()) << slices.error().description;
  ASSERT_EQ(slices->size(), 2u);
  const MachoSlice& intel = (*slices)[0];
  const MachoSlice& arm = (*slices)[1];
  EXPECT_EQ(intel.cpuType, 0x01000007u);
  EXPECT_EQ(intel.offset, 4096u);
  EXPECT_EQ(intel.size, 8312u);
  EXPECT_EQ(arm.cpuType, 0x0100000cu);
  EXPECT_EQ(arm.offset, 16384u);
  EXPECT_EQ(arm.size, 16696u);

  Result<Cdhash> armCdhash = sliceCdhash(std::string_view(file).substr(arm.offset, arm.size));
  ASSERT_TRUE(armCdhash.ok()) << armCdhash.error().description;
  EXPECT_EQ(hexOf(*armCdhash), "8220d4fe03b14474b15a0b05d102da31abc4939c");
  // Zig signs only what Apple silicon needs signed.
  Result<Cdhash> intelCdhash = sliceCdhash(std::string_view(file).substr(intel.offset, intel.size));
  ASSERT_FALSE(intelCdhash.ok());
  EXPECT_NE(intelCdhash.error().description.find("LC_CODE_SIGNATURE"), std::string::npos)
      << intelCdhash.error().description;
}

} // namespace FILE_LOCAL
} // namespace launcher
