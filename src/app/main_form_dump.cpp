// TMainForm: Help > Dump Logs: a desktop image, a window image and the text report, all in
// the folder Dump of the working directory under one time stamp.
#include "app/dump_report.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/port_probe.h"
#include "platform/station_owners.h"
#include "platform/whole_file.h"
#include "settings/pages/prompts.h"
#include "zavuv/ap_instance.h"
#include "zavuv/error_code_table.h"
#include "zavuv/log.h"
#include "zavuv/std_cmd.h"
#include "zavuv/usb_topology_record.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QSysInfo>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace pages = settings::pages;

namespace {

// A null image, from a failed grab or from no primary screen, is only logged and no file is
// written; a failed save is only logged too, so the dump goes on with its other files.
void SaveImage(const QPixmap& image, const std::filesystem::path& file, const char* what) {
    if (image.isNull()) {
        LogPrint("######### - Dump Logs: the %s image could not be taken\n", what);
        return;
    }
    // The format is given as BMP explicitly instead of being taken from the file name's suffix.
    if (!image.save(QString::fromStdString(file.string()), "BMP"))
        LogPrint("######### - Dump Logs: %s could not be written\n", file.c_str());
}

// The bridge chip of every connected, ticked port: each inquiry goes out as a plain SCSI
// command, and the port's path flag is given back afterwards. The ports are held for the
// inquiries; while another action holds one of them the report says so instead.
std::vector<std::string> BridgeLines() {
    std::vector<std::string> lines;
    std::vector<int> ports;
    // Only ports with a bound chip whose check box exists and is ticked are asked. The count is
    // capped at kPortDevInfoCount so that gPortDevInfo and PortCheckBox are never indexed past
    // their ends.
    for (int p = 0; p < std::min(g_TotalPortCount, kPortDevInfoCount); ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (gPortDevInfo[p].nPortChipConnect != 0 && PortCheckBox[i] != nullptr && PortCheckBox[i]->isChecked())
            ports.push_back(p);
    }
    // The chosen ports are claimed together for Dump Logs. When the claim is refused, no port is
    // asked and the refusal becomes the report's only bridge line.
    const platform::ClaimResult hold = platform::Owners().ClaimPorts(platform::Action::DumpLogs, ports);
    if (!hold) {
        LogPrint("######### - %s\n", hold.refusal.c_str());
        lines.push_back(hold.refusal + ": no bridge inquiry");
        return lines;
    }
    for (int p : ports) {
        // The answer buffer is zeroed, so bytes the inquiry does not fill are read as zeros and
        // never as stale data.
        uint8_t inquiry[40] = {};
        int answer = 0;
        {
            // The port's device lock covers both the flag swap and the inquiry, so the flag is
            // back at its saved value before anything else that takes this lock can see the port.
            const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(p));
            const uint8_t saved = AP_Instance[p].bUSBPath;
            AP_Instance[p].bUSBPath = 1;
            answer = VC_STD_Inquiry(static_cast<uint8_t>(p), inquiry);
            AP_Instance[p].bUSBPath = saved;
        }
        // Only an answer of 1 counts as success; any other value is logged and adds no line, so
        // that port is simply missing from the report.
        if (answer == 1) {
            const std::string line = DumpBridgeLine(p, inquiry);
            // The log keeps the line after its first space. With no space in it, find returns
            // npos, npos + 1 wraps to 0, and the whole line is logged.
            LogPrint("######### - [%d]chipString is %s\n", p, line.substr(line.find(' ') + 1).c_str());
            lines.push_back(line);
        } else {
            LogPrint("######### - VC_STD_Inquiry fail\n");
        }
    }
    return lines;
}

} // namespace

// One time stamp names all three files, so one press of Dump Logs gives a set of files that belong
// together.
void TMainForm::DumpLogsClick() {
    const QDateTime now = QDateTime::currentDateTime();
    // QDateTime's seconds since the epoch go through localtime_r into the std::tm that DumpStamp
    // formats, and the report's date line below uses the same instant.
    const std::time_t t = static_cast<std::time_t>(now.toSecsSinceEpoch());
    std::tm tm{};
    localtime_r(&t, &tm);
    const std::string stamp = DumpStamp(tm);
    const std::filesystem::path dump = std::filesystem::current_path() / "Dump";
    std::error_code ec;
    // An existing folder is not an error here. Any other failure is only held in ec and shows up
    // later as failed image saves and a failed report write.
    std::filesystem::create_directory(dump, ec);

    QScreen* screen = QGuiApplication::primaryScreen();
    // grabWindow(0) takes the whole desktop; with no primary screen a null pixmap goes to
    // SaveImage, which logs that the image could not be taken.
    SaveImage(screen != nullptr ? screen->grabWindow(0) : QPixmap(), dump / ("DumpImage_" + stamp + "_DeskTop.bmp"),
              "desktop");
    // grab() renders only this window, not the desktop behind it.
    SaveImage(grab(), dump / ("DumpImage_" + stamp + "_Tool.bmp"), "window");

    DumpReportInput in;
    const QLocale locale;
    // The date in the locale's short form and the time in its long form, joined by one space.
    in.dateLine =
        (locale.toString(now.date(), QLocale::ShortFormat) + " " + locale.toString(now.time(), QLocale::LongFormat))
            .toStdString();
    in.osName = QSysInfo::prettyProductName().toStdString();
    in.flashIniVersion = gZQGlobal.FlashIniVersion;
    in.gdpVersion = gZQGlobal.GdpVersion;
    in.sysFwVersion = gZQGlobal.SysFwVersion;
    // Each item of the test list goes in with its text and whether it is ticked; when no list is
    // found, the test list stays empty.
    if (auto* list = findChild<QListWidget*>("FunCheckListBox"))
        for (int i = 0; i < list->count(); ++i)
            in.testList.emplace_back(list->item(i)->text().toStdString(), list->item(i)->checkState() == Qt::Checked);
    // At most 44 rows, fewer when the table is shorter. strnlen bounds each name by its field, so
    // a name that fills the field without a terminator is still read within range.
    for (int k = 0; k < 44 && k < kErrorCodeCount; ++k) {
        const ErrorCodeEntry& row = ErrorCodeTable[static_cast<std::size_t>(k)];
        in.itemNames.emplace_back(row.testItemName, strnlen(row.testItemName, sizeof row.testItemName));
    }
    for (const QString& line : CheckErrorList)
        in.checkErrors.push_back(line.toStdString());
    in.bridgeLines = BridgeLines();
    const std::filesystem::path report = dump / ("DumpLogs_" + stamp + ".txt");
    // Only a failed report write reaches the operator as a box; failed images were only logged.
    if (!platform::WriteFileWhole(report, DumpReportText(in)))
        pages::MessageBox(this, "Error", QString::fromStdString("Cannot write " + report.string()),
                          pages::PromptIcon::Error);
}
