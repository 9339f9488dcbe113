#pragma once

/// The programs the tests run, where this build put them.
///
/// Their paths are compiled into built_programs.cpp alone: a path names the
/// build folder, which differs from one clone to the next, and the compiler
/// cache keys on every definition a file is compiled with, so in a new clone
/// only that small file is compiled again.
namespace launcher::testing {

const char* launcherBinary();   ///< the launcher as it ships (statically linked)
const char* launcherDynamic();  ///< linked dynamically, for valgrind; "" where not built
const char* failThreadStart();  ///< the library that makes thread creation fail; "" where not built
const char* floodWriter();      ///< writes a flood of lines to both streams
const char* execWith();         ///< starts a program with given signal settings
const char* printEnvironment(); ///< prints the environment the kernel gave it
const char* mivoLogBinary();    ///< the log reader
const char* mivoSealBinary();   ///< seals a launcher with its bundle
const char* sessionLogReadme(); ///< docs/session-log.md, whose glossary mivo-log follows
const char* sourceDirectory();  ///< the source tree, for its documents and scripts
const char* testDataFolder();   ///< the tests' committed files (tests/data)

} // namespace launcher::testing
