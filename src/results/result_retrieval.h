#pragma once
// The retrieval of one drive's sorting results for the result window: a first pass that
// finds the serial and the run settings, the result folder, a second pass over the bad-block
// tables and a third pass that reads every die's pages, grades it, writes its reports and
// fills the result model. It speaks to the window only through RetrievalView, whose calls
// come in the order the window must apply them; it runs on a worker, so the window never
// waits for the drive. Its steps are laid out in retrieval_flow.h.
#include "results/port_worker.h"
#include "results/sorting_result_model.h"
#include "results/tile_board.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Texts of the window that the retrieval writes (one control each).
enum class ResultField : uint8_t {
    ResultFilter_LE,
    ErrorBitTh_Edit1,
    SN_View,
    Total_Time_View,
    OpenCard_TSAD,
    Current_thermal,
    RDTFW_Version_View,
    RDTSetting_GB,
    RDT_Result_View,
    Drive_BB_LabE,
    Drive_Program_LabE,
    Drive_Erase_LabE,
    SsdErrorCode,
    RDT_BadCount_LE,
    Error_Type_cnt_GB,
    // The error-type counters, types 0..10, then their sum.
    ECC_Fail_Thd_View,
    ECC_Fail_View,
    Pg_Fail_View,
    Erase_Fail_View,
    Empty_Page_Fail_View,
    Not_Empty_Fail_View,
    Data_Path_Fail_View,
    Pg_DMA_Timeout_View,
    Read_NAND_Timeout_View,
    Read_DMA_Timeout_View,
    TtPro_Fail_View,
    Total_Fail_View,
};
enum class ResultMemo : uint8_t { RDTSetting_Memo, TestResult_Memo, RRT_Memo };
enum class ResultList : uint8_t { ALLBB_View, Factory_View, RDT_View, BB_infoView };

class RetrievalView {
public:
    virtual ~RetrievalView() = default;
    virtual void SetText(ResultField field, const std::string& text) = 0;
    virtual void ClearMemo(ResultMemo memo) = 0;
    virtual void AddMemoLine(ResultMemo memo, const std::string& line) = 0;
    virtual void ClearList(ResultList list) = 0;
    virtual void AddListRow(ResultList list, const std::vector<std::string>& cells) = 0;
    // RDT_Bad_Shape and SR_Total_Shape.
    virtual void SetDriveShapes(ShapeColour colour) = 0;
    virtual void SetTileShape(uint8_t uiCh, uint8_t uiBk, ShapeColour colour) = 0;
    // red false: the label keeps its template's font colour.
    virtual void SetTileLabel(uint8_t uiCh, uint8_t uiBk, TileLabel label, const std::string& text, bool red) = 0;
    // One die's ECC tab: caption, the per-block values (8192, 250 past the die) with the
    // block count, its histogram and the two max texts.
    virtual void ShowEccDie(int index, const std::string& caption, const std::vector<uint8_t>& values, int n,
                            const std::array<uint16_t, 256>& histogram, const std::string& maxEB,
                            const std::string& maxEBC) = 0;
    // Both compare grids refilled with a zero table of n entries.
    virtual void ClearCompareGrids(int n) = 0;
    // A message box (interactive retrievals only).
    virtual void Message(const std::string& text) = 0;
    // The last call: the board shows LUN 1 from the model (ok) or the window shows its failure.
    virtual void Finished(bool ok) = 0;
};

struct RetrievalRequest {
    uint8_t port = 0;                 // 0-based
    bool interactive = true;          // message boxes and the whole-info step's drive colours
    std::filesystem::path programDir; // where "Sorting_Log" lies
};

// The points a retrieval passes, in its order, where a test may act on the retrieval's
// thread (close the window at an exact step). Each comes after its step is done.
enum class RetrievalStep : uint8_t {
    SerialPage,    // first pass: the serial's whole-info page
    BadBlockTable, // second pass: a die's bad-block table and its AllBB file
    MarkPage,      // third pass, per die: its mark page,
    EndPage,       // end page,
    WholeInfoPage, // whole-info page,
    DieInfoPage,   // die-info page,
    FactoryPages,  // factory run and factory list,
    EccPage,       // ECC page and ECC table,
    ErrorPages,    // the read of its error run,
    DieEnd,        // and its end (sorting log made)
};
struct RetrievalTestPoints {
    // die: the die's place in the visiting order.
    std::function<void(RetrievalStep step, std::size_t die)> atStep;
    // The time the result folder is named by, in place of the time now.
    std::optional<std::time_t> folderTime;
};
// Tests only, while no retrieval runs; each retrieval takes a copy when it starts.
void SetRetrievalTestPoints(RetrievalTestPoints points);

// TRDTDetailForm::ShowSortingResult: 1 when it ran to its end, 0 when it stopped before any
// report was written. The model is reset first; view.Finished is called last.
uint8_t ShowSortingResult(const RetrievalRequest& request, SortingResultModel& model, RetrievalView& view);

// The retrieval on its own thread (a PortWorker that waits for the port's device lock).
// Stop() (also run by the destructor) sets the port's stop flag, joins the thread and clears
// the flag again.
class RetrievalWorker {
public:
    void Start(const RetrievalRequest& request, platform::PortDeviceMutex& deviceLock, SortingResultModel& model,
               RetrievalView& view);
    void Stop() { worker_.Stop(); }
    // Joins a retrieval that has called view.Finished.
    void Join() { worker_.Join(); }
    bool Running() const { return worker_.Running(); }

private:
    PortWorker worker_;
};
