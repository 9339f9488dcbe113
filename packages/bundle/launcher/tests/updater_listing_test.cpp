#include "updater_manifest.h"

#include "test_support.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

namespace fs = std::filesystem;
using testing::makeDirectories;
using testing::TempDir;
using testing::writeFile;

// A small updater: a script, a package, an executable, an empty folder.
void makeTree(const std::string& root) {
  makeDirectories(root + "/node_modules/pkg/lib");
  makeDirectories(root + "/empty");
  writeFile(root + "/app.js", "require('pkg');\n");
  writeFile(root + "/node_modules/pkg/package.json", "{}\n");
  writeFile(root + "/node_modules/pkg/lib/index.js", "module.exports = 1;\n");
  writeFile(root + "/node_modules/pkg/run", "#!/bin/sh\n", 0755);
}

Listing listed(const std::string& root, uint64_t budget = UINT64_MAX) {
  Result<Walk> walk = walkUpdaterFolder(root, budget);
  EXPECT_TRUE(walk.ok()) << walk.error().description;
  if (!walk)
    return {};
  EXPECT_FALSE(walk->refused.has_value()) << walk->refused->path;
  return walk->listing;
}

TEST(UpdaterListingTest, ListsFoldersAndFilesSortedByName) {
  TempDir tmp;
  makeTree(tmp.path());
  const Listing listing = listed(tmp.path());
  std::vector<std::string> paths;
  for (const ListingEntry& entry : listing)
    paths.push_back(entry.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"app.js", "empty", "node_modules", "node_modules/pkg",
                                      "node_modules/pkg/lib", "node_modules/pkg/lib/index.js",
                                      "node_modules/pkg/package.json", "node_modules/pkg/run"}));
  EXPECT_TRUE(listing[1].folder);
  EXPECT_TRUE(listing[7].executable);
  EXPECT_FALSE(listing[0].executable);
  EXPECT_EQ(listing[0].size, 16u);
  EXPECT_EQ(listing[0].content, sha256("require('pkg');\n"));
  EXPECT_EQ(listingFileBytes(listing), 16u + 20 + 3 + 10);
}

// Each change of a tree, and whether (and how, where) the digest sees it.
struct TreeChange {
  const char* name;
  std::function<void(const std::string&)> change;
  std::optional<Difference> expected; ///< none: the same digest
};

TEST(UpdaterListingTest, DigestChangesWithEveryChangeThatMatters) {
  const TreeChange changes[] = {
      {"nothing", [](const std::string&) {}, std::nullopt},
      {"Finder's files",
       [](const std::string& r) {
         writeFile(r + "/.DS_Store", "x");
         writeFile(r + "/node_modules/._index.js", "x");
       },
       std::nullopt},
      {"one byte", [](const std::string& r) { writeFile(r + "/app.js", "require('pkG');\n"); },
       Difference{DifferenceKind::Changed, "app.js"}},
      {"same size, other content, deep",
       [](const std::string& r) {
         writeFile(r + "/node_modules/pkg/lib/index.js", "module.exports = 2;\n");
       },
       Difference{DifferenceKind::Changed, "node_modules/pkg/lib/index.js"}},
      {"exec bit", [](const std::string& r) { ::chmod((r + "/app.js").c_str(), 0744); },
       Difference{DifferenceKind::Changed, "app.js"}},
      {"group exec bit only", [](const std::string& r) { ::chmod((r + "/app.js").c_str(), 0654); },
       std::nullopt},
      {"file added", [](const std::string& r) { writeFile(r + "/node_modules/pkg/lib/b.js", ""); },
       Difference{DifferenceKind::Added, "node_modules/pkg/lib/b.js"}},
      {"empty folder added", [](const std::string& r) { makeDirectories(r + "/empty/more"); },
       Difference{DifferenceKind::Added, "empty/more"}},
      {"file removed",
       [](const std::string& r) { fs::remove(r + "/node_modules/pkg/package.json"); },
       Difference{DifferenceKind::Missing, "node_modules/pkg/package.json"}},
      {"folder removed", [](const std::string& r) { fs::remove(r + "/empty"); },
       Difference{DifferenceKind::Missing, "empty"}},
      {"file renamed", [](const std::string& r) { fs::rename(r + "/app.js", r + "/app.mjs"); },
       Difference{DifferenceKind::Missing, "app.js"}},
      {"a folder for a file",
       [](const std::string& r) {
         fs::remove(r + "/app.js");
         makeDirectories(r + "/app.js");
       },
       Difference{DifferenceKind::WrongKind, "app.js"}},
      {"a name with a line feed", [](const std::string& r) { writeFile(r + "/a\nb.js", ""); },
       Difference{DifferenceKind::Added, "a\nb.js"}},
  };
  for (const TreeChange& c : changes) {
    TempDir sealedTree, changedTree;
    makeTree(sealedTree.path());
    makeTree(changedTree.path());
    c.change(changedTree.path());
    const Listing sealed = listed(sealedTree.path());
    const Listing found = listed(changedTree.path());
    EXPECT_EQ(listingDigest(sealed) == listingDigest(found), !c.expected.has_value()) << c.name;
    EXPECT_EQ(firstDifference(sealed, found), c.expected) << c.name;
  }
}

