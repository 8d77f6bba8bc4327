#!/bin/bash
# The network parts the system image supplies: the loopback and the DHCP
# part of the interfaces file (read only to the firmware).
set -euo pipefail
conf="$ROOT/velmora/dev/conf"
cat > "$conf/lo_conf" <<'LO'
auto lo
iface lo inet loopback
LO
cat > "$conf/eth0_dhcp_conf" <<'DHCP'
auto eth0
iface eth0 inet dhcp
   post-up /usr/sbin/ZR_generateAvahiServices
DHCP
