#include "sha256.h"

#include "descriptors.h"
#include "test_support.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace launcher {
namespace FILE_LOCAL {

struct DigestCase {
  std::string message;
  const char* digest;
};

// NIST's examples, and runs of 'a' on each side of the padding's boundaries
// (55/56 bytes: the length still fits the last block or not; 63/64/65 and
// 119/120: whole blocks), their digests from coreutils' sha256sum.
const DigestCase kDigestCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, DigestsOfKnownMessages) {
  for (const DigestCase& c : kDigestCases)
    EXPECT_EQ(hexDigest(sha256(c.message)), c.digest) << c.message.size() << " bytes";
}

// The same digest whatever pieces the bytes come in, and a hash that starts
// over after finish().
TEST(Sha256Test, PiecesOfAnySizeGiveTheSameDigest) {
  Sha256 hash;
  for (const DigestCase& c : kDigestCases) {
    for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
      for (size_t at = 0; at < c.message.size(); at += piece)
        hash.update(c.message.data() + at, std::min(piece, c.message.size() - at));
      EXPECT_EQ(hexDigest(hash.finish()), c.digest)
          << c.message.size() << " bytes in pieces of " << piece;
    }
  }
}

// A file's digest, read through buffers smaller and larger than a block and
// than the file, from where the descriptor stands; a read that fails names
// the file.
TEST(Sha256Test, FileDigestsAsTheBytesDigests) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/file";
  for (const DigestCase& c : kDigestCases) {
    if (c.message.size() > 1000)
      continue;
    testing::writeFile(path, c.message);
    for (size_t bufferBytes : {1, 63, 64, 4096}) {
      UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd.valid());
      std::vector<char> buffer(bufferBytes);
      Result<Sha256Digest> digest = fileSha256(fd.get(), path, buffer);
      ASSERT_TRUE(digest.ok()) << digest.error().description;
      EXPECT_EQ(hexDigest(*digest), c.digest)
          << c.message.size() << " bytes, a buffer of " << bufferBytes;
    }
  }
  testing::writeFile(path, "xxabc");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);
  std::vector<char> buffer(4096);
  Result<Sha256Digest> rest = fileSha256(fd.get(), path, buffer);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(hexDigest(*rest), kDigestCases[1].digest); // "abc"

  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  Result<Sha256Digest> unreadable = fileSha256(folder.get(), "the folder", buffer);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, EISDIR);
  EXPECT_NE(unreadable.error().description.find("read the folder"), std::string::npos)
      << unreadable.error().description;
}

} // namespace FILE_LOCAL
} // namespace launcher
