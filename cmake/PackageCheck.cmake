# Run by cpack before it packs: a package from a source build would carry the build CA's
# certificate in the client and the build's certificate paths in the stand-in.
if(NOT CPACK_TANDRIL_PACKAGE_BUILD)
    message(FATAL_ERROR "Package from a build configured with -DTANDRIL_PACKAGE=ON")
endif()
