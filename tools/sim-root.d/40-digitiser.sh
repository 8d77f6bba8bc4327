#!/bin/bash
# The digitiser's configuration images: stand-ins of the FPGA configuration
# and the soft core's firmware in velmora/fpga, and flash A of the simulated
# board holding them (at 0 and at the soft core's address of the board's
# generation), so the FPGA boots at power-up. The flash file stores every
# byte complemented; the rest of it reads as erased.
set -euo pipefail
fpga="TOLV digitiser FPGA configuration (stand-in)"
softcore="S0 TOLV digitiser soft core firmware (stand-in)"
printf '%s\n' "$fpga" > "$ROOT/velmora/fpga/fpga_config.bin"
printf '%s\n' "$softcore" > "$ROOT/velmora/fpga/adfpga.srec"

code=$(head -n 1 "$ROOT/velmora/dev/sn" 2>/dev/null || true)
case "${code:9:1}" in
  6) address=$((0x1300000)) ;;
  *) address=$((0x410000)) ;;
esac

# The bytes of a file, complemented, at an offset of the flash file.
put() {
  local text=$1 offset=$2 out="" i c
  for ((i = 0; i < ${#text}; i++)); do
    printf -v c '%d' "'${text:i:1}"
    printf -v c '\\%03o' $((255 - c))
    out+=$c
  done
  out+='\365'  # the newline, complemented
  printf "$out" | dd of="$ROOT/sim/adfpga_flash_a" bs=1 seek="$offset" conv=notrunc status=none
}
put "$fpga" 0
put "$softcore" "$address"
