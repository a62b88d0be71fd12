#include "gui/gui_test_support.h"
