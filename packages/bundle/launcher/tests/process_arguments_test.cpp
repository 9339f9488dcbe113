// The macOS-only readers of process records, on buffers laid out as the
// kernel and dyld write them. Every area is copied into a heap block of
// exactly its size, so that a read past its end is caught under ASan.
#include "process_arguments.h"
#include "process_name.h"

#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace launcher {
namespace FILE_LOCAL {

using namespace std::string_literals;

// A KERN_PROCARGS2 area as the kernel fills it: argc, the exec path and its
// NUL padded to a multiple of 8, the argument and environment strings, a few
// NULs and the system's own strings.
std::string
kernelArea(int argc, const std::string& execPath, const std::vector<std::string>& arguments,
           const std::vector<std::string>& environment = {"HOME=/Users/me", "PATH=/usr/bin"}) {
  std::string area(sizeof argc, '\0');
  std::memcpy(area.data(), &argc, sizeof argc);
  area += execPath;
  area += '\0';
  while ((area.size() - sizeof argc) % 8 != 0)
    area += '\0';
  for (const std::string& s : arguments)
    area += s + '\0';
  for (const std::string& s : environment)
    area += s + '\0';
  area += "\0\0\0"s;
  area += "executable_path="s + execPath + '\0' + "ptr_munge="s + '\0';
  return area;
}

std::string areaOfPathLength(size_t length, const std::vector<std::string>& arguments) {
  // Appended, because g++ 12 at -O3 takes "/" + std::string(...) for an
  // overlapping copy (-Wrestrict, a false positive).
  std::string path = "/";
  path.append(length - 1, 'p');
  return kernelArea(static_cast<int>(arguments.size()), path, arguments);
}

// The strings of the returned view; each must end in its NUL.
std::vector<std::string> splitStrings(std::string_view strings) {
  std::vector<std::string> out;
  while (!strings.empty()) {
    const size_t nul = strings.find('\0');
    if (nul == std::string_view::npos) {
      ADD_FAILURE() << "a string without its NUL: " << strings;
      break;
    }
    out.emplace_back(strings.substr(0, nul));
    strings.remove_prefix(nul + 1);
  }
  return out;
}

struct AreaCase {
  std::string name;
  std::string area;
  std::vector<std::string> arguments;
  size_t unfilled = 64; // bytes of the caller's buffer the kernel left alone
  int error = 0;        // the failure expected instead of the arguments
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const AreaCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<AreaCase> areaCases() {
  const std::string bundle = "/Applications/Mivo.app/Contents/MacOS/Mivo";
  const std::string whole = kernelArea(2, bundle, {bundle, "--type=renderer"});
  // Where the second argument starts in `whole`, and where it ends.
  const size_t second = whole.find("--type");
  const std::string fiveClaimed = kernelArea(5, bundle, {bundle, "-v"});
  // Nearly ARG_MAX of arguments: with the exec path and the system's strings
  // on top, the area is larger than the buffer and comes back as its tail,
  // whose first bytes look like an argc and a path.
  const std::string huge = kernelArea(3, bundle, {bundle, std::string(1 << 20, 'a'), "/x/Mivo"});
  const std::string tail = huge.substr(huge.size() - ((1 << 20) + sizeof(int)));
  std::vector<AreaCase> cases = {
      {"TwoArguments", whole, {bundle, "--type=renderer"}},
      {"ArgcZero", kernelArea(0, bundle, {}), {}},
      {"EmptyArgvZeroThenEnvironment", kernelArea(1, bundle, {""}), {""}},
      {"EmptyArgvZeroThenArgument", kernelArea(2, bundle, {"", "/x/Mivo"}), {"", "/x/Mivo"}},
      {"EmptyArgumentsOnly", kernelArea(2, bundle, {"", ""}), {"", ""}},
      {"LongExecPath", kernelArea(1, "/" + std::string(4000, 'd') + "/Mivo", {"Mivo"}), {"Mivo"}},
      {"ArgumentWithoutSlash", kernelArea(1, bundle, {"Mivo"}), {"Mivo"}},
      {"ArgumentEndingInSlash", kernelArea(1, bundle, {"/x/Mivo/"}), {"/x/Mivo/"}},
      {"ScriptRunByItsInterpreter",
       kernelArea(2, "/bin/sh", {"/bin/sh", "/x/Mivo"}),
       {"/bin/sh", "/x/Mivo"}},
      {"NegativeArgc", kernelArea(-1, bundle, {}), {}},
      {"ArgcOnly", kernelArea(0, bundle, {}).substr(0, 4), {}},
      {"NoNulAtAll", whole.substr(0, 4 + bundle.size()), {}},
      {"EndsInsidePadding", whole.substr(0, 4 + bundle.size() + 1), {}},
      {"EndsBeforeFirstArgumentsNul", whole.substr(0, 4 + 48 + bundle.size()), {}},
      {"EndsInsideSecondArgument", whole.substr(0, second + 3), {bundle}},
      {"EndsRightAfterSecondArgument", whole.substr(0, second + 16), {bundle, "--type=renderer"}},
      {"ArgcLargerThanStringsPresent",
       fiveClaimed.substr(0, fiveClaimed.find("-v") + 3),
       {bundle, "-v"}},
      {"OneByteLeftUnfilled", whole, {bundle, "--type=renderer"}, 1},
      {"FillsTheWholeBuffer", whole, {}, 0, E2BIG},
      {"TailOfALargerArea", tail, {}, 0, E2BIG},
  };
  // From none to seven NULs of padding after the path's own NUL, with an
  // empty argv[0] where padding and argument are easiest to mistake.
  for (size_t padding = 0; padding < 8; ++padding) {
    const size_t length = 7 - padding + 8; // path + NUL + padding = 16
    cases.push_back(
        {"Padding" + std::to_string(padding), areaOfPathLength(length, {"/x/Mivo"}), {"/x/Mivo"}});
    cases.push_back({"Padding" + std::to_string(padding) + "EmptyArgvZero",
                     areaOfPathLength(length, {""}),
                     {""}});
  }
  return cases;
}

class ArgumentAreaTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ArgumentAreaTest, YieldsTheArgumentStringsOnly) {
  const AreaCase& c = GetParam();
  const std::vector<char> exact(c.area.begin(), c.area.end());
  const std::string_view area(exact.data(), exact.size());

