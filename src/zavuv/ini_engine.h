#pragma once
// INI text engine: whole settings files held as text in memory, looked up by section and
// key, the main text rewritten when a key is set and written back to disk.
//
// Four texts live side by side: the main settings text (the MP-tool INI), TMC.ini, Dram.ini
// and the parameter INI. Lookups take a file name only to choose the text (a case-sensitive
// substring test for "TMC.ini", "Dram.ini" or "Para" on the name after the last '/' or '\',
// so the folders of a path never count; anything else is the main text); they never open
// the file. Every call scans its text from the start with one shared line cursor,
// so the engine is not re-entrant: only the UI thread uses it, and only while no run is active.
//
// Text rules: lines end at LF, CR is dropped; a section is the line "[name]" exactly; it ends
// at the next line starting with '['; a key line is the key followed directly by '=' and its
// value is everything after that '='; only the first section line of a name and the first
// key line in it count; a last line without LF is seen only when it contains '='.
// Texts grow as needed; nothing is cut.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Loads the file (text mode) as the main text, replacing it; a missing file leaves it empty. Returns 1;
// 0 when the file is there but cannot be read whole or holds a NUL byte (the text is then empty).
// Every loader opens its file without waiting and reads only a regular file (or a link to one)
// within its bound, 4 MiB for the main text: a FIFO, a device or a larger file is not read.
int IniLoadMain(const char* path);
// Load TMC.ini, the parameter INI and Dram.ini into their own texts; false (text empty) when
// the file cannot be read.
// Every load refuses (0 / false, text empty) a file whose lines end in lone CRs: it would read
// as one line, every key at its default (see platform/line_ends.h).
bool IniLoadTMC(const char* path);
bool IniLoadPara(const char* path);
bool IniLoadDram(const char* path);
// Why the last of the loads above refused a file that is there, as a message goes on after the
// file's name ("has CR-only line ends: ..."); empty when it was read, missing or not readable.
std::string IniLoadProblem();
// Writes the rewrite text (equal to the main text after every IniSetString) as the whole
// file: through a new file in the same folder, flushed and renamed over the old one. Returns
// 1, or 0 when it could not be saved (the old file is then left as it was).
int IniSaveMain(const char* path);

// The main text as it stands, and putting back such a copy: a load that is refused after
// IniLoadMain leaves the engine's main text as it was before.
std::string IniGetMainText();
void IniRestoreMainText(std::string text);
// The rewrite text that IniSaveMain writes (empty until the first IniSetString since a load).
std::string IniGetRewriteText();
// Replaces the rewrite text (a settings text taken whole from elsewhere, written by the next
// IniSaveMain); the main text is not changed.
void IniSetRewriteText(std::string text);

// True when the line "[section]" exists in the text chosen by fileName.
bool IniFindSection(const char* section, const char* fileName);
// Optional '-' then decimal digits (anything else first gives 0); def when the section or key
// is missing or the value is empty.
int IniGetInt(const char* section, const char* key, int def, const char* fileName);
// The value must read "0x<hex digits>" (lower-case prefix); anything else gives 0; def when missing.
unsigned IniGetHex(const char* section, const char* key, unsigned def, const char* fileName);
// Main text only: the leading decimal digits (no sign); def when missing or empty.
std::uint64_t IniGetInt64(const char* section, const char* key, std::uint64_t def);
// Copies at most outLen-1 characters of the value (an empty value gives ""), or of def when
// the section or key is missing, and terminates. Returns the length of the result.
int IniGetString(const char* section, const char* key, const char* def, char* out, int outLen, const char* fileName);

// Sets the key in the main text (replacing its line, inserting it at the end of the section,
// or appending the section), echoing "section key" to the log unless wDisableDozLog bit 0x04
// is set. Returns 1; 0 (nothing changed) when the section or key holds a line break. A value
// with a line break keeps its first line.
int IniSetString(const char* section, const char* key, const char* value);
// As IniSetString with the number as "%d" / unsigned decimal; fileName is ignored (the main
// text is always changed). Return as IniSetString.
int IniSetInt(const char* section, const char* key, int value, const char* fileName);
int IniSetInt64(const char* section, const char* key, std::uint64_t value, const char* fileName);

// The value of a key in a text held elsewhere, by the rules above (exact "[section]" line, the
// first "key=" line in it); nothing when the section or key is missing. No shared state.
std::optional<std::string> IniTextValue(std::string_view text, std::string_view section, std::string_view key);

// One lookup of the main text: the getter, section and key, what a missing key gives (the
// default as text) and whether the text gave something else. A section lookup's differs
// tells that the section was found.
struct IniLookup {
    enum class Kind { Int, Hex, Int64, String, Section } kind;
    std::string section;
    std::string key;
    std::string def;
    bool differs = false;
};
// While lookups is given, every lookup of the main text through the getters above and
// IniFindSection is added to it; nullptr stops. (What the settings readers take from a text,
// key by key.)
void IniRecordMainLookups(std::vector<IniLookup>* lookups);

// The line reader behind all of the above: the next line of text (CR dropped, LF removed) from
// the shared cursor into line, 1 when there was one, 0 at the end of the text.
int IniReadLine(const char* text, std::string& line);

// Loads bytes held in memory as the text that fileName chooses (same rule as IniFindSection),
// exactly as a file of those bytes would load (CR-only line ends: an empty text).
void IniLoadFromMemory(const char* fileName, const char* data, std::size_t length);
// Back to the start-up state: all texts, the rewrite text and the cursor empty.
void IniEngineReset();

// A settings text that the UI thread hands to a run's download before its workers start (the
// engine itself is the UI thread's alone): Get gives it on any thread; while none is set, the
// engine's main text.
class HandedSettingsText {
public:
    void Set(std::optional<std::string> text);
    std::string Get() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> text_;
};
