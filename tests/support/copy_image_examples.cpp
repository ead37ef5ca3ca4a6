/*
 * Copies four example copy-image scripts from the source tree's packaging folder into the given
 * folder, rewrites the value of their FILESYSTEM and TABLE lines, and lets the owner run them.
 */
#include "support/copy_image_examples.h"

#include "support/source_tree.h"
#include "support/temp_dir.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// The value of the setting line "<key>=<value> # ..." becomes value.
void Set(std::string& text, const std::string& key, const std::string& value) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return;
    // The value starts after the newline, the key and "=": for "\nTABLE=" found at 10 it starts at
    // 17. A key on the very first line has no newline before it and is left as it is.
    const std::size_t from = at + key.size() + 2;
    // The value ends at the next space, tab or newline, or at the end of the text, since replace
    // clamps its count.
    text.replace(from, text.find_first_of(" \t\n", from) - from, value);
}

} // namespace

void InstallCopyImageExamples(const fs::path& folder, const std::string& fileSystem, const std::string& table) {
    const fs::path examples = SourceRoot() / "packaging" / "copy-image-examples";
    for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh"}) {
        std::string text = ReadFile(examples / s);
        Set(text, "FILESYSTEM", fileSystem);
        Set(text, "TABLE", table);
        WriteFile(folder / s, text);
        // The default replace option leaves group and others with no permissions.
        fs::permissions(folder / s, fs::perms::owner_all);
    }
}

} // namespace testsupport