  Result<std::string_view> strings = argumentStrings(area, area.size() + c.unfilled);
  if (c.error != 0) {
    ASSERT_FALSE(strings.ok()) << splitStrings(*strings).size() << " strings read";
    EXPECT_EQ(strings.error().code, c.error);
    return;
  }
  ASSERT_TRUE(strings.ok()) << strings.error().description;
  EXPECT_EQ(splitStrings(*strings), c.arguments);
  EXPECT_GE(strings->data(), area.data());
  EXPECT_LE(strings->data() + strings->size(), area.data() + area.size());
}

INSTANTIATE_TEST_SUITE_P(Areas, ArgumentAreaTest, ::testing::ValuesIn(areaCases()),
                         [](const ::testing::TestParamInfo<AreaCase>& info) {
                           return info.param.name;
                         });

TEST(ArgumentAreaTest, FewerBytesThanArgcFail) {
  for (size_t size = 0; size < sizeof(int); ++size) {
    const std::vector<char> exact(size, '\1');
    Result<std::string_view> strings = argumentStrings({exact.data(), exact.size()}, size + 1);
    ASSERT_FALSE(strings.ok()) << size << " bytes";
    EXPECT_EQ(strings.error().code, EINVAL);
  }
}

// The name the macOS sweep compares, from the two records it reads: the
// p_comm field (MAXCOMLEN + 1 bytes) and, for a long one, the argument area.
struct NameCase {
  std::string name;
  std::string comm;
  std::string area;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<NameCase> nameCases() {
  const std::string cut = "MivoBrowserHelpe"; // 16 bytes: p_comm may have cut it
  const std::string bundle = "/Applications/Mivo.app/Contents/MacOS/Mivo";
  return {
      {"ShortNameAsItIs", "Mivo\0\0\0\0\0\0\0\0\0\0\0\0\0"s, "", "Mivo"},
      {"ShortNameIgnoresBytesAfterItsNul", "Mivo\0Other\0\0\0\0\0\0\0"s, "", "Mivo"},
      {"FieldWithoutNul", std::string(17, 'M'), kernelArea(1, bundle, {bundle}), "Mivo"},
      {"LongNameFromArgvZero", cut + '\0', kernelArea(1, bundle, {bundle}), "Mivo"},
      {"ArgumentWithoutSlash", cut + '\0', kernelArea(1, bundle, {"Mivo"}), "Mivo"},
      {"ArgumentEndingInSlash", cut + '\0', kernelArea(1, bundle, {"/x/Mivo/"}), "Mivo"},
      {"EmptyArgvZeroNeverNamesByEnvironment", cut + '\0',
       kernelArea(1, bundle, {""}, {"Mivo", "HOME=/Users/me"}), cut},
      {"EmptyArgvZeroThenArgument", cut + '\0', kernelArea(2, bundle, {"", "/x/Mivo"}), "Mivo"},
      {"NoArguments", cut + '\0', kernelArea(0, bundle, {}, {"Mivo"}), cut},
  };
}

class MacProcessNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MacProcessNameTest, ComesFromCommOrArguments) {
  const NameCase& c = GetParam();
  const std::vector<char> comm(c.comm.begin(), c.comm.end());
  const std::vector<char> area(c.area.begin(), c.area.end());
  const std::string shortName(fieldText({comm.data(), comm.size()}));
  std::string_view arguments;
  if (shortNameMayBeCut(shortName)) {
    Result<std::string_view> strings = argumentStrings({area.data(), area.size()}, area.size() + 1);
    ASSERT_TRUE(strings.ok()) << strings.error().description;
    arguments = *strings;
  }
  EXPECT_EQ(processNameFrom(shortName, arguments), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Records, MacProcessNameTest, ::testing::ValuesIn(nameCases()),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return info.param.name;
                         });

// A stand-in for _NSGetExecutablePath: knows `path`, asks for `extra` more
// bytes than it needs on its first `understated` answers, and writes no
// more than the size it is given.
struct FakeDyld {
  // A constructor, not aggregate initialisation: with the cases' list of
  // aggregates g++ 12 at -O3 takes the strings for uninitialised when they
  // are destroyed (-Wmaybe-uninitialized, a false positive).
  FakeDyld(std::string path, int understated = 0, uint32_t extra = 0)
      : path(std::move(path)), understated(understated), extra(extra) {}

