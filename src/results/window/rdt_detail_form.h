#pragma once
// The per-port sorting-result window: reads one drive's results (on a worker, through the
// RetrievalView calls it applies here in order), shows a tile per die, the bad-block,
// factory and RDT-error lists, counters, run settings and per-block ECC tables, and talks to
// the drive for its NAND IDs and UART pages. Its parts: show, close and the retrieval's end
// (rdt_detail_form.cpp), the die-tile board, LUN panels, detail view and count table
// (rdt_detail_tiles.cpp), the texts, memos and lists the retrieval fills (rdt_detail_views.cpp),
// the ECC tabs (rdt_detail_ecc.cpp) and the Flash ID tab with the UART log (rdt_detail_flash_id.cpp).
// Every read of the drive (the retrieval, the flash IDs, the UART log) runs on a worker bound
// to the port, one at a time; closing the window stops it through the port's stop flag.
#include "results/port_worker.h"
#include "results/result_retrieval.h"
#include "results/window/die_tile_widget.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QTreeWidget;
class EccGridModel;
namespace Ui {
class TRDTDetailForm;
}

class TRDTDetailForm : public QDialog, public RetrievalView {
    Q_OBJECT
public:
    explicit TRDTDetailForm(QWidget* parent = nullptr);
    ~TRDTDetailForm() override;

    // Set by the opener before the modal show.
    QString TitlePrefix;
    int g_nSelectedPort = 1; // 1-based
    platform::PortDeviceMutex* deviceLock = nullptr;

    void FormShow();
    void FormClose();
    bool RetrievalRunning() const;
    // Processes events until the retrieval has finished (tests, screenshots).
    void WaitRetrieval();
    // The flash ID list or the UART log reading the drive; processes events until it has ended.
    bool DriveWorkRunning() const;
    void WaitDriveWork();

    void ShowLunTiles(int lun);
    void DiePanelClick(int n); // Die1_PanelClick .. Die8_PanelClick
    void ShowSortingDetail(int ch, int bk);
    void SR_GB_00Click(QObject* sender);
    void SR_Sample_Panel00Click(QObject* sender);
    void SR_Sample_BitBtnClick(QObject* sender);
    void SR_Return_BtnClick();
    void BBinfo_AllLun_RBClick();
    void BBinfo_RGClick();
    void Save_location_CBoxClick();
    void RDTResultPCtrlChange();
    void GetUartLog_btnClick();
    void ECC_Reflash_btn1Click();
    void EccCounterClick(int index, int kind); // EB_greater/less/equal_btn1Click
    void ReflashTable_btnClick();
    void LoadTableClick(int grid); // LoadTable1_btnClick / LoadTable2_btnClick
    void DBGMessage(const QString& text);
    // ShowECCData, ShowECCTotalData, ShowECC_CompareData.
    void ShowECCData(int index, const std::vector<uint8_t>& values, int n);
    void ShowECCTotalData(int index, const std::array<uint16_t, 256>& histogram, int n);
    void ShowECC_CompareData(int grid, const std::vector<uint8_t>& values, int n);

    // RetrievalView, on the UI thread.
    void SetText(ResultField field, const std::string& text) override;
    void ClearMemo(ResultMemo memo) override;
    void AddMemoLine(ResultMemo memo, const std::string& line) override;
    void ClearList(ResultList list) override;
    void AddListRow(ResultList list, const std::vector<std::string>& cells) override;
    void SetDriveShapes(ShapeColour colour) override;
    void SetTileShape(uint8_t uiCh, uint8_t uiBk, ShapeColour colour) override;
    void SetTileLabel(uint8_t uiCh, uint8_t uiBk, TileLabel label, const std::string& text, bool red) override;
    void ShowEccDie(int index, const std::string& caption, const std::vector<uint8_t>& values, int n,
                    const std::array<uint16_t, 256>& histogram, const std::string& maxEB,
                    const std::string& maxEBC) override;
    void ClearCompareGrids(int n) override;
    void Message(const std::string& text) override;
    void Finished(bool ok) override;

    // Read access for tests and the screenshot.
    Ui::TRDTDetailForm* Form() const { return ui_.get(); }
    QWidget* Tile(int ch, int bk, int control) const;
    const SortingResultModel& Model() const { return *model_; }
    QTableView* EccGrid(int index) const;
    QTableView* HistogramGrid(int index) const;
    QPlainTextEdit* EccMemo(int index) const;
    QLineEdit* EccEdit(int index, int kind) const; // 0 >, 1 <, 2 =
    int EccTabIndex(int index) const;
    int ShownTiles() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What reads the drive now; one at a time.
    enum class DriveWork : uint8_t { None, Retrieval, FlashId, UartLog };
    struct EccPage;
    void BuildEccPages();
    void DestroyTiles();
    QLineEdit* FieldEdit(ResultField f) const;
    QPlainTextEdit* MemoOf(ResultMemo m) const;
    QTreeWidget* ListOf(ResultList l) const;
    void FillBBInfo(bool factory, int layer);
    void SetLunPanelColours(int highlighted);
    // Starts the flash ID list or the UART log on the drive worker, or refuses it with one
    // message (false) when something else reads the drive. prepare runs here once the drive is
    // free and gives the work, which runs on the worker while it holds the port's device lock.
    bool StartDriveWork(DriveWork kind, int port, const std::function<std::function<void()>()>& prepare);
    void RefuseDriveWork(DriveWork kind, int port, const char* holder);
    void DriveWorkEnded(DriveWork kind);
    void RestoreAfterFlashId();

    std::unique_ptr<Ui::TRDTDetailForm> ui_;
    std::unique_ptr<SortingResultModel> model_;
    std::unique_ptr<RetrievalView> queued_;
    RetrievalWorker worker_;
    PortWorker driveWorker_; // the flash ID list and the UART log
    DriveWork work_ = DriveWork::None;
    QString flashIdCaption_; // the caption the flash ID list puts back
    bool closing_ = false;
    TileTemplate template_;
    std::vector<TilePlace> tiles_;
    QWidget* TileControls_[kTileControlCount][kTileChannels][kTileBanks]{};
    std::vector<std::unique_ptr<EccPage>> eccPages_;
    EccGridModel* compare_[2]{};
    std::array<std::vector<uint8_t>, 2> compareTables_;
    QString caption_;
    QLineEdit* errorBitThEdit_ = nullptr;
};

// The program's one instance, created at start-up (null before).
extern TRDTDetailForm* RDTDetailForm;
// g_DetailPort: the 0-based port of the window, set at show.
extern int g_DetailPort;

// Opens the window modally for a 0-based port with the port's device lock (the caller holds
// the program's busy state).
void ShowRDTDetail(QWidget* owner, int port, const QString& titlePrefix, platform::PortDeviceMutex& deviceLock);
