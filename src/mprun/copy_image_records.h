#pragma once
// The copy-image batch's outcome in the run's records: a passed port whose steps all ran gets
// its Copy Image item passed; one whose step failed, or that the batch left out, fails on the
// Copy Image row. With Copy Image ticked the workers leave their MES station logs to the
// run's end, which writes them once the batch has told each port's outcome.
#include "mprun/copy_image.h"
#include "results/mes_station_log.h"
#include "zavuv/usb_topology_record.h"

#include <string>

inline constexpr int kCopyImageRow = 20; // "I00", "Copy Image Fail"
// A passed port's gauge while its copy is still to come (100 once the batch ends its turn).
inline constexpr int kGaugeCopyToCome = 90;

// The port's record after the batch: copied, item passed; else item, error and failure row 20,
// failed and counted as failed.
void MarkCopyImageOutcome(PortDevInfo& rec, bool copied);
// The MES station log of a port whose copy failed: a failed run on the Copy Image row.
void MarkCopyImageFailed(MesLogFields& fields);
// START's refusal when the program folder lacks what the batch needs; empty when all is there.
std::string CopyImageRefusal(const std::filesystem::path& programFolder);
