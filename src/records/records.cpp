/*
 * Defines each settings record once; the empty braces start every field at zero.
 */
#include "records/records.h"

AP_RDT_Param_T AP_RDT_Param{};
AP_FlashSet_T AP_FlashSet{};
AP_Flash_T AP_Flash{};
AP_FwSet_T AP_FwSet{};
AP_OtSet_T AP_OtSet{};
AP_Bins_T AP_Bins{};
AP_Param_T AP_Param{};
IdentiyData_T IdentiyData{};
