#pragma once
// The program-wide settings records. One definition each (records.cpp); zero at start.
#include "settings/records/ap_bins.h"
#include "settings/records/ap_flash.h"
#include "settings/records/ap_fwset.h"
#include "settings/records/ap_inistate.h"
#include "settings/records/ap_otset.h"
#include "settings/records/ap_param.h"
#include "settings/records/ap_rdt_param.h"
#include "settings/records/identiy_data.h"
#include "settings/records/run_state.h"
#include "settings/records/switches.h"
