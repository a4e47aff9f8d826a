// Running a piece of a test as a user whom permission bits stop.
//
// The suite runs as root in CI, and root passes every permission check, so a
// test of what happens when a directory is not writable would prove nothing
// there. RunUnprivileged runs the piece in a forked child that has dropped to
// the user and group "nobody" (65534) when the process is root, and in this
// process otherwise. The child shares nothing with the test but the text it
// returns.
#pragma once

#include <functional>
#include <string>

namespace cvxtest {

// Runs `body` without privileges and returns what it returned. `workdir`, the
// directory the body works in, is handed to the unprivileged user first (its
// tree owned by that user, its ancestors inside the temporary directory made
// traversable), so that only the permission bits the test sets stop it. When
// the child cannot drop its privileges or dies, the text starts with
// "unprivileged run: ".
std::string RunUnprivileged(const std::string& workdir, const std::function<std::string()>& body);

}  // namespace cvxtest
