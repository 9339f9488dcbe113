// The environment the updater starts with. Whoever can set variables for the
// launcher (any program of the same user, through launchctl, open --env or a
// LaunchAgent) must not choose through them what node, or any program the
// updater starts, runs or trusts: the updater acts with the app's identity
// and its camera, microphone and folder grants. So the launcher passes a
// short list of names it knows, and sets the rest itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

/// The search path the updater's programs are found by: the system's own
/// folders only.
inline constexpr std::string_view kChildSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

/// The updater's environment made from `inherited` (this process's
/// "NAME=value" entries, in order). Exactly:
/// - the first entry of each name that passedToChild allows, in their order;
/// - PATH=kChildSearchPath;
/// - PWD=`workingDirectory`;
/// - NODE_OPTIONS=`nodeOptions`, unless that is empty.
/// Nothing else of `inherited` passes, whatever its name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& inherited,
                                          std::string_view workingDirectory,
                                          std::string_view nodeOptions);

/// Whether an inherited variable named `name` reaches the updater: HOME,
/// USER, LOGNAME, TMPDIR, LANG, every LC_*, TZ and __CF_USER_TEXT_ENCODING.
bool passedToChild(std::string_view name);

} // namespace launcher
