/*
 * Opens a local path as a file URL through a replaceable opener kept in a function-local static,
 * falls back to the desktop services when none is set, and logs a refusal.
 */
#include "app/desktop_opener.h"

#include "zavuv/log.h"

#include <QDesktopServices>
#include <utility>

namespace {

std::function<bool(const QUrl&)>& Opener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

} // namespace

bool OpenWithDesktop(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str()));
    const bool ok = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
    if (!ok)
        LogPrint("######### - the desktop could not open %s\n", path.c_str());
    return ok;
}

void SetDesktopOpener(std::function<bool(const QUrl&)> opener) {
    Opener() = std::move(opener);
}