  std::string path;
  int understated = 0;
  uint32_t extra = 0;
  int calls = 0;

  int operator()(char* buffer, uint32_t* size) {
    ++calls;
    const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
    if (*size < needed) {
      *size = understated-- > 0 ? needed / 2 : needed + extra;
      return -1;
    }
    if (buffer == nullptr) {
      ADD_FAILURE() << "asked with no buffer but a size of " << *size;
      return -1;
    }
    std::memcpy(buffer, path.c_str(), needed);
    return 0;
  }
};

struct DyldCase {
  std::string name;
  FakeDyld dyld;
  std::string expected;
  int calls;
};

void PrintTo(const DyldCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<DyldCase> dyldCases() {
  const std::string bundle = "/Applications/Mivo.app/Contents/MacOS/Mivo";
  // Longer than MAXPATHLEN; appended, as in areaOfPathLength.
  std::string deep = "/";
  deep.append(5000, 'd').append("/Mivo");
  return {
      {"SizeThenPath", {bundle}, bundle, 2},
      {"LongerThanMaxPath", {deep}, deep, 2},
      {"SizeAskedTwice", {bundle, 1}, bundle, 3},
      {"RoomToSpare", {bundle, 0, 100}, bundle, 2},
      {"EmptyPath", {""}, "", 2},
      {"NeverSettles", {bundle, 1000}, "", kSizedTextAttempts},
  };
}

class DyldPathTest : public ::testing::TestWithParam<DyldCase> {};

TEST_P(DyldPathTest, GrowsToTheSizeAskedFor) {
  const DyldCase& c = GetParam();
  FakeDyld dyld = c.dyld;
  EXPECT_EQ(textOfSizedQuery(std::ref(dyld)), c.expected);
  EXPECT_EQ(dyld.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Queries, DyldPathTest, ::testing::ValuesIn(dyldCases()),
                         [](const ::testing::TestParamInfo<DyldCase>& info) {
                           return info.param.name;
                         });

TEST(DyldPathTest, NoBytesAskedForGivesNoPath) {
  int calls = 0;
  const std::string text = textOfSizedQuery([&](char*, uint32_t* size) {
    ++calls;
    *size = 0;
    return -1;
  });
  EXPECT_EQ(text, "");
  EXPECT_EQ(calls, 1);
}

} // namespace FILE_LOCAL
} // namespace launcher
