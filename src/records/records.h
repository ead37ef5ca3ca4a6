#pragma once
// The program-wide settings records. One definition each (records.cpp); zero at start.
#include "records/ap_bins.h"
#include "records/ap_flash.h"
#include "records/ap_fwset.h"
#include "records/ap_inistate.h"
#include "records/ap_otset.h"
#include "records/ap_param.h"
#include "records/ap_rdt_param.h"
#include "records/identiy_data.h"
#include "records/run_state.h"
#include "records/switches.h"
