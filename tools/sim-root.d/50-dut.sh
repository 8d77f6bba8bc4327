#!/bin/bash
# The simulated DUT's settings file, read at the instrument's power-up
# (sim/dut_model): the default DUT, an f^-3 and an f^-1 part of phase noise
# over flat floors, and its amplitude noise with the AM path's compression.
set -euo pipefail
cat > "$ROOT/sim/dut.conf" <<'CONF'
# The simulated DUT. Lines: frequency <Hz>, power <dBm>, pn <offset Hz> <dBc/Hz>,
# line <offset Hz> <dBc>, floor <A|B> <dBc/Hz>, loop on|off, seed <n>;
# am <offset Hz> <dBc/Hz>, compression <fraction>, dcoffset <A|B> <fraction>;
# knobs: dut on|off, amplitude <A|B> <counts>, tuneadc stuck, nolock,
# shortcapture <n>, capturedelay <s>, noise <counts>, fail am|fm.
frequency 1000002000
power 0
pn 10 -60
pn 100 -90
pn 1e3 -120
pn 1e4 -130
pn 1e5 -140
pn 1e6 -150
pn 1e7 -150
floor A -180
floor B -180
loop off
seed 1
am 10 -120
am 1e3 -140
am 1e5 -150
am 1e7 -150
compression 0.5
CONF
