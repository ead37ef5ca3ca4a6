/*
 * Gives the source root that the build fixed as VORLANE_SOURCE_ROOT.
 */
#include "support/source_tree.h"

namespace testsupport {

std::filesystem::path SourceRoot() {
    return VORLANE_SOURCE_ROOT;
}

} // namespace testsupport
