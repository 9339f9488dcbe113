/*
 * Gives the tests the paths of programs, documents and data as the build's macros spell them; the
 * file compiles only where all eleven macros are defined, so one for something not built still
 * needs a value.
 */
#include "built_programs.h"

namespace launcher::testing {

const char* launcherBinary() {
  return LAUNCHER_BINARY;
}
const char* launcherDynamic() {
  return LAUNCHER_DYNAMIC;
}
const char* failThreadStart() {
  return FAIL_THREAD_START;
}
const char* floodWriter() {
  return FLOOD_WRITER;
}
const char* execWith() {
  return EXEC_WITH;
}
const char* printEnvironment() {
  return PRINT_ENVIRONMENT;
}
const char* mivoLogBinary() {
  return MIVO_LOG_BINARY;
}
const char* mivoSealBinary() {
  return MIVO_SEAL_BINARY;
}
const char* sessionLogReadme() {
  return README_FILE;
}
const char* sourceDirectory() {
  return SOURCE_DIRECTORY;
}
const char* testDataFolder() {
  return TEST_DATA_FOLDER;
}

} // namespace launcher::testing
