#pragma once
// Files and folders open with the desktop's own opener (the user's editor, file manager),
// from a local path, never through a shell: blanks and shell characters stay part of the path.
#include <QUrl>
#include <functional>
#include <string>

// Opens path; false (logged) when the desktop refused or has no opener.
bool OpenWithDesktop(const std::string& path);
// Replaces the opener (tests record the address); an empty function restores the desktop's.
void SetDesktopOpener(std::function<bool(const QUrl&)> opener);
