#!/bin/bash
# The serial and hardware code of the simulated analyser: a TOLV20G with
# analog boards 4A, synthesisers 4A, the generation-2 digitiser with the
# triggered capture, the 12 V / 1 A DUT supply, the LN option, no front
# panel and no GPIB. The simulated instrument attaches the boards it names.
set -euo pipefail
code="225-00A316G00-0001"
printf '%s\n' "$code" > "$ROOT/velmora/dev/sn"
printf '%s\n' "$code" > "$ROOT/velmora/dev/sn_all"