TEST(UpdaterListingTest, RefusesWhatIsNeitherFolderNorFile) {
  struct Refused {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string path;
  };
  const Refused cases[] = {
      {"link to a file",
       [](const std::string& r) { fs::create_symlink(r + "/app.js", r + "/l.js"); }, "l.js"},
      {"link to a folder",
       [](const std::string& r) {
         fs::create_directory_symlink(r + "/node_modules", r + "/node_modules/pkg/lib/up");
       },
       "node_modules/pkg/lib/up"},
      {"dangling link", [](const std::string& r) { fs::create_symlink("/gone", r + "/empty/x"); },
       "empty/x"},
      {"FIFO", [](const std::string& r) { ::mkfifo((r + "/fifo").c_str(), 0644); }, "fifo"},
      {"device",
       [](const std::string& r) {
         ASSERT_EQ(::mknod((r + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       },
       "null"},
  };
  for (const Refused& c : cases) {
    TempDir tmp;
    makeTree(tmp.path());
    c.plant(tmp.path());
    Result<Walk> walk = walkUpdaterFolder(tmp.path());
    ASSERT_TRUE(walk.ok()) << c.name << ": " << walk.error().description;
    ASSERT_TRUE(walk->refused.has_value()) << c.name;
    EXPECT_EQ(*walk->refused, (Difference{DifferenceKind::WrongKind, c.path})) << c.name;
  }
  TempDir tmp;
  makeTree(tmp.path() + "/real");
  fs::create_directory_symlink(tmp.path() + "/real", tmp.path() + "/link");
  Result<Walk> walk = walkUpdaterFolder(tmp.path() + "/link");
  ASSERT_TRUE(walk.ok());
  ASSERT_TRUE(walk->refused.has_value()) << "the folder itself a link";
  EXPECT_EQ(walk->refused->path, "");
}

TEST(UpdaterListingTest, NestingDeeperThanTheLimitIsRefused) {
  TempDir tmp;
  std::string path = tmp.path();
  std::string relative;
  for (int depth = 0; depth <= kMaxListingDepth; ++depth) {
    path += "/d";
    relative += relative.empty() ? "d" : "/d";
  }
  makeDirectories(path);
  Result<Walk> walk = walkUpdaterFolder(tmp.path());
  ASSERT_TRUE(walk.ok());
  ASSERT_TRUE(walk->refused.has_value());
  EXPECT_EQ(walk->refused->path, relative);
  // One level less is a tree like any other.
  fs::remove(path);
  walk = walkUpdaterFolder(tmp.path());
  ASSERT_TRUE(walk.ok());
  EXPECT_FALSE(walk->refused.has_value());
  EXPECT_EQ(walk->listing.size(), static_cast<size_t>(kMaxListingDepth));
}

TEST(UpdaterListingTest, ContentPastTheBudgetIsLeftUnread) {
  TempDir tmp;
  makeTree(tmp.path());
  const Listing all = listed(tmp.path());
  const uint64_t bytes = listingFileBytes(all);
  EXPECT_EQ(listed(tmp.path(), bytes), all) << "exactly the budget reads everything";
  const Listing cut = listed(tmp.path(), bytes - 1);
  EXPECT_FALSE(listingDigest(cut).has_value());
  EXPECT_TRUE(
      std::any_of(cut.begin(), cut.end(), [](const ListingEntry& e) { return !e.contentRead; }));
  EXPECT_EQ(firstDifference(all, cut), std::nullopt) << "unread content is not a difference";
}

TEST(UpdaterListingTest, ManifestReadsBackAndRefusesDamage) {
  TempDir tmp;
  makeTree(tmp.path());
  writeFile(tmp.path() + "/a\nb.js", "x");
  const Listing listing = listed(tmp.path());
  const std::string manifest = serializeListing(listing);
  Result<Listing> back = parseListing(manifest);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, listing);
  EXPECT_EQ(listingDigest(listing), sha256(manifest));
  EXPECT_TRUE(parseListing(serializeListing({})).ok());

  std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""},
      {"header only", manifest.substr(0, 22)},
      {"cut short", manifest.substr(0, manifest.size() - 1)},
      {"a byte more", manifest + "x"},
  };
  std::string count = manifest;
  count[22] = '\xff';
  damaged.push_back({"count too large", count});
  Listing unsorted = listing;
  std::swap(unsorted[0], unsorted[1]);
  damaged.push_back({"unsorted", serializeListing(unsorted)});
  Listing twice = listing;
  twice.push_back(twice.back());
  damaged.push_back({"a name twice", serializeListing(twice)});
  Listing absolute = {ListingEntry{"/etc", true}};
  damaged.push_back({"absolute name", serializeListing(absolute)});
  for (const auto& [name, bytes] : damaged)
    EXPECT_FALSE(parseListing(bytes).ok()) << name;
}

} // namespace FILE_LOCAL
} // namespace launcher
