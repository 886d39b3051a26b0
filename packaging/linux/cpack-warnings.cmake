# Read by CPack when it makes the package.
if(CPACK_TARNWICK_PLACEHOLDER_URL)
  message(WARNING
    "\n"
    "  *** This package is built with the placeholder address ${CPACK_TARNWICK_PLACEHOLDER_URL} ***\n"
    "  It opens on its offline page for good. Configure with -DTARNWICK_RELEASE_URL=<your address> first.\n")
endif()
