// The environment the updater starts with. Whoever can set variables for the
// launcher (any program of the same user, through launchctl, open --env or a
// LaunchAgent) must not choose through them what node runs or trusts: the
// updater acts with the app's identity and its camera, microphone and folder
// grants.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

/// The updater's environment made from `inherited` (this process's
/// "NAME=value" entries, in order): every entry whose name makes node, its
/// TLS library or the dynamic loader load other code, read files that decide
/// what runs, or trust other certificates is left out (see
/// leftOutOfChildEnvironment); every PWD entry is replaced by one
/// PWD=`workingDirectory` where the first stood (added at the end when there
/// is none). Every other entry passes unchanged and in its order.
std::vector<std::string> childEnvironment(const std::vector<std::string>& inherited,
                                          std::string_view workingDirectory);

/// Whether a variable named `name` is left out of the updater's environment:
/// one of a fixed list of names, or any name that starts with DYLD_ or LD_.
bool leftOutOfChildEnvironment(std::string_view name);

} // namespace launcher
