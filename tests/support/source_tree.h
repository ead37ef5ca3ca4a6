#pragma once
// Files kept in the source tree (sample settings, golden files), found from the tree's root
// as the build configured it, so that a test does not depend on how its own path was given
// to the compiler.
#include <filesystem>

namespace testsupport {

// The root of the source tree.
std::filesystem::path SourceRoot();

} // namespace testsupport
