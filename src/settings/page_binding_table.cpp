/*
 * Binds each settings-page control, by its object name, to a byte range in one of three global
 * records: AP_INIState, AP_RDT_Param or AP_FwSet. Each row of the constant table gives the control
 * name, how the value is edited and shown, which refresh step fills it, whether it flows both ways
 * or only into the record, a number column, and a TellingRow tag that marks special rows. Field
 * references are fixed at compile time: AP_INIState ones by name through the layout table, the
 * other two records through offsetof and sizeof. Callers find a row with FindPageBinding or walk
 * PageBindings, then pass its field reference to PageFieldAddress, LoadPageField,
 * LoadPageFieldSigned or StorePageField, which all resolve it as record base plus offset.
 */
#include "settings/page_binding_table.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "records/ap_inistate_layout.h"
#include "records/records.h"

namespace settings {

namespace {

// AP_INIState fields by their layout name; a name the layout lacks does not compile.
consteval PageFieldRef IniAt(std::string_view name, std::size_t element) {
    // Scans the layout entries in order and takes the first whose name matches. The reference
    // starts element bytes past that field's offset and is one byte wide, so the rows CHMAP0_CB to
    // CHMAP3_CB cover bytes 0 to 3 of bCHMP_CB, and CEMAP0_CB to CEMAP7_CB cover bytes 0 to 7 of
    // bCEMP_CB. element counts bytes, not elements of the field's type, and it is not compared
    // with the field's size here, so each caller's index must stay inside the field. Because the
    // function is consteval, the whole scan runs during compilation and the table holds only
    // finished offsets.
    for (const auto& f : kAPINIStateLayout)
        if (f.name == name)
            return {PageRecord::INIState, name, f.offset + element, 1};
    // A throw reached during constant evaluation makes the call fail to be a constant expression.
    // Since a consteval call must be one, the build stops at the offending table row, and no
    // exception can reach run time.
    throw std::logic_error("no such AP_INIState field");
}
// Same lookup as IniAt, but the reference spans the field's full recorded size, so a multi-byte
// counter or a text buffer is covered as a whole. LoadPageField and StorePageField cap their copy
// at 8 bytes, so for any field wider than that, only its leading 8 bytes move through those two
// functions.
consteval PageFieldRef Ini(std::string_view name) {
    // The first match wins, so the layout table's own order decides which entry is used if a name
    // were ever listed twice.
    for (const auto& f : kAPINIStateLayout)
        if (f.name == name)
            return {PageRecord::INIState, name, f.offset, f.size};
    // As in IniAt, an unknown name becomes a compile error at the row that uses it.
    throw std::logic_error("no such AP_INIState field");
}
// Builds a reference into AP_RDT_Param_T from a member identifier. #name turns the identifier into
// the row's name text, offsetof gives the byte position and sizeof on the member gives the width,
// so the reference always follows the struct's current layout. A misspelled member fails to
// compile, which gives these rows the same guard that Ini gets from the layout lookup. The width
// is the member type's own size, so a flag kept in a wider member is loaded and stored at that
// full width.
#define RDT(name)                                                                                                      \
    PageFieldRef {                                                                                                     \
        PageRecord::RdtParam, #name, offsetof(AP_RDT_Param_T, name), sizeof(AP_RDT_Param_T::name)                      \
    }
// Same construction as RDT but over AP_FwSet_T. PageFieldAddress pairs the FwSet tag with the
// AP_FwSet object, so a reference built here is only meaningful against that object. Across the
// table, the show column follows the kind: Hex rows use Hex4, Hex8 or HexBare; Number rows use
// Unsigned or Signed; Number64 and NumberU32 rows use Unsigned; Flag, Index, Text and Telling rows
// use None.
#define FW(name)                                                                                                       \
    PageFieldRef {                                                                                                     \
        PageRecord::FwSet, #name, offsetof(AP_FwSet_T, name), sizeof(AP_FwSet_T::name)                                 \
    }

// clang-format off
constexpr PageBinding kRows[] = {
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::FlashIdMask},
    {"LabeledEditECCThreshold", PageKind::Number, Ini("ucFlashTestDataPathThreshold"), PageShow::Unsigned, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::None},
    {"Sweep_Loop_LE", PageKind::Number, Ini("dwNandSweepLoop"), PageShow::Signed, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::None},
    {"Sweep_blk_LE", PageKind::Number, Ini("dwNandSweepBLK"), PageShow::Signed, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::None},
    {"Sweep_TH_LE", PageKind::Number, Ini("ucNandSweepThreshold"), PageShow::Unsigned, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::None},
    {"MaxLBAValue", PageKind::Number64, Ini("SetMaxLBAValue"), PageShow::Unsigned, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::None},
    {"ModelNumberLabeledEdit", PageKind::Text, Ini("CheckModelNumberValue"), PageShow::None, RefreshStep::IdToUid, PageDirection::ToRecord, 40, TellingRow::None},
    {"FirmwareVersionLabeledEdit", PageKind::Text, Ini("CheckFirmwareVersionValue"), PageShow::None, RefreshStep::IdToUid, PageDirection::ToRecord, 8, TellingRow::None},
    {"ModelNumLabeledEdit", PageKind::Text, Ini("ModelNum"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 40, TellingRow::None},
    {"FirmwareVerLabeledEdit", PageKind::Text, Ini("FirmwareVer"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 8, TellingRow::None},
    {"SerialNumLabeledEdit", PageKind::Text, Ini("SerialNum"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 20, TellingRow::None},
    {"SerialNum_StringEdit", PageKind::Text, Ini("SerialNum_String"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 21, TellingRow::None},
    {"End_SerialNumLabeledEdit", PageKind::Text, Ini("EndSerialNum"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 21, TellingRow::None},
    {"Mount_Time_LE", PageKind::Text, Ini("sMPTimebitmap"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 21, TellingRow::None},
    {"SNLengthSpinEdit", PageKind::Number, Ini("iSNLength"), PageShow::Unsigned, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::SNInput},
    {"OUILabeledEdit", PageKind::Text, Ini("OUI"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 6, TellingRow::None},
    {"UIDLabeledEdit", PageKind::Text, Ini("UID"), PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 9, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::IdToUid, PageDirection::Both, 0, TellingRow::UIDInput},
    {"CHMAP0_CB", PageKind::Flag, IniAt("bCHMP_CB", 0), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CHMAP1_CB", PageKind::Flag, IniAt("bCHMP_CB", 1), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CHMAP2_CB", PageKind::Flag, IniAt("bCHMP_CB", 2), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CHMAP3_CB", PageKind::Flag, IniAt("bCHMP_CB", 3), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP0_CB", PageKind::Flag, IniAt("bCEMP_CB", 0), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP1_CB", PageKind::Flag, IniAt("bCEMP_CB", 1), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP2_CB", PageKind::Flag, IniAt("bCEMP_CB", 2), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP3_CB", PageKind::Flag, IniAt("bCEMP_CB", 3), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP4_CB", PageKind::Flag, IniAt("bCEMP_CB", 4), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP5_CB", PageKind::Flag, IniAt("bCEMP_CB", 5), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP6_CB", PageKind::Flag, IniAt("bCEMP_CB", 6), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CEMAP7_CB", PageKind::Flag, IniAt("bCEMP_CB", 7), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::MPCounts},
    {"LabE_tprogThreshold", PageKind::Hex, Ini("wAssignBLK"), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckPower_BLK_labE", PageKind::Hex, Ini("wCP_AssignBLK"), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckPower_End_BLK_labE", PageKind::Hex, Ini("wCP_AssignEndBLK"), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Check_M26N28_BLK_LabE", PageKind::Hex, Ini("wCheckM26N28AssignBLK"), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::FlashCombos, PageDirection::Both, 0, TellingRow::FlashCombos},
    {"DefectBlockRatioLabeledEdit", PageKind::Number, Ini("DefRatio"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"DOZ_CB_Threshold_LabEdit", PageKind::Number, Ini("bCB_Threshold"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::Preformat},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::PairPage},
    {"Download_ScanFactoryBadCB", PageKind::Flag, RDT(EnScanFactoryBad), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Download_EraseAlCB", PageKind::Flag, RDT(EnEraseAll), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Download_OBJ_NANDTestLoopCBox", PageKind::Flag, RDT(EnNANDTest), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Download_OBJ_FastSortCBox", PageKind::Flag, RDT(FastRDTSort), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"bLED_OP_CB", PageKind::Flag, RDT(bLED_OP), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SkipErase_CB", PageKind::Flag, RDT(SkipEraseStatus), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SkipPro_CB", PageKind::Flag, RDT(SkipProgStatus), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SuperDie_CB", PageKind::Flag, RDT(RDTStop), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::TestBB},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::NandLoops},
    {"Download_ePatternRunTime", PageKind::Number, RDT(NANDTestTime), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Download_cbSetRunTime", PageKind::Flag, RDT(EnRDTSetRunTime), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RDT_Read_Loop_LabE", PageKind::Number, RDT(ReadLoop), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RDT_SLCRead_Loop_LabE", PageKind::Number, RDT(SLCReadLoop), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RunningDelay_LE", PageKind::Number, RDT(DelaySectoRun), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Block_RW_RG", PageKind::Index, RDT(Block_RW), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SLCPageLevel_CB", PageKind::Index, RDT(SLC_CustomPageLevel), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"TLCPageLevel_CB", PageKind::Index, RDT(TLC_CustomPageLevel), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FullBU_S_LE", PageKind::Number, RDT(CustomFullBlockUStar), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FullBU_E_LE", PageKind::Number, RDT(CustomFullBlockUEnd), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::SNSource},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::WWNSource},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::IDEMACheck},
    {"RWTestPercentageEdit", PageKind::Number, Ini("RWTestPercentageValue"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RWTestPercentageCycleEdit", PageKind::Number, Ini("RWTestPercentageCycleValue"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"WTestFullCycleEdit", PageKind::Number, Ini("WTestFullCycleValue"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RWTestFullCycleEdit", PageKind::Number, Ini("RWTestFullCycleValue"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckTemperatureValueLabeledEdit", PageKind::Number, Ini("CheckMaxTemperatureValue"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"PartitionCountLabeledEdit", PageKind::Number, Ini("PartitionCount"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SNLengthLabeledEdit", PageKind::Number, Ini("SnCheckLength"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::SataSpeed},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::SmartAttrs},
    {"CheckFlashID_CB", PageKind::Flag, Ini("bCheckFlashID"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckCHCEComp_CB", PageKind::Flag, Ini("bCheckCHCE"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckVID_CB", PageKind::Flag, Ini("bCheckVID"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckUNIC_CB", PageKind::Flag, Ini("bCheckUNIC"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckGPIO_CB", PageKind::Flag, Ini("CheckGPIO"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FIT_Reset_CB", PageKind::Flag, Ini("bCheckNandReset"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FIT_SecBuf_CB", PageKind::Flag, Ini("bCheckSectorBuf"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FIT_ECC_CB", PageKind::Flag, Ini("bCheckECCEngine"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FIT_DataPath_CB", PageKind::Flag, Ini("bCheckDataPath"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FIT_NandSweep_CB", PageKind::Flag, Ini("bEnNandSweep"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ChecktPro_CB", PageKind::Flag, Ini("bChecktProg"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Check_Intel_M26N28_CB", PageKind::Flag, Ini("bCheckM26N28"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Select_M26N28_RG", PageKind::Index, Ini("bSelectM26N28"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"DramTypeComboBox", PageKind::Index, Ini("bDramProfile"), PageShow::None, RefreshStep::Dram, PageDirection::Both, 0, TellingRow::None},
    {"CheckPower_Erase_labE", PageKind::Number, Ini("wCP_Erase_TH"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckPower_Pro_labE", PageKind::Number, Ini("wCP_Pro_TH"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckPower_Read_labE", PageKind::Number, Ini("wCP_Read_TH"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SNPatternLabeledEdit", PageKind::Text, Ini("SnCheckPattern"), PageShow::None, RefreshStep::Main, PageDirection::Both, 20, TellingRow::None},
    {"SNMaskLabeledEdit", PageKind::Text, Ini("SnCheckMask"), PageShow::None, RefreshStep::Main, PageDirection::Both, 20, TellingRow::None},
    {"WWNPatternLabeledEdit", PageKind::Text, Ini("WWNCheckPattern"), PageShow::None, RefreshStep::Main, PageDirection::Both, 16, TellingRow::None},
    {"WWNMaskLabeledEdit", PageKind::Text, Ini("WWNCheckMask"), PageShow::None, RefreshStep::Main, PageDirection::Both, 16, TellingRow::None},
    {"RemapCheckBox", PageKind::Flag, Ini("RemapEnable"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ExtendBlockCheckBox", PageKind::Flag, Ini("enExtendBlock"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SortDA_CB", PageKind::Flag, Ini("bTestSwitchMode"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"CheckFP_CB", PageKind::Flag, Ini("bCheckFlashParam"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"DramOnBoard_CB", PageKind::Flag, Ini("bDramOnboard"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Unbalance_CB", PageKind::Flag, Ini("bUnbalance"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"QDP_CB", PageKind::Flag, Ini("bQDP"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Intel_B0KB_CB", PageKind::Flag, Ini("bEnIntelB0KB"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Intel_M26_CB", PageKind::Flag, Ini("bEnIntelM26ToN28"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Intel_NandType_RG", PageKind::Index, Ini("bIntelN28Type"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SN_BarCode_CB", PageKind::Flag, Ini("EnBarCode"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"WWN_BarCode_CB", PageKind::Flag, Ini("EnBarCodeWWN"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Mount_Time_CB", PageKind::Flag, Ini("bSNMountTime"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Del_Partition_CB", PageKind::Flag, Ini("EnDeleteVolumeBeforeMP"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"En_EndSN_CB", PageKind::Flag, Ini("bEndSN"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SelectTMCType_CB", PageKind::Index, FW(Set_Timingmode), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"NurbStation_CB", PageKind::Index, Ini("NurbStation"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ChangeID_CB", PageKind::Index, Ini("bChangeSD_ID"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"limit_SATA_Speed", PageKind::Index, Ini("bLimitSATASpeed"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ConnectorType_RG", PageKind::Index, Ini("bConnectorType"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"External_type_CB", PageKind::Index, FW(ExThermalSensorType), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::Thermal},
    {"MaxThermal_LabEdit", PageKind::Number, Ini("bMaxThermal"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::Thermal},
    {"CurThermal_LabEdit", PageKind::Number, Ini("bCurThermal"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::Thermal},
    {"MinThermal_LabEdit", PageKind::Number, Ini("bMinThermal"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::Thermal},
    {"Internal_thermal_value_edit", PageKind::Number, Ini("bInternalThermal"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Internal_thermal_Maxvalue_edit", PageKind::Number, Ini("bInternalMaxThermal"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Internal_thermal_Minvalue_edit", PageKind::Number, Ini("bInternalMinThermal"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Internal_thermal_Scale_edit", PageKind::Number, Ini("bInternalScale"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"throttle_high_LabE", PageKind::Number, Ini("bthrottle_lv_high"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"throttle_mid_LabE", PageKind::Number, Ini("bthrottle_lv_mid"), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"PureMLC_CB", PageKind::Flag, Ini("bEnPureMLC"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"DisableC2_CheckBox", PageKind::Flag, Ini("bDisableSmartC2"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"PureSLC_CB", PageKind::Flag, Ini("bEnPureSLC"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"PureTLC_CB", PageKind::Flag, Ini("bEnPureTLC"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"DisableHIPM_CB", PageKind::Flag, Ini("bDisableHIPM"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"DisableDIPM_CB", PageKind::Flag, Ini("bDisableDIPM"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnablePLD_ChB", PageKind::Flag, Ini("bEnPLD"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnablePLP_ChB", PageKind::Flag, Ini("bEnPLP"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnableWP_ChB", PageKind::Flag, Ini("WriteProtectAbort"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnableQE_ChB", PageKind::Flag, Ini("QuickErase"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnableAES_ChB", PageKind::Flag, Ini("bEnAES"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnableTCG_ChB", PageKind::Flag, Ini("bEnOPAL"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Enable_DS_ChB", PageKind::Flag, Ini("enDeviceSleep"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"En_VD_CB", PageKind::Flag, Ini("bEnVirtualDieRaid"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"KeepEraseCount_CB", PageKind::Flag, Ini("enKeepEraseCount"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"KeepSMARTInfo_CB", PageKind::Flag, Ini("enKeepSmartInfo"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnCustomSMART", PageKind::Flag, Ini("EnCustom_SMART"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnSMART05Chkbox", PageKind::Flag, Ini("EnSmart05Enable"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnSMARTC4Chkbox", PageKind::Flag, Ini("EnSmartC4Enable"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnSMARTC7Chkbox", PageKind::Flag, Ini("EnSmartC7Enable"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SMART05C4C7Chkbox", PageKind::Flag, Ini("EnSmartDisplayRawDataEnable"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnSMARTA9Chkbox", PageKind::Flag, Ini("EnSmartA9Enable"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SATA_Para_CB", PageKind::Flag, Ini("bSATAPara_Customer"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Reset_smart_CB", PageKind::Flag, Ini("EnResetSmart"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Set_smart_CB", PageKind::Flag, Ini("EnSetSmart"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SW_THR_Auto_CB", PageKind::Flag, Ini("EnSwThrAuto"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EnableSDML_CB", PageKind::Flag, Ini("bEnSDML_UI"), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::LedFeature},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::LedTimes},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::PatternFeature},
    {"LabeledEdit7", PageKind::Hex, RDT(Test_Pattern_Value1), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"LabeledEdit8", PageKind::Hex, RDT(Test_Pattern_Value2), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"LabeledEdit9", PageKind::Hex, RDT(Test_Pattern_Value3), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"LabeledEdit10", PageKind::Hex, RDT(Test_Pattern_Value4), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"LabeledEdit11", PageKind::Hex, RDT(Test_Pattern_Value5), PageShow::Hex4, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RefineLDPC_TH_CB", PageKind::Flag, RDT(EnRefineLDPCTh), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"AssignLDPCTH_LE", PageKind::Number, RDT(SetRefineLDPCTh), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"EntProgTh_CB", PageKind::Flag, RDT(EntProgTh), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"SLCtProgTh_LE", PageKind::Number, RDT(tProgThreshold), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"TLCtProgTh_LE", PageKind::Number, RDT(TLCtProgThreshold), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RDTLDPC1LabE", PageKind::Number, RDT(LDPCTLCThreshold), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RDTLDPC2LabE", PageKind::Number, RDT(LDPCSLCThreshold), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RDTLDPC3LabE", PageKind::Number, RDT(LDPCMLCThreshold), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RDTLDPC4LabE", PageKind::Number, RDT(LDPCSLC_MThreshold), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ReadPlaneMaxLabE", PageKind::Number, RDT(wRdtMaxReadFailBlock), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"BadPlaneLabE", PageKind::Number, RDT(wRdtMaxBadBlockPerPlane), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FBadDieLabE", PageKind::Number, RDT(RdtMaxFactoryBadBlockPerDie), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"PgPlaneMaxLabE", PageKind::Number, RDT(wRdtPgFailPerPlane), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ErPlaneMaxLabE", PageKind::Number, RDT(wRdtEraseFailPerPlane), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"BadDieLabE", PageKind::Number, RDT(wRdtMaxBadBlockPerDie), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"BadDriveLabE", PageKind::Number, RDT(wRDTBadperDrive), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"PgDriveMaxLabE", PageKind::Number, RDT(ProgramBadperDrive), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"ErDriveMaxLabE", PageKind::Number, RDT(EraseBadperDrive), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Bad_Block_Threshold_CB", PageKind::Flag, RDT(BBTh_Bytool), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Retry_CB", PageKind::Index, RDT(Retrytype), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"RetryTable_index_CB", PageKind::Index, RDT(RetryTableIndex), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"FullincludeEasy_CB", PageKind::Flag, RDT(FRetryindERetry), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Advance_TH_CB", PageKind::Flag, RDT(Advance_TH), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"AdjustBBThreshold_CB", PageKind::Flag, RDT(AdjustBBThreshold), PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::AdvancedThresholds},
    {"Adv_LB1_LabE", PageKind::Number, RDT(wAdvLB1), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Adv_LB2_LabE", PageKind::Number, RDT(wAdvLB2), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Adv_PF_LabE", PageKind::Number, RDT(wAdvPF), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Adv_TP1_LabE", PageKind::Number, RDT(wAdvTP1), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"Adv_TP2_LabE", PageKind::Number, RDT(wAdvTP2), PageShow::Unsigned, RefreshStep::Main, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::ResultFilter},
    {"ManufactureID_LabEd", PageKind::Hex, Ini("wManufactureID"), PageShow::Hex4, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"ProductionID_LabEd", PageKind::Hex, Ini("wProductionID"), PageShow::Hex4, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"HSPDCapacity_LabEd", PageKind::Number, Ini("wHSPDCapacity"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"DCO_LabEd", PageKind::Number, Ini("wDCO_SYS"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"HSPD_BLK_Qnty_LabEd", PageKind::Number, Ini("wHSPDC_BLKQnty"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::HspdFixRation},
    {"FW_BLK_Qnty_LabEd", PageKind::Number, Ini("wFW_BLKQnty"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"QBT_Qnty_LabEd", PageKind::Number, Ini("bQBT_Qnty"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"RmpPartialTHR_LabE", PageKind::Number, Ini("RmpPartialTHR"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"FW_SWL_LabEd", PageKind::Number, Ini("wSWLThreshold"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"FW_Cuttype_LabEd", PageKind::Number, Ini("bcut_type"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"def_percentage_LabEd", PageKind::Number, Ini("wdef_percentage"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"RefreshFreq_LabEd", PageKind::Number, Ini("bRefreshFreq"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"FW_SWECThreshold_LabEd", PageKind::Number, Ini("wswith_ec_Threshold"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"LPS_LabEd", PageKind::Number, Ini("bLPS"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"HeaderBlockRefreshThreshold_LabEd", PageKind::Number, Ini("wHeaderBlockRefreshThreshold"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"CloseBlockRefreshThreshold_LabEd", PageKind::Number, Ini("wCloseBlockRefreshThreshold"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"CodeBlockThreshold_LabEd", PageKind::Number, Ini("wCodeBlockThreshold"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"GoodSuperBlocknum_LabEd", PageKind::Number, Ini("wGoodSuperBlocknum"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"ECNT_TH_0_Lbed", PageKind::Number, Ini("wecnt_thrshd0"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"ECNT_TH_1_Lbed", PageKind::Number, Ini("wecnt_thrshd1"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"ECNT_TH_2_Lbed", PageKind::Number, Ini("wecnt_thrshd2"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"ECNT_TH_3_Lbed", PageKind::Number, Ini("wecnt_thrshd3"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"throttle_dies_LabE", PageKind::Number, Ini("bthrottle_max_dies"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"throttle_hyst_LabE", PageKind::Number, Ini("bthrottle_HYST"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"Read_disturb_pc_LE", PageKind::Hex, Ini("dwRead_Disturb_pc"), PageShow::HexBare, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"Read_disturb_LE", PageKind::Number, Ini("dwRead_Disturb"), PageShow::Signed, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"NormalFactor_LE", PageKind::Number, Ini("wNormalFactor"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"wEnter_PLD_time_LE", PageKind::Number, Ini("wEnter_PLD_time"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"LDPC_RETH_1_Lbed", PageKind::Number, FW(LDPCRate1ReadEmptyThreshold), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"LDPC_RETH_2_Lbed", PageKind::Number, FW(LDPCRate2ReadEmptyThreshold), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"LDPC_RETH_3_Lbed", PageKind::Number, FW(LDPCRate3ReadEmptyThreshold), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"LDPC_RETH_4_Lbed", PageKind::Number, FW(LDPCRate4ReadEmptyThreshold), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"EnPagetProgTh_CB", PageKind::Flag, RDT(EnPagetProgTh), PageShow::None, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::SpecialTestCase},
    {"PagetProgTh_LabEdit", PageKind::Number, RDT(TLCtProgThAssigmPage), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"StartPagetProg_labE", PageKind::Number, RDT(TLCtProgPageStart), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"EndPagetProg_labE", PageKind::Number, RDT(TLCtProgPageEnd), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"PECycle_CB", PageKind::Flag, RDT(EnPECycle), PageShow::None, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"PECycle_S_LE", PageKind::Number, RDT(PEBlockUStart), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"PECycle_E_LE", PageKind::Number, RDT(PEBlockUEnd), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"EnFastBLKCheck_CB", PageKind::Flag, RDT(EnFastBlockCheck), PageShow::None, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"FastBLKLoop_LE", PageKind::Number, RDT(FastBlockCheckLoop), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"FastBLKCSBits_LE", PageKind::Number, RDT(FastBlock_CSBits), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"EnSSC_CB", PageKind::Flag, Ini("bEnSSC"), PageShow::None, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"G1_Emphasis_LabE", PageKind::Hex, Ini("dwG1_Emphasis"), PageShow::Hex8, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"G1_Amplitude_LabE", PageKind::Hex, Ini("dwG1_Amplitude"), PageShow::Hex8, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"G2_Emphasis_LabE", PageKind::Hex, Ini("dwG2_Emphasis"), PageShow::Hex8, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"G2_Amplitude_LabE", PageKind::Hex, Ini("dwG2_Amplitude"), PageShow::Hex8, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"G3_Emphasis_LabE", PageKind::Hex, Ini("dwG3_Emphasis"), PageShow::Hex8, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"G3_Amplitude_LabE", PageKind::Hex, Ini("dwG3_Amplitude"), PageShow::Hex8, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"EQ_Step_LE", PageKind::Number, Ini("bEQ_Step"), PageShow::Unsigned, RefreshStep::FwRd, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::SmartBitmap},
    {"Smart_0C_edit", PageKind::NumberU32, Ini("dwSmart_0C_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_C0_edit", PageKind::NumberU32, Ini("dwSmart_C0_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_09_edit", PageKind::NumberU32, Ini("dwSmart_09_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_E9_edit", PageKind::NumberU32, Ini("dwSmart_E9_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_EA_edit", PageKind::NumberU32, Ini("dwSmart_EA_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_F1_edit", PageKind::NumberU32, Ini("dwSmart_F1_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_F2_edit", PageKind::NumberU32, Ini("dwSmart_F2_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_A8_edit", PageKind::NumberU32, Ini("dwSmart_A8_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_B1_edit", PageKind::NumberU32, Ini("dwSmart_B1_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Smart_05_edit", PageKind::NumberU32, Ini("dwSmart_05_Value"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"RDT_Bin_CB", PageKind::Flag, RDT(RDT_Bin), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin1_CB", PageKind::Flag, RDT(Level1_Bin), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin2_CB", PageKind::Flag, RDT(Level2_Bin), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin3_CB", PageKind::Flag, RDT(Level3_Bin), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin4_CB", PageKind::Flag, RDT(Level4_Bin), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin5_CB", PageKind::Flag, RDT(Level5_Bin), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin1_Edit", PageKind::Number, RDT(Level1_Value), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin2_Edit", PageKind::Number, RDT(Level2_Value), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin3_Edit", PageKind::Number, RDT(Level3_Value), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin4_Edit", PageKind::Number, RDT(Level4_Value), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"Bin5_Edit", PageKind::Number, RDT(Level5_Value), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"KT_LBBThershold_LabE", PageKind::Number, Ini("KT_LBBTh"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"KT_PFThershold_LabE", PageKind::Number, Ini("KT_PFTh"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"KT_EFThershold_LabE", PageKind::Number, Ini("KT_EFTh"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"KT_ECCThershold_LabE", PageKind::Number, Ini("KT_ECCTh"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"KT_FBBThershold_LabE", PageKind::Number, Ini("KT_FBBTh"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"DeviceConut_LabE", PageKind::Number, Ini("bDeviceCount"), PageShow::Unsigned, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"EnSaveDiskResult_CB", PageKind::Flag, RDT(EnSaveDiskResult), PageShow::None, RefreshStep::Tail, PageDirection::Both, 0, TellingRow::None},
    {"", PageKind::Telling, {}, PageShow::None, RefreshStep::Main, PageDirection::Both, 0, TellingRow::ShowOnly},
};
// clang-format on
#undef RDT
#undef FW

} // namespace

// Returns a view over the whole constant table in its written order, including the Telling rows
// with their empty names and empty field references. The array has static storage, so the span
// never dangles. Rows are mostly grouped by refresh step (IdToUid, then Main, FwRd and Tail), but
// the steps do not form one run each: the FlashCombos row sits between Main rows, and the closing
// ShowOnly row is marked Main although it follows every Tail row. A caller that wants the rows of
// one step must therefore filter on the step field rather than on position.
std::span<const PageBinding> PageBindings() {
    // The array converts to the span implicitly, and its length comes from the initializer, so
    // adding or removing a row needs no count changed in this file. Every row uses
    // PageDirection::Both except ModelNumberLabeledEdit and FirmwareVersionLabeledEdit, which are
    // ToRecord. The number column is nonzero only on Text rows, where it runs from 6 to 40.
    return kRows;
}

// Walks the table front to back and returns the first non-Telling row whose object name equals the
// argument, or nullptr when none does. Telling rows are skipped by kind, not by name. Every
// Telling row has an empty name and no other row does, so an empty argument always gives nullptr.
// Rows that carry a TellingRow tag but another kind are still found here, such as
// MaxThermal_LabEdit, CurThermal_LabEdit and MinThermal_LabEdit, which are Number rows tagged
// Thermal. Several names, such as SuperDie_CB, RmpPartialTHR_LabE and EnSMART05Chkbox, also appear
// in PlainOptionRows bound to the same field, so a change to one of those fields touches both
// tables.
const PageBinding* FindPageBinding(std::string_view objectName) {
    // The scan is linear over the whole table, and the name comparison is exact, character by
    // character, with no case folding.
    for (const auto& row : kRows)
        if (row.kind != PageKind::Telling && row.objectName == objectName)
            return &row;
    // An unknown name, or one that belongs only to a Telling row, ends here. A non-null result
    // points into the static table and stays valid for the program's life.
    return nullptr;
}

// Turns a reference into a pointer by taking the byte address of the record its tag names and
// adding the reference's offset. The result points into a global object, so writes through it
// change the live settings at once. No width or bounds check happens here; the offset is added as
// it stands, so correctness rests on the compile-time table.
std::uint8_t* PageFieldAddress(const PageFieldRef& ref) {
    // The switch lists each PageRecord value. INIState, and any value outside the three, falls
    // through to the AP_INIState base after the switch, which also keeps every path returning a
    // pointer.
    switch (ref.record) {
    case PageRecord::RdtParam:
        // Casting to a byte pointer makes the offset count bytes, whatever the record's member
        // types: offset 4 on a record at address A yields A + 4.
        return reinterpret_cast<std::uint8_t*>(&AP_RDT_Param) + ref.offset;
    case PageRecord::FwSet:
        // Same arithmetic over AP_FwSet, the object whose type the FW references were built
        // against.
        return reinterpret_cast<std::uint8_t*>(&AP_FwSet) + ref.offset;
    case PageRecord::INIState:
        break;
    }
    // AP_INIState offsets come from kAPINIStateLayout, not from offsetof. That layout table and
    // the real AP_INIState_T must agree for this address to land on the named field.
    return reinterpret_cast<std::uint8_t*>(&AP_INIState) + ref.offset;
}

// Reads a field as an unsigned value by copying it into the start of a zeroed 64-bit integer. On a
// little-endian host, a 2-byte field holding 0x1234 comes back as 0x1234 with the upper six bytes
// zero, and a 1-byte 0xFF comes back as 255, not -1. A width of 0 copies nothing and returns 0.
std::uint64_t LoadPageField(const PageFieldRef& ref) {
    // Zeroing first is what makes narrow fields zero-extend; the bytes the copy does not reach
    // stay 0.
    std::uint64_t v = 0;
    // memcpy rather than a typed read, so the field's alignment and type do not matter. The cap at
    // 8 keeps the copy inside v, and a wider field yields only its first 8 bytes.
    std::memcpy(&v, PageFieldAddress(ref), ref.width < 8 ? ref.width : 8);
    return v;
}

// Reads the field as LoadPageField does, then sign-extends from the field's top bit so narrow
// signed values keep their sign in 64 bits.
std::int64_t LoadPageFieldSigned(const PageFieldRef& ref) {
    const std::uint64_t v = LoadPageField(ref);
    // A field of 8 bytes or more already fills the 64-bit value, so its bits are reinterpreted
    // with no extension; wider fields keep only their first 8 bytes.
    if (ref.width >= 8)
        return static_cast<std::int64_t>(v);
    // The field's bit count. When this line runs the width must be between 1 and 7, since a width
    // of 0 would make the shift count below out of range.
    const auto bits = static_cast<unsigned>(ref.width * 8);
    // The field's top bit: 0x80 for one byte, 0x8000 for two, 0x80000000 for four.
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    // XOR then subtract sign-extends without a branch. For one byte 0xFF, (0xFF ^ 0x80) - 0x80 is
    // 0x7F - 0x80, which wraps to all ones and converts to -1; for 0x05, 0x85 - 0x80 gives 5. The
    // subtraction wraps in unsigned arithmetic, and the conversion to int64 then yields the
    // two's-complement value.
    return static_cast<std::int64_t>((v ^ sign) - sign);
}

// Writes the low-order bytes of value into the field (on a little-endian host), cut to the field's
// width and capped at 8 bytes. Storing 0x1FF into a 1-byte field leaves 0xFF. Storing -1 converted
// to uint64 into a 2-byte field leaves 0xFFFF, which LoadPageFieldSigned reads back as -1. No
// range check is made, so a value too large for the field silently loses its high bytes and
// callers must clamp where wrapping is not wanted.
void StorePageField(const PageFieldRef& ref, std::uint64_t value) {
    // Bytes of the record beyond the field's width are never touched. For a field wider than 8
    // bytes, only its first 8 bytes change.
    std::memcpy(PageFieldAddress(ref), &value, ref.width < 8 ? ref.width : 8);
}

} // namespace settings
