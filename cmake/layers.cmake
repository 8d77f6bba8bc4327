# The layer table: every library of the firmware, lowest first, with the
# libraries it uses. A row may use only rows above it (tolv_layer fails the
# configure step otherwise); tests/lint checks that the includes and the
# symbols of each library stay within its row, and that the table in
# docs/ARCHITECTURE.md ("Layers") says the same. A call that must run upward
# goes through a registration seam that the upper library sets at start-up
# (listed in that table).
#
#          library              folder        files (a folder of two libraries)
tolv_layer(tolv_platform        platform)
tolv_layer(tolv_core            core          USES tolv_platform)
tolv_layer(zrko                 kmod          USES tolv_platform)
tolv_layer(tolv_device_config   device        FILES device_config* device_ops.def device_table.* device_ioupdate.*
                                                    device_error.*
                                              USES tolv_core tolv_platform)
tolv_layer(tolv_hw_spi          hw/spi        USES tolv_core tolv_platform zrko)
tolv_layer(tolv_hw_fs_front     hw/source     FILES fs_fpga_front.* USES tolv_platform)
tolv_layer(tolv_hw_chips        hw/chips      USES tolv_core tolv_platform tolv_device_config tolv_hw_spi
                                                   tolv_hw_fs_front)
tolv_layer(tolv_hw_analyser     hw/analyser   USES tolv_core tolv_platform tolv_device_config tolv_hw_spi
                                                   tolv_hw_chips)
tolv_layer(tolv_hw_source       hw/source     USES tolv_core tolv_platform zrko tolv_device_config tolv_hw_spi
                                                   tolv_hw_fs_front tolv_hw_chips)
tolv_layer(tolv_sim             sim           USES tolv_platform zrko tolv_hw_analyser)
# The FPGA configuration loader's entry (its program in loader/ adds main and,
# in the PC build, tolv_sim): the digitiser board and below, never the
# firmware's top; no memory pool.
tolv_layer(tolv_loader          loader        FILES loader.*
                                              USES tolv_core tolv_platform tolv_device_config tolv_hw_spi
                                                   tolv_hw_analyser
                                              REPLACES zrmemAlloc zrmemFree)
tolv_layer(tolv_measure_table   measure       FILES automeasure_ops.* automeasure_table.h
                                              USES tolv_core tolv_device_config)
tolv_layer(tolv_remote_scpi     remote/scpi   USES tolv_core tolv_platform tolv_device_config tolv_measure_table)
tolv_layer(tolv_remote_links    remote/links  USES tolv_core tolv_platform tolv_device_config tolv_remote_scpi)
tolv_layer(tolv_remote_panel    remote/panel  USES tolv_core tolv_platform tolv_device_config tolv_remote_scpi
                                                   tolv_remote_links)
tolv_layer(tolv_remote_vxi11    remote/vxi11  USES tolv_core tolv_remote_scpi LIBS tolv_tirpc)
# FFTW 3 is named plainly: the host's /usr/lib, the target's library folder.
tolv_layer(tolv_measure         measure       USES tolv_core tolv_platform tolv_device_config tolv_measure_table
                                                   tolv_remote_scpi
                                              LIBS fftw3)
tolv_layer(tolv_device          device        USES tolv_core tolv_platform tolv_device_config tolv_hw_analyser
                                                   tolv_hw_source tolv_remote_scpi tolv_measure_table tolv_measure
                                              LIBS tolv_libcrypto tolv_libmxml)
tolv_layer(tolv_scpi_tree       scpi_tree     USES tolv_core tolv_platform tolv_device_config tolv_measure_table
                                                   tolv_hw_spi tolv_hw_fs_front tolv_hw_source tolv_remote_scpi tolv_remote_panel
                                                   tolv_remote_links tolv_remote_vxi11 tolv_device)
# The PC build's start-up powers up the simulated instrument (TOLV_SIM).
if(TOLV_SIM)
  set(TOLV_STARTUP_SIM tolv_sim)
endif()
tolv_layer(tolv_startup         startup       USES tolv_core tolv_platform tolv_device_config tolv_hw_spi tolv_hw_source
                                                   tolv_remote_scpi tolv_remote_panel tolv_remote_links
                                                   tolv_remote_vxi11 tolv_device tolv_scpi_tree ${TOLV_STARTUP_SIM})
