# Read by cpack as it runs, for each package it makes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SIZE_REPORT_SOURCE_DATE_EPOCH}")
endif()
