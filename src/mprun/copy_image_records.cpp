/*
 * Records the copy-image batch's outcome for each port in its record and its MES log fields, and
 * builds START's refusal text from what CopyImageMissingFiles reports.
 */
#include "mprun/copy_image_records.h"

#include "mprun/port_run_fields.h"

void MarkCopyImageOutcome(PortDevInfo& rec, bool copied) {
    if (copied) {
        rec.nItemStatus[kCopyImageRow] = 1;
        return;
    }
    // A failure sets the item, the error code, the failure row, the execute status and the port
    // result, so the port reads as failed wherever its record is read.
    rec.nItemStatus[kCopyImageRow] = -1;
    rec.nErrorCode = kCopyImageRow;
    SetPortFailItem(rec, kCopyImageRow);
    rec.nExecuteStatus = -1;
    SetPortResult(rec, -1);
}

void MarkCopyImageFailed(MesLogFields& fields) {
    fields.runFail = true;
    fields.errorRow = kCopyImageRow;
}

std::string CopyImageRefusal(const std::filesystem::path& programFolder) {
    const std::vector<std::string> missing = mprun::CopyImageMissingFiles(programFolder);
    if (missing.empty())
        return {};
    std::string list;
    for (const std::string& name : missing)
        list += (list.empty() ? "" : ", ") + name;
    return "Copy Image needs " + list + " in the program folder " + programFolder.string() + "!";
}
