// Thread stacks on the host: the firmware asks for the small stacks that
// the target can afford; the host's libraries (and the sanitizers above
// all) need more, so a request is raised to a floor here, never lowered.
#pragma once

#include <cstddef>

size_t platform_threadStackSize(size_t requested);

// mlockall stand-in: locking the host process's memory would make later
// thread stacks fail under a finite memlock limit, so it does nothing.
int platform_lockAllMemory(void);
