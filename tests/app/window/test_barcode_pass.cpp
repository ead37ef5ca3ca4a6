// A discovery pass asks the bar-code window once for each port without a serial number; what
// the operator scans lands in that port's record and table slot.
#include "app/discovery_pass.h"
#include "app/main_form_services_adapter.h"
#include "dialogs/barcode_input_form.h"
#include "sim/sim_scenario.h"
#include "window_fixture.h"
#include "zavuv/usb_topology_record.h"

#include <QLineEdit>
#include <QTimer>
#include <optional>

namespace {

// Loads a simulated line of one root bus, a three-port hub "front" on its port 1, and drives d1 to
// d3 on the hub's ports 1 to 3, then installs that fixture and the adapter as the window's
// services.
class BarcodePassTest : public WindowTest {
protected:
    BarcodePassTest() {
        std::string s = "[root usb1]\nports = 1\nkind = usb2\n[hub front]\non = usb1:1\nports = 3\n";
        for (int p = 1; p <= 3; ++p)
            s += "[drive d" + std::to_string(p) + "]\non = front:" + std::to_string(p) +
                 "\nfront = sata-bridge\nbridge = 7\nmode = loader\n";
        std::string error;
        scenario_ = sim::LoadScenario(s, error);
        EXPECT_TRUE(scenario_ != nullptr) << error;
        installed_.emplace(scenario_->Fixture());
        InstallServices(&services_);
    }
    ~BarcodePassTest() override {
        // Undone in the reverse order of the constructor: services first, then the simulated
        // fixture.
        InstallServices(nullptr);
        installed_.reset();
    }
    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
    MainFormServicesAdapter services_;
};

TEST_F(BarcodePassTest, APassPromptsEachPort) {
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->Timer129()->stop();
    TBarcodeInputBoxForm barcode;
    // The global prompt points at this local dialog only until the pass ends; it is cleared before
    // the dialog goes out of scope.
    BarcodeInputBoxForm = &barcode;
    AP_INIState.EnBarCode = 1;
    AP_INIState.BarCodeInputMode = 0;
    AP_INIState.EnORVEXWWN = 0;

    // The operator: scans "SN-<port>" into each prompt as it opens.
    std::vector<int> asked;
    QTimer operatorHand;
    // Plays the operator: every 5 ms, a visible prompt has its port noted and "SN-<port>" entered
    // and accepted; a hidden one is left alone.
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (!barcode.isVisible())
            return;
        asked.push_back(barcode.m_SelectedPort);
        EXPECT_EQ(barcode.windowTitle().toStdString(),
                  "Please Input the SN(Port" + std::to_string(barcode.m_SelectedPort) + ")");
        barcode.Edit()->setText(QStringLiteral("SN-%1").arg(barcode.m_SelectedPort));
        barcode.OKButtonClick();
    });
    operatorHand.start(5);
    // The count before the pass, so the wait below ends only after exactly one more pass has
    // finished and none is running.
    const int passes = form->DiscoveryPasses();
    form->EnumUSBDevice();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryPasses() == passes + 1 && !form->PassInProgress(); }));
    operatorHand.stop();
    BarcodeInputBoxForm = nullptr;

    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
    // Port p+1 of the prompt lands at index p of both the record and the table.
    for (int p = 0; p < 3; ++p) {
        const std::string want = "SN-" + std::to_string(p + 1);
        EXPECT_EQ(std::string(gPortDevInfo[p].sSerialNumber), want);
        EXPECT_EQ(std::string(gZQGlobal.PortSN[p]), want);
    }
}

} // namespace
