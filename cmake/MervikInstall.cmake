# Installation: the program and its manual page in the GNU layout, so that
# `cmake --install build --prefix P` gives P/bin/mervik and P/share/man/man1/mervik.1.
# The components let the Debian package (cmake/MervikPackage.cmake) take the program but ship
# the manual page compressed, as Debian policy wants, while a plain install keeps it as it is.
include(GNUInstallDirs)

install(TARGETS mervik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/docs/mervik.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Manual)
