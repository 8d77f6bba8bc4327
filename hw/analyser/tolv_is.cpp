// Synthesiser board front: the operations of tolv_is_ops.def forward the
// board's state by its version (0 to 8 board 3, 9 board 4) or answer their
// default without touching the hardware; the inits store the version first.
#include "hw/analyser/tolv_is.h"

#include "core/zrdebug.h"

namespace {
// Turns each operation row of the table into a function that picks a board generation by the
// stored version and passes on the matching member of the state union. The two inits are written
// by hand because they must store the version before it is tested, and later operations choose the
// union member by it. An init must therefore run before the other operations.
bool isBoard3(const SynthBoard* board)
{
    return board->version <= SYNTH_LAST_BOARD3;
}
bool isBoard4(const SynthBoard* board)
{
    return board->version == SYNTH_BOARD4;
}
}  // namespace

// Parameter names a1.. for the listed types (at most six).
#define IS_COUNT(...) IS_COUNT_(__VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)
// Picks the seventh argument. Two types push the descending numbers along so that 2 lands there.
#define IS_COUNT_(t1, t2, t3, t4, t5, t6, n, ...) n
#define IS_P1(t1) t1 a1
// The unused marks are for rows whose columns answer the default and so read only a1.
#define IS_P2(t1, t2) IS_P1(t1), [[maybe_unused]] t2 a2
#define IS_P3(t1, t2, t3) IS_P2(t1, t2), [[maybe_unused]] t3 a3
#define IS_P4(t1, t2, t3, t4) IS_P3(t1, t2, t3), [[maybe_unused]] t4 a4
#define IS_P5(t1, t2, t3, t4, t5) IS_P4(t1, t2, t3, t4), [[maybe_unused]] t5 a5
#define IS_P6(t1, t2, t3, t4, t5, t6) IS_P5(t1, t2, t3, t4, t5), [[maybe_unused]] t6 a6
#define IS_R1
#define IS_R2 , a2
#define IS_R3 IS_R2, a3
#define IS_R4 IS_R3, a4
#define IS_R5 IS_R4, a5
#define IS_R6 IS_R5, a6
#define IS_PARAMS(...) IS_CAT(IS_P, IS_COUNT(__VA_ARGS__))(__VA_ARGS__)
// The rest starts with its own comma and leaves out a1, which the state pointer replaces; one type
// gives nothing.
#define IS_REST(...) IS_CAT(IS_R, IS_COUNT(__VA_ARGS__))
#define IS_FORWARD(col, member, dflt, types) \
    IS_IF(IS_ISNONE(col))(return dflt;, return col(&board->state.member IS_REST types);)

// Both forms of IS_FORWARD return, so a board-3 call never reaches the board-4 test.
#define IS_OP(ret, name, types, dflt, col3, col4)      \
    ret name(IS_PARAMS types)                          \
    {                                                  \
        SynthBoard* board = a1;                        \
        if (isBoard3(board)) {                         \
            IS_FORWARD(col3, is3, dflt, types)         \
        }                                              \
        if (isBoard4(board)) {                         \
            IS_FORWARD(col4, is4, dflt, types)         \
        }                                              \
        return dflt;                                   \
    }
// Empty, so init rows define nothing here.
#define IS_INIT(ret, name, types)
#include "hw/analyser/tolv_is_ops.def"
#undef IS_INIT
#undef IS_OP

int TOLV_IS_init_fs(SynthBoard* board, uint32_t channel, uint32_t version, uint32_t extra)
{
    printd("TOLV_IS_init_fs()\n");
    board->version = version;
    if (isBoard3(board))
        return TOLV_IS_3_init_fs(&board->state.is3, channel, version, extra);
    if (isBoard4(board))
        return TOLV_IS_4_init_fs(&board->state.is4, channel, version, extra);
    return 0;
}

int TOLV_IS_init(SynthBoard* board, uint32_t channel, uint32_t version)
{
    printd("TOLV_IS_init()\n");
    board->version = version;
    if (isBoard3(board))
        return TOLV_IS_3_init(&board->state.is3, channel, version);
    // Board 4 has one start-up function; the plain init passes 0 as extra.
    if (isBoard4(board))
        return TOLV_IS_4_init_fs(&board->state.is4, channel, version, 0);
    return 0;
}
