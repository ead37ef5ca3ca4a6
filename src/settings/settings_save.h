#pragma once
// Saving the settings to a file: the path rule, the writer of the records into the MP-tool
// INI text, the write of the engine's text as it stands, and the choice of a parameter INI's
// name under PARA.
#include "settings/profile_ini.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// A relative path goes under the program folder; an absolute one (":\" or a leading "/")
// is used as it is.
std::filesystem::path ResolveSettingsPath(std::string_view path);

// The records into the MP-tool INI text, then the whole text to the resolved path. False
// after an "Error" message naming the file; the records and the old file stay.
bool SaveSettingsToIni(std::string_view path);

// SaveSettingsToIni with its write off the calling thread: the records go into the text now,
// on the caller's thread; the whole text is written by the one settings writer, after every
// save handed to it before. done (if any) is called on the writer's thread with the outcome;
// a failed write is logged there and leaves the old file (the caller tells the operator).
void SaveSettingsToIniInBackground(std::string_view path, std::function<void(bool written)> done);
// Returns once every save handed to the writer has been written (or has failed). Every save
// on the caller's thread waits for them first, so the file never goes back to an older text.
void WaitForBackgroundSaves();

// An edit of a settings file the operator works on (the MP-tool INI or a file loaded in its
// place) through ProfileIni, as the settings' own saves make theirs: after every save handed to
// the settings writer, saved whole, a link at file followed so the file it names gets the
// change. False when write refused a change or the file could not be read or saved; the file
// then stays as it was.
bool EditSettingsFile(const std::filesystem::path& file, const std::function<bool(ProfileIni&)>& write);

// The engine's output text to the resolved path, unchanged. False after an "Error" message
// naming the file.
bool SaveIniTextToPath(std::string_view path);

// The K2/K3 reload's write-back: the engine's output text (up to its first NUL) through
// SaveIniTextToPath; when that text is empty (nothing written back or copied since the
// start) the file is left as it is. False only when a write failed.
bool WriteBackEngineText(std::string_view path);

// The name a parameter INI chosen in the dialog keeps: the chosen path without the root and
// the separator after it, with "\" between folders ("sub\x.ini"). Nothing when the file is
// not under root or the name does not fit ExtParaFile.
std::optional<std::string> ParaIniNameUnderRoot(const std::filesystem::path& root, const std::filesystem::path& chosen);

} // namespace settings
