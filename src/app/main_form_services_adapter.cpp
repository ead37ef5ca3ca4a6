#include "app/main_form_services_adapter.h"
