# A board's firmware also comes as the raw images a flash programmer takes
# (.bin, to be loaded at the board's flash base; .hex, which carries its
# addresses), with the notices of the C library linked into it.
if(CMAKE_OBJCOPY)
  set(firmware "$<TARGET_FILE:size-report>")
  add_custom_command(TARGET size-report POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" -O binary "${firmware}" "${PROJECT_BINARY_DIR}/size-report.bin"
    COMMAND "${CMAKE_OBJCOPY}" -O ihex "${firmware}" "${PROJECT_BINARY_DIR}/size-report.hex"
    VERBATIM)
  install(FILES "${PROJECT_BINARY_DIR}/size-report.bin" "${PROJECT_BINARY_DIR}/size-report.hex"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/size-report")
  find_file(SIZE_REPORT_C_LIBRARY_NOTICES copyright
            PATHS /usr/share/doc/picolibc-arm-none-eabi NO_DEFAULT_PATH
            DOC "picolibc's licence notices, which copies of the firmware carry")
  if(SIZE_REPORT_C_LIBRARY_NOTICES)
    install(FILES "${SIZE_REPORT_C_LIBRARY_NOTICES}" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
            RENAME picolibc-copyright)
  else()
    message(WARNING "picolibc's licence notices were not found; set SIZE_REPORT_C_LIBRARY_NOTICES "
                    "to the file, which the firmware's packages must carry")
  endif()
endif()
