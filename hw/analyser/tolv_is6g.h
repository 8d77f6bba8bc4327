// The 6 GHz synthesiser board (two parts, A and B). The device record keeps
// a pointer to one that nothing sets; the operations are those of
// tolv_is6g_ops.def.
#pragma once

#include <cstdint>

struct Synth6GBoard;

#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_is6g_ops.def"
#undef BOARD_OP
