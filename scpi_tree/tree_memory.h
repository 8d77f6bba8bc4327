// MEMory<n> (tree_memory.cpp): the completion callbacks of the list
// transfers, which the block-data engine calls with (context, path) once a
// transfer ended; the context is the parser context.
#pragma once

// After a list's file was sent: the temporary current list goes again.
int MemFileListRead_Callback(void* context, const char* path);
// After a list's file was received: loaded as the active list (a RAM list)
// or verified; that result is queued, then the temporary current list goes.
int MemFileListWrite_Callback(void* context, const char* path);
