// The FPGA configuration loader: writes a new FPGA configuration image and
// soft-core firmware image into the digitiser board's configuration flash
// and restarts the FPGA from it, with the firmware's own digitiser, flash
// and SPI code. The program's main (loader/main.cpp) powers up the
// simulated instrument in the PC build and calls tolvloader_main; tests
// call it in-process on an instrument they powered up themselves.
#pragma once

// argv[1]: the board generation ('2' as first character: generation 2, any
// other text generation 1), argv[2] the FPGA image, argv[3] the soft-core
// image, used as given. Returns -1 (banner and usage printed) for any other
// argument count, 0 after every update whatever its outcome: the outcome
// is in the standard output and the error log.
int tolvloader_main(int argc, char** argv);

// The error hook the loader registers: appends "code: text\n" to the
// instrument's fwupdate log, opened and closed per call; silent when it
// cannot be opened. Returns code.
int tolvloader_logError(int code, const char* text);
