// Stand-ins of engine functions whose file is not known yet. Each does
// nothing and returns 0 (measure_standins.cpp). A stand-in whose file is
// known lives there instead (config_hw, staging, mode_config,
// spec_measure), so its real code replaces it in place. The archives link a
// second definition silently, so lint.duplicate_symbols fails when a real
// function is added while its stand-in is still here: delete the stand-in
// and its declaration then.
#pragma once
