# NFS under a real kernel's client and server, and leases turned off, in a guest booted by
# guest-kernel (tests/guest/nfs-held.sh); skipped, with the reason, where guest-kernel, qemu or a
# kernel image is missing. One guest at a time: each boots a whole machine in software.
if(NOT WIN32)
  add_test(NAME guest_nfs_held
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/nfs-held.sh $<TARGET_FILE:mervik>)
  set_tests_properties(guest_nfs_held PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 1800 RESOURCE_LOCK guest_kernel LABELS guest)
endif()
